// wintime: time a Windows program under Wine by what it does to a folder tree, leaving out
// Wine's process start-up.
//
//   wintime -w ROOT [-O FILE] [-t SECONDS] [-v] -- COMMAND ARG...
//
// Wine takes hundreds of milliseconds, never the same, to start a process, and a program's own
// clock cannot see that part. So this watches the tree's root folder with inotify (IN_OPEN and
// IN_CLOSE_NOWRITE of the folder itself) and stamps each event, the spawn and the exit with
// CLOCK_MONOTONIC. A walk holds the root's search open from its first entry to its last
// (ExtChanger.exe and refwalk_win32 both close the root last), so a pass runs from the root's
// first open to its last close. Wine opens the folder twice per search (the server's handle and
// the listing's own descriptor, the second closed at once), and inotify merges an event into
// an identical one still unread, so opens and closes cannot be paired by counting them; but
// between two passes the root is closed and then opened again, and within a pass it never is.
// So a pass starts with an open that follows a close (or the first open) and ends with the
// last close before the next such open.
//
// Standard input is /dev/null; standard output goes to FILE with -O (standard error too), else
// both to /dev/null. With -t, the command is killed after SECONDS. With -v, every root event
// is printed to standard error ("open MS" / "close MS", from the spawn). The timer raises its
// own priority when it may, so that it reads each event as it comes even on a busy machine.
//
// Prints one line: "startup_ms exit_ms status pass_ms..." where startup is the first open of
// the root after the spawn, exit the process's end, both from the spawn, then each pass's
// length (-1 for a pass whose root was never closed); status is the exit code, "sigN" or
// "timeout".
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kMaxPasses = 16 };

static struct timespec spawn_time;
static int verbose;

static double SinceSpawnMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)(now.tv_sec - spawn_time.tv_sec) * 1e3 +
         (double)(now.tv_nsec - spawn_time.tv_nsec) / 1e6;
}

typedef struct {
  double first_open;
  int last_was_close;
  double pass_start;
  double last_close;  // of the pass under way, -1 before its first close
  double passes[kMaxPasses];
  int pass_count;
} Timeline;

static void EndPass(Timeline* t) {
  if (t->pass_count < kMaxPasses)
    t->passes[t->pass_count++] = t->last_close < 0 ? -1 : t->last_close - t->pass_start;
}

static void OnRootEvent(Timeline* t, uint32_t mask, double at) {
  if (mask & IN_OPEN) {
    if (verbose) fprintf(stderr, "open %.3f\n", at);
    if (t->first_open < 0) {
      t->first_open = t->pass_start = at;
    } else if (t->last_was_close) {
      EndPass(t);
      t->pass_start = at;
      t->last_close = -1;
    }
    t->last_was_close = 0;
  }
  if (mask & IN_CLOSE_NOWRITE) {
    if (verbose) fprintf(stderr, "close %.3f\n", at);
    // A close with no open seen (of a handle older than the watch) starts no pass.
    if (t->first_open < 0) return;
    t->last_close = at;
    t->last_was_close = 1;
  }
}

// Reads the pending events, stamping them all with the time they were read.
static int DrainEvents(int fd, Timeline* t) {
  char buffer[64 * 1024] __attribute__((aligned(__alignof__(struct inotify_event))));
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) return errno == EAGAIN ? 0 : -1;
    const double at = SinceSpawnMs();
    for (char* p = buffer; p < buffer + n;) {
      const struct inotify_event* event = (const struct inotify_event*)p;
      p += sizeof *event + event->len;
      // Events of the folder itself come without a name; those of its entries are not wanted.
      if (event->len == 0) OnRootEvent(t, event->mask, at);
      if (event->mask & IN_Q_OVERFLOW) fprintf(stderr, "wintime: inotify queue overflow\n");
    }
  }
}

// Real-time scheduling where allowed (it only sleeps in poll between events), else a lower nice
// value; without either right the timer stays as it is. Called after the spawn, so the command
// keeps the caller's scheduling.
static void RaisePriority(void) {
  const struct sched_param param = {.sched_priority = 1};
  if (sched_setscheduler(0, SCHED_FIFO, &param) == 0) return;
  setpriority(PRIO_PROCESS, 0, -10);
}

static void Usage(void) {
  fprintf(stderr, "usage: wintime -w ROOT [-O FILE] [-t SECONDS] [-v] -- COMMAND ARG...\n");
  exit(2);
}

int main(int argc, char** argv) {
  const char* root = NULL;
  const char* out_file = NULL;
  unsigned timeout = 0;
  int opt;
  while ((opt = getopt(argc, argv, "+w:O:t:v")) != -1) {
    switch (opt) {
      case 'w':
        root = optarg;
        break;
      case 'O':
        out_file = optarg;
        break;
      case 't':
        timeout = (unsigned)strtoul(optarg, NULL, 10);
        break;
      case 'v':
        verbose = 1;
        break;
      default:
        Usage();
    }
  }
  if (root == NULL || optind >= argc) Usage();

  const int watch_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_fd < 0 ||
      inotify_add_watch(watch_fd, root, IN_OPEN | IN_CLOSE_NOWRITE | IN_ONLYDIR) < 0) {
    perror("wintime: inotify");
    return 3;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file ? out_file : "/dev/null",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);

  clock_gettime(CLOCK_MONOTONIC, &spawn_time);
  pid_t pid;
  const int err = posix_spawnp(&pid, argv[optind], &actions, NULL, argv + optind, environ);
  if (err != 0) {
    fprintf(stderr, "wintime: %s: %s\n", argv[optind], strerror(err));
    return 127;
  }
  const int process_fd = (int)syscall(SYS_pidfd_open, pid, 0);
  if (process_fd < 0) {
    perror("wintime: pidfd_open");
    kill(pid, SIGKILL);
    return 3;
  }

  RaisePriority();
  Timeline timeline = {.first_open = -1, .last_close = -1};
  const double deadline_ms = timeout ? timeout * 1e3 : -1;
  int timed_out = 0;
  for (;;) {
    struct pollfd fds[2] = {{watch_fd, POLLIN, 0}, {process_fd, POLLIN, 0}};
    const int left_ms = deadline_ms < 0 ? -1 : (int)(deadline_ms - SinceSpawnMs());
    if (deadline_ms >= 0 && left_ms <= 0) {
      timed_out = 1;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, left_ms) < 0 && errno != EINTR) return 3;
    if ((fds[0].revents & POLLIN) && DrainEvents(watch_fd, &timeline) != 0) return 3;
    if (fds[1].revents & POLLIN) break;
  }
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 3;
  }
  const double exit_ms = SinceSpawnMs();
  // Events the program caused before it ended may still be queued; their stamps are late, but
  // none is expected after the last pass has closed the root.
  if (DrainEvents(watch_fd, &timeline) != 0) return 3;
  if (timeline.first_open >= 0) EndPass(&timeline);

  char state[32];
  if (timed_out)
    snprintf(state, sizeof state, "timeout");
  else if (WIFSIGNALED(status))
    snprintf(state, sizeof state, "sig%d", WTERMSIG(status));
  else
    snprintf(state, sizeof state, "%d", WEXITSTATUS(status));
  printf("%.3f %.3f %s", timeline.first_open, exit_ms, state);
  for (int i = 0; i < timeline.pass_count; ++i) printf(" %.3f", timeline.passes[i]);
  printf("\n");
  return 0;
}
