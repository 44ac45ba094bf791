#include "core/rename_without_replacing_posix.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>

#include "core/files_posix.h"
#include "core/rename_through_temporary_name.h"

namespace extchanger {
namespace {

// The file system offers no rename that refuses to replace.
bool LacksNoReplaceRename(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// The file system offers no hard links at all, for any file.
bool HasNoLinks(int error) { return error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP; }

// The file system offers no hard links, or will not make this one: a refused link is not a
// refused rename. A server may refuse links to files of other users (protected hard links:
// EACCES, EPERM) where it renames them, and some FUSE mounts answer any link with EIO. The
// exclusive claim that follows says what is really wrong, if anything is.
bool LacksLinks(int error) {
  return error == EPERM || error == EACCES || error == EIO || error == ENOSYS || error == ENOTSUP ||
         error == EOPNOTSUPP || error == EMLINK;
}

constexpr unsigned long kFuseMagic = 0x65735546;

// The file system of `from` in `dir`, as statfs tells it.
bool FileSystemOf(int dir, const char* from, struct statfs* info) {
  if (dir != AT_FDCWD) return ::fstatfs(dir, info) == 0;
  const std::string_view path(from);
  const std::size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string_view::npos ? "." : std::string(path.substr(0, slash + 1));
  return ::statfs(folder.c_str(), info) == 0;
}

// Runs `call`, keeping errno as it was before it: for cleaning up after a failure whose error
// is the one to report.
template <typename Call>
void KeepingErrno(Call call) {
  const int error = errno;
  call();
  errno = error;
}

// Waits until the new file `name`, just closed, is written where the mount keeps its files.
// rclone without its cache of written files sends a new file on its way only at the release
// of its descriptor, which the kernel makes after close has returned; the write then ends by
// checking the file's size there, and removes a file whose size differs, one renamed onto that
// name in between included. Its open for reading waits, up to 5 s, until that write ended.
bool AwaitWritten(int dir, const char* name) {
  const int reader =
      RetryOnEintr([&] { return ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC); });
  if (reader < 0) return false;
  ::close(reader);
  return true;
}

// The access and modification times of the file `from`, to put back after its rename where
// the mount stamps it; nullopt where they are not wanted or cannot be had.
std::optional<std::array<struct timespec, 2>> TimesToKeep(int dir, const char* from,
                                                          const RenameRefusals& refusals) {
  struct stat info {};
  if (!refusals.renames_take_the_time || ::fstatat(dir, from, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return std::array<struct timespec, 2>{info.st_atim, info.st_mtim};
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
                         RenameRefusals& refusals, bool* taken) {
  *taken = false;
  if (!refusals.no_replace_flag) {
    if (::renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) *taken = true;
    if (!LacksNoReplaceRename(errno)) return false;
    refusals.no_replace_flag = true;
  }

  if (!refusals.hard_links) {
    if (!Announce(steps, RenameMethod::kThroughLink)) return false;
    if (::linkat(dir, from, dir, to, 0) == 0) {
      if (::unlinkat(dir, from, 0) == 0) return true;
      KeepingErrno([&] { ::unlinkat(dir, to, 0); });
      return false;
    }
    if (errno == EEXIST) *taken = true;
    if (!LacksLinks(errno)) return false;
    // A link refused for this file alone (another user's) may be made for the next.
    refusals.hard_links = HasNoLinks(errno);
  }

  // Between claiming the name and renaming over the claim, another program could put a file
  // of its own there; no call closes that gap on such a file system.
  if (!Announce(steps, RenameMethod::kOverPlaceholder)) return false;
  const std::optional<std::array<struct timespec, 2>> times = TimesToKeep(dir, from, refusals);
  const int placeholder = RetryOnEintr([&] {
    return ::openat(dir, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  });
  if (placeholder < 0) {
    if (errno == EEXIST) *taken = true;
    return false;
  }
  ::close(placeholder);
  if (refusals.late_claims && !AwaitWritten(dir, to)) {
    KeepingErrno([&] { ::unlinkat(dir, to, 0); });
    return false;
  }
  if (::renameat(dir, from, dir, to) == 0) {
    if (times) ::utimensat(dir, to, times->data(), AT_SYMLINK_NOFOLLOW);
    return true;
  }
  KeepingErrno([&] { ::unlinkat(dir, to, 0); });
  return false;
}

// Whether the taken name `to` is the file `from` itself, on a case-insensitive volume.
bool IsOtherSpellingOf(int dir, const char* from, const char* to) {
  if (!IdentityAt(dir, from) || !IdentityAt(dir, to)) return false;
  return IsOneEntryUnderBothSpellings(dir, from, to);
}

// What the steps through a temporary name hear of a call: nothing when it did what it was
// asked, else its errno.
std::optional<int> ErrnoUnless(bool done) {
  if (done) return std::nullopt;
  return errno;
}

// The type of the mount that `mountinfo` lists for the device `major`:`minor` ("fuse.sshfs"),
// empty when it lists none.
std::string_view MountTypeOf(std::string_view mountinfo, unsigned int major, unsigned int minor) {
  // A line: ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE ...
  const std::string device = std::to_string(major) + ":" + std::to_string(minor);
  while (!mountinfo.empty()) {
    const std::size_t end = std::min(mountinfo.find('\n'), mountinfo.size());
    const std::string_view line = mountinfo.substr(0, end);
    mountinfo.remove_prefix(std::min(end + 1, mountinfo.size()));
    const std::size_t first = line.find(' ');
    const std::size_t second = line.find(' ', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) continue;
    const std::size_t third = line.find(' ', second + 1);
    if (line.substr(second + 1, third - second - 1) != device) continue;
    const std::size_t separator = line.find(" - ");
    if (separator == std::string_view::npos) return {};
    const std::string_view rest = line.substr(separator + 3);
    return rest.substr(0, rest.find(' '));
  }
  return {};
}

}  // namespace

void AskFileSystem(int dir, const char* from, RenameRefusals& refusals) {
  refusals.asked = true;
  struct statfs file_system {};
  if (!FileSystemOf(dir, from, &file_system) ||
      static_cast<unsigned long>(file_system.f_type) != kFuseMagic) {
    return;
  }
  struct stat info {};
  if (::fstatat(dir, from, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  const UniqueFd mounts(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
  std::string mountinfo;
  if (!mounts.valid() || !ReadAll(mounts.get(), &mountinfo)) return;
  refusals.Learn(RefusalsOfMount(mountinfo, major(info.st_dev), minor(info.st_dev)));
}

RenameRefusals RefusalsOfMount(std::string_view mountinfo, unsigned int major, unsigned int minor) {
  RenameRefusals refusals;
  const std::string_view type = MountTypeOf(mountinfo, major, minor);
  if (type == "fuse.gvfsd-fuse") {
    refusals.no_replace_flag = true;
    refusals.hard_links = true;
  } else if (type == "fuse.rclone") {
    // Both refused on every call (EINVAL, EIO): known now, they cost no round trip per file.
    refusals.no_replace_flag = true;
    refusals.hard_links = true;
    refusals.late_claims = true;
  } else if (type == "fuse.fusefat") {
    refusals.renames_take_the_time = true;
  }
  return refusals;
}

bool RenameWithoutReplacing(int dir, const char* from, const char* to, RenameSteps* steps,
                            RenameRefusals* refusals) {
  RenameRefusals this_call;
  RenameRefusals& known = refusals != nullptr ? *refusals : this_call;
  if (!known.asked) AskFileSystem(dir, from, known);
  bool taken = false;
  if (RenameDistinctNames(dir, from, to, steps, known, &taken)) return true;
  if (!taken) return false;
  if (!IsOtherSpellingOf(dir, from, to)) {
    errno = EEXIST;
    return false;
  }
  const std::string temporary = TemporaryNameFor(to);
  const std::optional<int> failure = RenameThroughTemporaryName(
      from, temporary.c_str(), to,
      [&] { return ErrnoUnless(Announce(steps, RenameMethod::kThroughTemporaryName)); },
      [&](const char* old_name, const char* new_name) {
        return ErrnoUnless(RenameDistinctNames(dir, old_name, new_name, nullptr, known, &taken));
      });
  if (!failure) return true;
  errno = *failure;
  return false;
}

bool RenameToFreeName(int dir, const char* from, const char* to, RenameSteps* steps,
                      RenameRefusals* refusals) {
  RenameRefusals this_call;
  RenameRefusals& known = refusals != nullptr ? *refusals : this_call;
  if (!known.asked) AskFileSystem(dir, from, known);
  bool taken = false;
  if (RenameDistinctNames(dir, from, to, steps, known, &taken)) {
    return true;
  }
  if (taken) errno = EEXIST;
  return false;
}

}  // namespace extchanger
