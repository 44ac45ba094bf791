// refwalk_win32: the Windows reference walker of the benchmark, standing for what the system
// can do with the calls ExtChanger.exe makes.
//
//   refwalk_win32 count|both DIR [IN [OUT]]
//
// count: count the files whose last extension is IN (default "img"), ASCII case ignored.
// both:  count, then a second pass that renames each such file to OUT (default "dcm") with
//        MoveFileA, which never replaces a file: the two passes ExtChanger.exe makes.
//
// Depth first, one FindFirstFileA search open per level: a folder's search is closed only once
// its listing is exhausted, so the root's is the last one closed in each pass (the benchmark's
// timer on Linux takes the root's last close for the end of a pass). The directory test comes
// from the attributes the search returned; nothing is allocated per entry.
//
// Prints, per pass, "count N MS" or "rename N MS" (matches met, then the pass's own time by
// QueryPerformanceCounter, in milliseconds); then "failed N" for the renames MoveFileA refused.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

enum { kMaxDepth = 64 };

typedef struct {
  HANDLE search;
  size_t path_len;  // the folder's path in the buffer, ending with a backslash
} Level;

static char path[MAX_PATH + 4];
static Level levels[kMaxDepth];
static const char* in_ext = "img";
static const char* out_ext = "dcm";
static long matches, failed;

static int IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The last extension is IN, ASCII case ignored.
static int Matches(const char* name) {
  const char* dot = strrchr(name, '.');
  return dot != NULL && _stricmp(dot + 1, in_ext) == 0;
}

static void Rename(size_t dir_len, const char* name) {
  char target[MAX_PATH + 4];
  const size_t stem_len = (size_t)(strrchr(name, '.') + 1 - name);
  if (dir_len + stem_len + strlen(out_ext) >= sizeof target) {
    ++failed;
    return;
  }
  memcpy(target, path, dir_len);
  memcpy(target + dir_len, name, stem_len);
  strcpy(target + dir_len + stem_len, out_ext);
  char source[MAX_PATH + 4];
  memcpy(source, path, dir_len);
  strcpy(source + dir_len, name);
  if (!MoveFileA(source, target)) ++failed;
}

// Opens the search of the folder path[0..len) (ending with a backslash), its first entry in
// *data; INVALID_HANDLE_VALUE when it cannot be listed.
static HANDLE OpenSearch(size_t len, WIN32_FIND_DATAA* data) {
  if (len + 3 >= sizeof path) return INVALID_HANDLE_VALUE;
  memcpy(path + len, "*.*", 4);
  HANDLE search = FindFirstFileA(path, data);
  path[len] = '\0';
  return search;
}

static void Pass(const char* root, int renaming) {
  size_t len = strlen(root);
  if (len + 1 >= sizeof path) return;
  memcpy(path, root, len);
  if (path[len - 1] != '\\') path[len++] = '\\';
  path[len] = '\0';
  WIN32_FIND_DATAA data;
  int depth = 0;
  levels[0].search = OpenSearch(len, &data);
  levels[0].path_len = len;
  if (levels[0].search == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "refwalk_win32: cannot list %s (%lu)\n", root, GetLastError());
    return;
  }
  int have_entry = 1;  // data holds an entry of levels[depth] not handled yet
  for (;;) {
    Level* level = &levels[depth];
    if (!have_entry && !FindNextFileA(level->search, &data)) {
      FindClose(level->search);
      if (depth == 0) return;
      --depth;
      path[levels[depth].path_len] = '\0';
      continue;
    }
    have_entry = 0;
    const char* name = data.cFileName;
    if (IsDotOrDotDot(name)) continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      const size_t name_len = strlen(name);
      const size_t sub_len = level->path_len + name_len + 1;
      if (depth + 1 >= kMaxDepth || sub_len + 3 >= sizeof path) continue;
      memcpy(path + level->path_len, name, name_len);
      path[sub_len - 1] = '\\';
      HANDLE search = OpenSearch(sub_len, &data);
      if (search == INVALID_HANDLE_VALUE) {
        path[level->path_len] = '\0';
        continue;
      }
      ++depth;
      levels[depth].search = search;
      levels[depth].path_len = sub_len;
      have_entry = 1;
      continue;
    }
    if (!Matches(name)) continue;
    ++matches;
    if (renaming) Rename(level->path_len, name);
  }
}

static double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
  return (double)(to.QuadPart - from.QuadPart) * 1000.0 / (double)frequency.QuadPart;
}

// Runs one pass and prints its line.
static void TimedPass(const char* label, const char* root, int renaming) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  matches = 0;
  QueryPerformanceCounter(&start);
  Pass(root, renaming);
  QueryPerformanceCounter(&end);
  printf("%s %ld %.3f\n", label, matches, Milliseconds(start, end, frequency));
}

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5 || (strcmp(argv[1], "count") != 0 && strcmp(argv[1], "both") != 0)) {
    fprintf(stderr, "usage: refwalk_win32 count|both DIR [IN [OUT]]\n");
    return 2;
  }
  if (argc > 3) in_ext = argv[3];
  if (argc > 4) out_ext = argv[4];
  TimedPass("count", argv[2], 0);
  if (strcmp(argv[1], "both") == 0) TimedPass("rename", argv[2], 1);
  printf("failed %ld\n", failed);
  fflush(stdout);
  return failed != 0;
}
