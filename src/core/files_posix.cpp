#include "core/files_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstdlib>

#include "core/ascii.h"

namespace extchanger {
namespace {

// The file system offers no rename that refuses to replace.
bool LacksNoReplaceRename(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// The file system offers no hard links.
bool LacksLinks(int error) {
  return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
         error == EMLINK;
}

// Runs `call`, keeping errno as it was before it: for cleaning up after a failure whose error
// is the one to report.
template <typename Call>
void KeepingErrno(Call call) {
  const int error = errno;
  call();
  errno = error;
}

bool Announce(RenameSteps* steps, RenameMethod method) {
  if (steps == nullptr) return true;
  std::string error;
  if (steps->WillTakeSteps(method, &error)) return true;
  errno = EIO;
  return false;
}

// One rename that never replaces, for names the file system tells apart; `taken` is set when
// it failed because the new name was taken.
bool RenameDistinctNames(int dir, const char* from, const char* to, RenameSteps* steps,
                         bool* taken) {
  *taken = false;
  if (::renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) *taken = true;
  if (!LacksNoReplaceRename(errno)) return false;

  if (!Announce(steps, RenameMethod::kThroughLink)) return false;
  if (::linkat(dir, from, dir, to, 0) == 0) {
    if (::unlinkat(dir, from, 0) == 0) return true;
    KeepingErrno([&] { ::unlinkat(dir, to, 0); });
    return false;
  }
  if (errno == EEXIST) *taken = true;
  if (!LacksLinks(errno)) return false;

  // Between claiming the name and renaming over the claim, another program could put a file
  // of its own there; no call closes that gap on such a file system.
  if (!Announce(steps, RenameMethod::kOverPlaceholder)) return false;
  const int placeholder = RetryOnEintr([&] {
    return ::openat(dir, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  });
  if (placeholder < 0) {
    if (errno == EEXIST) *taken = true;
    return false;
  }
  ::close(placeholder);
  if (::renameat(dir, from, dir, to) == 0) return true;
  KeepingErrno([&] { ::unlinkat(dir, to, 0); });
  return false;
}

}  // namespace

bool IsOneEntryUnderBothSpellings(int dir, std::string_view name, std::string_view other) {
  if (!EqualsIgnoringAsciiCase(name, other)) return false;
  // The inode number cannot tell: two hard links share one, and FUSE file systems number names
  // rather than files. Only the listing shows whether both spellings are entries of their own.
  return !(ListsExactly(dir, name) && ListsExactly(dir, other));
}

namespace {

// Whether the taken name `to` is the file `from` itself, on a case-insensitive volume.
bool IsOtherSpellingOf(int dir, const char* from, const char* to) {
  if (!IdentityAt(dir, from) || !IdentityAt(dir, to)) return false;
  return IsOneEntryUnderBothSpellings(dir, from, to);
}

}  // namespace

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

bool RenameWithoutReplacing(int dir, const char* from, const char* to, RenameSteps* steps) {
  bool taken = false;
  if (RenameDistinctNames(dir, from, to, steps, &taken)) return true;
  if (!taken) return false;
  if (!IsOtherSpellingOf(dir, from, to)) {
    errno = EEXIST;
    return false;
  }
  if (!Announce(steps, RenameMethod::kThroughTemporaryName)) return false;
  const std::string temporary = TemporaryNameFor(to);
  if (!RenameDistinctNames(dir, from, temporary.c_str(), nullptr, &taken)) return false;
  if (RenameDistinctNames(dir, temporary.c_str(), to, nullptr, &taken)) return true;
  KeepingErrno([&] { RenameDistinctNames(dir, temporary.c_str(), from, nullptr, &taken); });
  return false;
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
  if (::fstatfs(folder_fd, &info) != 0) return false;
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
