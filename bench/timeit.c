// timeit: run one command and print its wall time and resource use.
//
//   timeit [-a ANSWER] [-O FILE] [-t SECONDS] -- COMMAND ARG...
//
// Standard input: with -a, a pipe holding ANSWER and a newline, then end of input (how a
// script answers extchanger's confirmation); otherwise /dev/null. Standard output goes to
// FILE with -O, else /dev/null; standard error to /dev/null unless -O is given, then it is
// kept. The clock (CLOCK_MONOTONIC) starts just before posix_spawn and stops when wait4
// returns, so process start and exit are inside the time, as for any command a user runs.
// With -t, the command is killed after SECONDS.
//
// Prints: "wall_s user_s sys_s maxrss_kib status" (status: the exit code, "sigN", or
// "timeout").
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static volatile sig_atomic_t timed_out;
static volatile pid_t child;

static void OnAlarm(int sig) {
  (void)sig;
  timed_out = 1;
  if (child > 0) kill(child, SIGKILL);
}

static double Seconds(struct timeval tv) { return (double)tv.tv_sec + (double)tv.tv_usec / 1e6; }

int main(int argc, char** argv) {
  const char* answer = NULL;
  const char* out_file = NULL;
  unsigned timeout = 0;
  int opt;
  while ((opt = getopt(argc, argv, "+a:O:t:")) != -1) {
    switch (opt) {
      case 'a': answer = optarg; break;
      case 'O': out_file = optarg; break;
      case 't': timeout = (unsigned)strtoul(optarg, NULL, 10); break;
      default:
        fprintf(stderr, "usage: timeit [-a ANSWER] [-O FILE] [-t SECONDS] -- COMMAND ARG...\n");
        return 2;
    }
  }
  if (optind >= argc) return 2;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipe_fds[2] = {-1, -1};
  if (answer) {
    // The answer is a few bytes, far below the pipe's capacity: write it all now.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return 3;
    size_t len = strlen(answer);
    if (write(pipe_fds[1], answer, len) != (ssize_t)len || write(pipe_fds[1], "\n", 1) != 1) return 3;
    close(pipe_fds[1]);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (out_file) {
    posix_spawn_file_actions_addopen(&actions, 1, out_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }

  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnAlarm;
  sigaction(SIGALRM, &sa, NULL);

  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid;
  int err = posix_spawnp(&pid, argv[optind], &actions, NULL, argv + optind, environ);
  if (err != 0) {
    fprintf(stderr, "timeit: %s: %s\n", argv[optind], strerror(err));
    return 127;
  }
  child = pid;
  if (timeout) alarm(timeout);
  int status;
  struct rusage ru;
  while (wait4(pid, &status, 0, &ru) < 0) {
    if (errno != EINTR) return 3;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  alarm(0);
  if (pipe_fds[0] >= 0) close(pipe_fds[0]);

  double wall = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
  char state[32];
  if (timed_out) snprintf(state, sizeof state, "timeout");
  else if (WIFSIGNALED(status)) snprintf(state, sizeof state, "sig%d", WTERMSIG(status));
  else snprintf(state, sizeof state, "%d", WEXITSTATUS(status));
  printf("%.6f %.6f %.6f %ld %s\n", wall, Seconds(ru.ru_utime), Seconds(ru.ru_stime), ru.ru_maxrss,
         state);
  return 0;
}
