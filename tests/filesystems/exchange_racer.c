// Swaps two entries of one folder with renameat2(RENAME_EXCHANGE), as fast as it can, until it
// is killed: what any program that can write a folder can do to a run working in it.
//
//   exchange_racer FOLDER NAME OTHER
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s FOLDER NAME OTHER\n", argv[0]);
    return 2;
  }
  const int folder = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    perror(argv[1]);
    return 1;
  }
  if (renameat2(folder, argv[2], folder, argv[3], RENAME_EXCHANGE) != 0) {
    perror("renameat2");
    return 1;
  }
  for (;;) renameat2(folder, argv[2], folder, argv[3], RENAME_EXCHANGE);
}
