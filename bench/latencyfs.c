// latencyfs: a FUSE pass-through that waits a set time in every operation, standing for a
// network share or a slow FUSE mount, where each call waits for a round trip.
//
//   latencyfs [-u MICROSECONDS] [-R] SOURCE MOUNTPOINT [FUSE OPTIONS...]
//
// Every operation the kernel sends (lookup, getattr, opendir, readdir, rename, ...) sleeps
// MICROSECONDS (default 1000) before it is made on SOURCE, so calls made one after another add
// up and calls made side by side overlap. Operations run on FUSE's threads, as many at once as
// its `-o max_threads=N` lets. rename keeps its flags: RENAME_NOREPLACE reaches SOURCE. With -R
// a rename with any flag is refused with EINVAL at once, without the wait, as sshfs and many
// other FUSE file systems refuse it before anything is sent.
#define _GNU_SOURCE
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

static int source_fd = -1;
static long latency_us = 1000;
static int refuse_flags;

static void Wait(void) {
  struct timespec pause = {latency_us / 1000000, (latency_us % 1000000) * 1000};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// FUSE paths begin with "/"; "/" itself is the source folder.
static const char* Rel(const char* path) { return path[1] == '\0' ? "." : path + 1; }

static int Result(int result) { return result < 0 ? -errno : 0; }

static void* Init(struct fuse_conn_info* conn, struct fuse_config* config) {
  (void)conn;
  config->use_ino = 1;
  return NULL;
}

static int GetAttr(const char* path, struct stat* info, struct fuse_file_info* file) {
  Wait();
  if (file != NULL) return Result(fstat((int)file->fh, info));
  return Result(fstatat(source_fd, Rel(path), info, AT_SYMLINK_NOFOLLOW));
}

static int OpenDir(const char* path, struct fuse_file_info* file) {
  Wait();
  const int fd = openat(source_fd, Rel(path), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return -errno;
  DIR* dir = fdopendir(fd);
  if (dir == NULL) {
    close(fd);
    return -errno;
  }
  file->fh = (uint64_t)(uintptr_t)dir;
  return 0;
}

// The whole folder in one reply: the kernel asks again only for what did not fit.
static int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                   struct fuse_file_info* file, enum fuse_readdir_flags flags) {
  (void)path;
  (void)flags;
  Wait();
  DIR* dir = (DIR*)(uintptr_t)file->fh;
  seekdir(dir, offset);
  for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
    struct stat info = {0};
    info.st_ino = entry->d_ino;
    info.st_mode = (mode_t)DTTOIF(entry->d_type);
    if (fill(buffer, entry->d_name, &info, telldir(dir), 0) != 0) break;
  }
  return 0;
}

static int ReleaseDir(const char* path, struct fuse_file_info* file) {
  (void)path;
  closedir((DIR*)(uintptr_t)file->fh);
  return 0;
}

static int Rename(const char* from, const char* to, unsigned int flags) {
  if (refuse_flags && flags != 0) return -EINVAL;
  Wait();
  return Result(renameat2(source_fd, Rel(from), source_fd, Rel(to), flags));
}

static int Link(const char* from, const char* to) {
  Wait();
  return Result(linkat(source_fd, Rel(from), source_fd, Rel(to), 0));
}

static int Unlink(const char* path) {
  Wait();
  return Result(unlinkat(source_fd, Rel(path), 0));
}

static int MkDir(const char* path, mode_t mode) {
  Wait();
  return Result(mkdirat(source_fd, Rel(path), mode));
}

static int RmDir(const char* path) {
  Wait();
  return Result(unlinkat(source_fd, Rel(path), AT_REMOVEDIR));
}

static int Create(const char* path, mode_t mode, struct fuse_file_info* file) {
  Wait();
  const int fd = openat(source_fd, Rel(path), file->flags, mode);
  if (fd < 0) return -errno;
  file->fh = (uint64_t)fd;
  return 0;
}

static int Open(const char* path, struct fuse_file_info* file) {
  Wait();
  const int fd = openat(source_fd, Rel(path), file->flags & ~O_NOFOLLOW);
  if (fd < 0) return -errno;
  file->fh = (uint64_t)fd;
  return 0;
}

static int Read(const char* path, char* buffer, size_t size, off_t offset,
                struct fuse_file_info* file) {
  (void)path;
  Wait();
  const ssize_t got = pread((int)file->fh, buffer, size, offset);
  return got < 0 ? -errno : (int)got;
}

static int Write(const char* path, const char* buffer, size_t size, off_t offset,
                 struct fuse_file_info* file) {
  (void)path;
  Wait();
  const ssize_t put = pwrite((int)file->fh, buffer, size, offset);
  return put < 0 ? -errno : (int)put;
}

static int Release(const char* path, struct fuse_file_info* file) {
  (void)path;
  close((int)file->fh);
  return 0;
}

static int Truncate(const char* path, off_t size, struct fuse_file_info* file) {
  Wait();
  if (file != NULL) return Result(ftruncate((int)file->fh, size));
  const int fd = openat(source_fd, Rel(path), O_WRONLY);
  if (fd < 0) return -errno;
  const int result = Result(ftruncate(fd, size));
  close(fd);
  return result;
}

static int UTimeNs(const char* path, const struct timespec times[2], struct fuse_file_info* file) {
  Wait();
  if (file != NULL) return Result(futimens((int)file->fh, times));
  return Result(utimensat(source_fd, Rel(path), times, AT_SYMLINK_NOFOLLOW));
}

static int ChMod(const char* path, mode_t mode, struct fuse_file_info* file) {
  Wait();
  if (file != NULL) return Result(fchmod((int)file->fh, mode));
  return Result(fchmodat(source_fd, Rel(path), mode, 0));
}

static int Fsync(const char* path, int data_only, struct fuse_file_info* file) {
  (void)path;
  Wait();
  return Result(data_only ? fdatasync((int)file->fh) : fsync((int)file->fh));
}

static int StatFs(const char* path, struct statvfs* info) {
  (void)path;
  Wait();
  return Result(fstatvfs(source_fd, info));
}

static const struct fuse_operations kOperations = {
    .init = Init,
    .getattr = GetAttr,
    .opendir = OpenDir,
    .readdir = ReadDir,
    .releasedir = ReleaseDir,
    .rename = Rename,
    .link = Link,
    .unlink = Unlink,
    .mkdir = MkDir,
    .rmdir = RmDir,
    .create = Create,
    .open = Open,
    .read = Read,
    .write = Write,
    .release = Release,
    .truncate = Truncate,
    .utimens = UTimeNs,
    .chmod = ChMod,
    .fsync = Fsync,
    .statfs = StatFs,
};

int main(int argc, char** argv) {
  int first = 1;
  for (;;) {
    if (argc - first > 1 && strcmp(argv[first], "-u") == 0) {
      latency_us = atol(argv[first + 1]);
      first += 2;
    } else if (argc - first > 0 && strcmp(argv[first], "-R") == 0) {
      refuse_flags = 1;
      first += 1;
    } else {
      break;
    }
  }
  if (argc - first < 2) {
    fprintf(stderr,
            "usage: latencyfs [-u MICROSECONDS] [-R] SOURCE MOUNTPOINT [FUSE OPTIONS...]\n");
    return 2;
  }
  source_fd = open(argv[first], O_RDONLY | O_DIRECTORY);
  if (source_fd < 0) {
    perror(argv[first]);
    return 1;
  }
  // FUSE sees the program's name and what follows the source.
  argv[first] = argv[0];
  return fuse_main(argc - first, argv + first, &kOperations, NULL);
}
