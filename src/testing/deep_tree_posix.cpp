/*
 * Builds, lists and removes folder trees by stepping from one folder descriptor to the next. A
 * child is opened relative to its parent before the parent is closed, so the walk needs no path
 * that grows with depth and no descriptor per level. Building and listing go straight down;
 * removal also climbs back through "..", with a stack of names telling what to delete on the way.
 */
#include "testing/deep_tree_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace extchanger::testing {

void MakeDeepTree(const std::string& top, int levels, const std::map<int, std::string>& files,
                  const std::string& folder_name) {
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
    // The last level gets its file but no subfolder: with 2 levels, files may lie at depths 0, 1
    // and 2.
    if (depth == levels) break;
    ASSERT_EQ(mkdirat(fd, folder_name.c_str(), 0755), 0) << depth;
    const int child = openat(fd, folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(child, 0) << depth;
    close(fd);
    fd = child;
  }
  close(fd);
}

std::map<int, std::vector<std::string>> FilesInDeepTree(const std::string& top,
                                                        const std::string& folder_name) {
  std::map<int, std::vector<std::string>> files;
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int depth = 0; fd >= 0; ++depth) {
    // closedir closes the descriptor the listing was made from, so it gets a duplicate and `fd`
    // stays usable for openat.
    DIR* listing = fdopendir(dup(fd));
    bool deeper = false;
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (name == folder_name) {
        deeper = true;
      } else {
        files[depth].push_back(name);
      }
    }
    closedir(listing);
    const int child =
        deeper ? openat(fd, folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    close(fd);
    fd = child;
  }
  return files;
}

// A level is listed again on the way up only when it held more than one folder.
void RemoveDeepTree(const std::string& top) {
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // A folder entered on the way down: its name within its parent, and whether that parent held
  // further folders.
  struct Level {
    std::string name;
    bool list_again;
  };
  std::vector<Level> levels;
  for (;;) {
    std::string subfolder;
    bool more_folders = false;
    DIR* listing = fdopendir(dup(fd));
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat info {};
      // Links are not followed, so a link to a folder is unlinked itself and its target left
      // alone.
      if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) {
        unlinkat(fd, name.c_str(), 0);
      } else if (subfolder.empty()) {
        subfolder = name;
      } else {
        more_folders = true;
      }
    }
    closedir(listing);
    if (!subfolder.empty()) {
      const int child =
          openat(fd, subfolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) break;
      close(fd);
      fd = child;
      levels.push_back(Level{subfolder, more_folders});
      continue;
    }
    // Empty now: go up, removing each level that held nothing else.
    bool list_again = false;
    // With top/a/b and top/c, entering a first: the climb removes b, then a, and stops at top
    // because c was seen beside a. The next round lists top through the descriptor just opened,
    // which starts at the first entry, and finds c.
    while (!levels.empty() && !list_again) {
      const int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(fd);
      fd = parent;
      if (fd < 0) return;
      unlinkat(fd, levels.back().name.c_str(), AT_REMOVEDIR);
      list_again = levels.back().list_again;
      levels.pop_back();
    }
    // False here means that the stack ran out and `fd` is `top` itself.
    if (!list_again) break;
  }
  close(fd);
  rmdir(top.c_str());
}

}  // namespace extchanger::testing
