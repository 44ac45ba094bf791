/*
 * Keeps undo journals as files in one folder and does the reading, appending, locking and renaming
 * behind them. Each operation on a journal first goes through OpenFolder, which opens and checks
 * the folder once and leaves its descriptor in folder_fd_; the *at calls then work relative to
 * that descriptor. Create and OpenLocked hand out a PosixJournalFile that owns a locked
 * descriptor, while Mark and Remove work on names alone. A journal's state is part of its file
 * name, so changing state is a rename. AbsoluteFolder depends on TakeCurrentFolder having run
 * first when it is given a relative path.
 */
#include "undo/journal_store_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "core/path_syntax.h"
#include "core/text_catalog.h"

namespace extchanger {
namespace {

// O_NOFOLLOW refuses a link in a journal's place. O_NONBLOCK keeps the open from waiting on a
// FIFO, so that the regular-file check in OpenLocked is reached, and O_NOCTTY keeps a terminal
// from becoming the controlling one.
constexpr int kJournalOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

// Why a journal, or the folder of the journals, with status `info` is not to be used: empty
// when the user owns it and nobody else may write to it.
std::string Distrust(const struct stat& info) {
  if (info.st_uid != ::geteuid()) {
    return Formatted(Localized("it belongs to another user (uid %s)"),
                     {std::to_string(info.st_uid)});
  }
  // Mode 0664 has the group's write bit (0664 & 0022 = 0020) and is refused; 0644 passes, since
  // reading by others is allowed here.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return Formatted(Localized("users other than its owner may write to it (mode %s)"), {mode});
  }
  return std::string();
}

// Reads up to `length` bytes at `offset`, across short reads; fewer where the file ends.
bool ReadAtOffset(int fd, std::uint64_t offset, std::size_t length, std::string* out) {
  out->resize(length);
  std::size_t got = 0;
  while (got < length) {
    const ssize_t read = RetryOnEintr([&] {
      return ::pread(fd, out->data() + got, length - got, static_cast<off_t>(offset + got));
    });
    if (read < 0) return false;
    // Zero bytes means the end of the file, which is no error: asking for 100 bytes where 60
    // remain returns true with `out` cut to 60.
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  out->resize(got);
  return true;
}

// Owns the descriptor that carries the flock, so the journal stays locked for as long as this
// object keeps it open. Reads use pread and leave the file position alone, so a journal from
// Create, opened without O_APPEND, still appends right after its last write.
class PosixJournalFile : public JournalFile {
 public:
  explicit PosixJournalFile(UniqueFd fd) : fd_(std::move(fd)) {}

  std::uint64_t size() const override {
    struct stat info {};
    // A failed fstat looks the same as an empty file to the caller.
    if (::fstat(fd_.get(), &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
  }

  bool ReadAt(std::uint64_t offset, std::size_t length, std::string* out) override {
    if (ReadAtOffset(fd_.get(), offset, length, out)) return true;
    // Kept at once, because later calls may overwrite errno before ReadError is asked.
    read_error_ = errno;
    return false;
  }

  bool Append(std::string_view bytes, std::string* error) override {
    if (WriteAll(fd_.get(), bytes)) return true;
    *error = std::strerror(errno);
    return false;
  }

  bool Sync(std::string* error) override {
    if (::fsync(fd_.get()) == 0) return true;
    *error = std::strerror(errno);
    return false;
  }

  std::string ReadError() const override { return std::strerror(read_error_); }

 private:
  UniqueFd fd_;
  int read_error_ = 0;
};

}  // namespace

PosixJournalStore::PosixJournalStore(std::string folder) : folder_(std::move(folder)) {}

std::string PosixJournalStore::NoFolderReason() const {
  return Localized("neither XDG_STATE_HOME nor HOME is set");
}

std::string PosixJournalStore::PathOf(const JournalName& journal) const {
  return folder_ + "/" + journal.FileName();
}

bool PosixJournalStore::OpenFolder(std::string* error, bool* untrusted) {
  *untrusted = false;
  if (folder_fd_.valid()) return true;
  // A link is followed: what counts is whose the folder it leads to is.
  UniqueFd fd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
    const int open_error = errno;
    *error = std::strerror(open_error);
    // List tells a missing folder from other failures by errno, so it is put back after strerror,
    // which may change it.
    errno = open_error;
    return false;
  }
  *error = Distrust(info);
  if (!error->empty()) {
    *untrusted = true;
    return false;
  }
  // Stored only after the check has passed: a valid folder_fd_ means a trusted folder, and the
  // early return above relies on that.
  folder_fd_ = std::move(fd);
  return true;
}

bool PosixJournalStore::MakeFolder(std::string* error, bool* untrusted) {
  *untrusted = false;
  if (!MakePrivateFolders(folder_)) {
    *error = std::strerror(errno);
    return false;
  }
  // A folder that already existed goes through the same ownership and mode check as a new one.
  return OpenFolder(error, untrusted);
}

std::optional<std::vector<JournalName>> PosixJournalStore::List(std::string* error) {
  std::vector<JournalName> journals;
  bool untrusted = false;
  if (!OpenFolder(error, &untrusted)) {
    // No folder yet means no journals, which is an empty list and not an error. An untrusted
    // folder is ruled out first, since errno says nothing about that case.
    if (!untrusted && errno == ENOENT) return journals;
    return std::nullopt;
  }
  // A listing of its own: a duplicate would share the folder's reading position.
  UniqueFd listed(::openat(folder_fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* listing = listed.valid() ? ::fdopendir(listed.get()) : nullptr;
  if (listing == nullptr) {
    *error = std::strerror(errno);
    return std::nullopt;
  }
  // After fdopendir succeeds the descriptor belongs to the DIR, and closedir closes it; keeping it
  // here too would close it twice.
  listed.release();
  // readdir returns null both at the end and on failure, and only errno tells them apart, so it
  // must start at zero and be saved before closedir can change it.
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (std::optional<JournalName> journal = ParseJournalName(entry->d_name)) {
      journals.push_back(std::move(*journal));
    }
  }
  const int listing_error = errno;
  ::closedir(listing);
  if (listing_error != 0) {
    *error = std::strerror(listing_error);
    return std::nullopt;
  }
  std::sort(journals.begin(), journals.end(),
            [](const JournalName& a, const JournalName& b) { return a.stem < b.stem; });
  return journals;
}

std::unique_ptr<JournalFile> PosixJournalStore::OpenLocked(const JournalName& journal,
                                                           OpenFailure* failure) {
  std::string error;
  bool untrusted = false;
  if (!OpenFolder(&error, &untrusted)) return nullptr;
  const std::string name = journal.FileName();
  // Open for appending too, for an undo's marks of the renames it is done with; a journal
  // that may not be written can still be read.
  UniqueFd fd(::openat(folder_fd_.get(), name.c_str(), O_RDWR | O_APPEND | kJournalOpenFlags));
  // Only a refusal to write leads to the read-only try; a missing file or a link fails for good.
  if (!fd.valid() && (errno == EACCES || errno == EROFS)) {
    fd.reset(::openat(folder_fd_.get(), name.c_str(), O_RDONLY | kJournalOpenFlags));
  }
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  // Judged on the open descriptor, not the name, so the file checked is the file that is read
  // later.
  failure->untrusted = Distrust(info);
  if (!failure->untrusted.empty()) return nullptr;
  // Does not wait: a journal held by a run or another undo is reported as busy at once. Other
  // flock failures return null with `busy` false.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    failure->busy = errno == EWOULDBLOCK;
    return nullptr;
  }
  return std::make_unique<PosixJournalFile>(std::move(fd));
}

std::unique_ptr<JournalFile> PosixJournalStore::Create(const std::string& stem,
                                                       std::string_view header,
                                                       std::string* error) {
  bool untrusted = false;
  if (!OpenFolder(error, &untrusted)) return nullptr;
  // The stem is this process's own, so no other run creates the same temporary name.
  const std::string temporary = "starting-" + stem;
  // O_EXCL makes sure the file is new, and mode 0600 lets it pass Distrust when it is opened
  // again.
  UniqueFd fd(::openat(folder_fd_.get(), temporary.c_str(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    *error = std::strerror(errno);
    return nullptr;
  }
  const std::string name = JournalName{stem, JournalState::kOpen}.FileName();
  // The order matters: the file gets its journal name only once it is locked and its header is
  // written, so nobody finds it under that name unlocked or half begun. The lock belongs to the
  // open file and survives the rename. RENAME_NOREPLACE fails rather than overwrite a journal of
  // the same name. The chain stops at the first failure, so errno is that step's.
  if (::flock(fd.get(), LOCK_EX) != 0 || !WriteAll(fd.get(), header) ||
      ::renameat2(folder_fd_.get(), temporary.c_str(), folder_fd_.get(), name.c_str(),
                  RENAME_NOREPLACE) != 0) {
    *error = std::strerror(errno);
    ::unlinkat(folder_fd_.get(), temporary.c_str(), 0);
    return nullptr;
  }
  return std::make_unique<PosixJournalFile>(std::move(fd));
}

bool PosixJournalStore::Mark(const JournalName& journal, JournalState state, std::string* error) {
  bool untrusted = false;
  if (!OpenFolder(error, &untrusted)) return false;
  const std::string name = journal.FileName();
  const std::string marked = JournalName{journal.stem, state}.FileName();
  // Works while the journal is open and locked, since neither its descriptor nor its lock depends
  // on the name.
  if (::renameat(folder_fd_.get(), name.c_str(), folder_fd_.get(), marked.c_str()) == 0) {
    return true;
  }
  *error = std::strerror(errno);
  return false;
}

void PosixJournalStore::Remove(const JournalName& journal) {
  std::string error;
  bool untrusted = false;
  // Best effort: a folder that cannot be used or a failed unlink goes unreported.
  if (OpenFolder(&error, &untrusted)) ::unlinkat(folder_fd_.get(), journal.FileName().c_str(), 0);
}

// Names sort by age: UTC time to the nanosecond, then the process, for two runs in one instant.
std::string PosixJournalStore::NewStem() const {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  ::gmtime_r(&now.tv_sec, &utc);
  char stem[64];
  const std::size_t length = std::strftime(stem, sizeof stem, "%Y%m%d-%H%M%S", &utc);
  // Continues over strftime's terminating null. The zero padding makes text order match time order
  // within a second: 42 ns becomes .000000042, which sorts before .000000100.
  std::snprintf(stem + length, sizeof stem - length, ".%09ld-%ld", now.tv_nsec,
                static_cast<long>(::getpid()));
  return stem;
}

bool PosixJournalStore::TakeCurrentFolder(std::string* error) {
  // Given null and size 0, getcwd allocates a buffer of the needed size, which has to be freed
  // here.
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  current_folder_ = cwd;
  std::free(cwd);
  // Only the root already ends in '/'.
  if (current_folder_.back() != '/') current_folder_ += '/';
  return true;
}

std::string PosixJournalStore::AbsoluteFolder(std::string_view dir) const {
  std::string absolute;
  // With /home/u/ as the current folder, "photos" gives /home/u/photos/ and an empty `dir` gives
  // /home/u/. Nothing is normalized: "." gives /home/u/./.
  if (dir.empty() || dir.front() != '/') absolute = current_folder_;
  absolute += dir;
  // A reader takes a folder path without its final '/' for damage.
  if (absolute.back() != '/') absolute += '/';
  return absolute;
}

std::size_t PosixJournalStore::FolderPartLength(std::string_view path) const {
  // Qualified, because the bare name would find this member function and not the free one.
  return extchanger::FolderPartLength(path, PosixPathSyntax());
}

std::uint64_t FileSystemId(const struct statfs& info) {
  std::uint32_t halves[2];
  static_assert(sizeof halves == sizeof info.f_fsid);
  // Copied as bytes, since the member inside fsid_t has no portable name. The second half becomes
  // the high one: halves 0x11111111 and 0x22222222 give 0x2222222211111111.
  std::memcpy(halves, &info.f_fsid, sizeof halves);
  return static_cast<std::uint64_t>(halves[1]) << 32 | halves[0];
}

std::uint64_t PosixJournalStore::FileSystemOf(const std::string& absolute_folder) const {
  struct statfs info {};
  // Zero stands for an id that could not be read.
  if (::statfs(absolute_folder.c_str(), &info) != 0) return 0;
  return FileSystemId(info);
}

std::vector<JournalName> UnannouncedInterruptedJournals(const std::string& folder) {
  // The store lasts for this call only, so the folder is opened and checked afresh each time.
  PosixJournalStore store(folder);
  return UnannouncedInterruptedJournals(store);
}

void MarkAnnounced(const std::string& folder, const JournalName& journal) {
  PosixJournalStore store(folder);
  MarkAnnounced(store, journal);
}

}  // namespace extchanger
