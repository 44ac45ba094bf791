// refrename: the threaded reference renamer of the benchmark, for file systems whose calls
// wait (bench/latency.sh): what N threads can do there.
//
//   refrename [-j THREADS] [-m noreplace|link|plain] [-i IN] [-o OUT] PATH
//
// THREADS threads (default 16) share a queue of open folders: each takes a folder, lists it
// with getdents64, queues its subfolders (opened with openat, O_NOFOLLOW) and renames each file
// whose last extension is IN (default "img", ASCII case ignored) to OUT (default "dcm"). One
// walk, as `extchanger -y` makes. The rename, by -m:
//   noreplace  renameat2(RENAME_NOREPLACE), never replacing a file (the default);
//   link       linkat under the new name, then unlinkat of the old: never replacing a file, as
//              a renamer that knows its file system refuses RENAME_NOREPLACE renames;
//   plain      renameat, which replaces a file of the new name: what `mv` costs at best.
// Prints "matches=N renamed=N failed=N folders=N".
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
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

enum { kBufferSize = 64 * 1024 };

static const char* in_ext = "img";
static size_t in_len;
static const char* out_ext = "dcm";

enum Mode { kNoReplace, kLink, kPlain };
static enum Mode mode = kNoReplace;

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t queued = PTHREAD_COND_INITIALIZER;
static int* queue;  // open folders waiting to be listed
static size_t queue_length, queue_capacity;
static int busy;  // threads listing a folder: the walk ends when none is and the queue is empty
static long matches, renamed, failed, folders;

static void Push(int fd) {
  pthread_mutex_lock(&lock);
  if (queue_length == queue_capacity) {
    queue_capacity = queue_capacity ? 2 * queue_capacity : 64;
    if (!(queue = realloc(queue, queue_capacity * sizeof *queue))) exit(1);
  }
  queue[queue_length++] = fd;
  pthread_cond_signal(&queued);
  pthread_mutex_unlock(&lock);
}

static int Matches(const char* name, size_t len) {
  return len > in_len && name[len - in_len - 1] == '.' &&
         strncasecmp(name + len - in_len, in_ext, in_len) == 0;
}

// 0 when the file `name` in `dirfd` now has the name `new_name`, the way -m chose.
static int Move(int dirfd, const char* name, const char* new_name) {
  switch (mode) {
    case kLink:
      if (linkat(dirfd, name, dirfd, new_name, 0) != 0) return -1;
      return unlinkat(dirfd, name, 0);
    case kPlain:
      return renameat(dirfd, name, dirfd, new_name);
    case kNoReplace:
      break;
  }
  return renameat2(dirfd, name, dirfd, new_name, RENAME_NOREPLACE);
}

static void RenameIn(int dirfd, const char* name, size_t len, long* done, long* refused) {
  char new_name[4096];
  const size_t stem = len - in_len - 1;
  if (stem + 1 + strlen(out_ext) >= sizeof new_name) {
    ++*refused;
    return;
  }
  memcpy(new_name, name, stem);
  if (*out_ext) {
    new_name[stem] = '.';
    strcpy(new_name + stem + 1, out_ext);
  } else {
    new_name[stem] = '\0';
  }
  if (Move(dirfd, name, new_name) == 0) {
    ++*done;
  } else {
    ++*refused;
  }
}

static void List(int dirfd, char* buffer) {
  long found = 0, done = 0, refused = 0;
  for (;;) {
    const long got = syscall(SYS_getdents64, dirfd, buffer, kBufferSize);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      struct linux_dirent64* entry = (struct linux_dirent64*)(buffer + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat info;
        if (fstatat(dirfd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
      }
      if (type == DT_DIR) {
        const int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) Push(fd);
        continue;
      }
      const size_t len = strlen(name);
      if (!Matches(name, len)) continue;
      ++found;
      RenameIn(dirfd, name, len, &done, &refused);
    }
  }
  close(dirfd);
  pthread_mutex_lock(&lock);
  matches += found;
  renamed += done;
  failed += refused;
  ++folders;
  pthread_mutex_unlock(&lock);
}

static void* Serve(void* unused) {
  (void)unused;
  char* buffer = malloc(kBufferSize);
  if (!buffer) exit(1);
  pthread_mutex_lock(&lock);
  for (;;) {
    while (queue_length == 0 && busy > 0) pthread_cond_wait(&queued, &lock);
    if (queue_length == 0) break;
    const int fd = queue[--queue_length];
    ++busy;
    pthread_mutex_unlock(&lock);
    List(fd, buffer);
    pthread_mutex_lock(&lock);
    if (--busy == 0 && queue_length == 0) pthread_cond_broadcast(&queued);
  }
  pthread_mutex_unlock(&lock);
  free(buffer);
  return NULL;
}

int main(int argc, char** argv) {
  long threads = 16;
  int opt;
  while ((opt = getopt(argc, argv, "j:m:i:o:")) != -1) {
    switch (opt) {
      case 'j':
        threads = atol(optarg);
        break;
      case 'm':
        if (strcmp(optarg, "link") == 0) {
          mode = kLink;
        } else if (strcmp(optarg, "plain") == 0) {
          mode = kPlain;
        } else if (strcmp(optarg, "noreplace") == 0) {
          mode = kNoReplace;
        } else {
          fprintf(stderr, "refrename: -m takes noreplace, link or plain\n");
          return 2;
        }
        break;
      case 'i':
        in_ext = optarg;
        break;
      case 'o':
        out_ext = optarg;
        break;
      default:
        fprintf(stderr,
                "usage: refrename [-j THREADS] [-m noreplace|link|plain] [-i IN] [-o OUT] PATH\n");
        return 2;
    }
  }
  if (optind + 1 != argc || threads < 1) {
    fprintf(stderr,
            "usage: refrename [-j THREADS] [-m noreplace|link|plain] [-i IN] [-o OUT] PATH\n");
    return 2;
  }
  in_len = strlen(in_ext);
  const int root = open(argv[optind], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    perror(argv[optind]);
    return 1;
  }
  // The root is taken by the first thread; the others wait for what it queues.
  busy = 1;
  pthread_t* workers = calloc((size_t)threads, sizeof *workers);
  if (!workers) return 1;
  for (long i = 1; i < threads; ++i) pthread_create(&workers[i], NULL, Serve, NULL);
  char* buffer = malloc(kBufferSize);
  if (!buffer) return 1;
  List(root, buffer);
  free(buffer);
  pthread_mutex_lock(&lock);
  if (--busy == 0 && queue_length == 0) pthread_cond_broadcast(&queued);
  pthread_mutex_unlock(&lock);
  Serve(NULL);
  for (long i = 1; i < threads; ++i) pthread_join(workers[i], NULL);
  printf("matches=%ld renamed=%ld failed=%ld folders=%ld\n", matches, renamed, failed, folders);
  return failed != 0;
}
