// The POSIX helpers that every layer of the program shares, in three parts:
// - whole reads and writes, across short counts and signals (ReadAll, WriteAll; the owning
//   descriptor and the retry on EINTR are the header's own);
// - where the user's own files go (MakePrivateFolders, XdgFolder);
// - what a name in a folder is: its identity (IdentityAt), whether its file system's numbers
//   last (IsLocalFileSystem), and what the listing spells (IsOneEntryUnderBothSpellings,
//   ListsExactly).
// Renaming without replacing has a file of its own, rename_without_replacing_posix.cpp.

#include "core/files_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstdlib>

#include "core/one_entry_under_both_spellings.h"

namespace extchanger {

bool ReadAll(int fd, std::string* content) {
  char buffer[8192];
  for (;;) {
    const ssize_t got = RetryOnEintr([&] { return ::read(fd, buffer, sizeof buffer); });
    if (got < 0) return false;
    if (got == 0) return true;
    content->append(buffer, static_cast<std::size_t>(got));
  }
}

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t put = RetryOnEintr([&] { return ::write(fd, content.data(), content.size()); });
    if (put <= 0) {
      // A write that takes nothing would loop forever; the disk has no room for it.
      if (put == 0) errno = ENOSPC;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

bool MakePrivateFolders(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT) return false;
  const std::size_t slash = folder.rfind('/');
  // A relative path's first folder, or the root, has no parent left to make.
  if (slash == std::string::npos || slash == 0) return false;
  if (!MakePrivateFolders(folder.substr(0, slash))) return false;
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string XdgFolder(const char* variable, std::string_view home_fallback, std::string_view leaf) {
  std::string folder;
  const char* base = std::getenv(variable);
  const char* home = std::getenv("HOME");
  if (base != nullptr && base[0] == '/') {
    folder = base;
  } else if (home != nullptr && home[0] != '\0') {
    folder = std::string(home) + "/" + std::string(home_fallback);
  } else {
    return folder;
  }
  folder += '/';
  folder += leaf;
  return folder;
}

std::optional<FileIdentity> IdentityAt(int dir, const char* name) {
  struct stat info {};
  if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return FileIdentity{
      static_cast<std::uint64_t>(info.st_ino), static_cast<std::uint64_t>(info.st_size),
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, true,
      static_cast<std::uint64_t>(info.st_dev)};
}

bool IsLocalFileSystem(int folder_fd) {
  struct statfs info {};
  return ::fstatfs(folder_fd, &info) == 0 && IsLocalFileSystem(info);
}

bool IsLocalFileSystem(const struct statfs& info) {
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
      return true;
    default:
      return false;
  }
}

bool IsOneEntryUnderBothSpellings(int dir, std::string_view name, std::string_view other) {
  return IsOneEntryUnderBothSpellings(
      name, other, [dir](std::string_view spelling) { return ListsExactly(dir, spelling); });
}

bool ListsExactly(int dir, std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::string folder =
      slash == std::string_view::npos ? "." : std::string(name.substr(0, slash + 1));
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const int fd = ::openat(dir, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return false;
  }
  bool found = false;
  while (const dirent* entry = ::readdir(listing)) {
    if (name == entry->d_name) {
      found = true;
      break;
    }
  }
  ::closedir(listing);
  return found;
}

}  // namespace extchanger
