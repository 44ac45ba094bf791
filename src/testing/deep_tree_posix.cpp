/*
 * Builds the nested folders from the top down, holding a descriptor of the current folder and
 * creating each entry relative to it. A failed assertion returns from the function at once,
 * leaving what was made so far.
 */
#include "testing/deep_tree_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace extchanger::testing {

void MakeDeepTree(const std::string& top, int levels, const std::map<int, std::string>& files) {
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int depth = 0; depth <= levels; ++depth) {
    const auto file = files.find(depth);
    if (file != files.end()) {
      const int file_fd = openat(fd, file->second.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(file_fd, 0);
      ASSERT_EQ(write(file_fd, file->second.data(), file->second.size()),
                static_cast<ssize_t>(file->second.size()));
      close(file_fd);
    }
    // The deepest folder may get a file but no subfolder: with 2 levels, depths 0, 1 and 2 are
    // visited and two folders made.
    if (depth == levels) break;
    ASSERT_EQ(mkdirat(fd, "d", 0755), 0) << depth;
    const int child = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(child, 0) << depth;
    close(fd);
    fd = child;
  }
  close(fd);
}

}  // namespace extchanger::testing
