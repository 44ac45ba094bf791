#pragma once

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_system.h"

struct statfs;

namespace extchanger {

// An open file descriptor that closes itself, exactly once. It moves but is never copied, so
// every path out of a function that holds one closes it, and no path closes it twice.
class UniqueFd {
 public:
  UniqueFd() = default;
  // Takes `fd` over; -1 (what a failed open returns) holds nothing.
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  // The descriptor, or -1 when none is held. It stays owned by this object.
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Gives the descriptor up without closing it; the caller now owns it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Closes the held descriptor, if any, and takes `fd` over.
  void reset(int fd = -1) {
    if (fd_ >= 0) close();
    fd_ = fd;
  }

  // Closes the held descriptor now. False when none was held or close reports an error, which
  // for a file just written may be the first word of a failed write. Holds nothing afterwards:
  // Linux releases the descriptor even when close fails (with EINTR too), and retrying could
  // close a descriptor another part of the program has just been given.
  bool close() { return ::close(release()) == 0; }

 private:
  int fd_ = -1;
};

// Makes a system call again for as long as it fails with EINTR, as after a signal's handler
// has run. Returns the last call's result; errno is that call's when it failed.
template <typename Call>
auto RetryOnEintr(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// Appends everything `fd` reads until its end to `content`. False on a read error.
bool ReadAll(int fd, std::string* content);

// Writes all of `content` to `fd`, across short writes. False on a write error.
bool WriteAll(int fd, std::string_view content);

// Creates `folder` and its missing parents, private to the user as settings and state folders
// are. True when it exists afterwards; false with errno set otherwise.
bool MakePrivateFolders(const std::string& folder);

// The XDG base directory named by `variable` (such as "XDG_STATE_HOME"), else
// $HOME/`home_fallback`; followed by "/" and `leaf`. Empty when neither is set. A relative
// value is ignored: it would name a different folder from each working directory, so settings
// and journals would scatter wherever the program happened to start.
std::string XdgFolder(const char* variable, std::string_view home_fallback, std::string_view leaf);

// The identity of the file `name` in `dir` as fstatat gives it, without following a link;
// nullopt, with errno set, when there is none.
std::optional<FileIdentity> IdentityAt(int dir, const char* name);

// Whether `name` and `other`, both present in `dir`, are one entry under both spellings, as
// the folder's listing tells (core/one_entry_under_both_spellings.h).
bool IsOneEntryUnderBothSpellings(int dir, std::string_view name, std::string_view other);

// Whether the folder `folder_fd` lies on a file system the kernel itself keeps, on a local disk
// or in memory (ext2/3/4, xfs, btrfs, tmpfs, f2fs). Their listings give each entry the inode
// number fstatat gives, for as long as the file lives, and no folder of theirs holds one of its
// ancestors (folders have no hard links). FUSE and network file systems may number a name
// differently in a listing and in a lookup, or anew for each mount, and may show a folder
// inside itself.
bool IsLocalFileSystem(int folder_fd);
// The same, for a file system as fstatfs gave it.
bool IsLocalFileSystem(const struct statfs& info);

// Whether the folder `dir` lists an entry called exactly `name`, byte for byte. A
// case-insensitive file system finds `name` under any spelling; its listing tells which.
bool ListsExactly(int dir, std::string_view name);

}  // namespace extchanger
