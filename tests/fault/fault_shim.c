// A fault injector loaded with LD_PRELOAD in front of the C library. It makes chosen calls of
// the program under test fail on chosen uses, so that the end-to-end tests can drive the
// program's error paths on real folders and files.
//
// EXTCHANGER_FAULTS holds rules separated by ";", each "call:action:uses[:substring]":
//   call       renameat2 renameat linkat unlinkat openat getdents64 write fsync rename close
//              (open/open64/openat64 and openat2 through syscall() count as openat, link
//              as linkat); "change" counts every
//              call that can change a name: renameat2, renameat, rename, linkat, unlinkat, and
//              openat when it may create a file
//   action     an errno name (EINVAL, EIO, ...): the call fails with it without being made
//                (close is made first, as Linux releases the descriptor even when it fails);
//              "short": a write writes only the first half of its bytes;
//              "kill": the process is killed by SIGKILL instead of making the call;
//              "killafter": the call is made, then the process is killed by SIGKILL;
//              "SIGINT", "SIGTERM", "SIGHUP": the call is made, then the signal is raised, as
//              if a user's Ctrl-C or a logout arrived during it
//   uses       which of the matching calls, counted from 1: "3", "2-5", "4-", joined by ","
//   substring  only calls whose path contains it match and are counted; for calls on a
//              descriptor the path is that of the descriptor, for calls relative to a folder
//              descriptor it is the folder's path, "/" and the name; a final "$" anchors it
//              at the end of the path
// EXTCHANGER_FAULT_DENTS_MAX=n makes every getdents64 call report at most n entries besides
// "." and "..", so that a listing fails part way at a known entry.
// A rule that cannot be read ends the process with status 99, so a typo cannot pass as a pass.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum Call {
  kRenameat2,
  kRenameat,
  kLinkat,
  kUnlinkat,
  kOpenat,
  kGetdents64,
  kWrite,
  kFsync,
  kRename,
  kClose,
  kChange,
  kCallCount
};

static const char* const kCallNames[kCallCount] = {
    "renameat2", "renameat", "linkat", "unlinkat", "openat", "getdents64",
    "write",     "fsync",    "rename", "close",    "change"};

enum {
  kMaxRules = 16,
  kMaxRanges = 8,
  kActionShort = -1,
  kActionKill = -2,
  kActionKillAfter = -3,
  kActionRaise = -100,  // minus the signal's number
};

struct Range {
  long first;
  long last;  // 0: no end
};

struct Rule {
  enum Call call;
  int action;  // an errno value, or kActionShort / kActionKill
  struct Range ranges[kMaxRanges];
  int range_count;
  char substring[256];
  long uses;  // matching calls seen so far
};

static struct Rule rules[kMaxRules];
static int rule_count;
static int has_rule[kCallCount];
static long dents_max = -1;

static const struct {
  const char* name;
  int value;
} kErrnos[] = {
    {"EINVAL", EINVAL},   {"ENOSYS", ENOSYS},
    {"ENOTSUP", ENOTSUP}, {"EOPNOTSUPP", EOPNOTSUPP},
    {"EPERM", EPERM},     {"EACCES", EACCES},
    {"EIO", EIO},         {"EMFILE", EMFILE},
    {"ENFILE", ENFILE},   {"ENOSPC", ENOSPC},
    {"EDQUOT", EDQUOT},   {"EROFS", EROFS},
    {"EXDEV", EXDEV},     {"ENOENT", ENOENT},
    {"EEXIST", EEXIST},   {"EINTR", EINTR},
    {"ENOMEM", ENOMEM},   {"ENAMETOOLONG", ENAMETOOLONG},
};

static void Die(const char* what, const char* text) {
  fprintf(stderr, "fault_shim: cannot read %s: \"%s\"\n", what, text);
  _exit(99);
}

static int ParseAction(const char* text) {
  if (strcmp(text, "short") == 0) return kActionShort;
  if (strcmp(text, "kill") == 0) return kActionKill;
  if (strcmp(text, "killafter") == 0) return kActionKillAfter;
  if (strcmp(text, "SIGINT") == 0) return kActionRaise - SIGINT;
  if (strcmp(text, "SIGTERM") == 0) return kActionRaise - SIGTERM;
  if (strcmp(text, "SIGHUP") == 0) return kActionRaise - SIGHUP;
  for (size_t i = 0; i < sizeof kErrnos / sizeof kErrnos[0]; ++i) {
    if (strcmp(text, kErrnos[i].name) == 0) return kErrnos[i].value;
  }
  Die("action", text);
  return 0;
}

static void ParseUses(struct Rule* rule, char* text) {
  for (char *save = NULL, *item = strtok_r(text, ",", &save); item != NULL;
       item = strtok_r(NULL, ",", &save)) {
    if (rule->range_count == kMaxRanges) Die("uses", item);
    char* end = NULL;
    struct Range range = {strtol(item, &end, 10), 0};
    if (range.first < 1) Die("uses", item);
    if (*end == '\0') {
      range.last = range.first;
    } else if (*end == '-') {
      range.last = end[1] == '\0' ? 0 : strtol(end + 1, &end, 10);
      if (*end != '\0' && *end != '-') Die("uses", item);
    } else {
      Die("uses", item);
    }
    rule->ranges[rule->range_count++] = range;
  }
  if (rule->range_count == 0) Die("uses", "");
}

static void ParseRule(char* text) {
  if (rule_count == kMaxRules) Die("rule (too many)", text);
  struct Rule* rule = &rules[rule_count];
  char* fields[4] = {NULL, NULL, NULL, NULL};
  int field_count = 0;
  for (char* cursor = text; field_count < 4;) {
    fields[field_count++] = cursor;
    // The substring is last and may hold ":" itself.
    char* colon = field_count < 4 ? strchr(cursor, ':') : NULL;
    if (colon == NULL) break;
    *colon = '\0';
    cursor = colon + 1;
  }
  if (field_count < 3) Die("rule", text);
  int call = 0;
  while (call < kCallCount && strcmp(fields[0], kCallNames[call]) != 0) ++call;
  if (call == kCallCount) Die("call", fields[0]);
  rule->call = (enum Call)call;
  rule->action = ParseAction(fields[1]);
  ParseUses(rule, fields[2]);
  if (fields[3] != NULL) {
    if (strlen(fields[3]) >= sizeof rule->substring) Die("substring", fields[3]);
    strcpy(rule->substring, fields[3]);
  }
  has_rule[call] = 1;
  ++rule_count;
}

__attribute__((constructor)) static void ReadConfiguration(void) {
  const char* faults = getenv("EXTCHANGER_FAULTS");
  if (faults != NULL) {
    char* copy = strdup(faults);
    for (char *save = NULL, *rule = strtok_r(copy, ";", &save); rule != NULL;
         rule = strtok_r(NULL, ";", &save)) {
      ParseRule(rule);
    }
    free(copy);
  }
  const char* dents = getenv("EXTCHANGER_FAULT_DENTS_MAX");
  if (dents != NULL) {
    char* end = NULL;
    dents_max = strtol(dents, &end, 10);
    if (*end != '\0' || dents_max < 1) Die("EXTCHANGER_FAULT_DENTS_MAX", dents);
  }
}

static void* Real(const char* name) {
  void* function = dlsym(RTLD_NEXT, name);
  if (function == NULL) {
    fprintf(stderr, "fault_shim: no %s after the shim\n", name);
    _exit(99);
  }
  return function;
}

// The C library's own `name`, looked up on first use.
#define REAL(name)                      \
  static __typeof__(&name) real_##name; \
  if (real_##name == NULL) real_##name = (__typeof__(&name))Real(#name)

// The path of a descriptor, or "" when it has none.
static void DescriptorPath(int fd, char* path, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, size - 1);
  path[length < 0 ? 0 : length] = '\0';
}

// The path of `name` relative to the folder descriptor `dir_fd`, for matching only.
static void RelativePath(int dir_fd, const char* name, char* path, size_t size) {
  if (name[0] == '/') {
    snprintf(path, size, "%s", name);
    return;
  }
  char folder[4096];
  if (dir_fd == AT_FDCWD) {
    if (getcwd(folder, sizeof folder) == NULL) folder[0] = '\0';
  } else {
    DescriptorPath(dir_fd, folder, sizeof folder);
  }
  snprintf(path, size, "%s/%s", folder, name);
}

// Whether the rule's `use`-th matching call is in its ranges.
static int InRanges(const struct Rule* rule, long use) {
  for (int i = 0; i < rule->range_count; ++i) {
    const struct Range* range = &rule->ranges[i];
    if (use >= range->first && (range->last == 0 || use <= range->last)) return 1;
  }
  return 0;
}

static int Matches(const char* path, const char* substring) {
  const size_t length = strlen(substring);
  if (substring[length - 1] != '$') return strstr(path, substring) != NULL;
  const size_t path_length = strlen(path);
  return path_length >= length - 1 &&
         strncmp(path + path_length - (length - 1), substring, length - 1) == 0;
}

// The action for this call (0: make it as usual). Counts the call against every rule that it
// matches; `changes` says whether it can change a name, and it counts as a change only when it
// is made, not failed by a rule of its own. `path` and `other_path` may be null; `fd` is used
// when both are.
static int DecideCall(enum Call call, int changes, int dir_fd, const char* path, int other_dir_fd,
                      const char* other_path, int fd) {
  if (!has_rule[call] && !(changes && has_rule[kChange])) return 0;
  const int saved_errno = errno;
  char resolved[8192] = "";
  char other[8192] = "";
  int resolved_done = 0;
  int action = 0;
  for (int pass = 0; pass < 2; ++pass) {
    const enum Call matched = pass == 0 ? call : kChange;
    if (pass == 1 && (!changes || action > 0)) break;
    for (int i = 0; i < rule_count; ++i) {
      struct Rule* rule = &rules[i];
      if (rule->call != matched) continue;
      if (rule->substring[0] != '\0') {
        if (!resolved_done) {
          if (path != NULL) {
            RelativePath(dir_fd, path, resolved, sizeof resolved);
          } else {
            DescriptorPath(fd, resolved, sizeof resolved);
          }
          if (other_path != NULL) RelativePath(other_dir_fd, other_path, other, sizeof other);
          resolved_done = 1;
        }
        if (!Matches(resolved, rule->substring) && !Matches(other, rule->substring)) continue;
      }
      // Calls may come from several threads at once: each takes a number of its own.
      const long use = __atomic_add_fetch(&rule->uses, 1, __ATOMIC_SEQ_CST);
      if (action == 0 && InRanges(rule, use)) action = rule->action;
    }
  }
  if (action == kActionKill) raise(SIGKILL);
  errno = saved_errno;
  return action;
}

static int Decide(enum Call call, int dir_fd, const char* path, int other_dir_fd,
                  const char* other_path, int fd) {
  const int changes = call == kRenameat2 || call == kRenameat || call == kRename ||
                      call == kLinkat || call == kUnlinkat;
  return DecideCall(call, changes, dir_fd, path, other_dir_fd, other_path, fd);
}

// Ends a call whose action was "killafter" or a signal once it has been made.
static int KillAfter(int action, int result) {
  const int saved_errno = errno;
  if (action == kActionKillAfter) raise(SIGKILL);
  if (action <= kActionRaise) raise(kActionRaise - action);
  errno = saved_errno;
  return result;
}

static int Fail(int error) {
  errno = error;
  return -1;
}

int renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path,
              unsigned int flags) {
  REAL(renameat2);
  const int action = Decide(kRenameat2, old_dir, old_path, new_dir, new_path, -1);
  if (action > 0) return Fail(action);
  return KillAfter(action, real_renameat2(old_dir, old_path, new_dir, new_path, flags));
}

int renameat(int old_dir, const char* old_path, int new_dir, const char* new_path) {
  REAL(renameat);
  const int action = Decide(kRenameat, old_dir, old_path, new_dir, new_path, -1);
  if (action > 0) return Fail(action);
  return KillAfter(action, real_renameat(old_dir, old_path, new_dir, new_path));
}

int linkat(int old_dir, const char* old_path, int new_dir, const char* new_path, int flags) {
  REAL(linkat);
  const int action = Decide(kLinkat, old_dir, old_path, new_dir, new_path, -1);
  if (action > 0) return Fail(action);
  return KillAfter(action, real_linkat(old_dir, old_path, new_dir, new_path, flags));
}

int link(const char* old_path, const char* new_path) {
  return linkat(AT_FDCWD, old_path, AT_FDCWD, new_path, 0);
}

int unlinkat(int dir_fd, const char* path, int flags) {
  REAL(unlinkat);
  const int action = Decide(kUnlinkat, dir_fd, path, -1, NULL, -1);
  if (action > 0) return Fail(action);
  return KillAfter(action, real_unlinkat(dir_fd, path, flags));
}

static int OpenAt(int dir_fd, const char* path, int flags, mode_t mode) {
  REAL(openat);
  const int action = DecideCall(kOpenat, (flags & O_CREAT) != 0, dir_fd, path, -1, NULL, -1);
  if (action > 0) return Fail(action);
  return KillAfter(action, real_openat(dir_fd, path, flags, mode));
}

// The mode argument is there only when the flags create a file.
#define MODE_ARGUMENT(flags, last)                  \
  mode_t mode = 0;                                  \
  if ((flags) & (O_CREAT | __O_TMPFILE)) {          \
    va_list arguments;                              \
    va_start(arguments, last);                      \
    mode = (mode_t)va_arg(arguments, unsigned int); \
    va_end(arguments);                              \
  }

int openat(int dir_fd, const char* path, int flags, ...) {
  MODE_ARGUMENT(flags, flags);
  return OpenAt(dir_fd, path, flags, mode);
}

int openat64(int dir_fd, const char* path, int flags, ...) {
  MODE_ARGUMENT(flags, flags);
  return OpenAt(dir_fd, path, flags, mode);
}

int open(const char* path, int flags, ...) {
  MODE_ARGUMENT(flags, flags);
  return OpenAt(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  MODE_ARGUMENT(flags, flags);
  return OpenAt(AT_FDCWD, path, flags, mode);
}

// The walk opens folders with openat2, which the C library offers only through syscall().
// Like the C library's own, this reads six arguments whatever the call takes.
long syscall(long number, ...) {
  REAL(syscall);
  long argument[6];
  va_list arguments;
  va_start(arguments, number);
  for (int i = 0; i < 6; ++i) argument[i] = va_arg(arguments, long);
  va_end(arguments);
  int action = 0;
  if (number == SYS_openat2) {
    const struct open_how* how = (const struct open_how*)argument[2];
    action = DecideCall(kOpenat, (how->flags & O_CREAT) != 0, (int)argument[0],
                        (const char*)argument[1], -1, NULL, -1);
    if (action > 0) return Fail(action);
  }
  const long result = real_syscall(number, argument[0], argument[1], argument[2], argument[3],
                                   argument[4], argument[5]);
  return action == 0 ? result : KillAfter(action, (int)result);
}

// Keeps the first `dents_max` entries other than "." and ".." and moves the folder's position
// back to just after them, so the next call goes on from there.
static ssize_t KeepFewEntries(int fd, char* buffer, ssize_t got) {
  long kept = 0;
  ssize_t offset = 0;
  while (offset < got) {
    const struct dirent64* entry = (const struct dirent64*)(buffer + offset);
    offset += entry->d_reclen;
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    if (++kept == dents_max) {
      if (offset < got && lseek(fd, entry->d_off, SEEK_SET) < 0) return got;
      return offset;
    }
  }
  return got;
}

ssize_t getdents64(int fd, void* buffer, size_t size) {
  REAL(getdents64);
  const int action = Decide(kGetdents64, -1, NULL, -1, NULL, fd);
  if (action > 0) return Fail(action);
  const ssize_t got = real_getdents64(fd, buffer, size);
  if (got <= 0 || dents_max < 0) return got;
  return KeepFewEntries(fd, (char*)buffer, got);
}

ssize_t write(int fd, const void* data, size_t size) {
  REAL(write);
  const int action = Decide(kWrite, -1, NULL, -1, NULL, fd);
  if (action > 0) return Fail(action);
  if (action == kActionShort && size > 1) size /= 2;
  return real_write(fd, data, size);
}

int fsync(int fd) {
  REAL(fsync);
  const int action = Decide(kFsync, -1, NULL, -1, NULL, fd);
  if (action > 0) return Fail(action);
  return real_fsync(fd);
}

int rename(const char* old_path, const char* new_path) {
  REAL(rename);
  const int action = Decide(kRename, AT_FDCWD, old_path, AT_FDCWD, new_path, -1);
  if (action > 0) return Fail(action);
  return KillAfter(action, real_rename(old_path, new_path));
}

int close(int fd) {
  REAL(close);
  const int action = Decide(kClose, -1, NULL, -1, NULL, fd);
  const int result = real_close(fd);
  if (action > 0) return Fail(action);
  return result;
}
