// delayline: an ssh ProxyCommand that holds every byte a set time each way, standing for the
// round trips of a network between a client and its server (a NAS on a LAN) where the kernel
// has no netem to delay the loopback.
//
//   delayline MILLISECONDS HOST PORT
//
// Connects to HOST:PORT (numeric) and copies standard input to the connection and the
// connection to standard output, each chunk written MILLISECONDS after it was read, in order.
// A reader and a writer thread per direction, so that a chunk read later is never held longer.
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { kChunkSize = 64 * 1024 };

struct Chunk {
  struct Chunk* next;
  struct timespec due;
  ssize_t size;  // 0: the end of the input
  char data[kChunkSize];
};

// One direction: chunks read from `from`, waiting for their time to be written to `to`.
struct Direction {
  int from, to;
  pthread_mutex_t lock;
  pthread_cond_t added;
  struct Chunk *first, *last;
};

static struct timespec delay;

static struct timespec Plus(struct timespec at, struct timespec add) {
  at.tv_sec += add.tv_sec;
  at.tv_nsec += add.tv_nsec;
  if (at.tv_nsec >= 1000000000L) {
    at.tv_sec += 1;
    at.tv_nsec -= 1000000000L;
  }
  return at;
}

static void* Read(void* arg) {
  struct Direction* direction = arg;
  for (;;) {
    struct Chunk* chunk = malloc(sizeof *chunk);
    if (!chunk) exit(1);
    do {
      chunk->size = read(direction->from, chunk->data, sizeof chunk->data);
    } while (chunk->size < 0 && errno == EINTR);
    if (chunk->size < 0) chunk->size = 0;
    clock_gettime(CLOCK_MONOTONIC, &chunk->due);
    chunk->due = Plus(chunk->due, delay);
    chunk->next = NULL;
    // Once queued the chunk is the writer's, which may free it at once.
    const int at_end = chunk->size == 0;
    pthread_mutex_lock(&direction->lock);
    if (direction->last) {
      direction->last->next = chunk;
    } else {
      direction->first = chunk;
    }
    direction->last = chunk;
    pthread_cond_signal(&direction->added);
    pthread_mutex_unlock(&direction->lock);
    if (at_end) return NULL;
  }
}

static int WriteAll(int fd, const char* data, ssize_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, data, (size_t)size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return -1;
    data += put;
    size -= put;
  }
  return 0;
}

static void* Write(void* arg) {
  struct Direction* direction = arg;
  for (;;) {
    pthread_mutex_lock(&direction->lock);
    while (!direction->first) pthread_cond_wait(&direction->added, &direction->lock);
    struct Chunk* chunk = direction->first;
    direction->first = chunk->next;
    if (!direction->first) direction->last = NULL;
    pthread_mutex_unlock(&direction->lock);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &chunk->due, NULL) == EINTR) {
    }
    const ssize_t size = chunk->size;
    const int failed = size > 0 && WriteAll(direction->to, chunk->data, size) != 0;
    free(chunk);
    // The end of one direction ends the whole connection, as ssh closes it.
    if (size == 0 || failed) exit(0);
  }
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: delayline MILLISECONDS HOST PORT\n");
    return 2;
  }
  const double ms = atof(argv[1]);
  delay.tv_sec = (time_t)(ms / 1000);
  delay.tv_nsec = (long)((ms - 1000.0 * (double)delay.tv_sec) * 1e6);
  struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons((uint16_t)atoi(argv[3]))};
  if (inet_pton(AF_INET, argv[2], &address.sin_addr) != 1) {
    fprintf(stderr, "delayline: %s is not a numeric IPv4 address\n", argv[2]);
    return 2;
  }
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  if (server < 0 || connect(server, (struct sockaddr*)&address, sizeof address) != 0) {
    perror("delayline: connect");
    return 1;
  }
  // The delay is the network's; Nagle's would add its own.
  const int on = 1;
  setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  static struct Direction up = {
      .from = 0, .lock = PTHREAD_MUTEX_INITIALIZER, .added = PTHREAD_COND_INITIALIZER};
  static struct Direction down = {
      .to = 1, .lock = PTHREAD_MUTEX_INITIALIZER, .added = PTHREAD_COND_INITIALIZER};
  up.to = server;
  down.from = server;
  pthread_t threads[4];
  pthread_create(&threads[0], NULL, Read, &up);
  pthread_create(&threads[1], NULL, Write, &up);
  pthread_create(&threads[2], NULL, Read, &down);
  pthread_create(&threads[3], NULL, Write, &down);
  for (int i = 0; i < 4; ++i) pthread_join(threads[i], NULL);
  return 0;
}
