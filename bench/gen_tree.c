// gen_tree: deterministic file trees for the extchanger benchmark.
//
//   gen_tree [-s SEED] SHAPE DIR            create the tree (DIR must not exist)
//   gen_tree [-s SEED] -r [-o EXT] SHAPE DIR rename every "stem.EXT" that the generator
//                                           made as "stem.img"/"stem.IMG" back to its
//                                           original name (default EXT "dcm")
//
// SHAPE is a name or a list of fan-outs ending with the files per leaf folder:
//   grid    = 32x32x98     (1,024 leaf folders under 32 folders, 100,352 files)
//   flat    = 100000       (one folder)
//   wide    = 10000x10     (10,000 folders of 10 files)
//   million = 100x100x100  (1,000,000 files)
// e.g. "8x8x98" is a small grid.
//
// Each leaf folder's names come from its own generator state, seeded from SEED and
// the folder's index, so the restore mode can recompute any folder's names without
// reading the tree, and the same SEED always yields the same tree.
//
// Mix per file: 8% "*.img", 2% "*.IMG" (so 10% match, a fifth of those upper case;
// one match in ten has an inner dot like "a.v2.img"), decoys 3% "*.img.bak",
// 2% "*.imgx", 2% "*.im", 1% "*_img" (no dot), 1% "*.img~"; the rest common
// extensions or none. No generated name starts with a dot or ends in ".dcm", so a
// rename back never meets a name that was in the tree from the start.
//
// Prints one line: shape, folders, files, matches, upper (created or restored).
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define MAX_LEVELS 8

static uint64_t SplitMix(uint64_t* state) {
  uint64_t z = (*state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

typedef struct {
  int levels;                  // number of folder levels above the files
  long fanout[MAX_LEVELS];     // folders per level
  long files;                  // files per leaf folder
} Shape;

typedef struct {
  long folders, files, matches, upper;
  long restored, untouched, missing;
} Totals;

static int ParseShape(const char* text, Shape* shape) {
  if (strcmp(text, "grid") == 0) text = "32x32x98";
  else if (strcmp(text, "flat") == 0) text = "100000";
  else if (strcmp(text, "wide") == 0) text = "10000x10";
  else if (strcmp(text, "million") == 0) text = "100x100x100";
  long values[MAX_LEVELS + 1];
  int n = 0;
  const char* p = text;
  for (;;) {
    char* end;
    errno = 0;
    long v = strtol(p, &end, 10);
    if (end == p || errno != 0 || v <= 0 || n > MAX_LEVELS) return -1;
    values[n++] = v;
    if (*end == '\0') break;
    if (*end != 'x') return -1;
    p = end + 1;
  }
  shape->levels = n - 1;
  for (int i = 0; i < n - 1; ++i) shape->fanout[i] = values[i];
  shape->files = values[n - 1];
  return 0;
}

static const char kStemChars[] = "abcdefghijklmnopqrstuvwxyz0123456789_-";
static const char* const kCommon[] = {"txt", "jpg", "png", "dat", "log", "c",   "h",
                                      "json", "xml", "csv", "pdf", "tif", "raw", "hdr"};

// One file's name. *kind: 0 = no match, 1 = "img", 2 = "IMG". Returns the stem length
// (the part before ".img"/".IMG" for matches).
static size_t MakeName(uint64_t* rng, long index, char* name, int* kind) {
  uint64_t r = SplitMix(rng);
  size_t len = 3 + (size_t)(r % 10);  // 3..12 random characters
  r /= 10;
  size_t n = 0;
  for (size_t i = 0; i < len; ++i) {
    name[n++] = kStemChars[r % (sizeof kStemChars - 1)];
    r /= sizeof kStemChars - 1;
    if (r < 64) r = SplitMix(rng);
  }
  // A unique suffix per folder: the file's index in base 36.
  char digits[16];
  int d = 0;
  long v = index;
  do {
    digits[d++] = "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36];
    v /= 36;
  } while (v != 0);
  name[n++] = '_';
  while (d > 0) name[n++] = digits[--d];

  unsigned roll = (unsigned)(SplitMix(rng) % 1000);
  const char* ext;
  *kind = 0;
  if (roll < 100) {
    *kind = roll < 80 ? 1 : 2;
    if (roll % 10 == 5) {  // an inner dot: only the last extension counts
      memcpy(name + n, ".v2", 3);
      n += 3;
    }
    ext = *kind == 1 ? ".img" : ".IMG";
  } else if (roll < 130) ext = ".img.bak";
  else if (roll < 150) ext = ".imgx";
  else if (roll < 170) ext = ".im";
  else if (roll < 180) ext = "_img";
  else if (roll < 190) ext = ".img~";
  else if (roll < 240) ext = "";
  else {
    static char buf[8];
    buf[0] = '.';
    strcpy(buf + 1, kCommon[roll % (sizeof kCommon / sizeof kCommon[0])]);
    ext = buf;
  }
  size_t stem = n;
  strcpy(name + n, ext);
  return stem;
}

static void Die(const char* what, const char* name) {
  fprintf(stderr, "gen_tree: %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

static void Leaf(int dirfd, uint64_t seed, long leaf, const Shape* shape, int restore,
                 const char* out_ext, Totals* t) {
  uint64_t rng = seed ^ (0x5851f42d4c957f2dULL * (uint64_t)(leaf + 1));
  SplitMix(&rng);
  char name[64], renamed[80];
  for (long i = 0; i < shape->files; ++i) {
    int kind;
    size_t stem = MakeName(&rng, i, name, &kind);
    t->files++;
    if (kind) t->matches++;
    if (kind == 2) t->upper++;
    if (!restore) {
      int fd = openat(dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) Die("create", name);
      close(fd);
    } else if (kind) {
      memcpy(renamed, name, stem);
      renamed[stem] = '\0';
      if (*out_ext) {
        renamed[stem] = '.';
        strcpy(renamed + stem + 1, out_ext);
      }
      if (renameat2(dirfd, renamed, dirfd, name, RENAME_NOREPLACE) == 0) t->restored++;
      else if (errno == ENOENT && faccessat(dirfd, name, F_OK, AT_SYMLINK_NOFOLLOW) == 0)
        t->untouched++;
      else t->missing++;
    }
  }
}

// Folders are named "dNNN" with the width of the level's fan-out, so their names
// carry no extension.
static void Level(int dirfd, uint64_t seed, int level, long* leaf, const Shape* shape,
                  int restore, const char* out_ext, Totals* t) {
  if (level == shape->levels) {
    Leaf(dirfd, seed, (*leaf)++, shape, restore, out_ext, t);
    return;
  }
  int width = snprintf(NULL, 0, "%ld", shape->fanout[level] - 1);
  for (long i = 0; i < shape->fanout[level]; ++i) {
    char name[32];
    snprintf(name, sizeof name, "d%0*ld", width, i);
    if (!restore && mkdirat(dirfd, name, 0755) != 0) Die("mkdir", name);
    int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Die("open", name);
    t->folders++;
    Level(fd, seed, level + 1, leaf, shape, restore, out_ext, t);
    close(fd);
  }
}

static void Usage(void) {
  fprintf(stderr, "usage: gen_tree [-s SEED] [-r [-o EXT]] SHAPE DIR\n"
                  "  SHAPE: grid | flat | wide | million | AxBx...xFILES\n");
  exit(2);
}

int main(int argc, char** argv) {
  uint64_t seed = 1;
  int restore = 0;
  const char* out_ext = "dcm";
  int opt;
  while ((opt = getopt(argc, argv, "s:ro:")) != -1) {
    switch (opt) {
      case 's': seed = strtoull(optarg, NULL, 0); break;
      case 'r': restore = 1; break;
      case 'o': out_ext = optarg; break;
      default: Usage();
    }
  }
  if (argc - optind != 2) Usage();
  Shape shape;
  if (ParseShape(argv[optind], &shape) != 0) Usage();
  const char* dir = argv[optind + 1];
  if (!restore && mkdir(dir, 0755) != 0) Die("mkdir", dir);
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Die("open", dir);
  Totals t = {0};
  t.folders = 1;
  long leaf = 0;
  Level(fd, seed, 0, &leaf, &shape, restore, out_ext, &t);
  close(fd);
  printf("shape=%s folders=%ld files=%ld matches=%ld upper=%ld", argv[optind], t.folders,
         t.files, t.matches, t.upper);
  if (restore)
    printf(" restored=%ld untouched=%ld missing=%ld", t.restored, t.untouched, t.missing);
  printf("\n");
  return restore && t.missing ? 1 : 0;
}
