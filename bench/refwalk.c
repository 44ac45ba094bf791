// refwalk: the reference walker of the benchmark, standing for what the machine can do.
//
//   refwalk [-b BYTES] [-i IN] [-o OUT] count|apply|both PATH...
//
// count: count the files whose last extension is IN (default "img"), ASCII case ignored.
// apply: rename each such file to OUT (default "dcm"; empty strips the extension)
//        with renameat2(RENAME_NOREPLACE), never replacing a file.
// both:  count, then apply: the two passes extchanger makes.
//
// One open folder per level, getdents64 into a BYTES buffer (default 64 KiB) per level,
// the entry type from d_type (fstatat only where the file system leaves it unknown),
// symbolic links never followed, no allocation per entry or per folder. A name is tested
// in O(1) after its length: its last extension is IN exactly when the name ends in
// "." IN and IN holds no dot. Prints "matches=N renamed=N failed=N folders=N entries=N".
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

struct linux_dirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

enum { kMaxDepth = 4096 };

static size_t buffer_size = 64 * 1024;
static char* buffers[kMaxDepth];  // one per depth, made on first use and kept
static const char* in_ext = "img";
static size_t in_len;
static const char* out_ext = "dcm";
static size_t out_len;
static int renaming;
static long matches, renamed, failed, folders, entries;

static int Matches(const char* name, size_t len) {
  return len > in_len && name[len - in_len - 1] == '.' &&
         strncasecmp(name + len - in_len, in_ext, in_len) == 0;
}

static void Walk(int dirfd, int depth) {
  if (depth >= kMaxDepth) {
    fprintf(stderr, "refwalk: too deep\n");
    exit(1);
  }
  if (!buffers[depth] && !(buffers[depth] = malloc(buffer_size))) exit(1);
  char* buf = buffers[depth];
  folders++;
  for (;;) {
    long n = syscall(SYS_getdents64, dirfd, buf, buffer_size);
    if (n <= 0) {
      if (n < 0) perror("refwalk: getdents64");
      return;
    }
    for (long pos = 0; pos < n;) {
      struct linux_dirent64* d = (struct linux_dirent64*)(buf + pos);
      pos += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      entries++;
      unsigned char type = d->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      if (type == DT_DIR) {
        int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
          perror("refwalk: openat");
          continue;
        }
        Walk(fd, depth + 1);
        close(fd);
        continue;
      }
      size_t len = strlen(name);
      if (!Matches(name, len)) continue;
      matches++;
      if (!renaming) continue;
      char target[NAME_MAX + 1];
      size_t stem = len - in_len - (out_len ? 0 : 1);  // keeps the dot unless stripping
      if (stem + out_len > NAME_MAX) {
        failed++;
        continue;
      }
      memcpy(target, name, stem);
      memcpy(target + stem, out_ext, out_len + 1);
      if (renameat2(dirfd, name, dirfd, target, RENAME_NOREPLACE) == 0) renamed++;
      else failed++;
    }
  }
}

static void Pass(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    int fd = open(argv[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      perror(argv[i]);
      continue;
    }
    Walk(fd, 0);
    close(fd);
  }
}

static void Usage(void) {
  fprintf(stderr, "usage: refwalk [-b BYTES] [-i IN] [-o OUT] count|apply|both PATH...\n");
  exit(2);
}

int main(int argc, char** argv) {
  int opt;
  while ((opt = getopt(argc, argv, "b:i:o:")) != -1) {
    switch (opt) {
      case 'b': buffer_size = strtoul(optarg, NULL, 0); break;
      case 'i': in_ext = optarg; break;
      case 'o': out_ext = optarg; break;
      default: Usage();
    }
  }
  if (argc - optind < 2 || buffer_size < 1024 || !*in_ext || strchr(in_ext, '.')) Usage();
  in_len = strlen(in_ext);
  out_len = strlen(out_ext);
  const char* mode = argv[optind];
  int count = strcmp(mode, "count") == 0 || strcmp(mode, "both") == 0;
  int apply = strcmp(mode, "apply") == 0 || strcmp(mode, "both") == 0;
  if (!count && !apply) Usage();
  argc -= optind + 1;
  argv += optind + 1;
  if (count) Pass(argc, argv);
  if (apply) {
    long counted = matches;
    matches = folders = entries = 0;
    renaming = 1;
    Pass(argc, argv);
    if (count && counted != matches) fprintf(stderr, "refwalk: counted %ld, met %ld\n", counted, matches);
  }
  printf("matches=%ld renamed=%ld failed=%ld folders=%ld entries=%ld\n", matches, renamed, failed,
         folders, entries);
  return failed ? 1 : 0;
}
