#include "core/rename_without_replacing_posix.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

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

}  // namespace

bool RenameWithoutReplacing(int dir, const char* from, const char* to, RenameSteps* steps,
                            RenameRefusals* refusals) {
  RenameRefusals this_call;
  RenameRefusals& known = refusals != nullptr ? *refusals : this_call;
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
  bool taken = false;
  if (RenameDistinctNames(dir, from, to, steps, refusals != nullptr ? *refusals : this_call,
                          &taken)) {
    return true;
  }
  if (taken) errno = EEXIST;
  return false;
}

}  // namespace extchanger
