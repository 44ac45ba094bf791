/*
 * Keeps undo journals as files in one folder, with the state of each as part of its file name, so
 * changing the state is a rename. The descriptor that Create or OpenLocked hands out carries an
 * exclusive flock, which marks the journal as in use while it stays open. The free functions
 * report failure through errno, and the store's methods turn it into text straight away, before
 * another call can overwrite it.
 */
#include "undo/journal_files_posix.h"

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

namespace extchanger {
namespace {

std::string PathIn(const std::string& folder, const JournalName& journal) {
  return folder + "/" + journal.FileName();
}

// Reads up to `length` bytes at `offset`, across short reads; fewer where the file ends.
bool ReadAtOffset(int fd, std::uint64_t offset, std::size_t length, std::string* out) {
  // Sized for the full request, then cut to what arrived: asking for 100 bytes at offset 950 of a
  // 1000-byte file reads 50, then 0, and returns true with 50 bytes. Callers must therefore check
  // the length as well as the result.
  out->resize(length);
  std::size_t got = 0;
  while (got < length) {
    const ssize_t read = RetryOnEintr([&] {
      return ::pread(fd, out->data() + got, length - got, static_cast<off_t>(offset + got));
    });
    if (read < 0) return false;
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  out->resize(got);
  return true;
}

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
    // Kept because later calls may change errno before ReadError is asked for the reason.
    read_error_ = errno;
    return false;
  }

  bool Append(std::string_view bytes, std::string* error) override {
    if (WriteAll(fd_.get(), bytes)) return true;
    *error = std::strerror(errno);
    return false;
  }

  bool Sync(std::string* error) override {
    // Append only hands the bytes to the kernel; fsync is what waits for them to reach the storage
    // device.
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
  return "neither XDG_STATE_HOME nor HOME is set";
}

std::string PosixJournalStore::PathOf(const JournalName& journal) const {
  return PathIn(folder_, journal);
}

bool PosixJournalStore::MakeFolder(std::string* error) {
  if (MakePrivateFolders(folder_)) return true;
  *error = std::strerror(errno);
  return false;
}

std::optional<std::vector<JournalName>> PosixJournalStore::List(std::string* error) {
  std::optional<std::vector<JournalName>> journals = ListJournals(folder_);
  if (!journals) *error = std::strerror(errno);
  return journals;
}

// Null with `busy` true means another open file holds the lock; null with `busy` false means some
// other failure, such as a missing file. On success `busy` is left untouched.
std::unique_ptr<JournalFile> PosixJournalStore::OpenLocked(const JournalName& journal, bool* busy) {
  UniqueFd fd = OpenJournalLocked(folder_, journal);
  if (!fd.valid()) {
    *busy = errno == EWOULDBLOCK;
    return nullptr;
  }
  return std::make_unique<PosixJournalFile>(std::move(fd));
}

std::unique_ptr<JournalFile> PosixJournalStore::Create(const std::string& stem,
                                                       std::string_view header,
                                                       std::string* error) {
  // The temporary file lies in the journal folder itself, because a rename cannot cross file
  // systems. mkostemp replaces the X's in place, so the string then holds the real name for the
  // rename or the unlink.
  std::string temporary = folder_ + "/starting-XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.valid()) {
    *error = std::strerror(errno);
    return nullptr;
  }
  const std::string path = PathOf(JournalName{stem, JournalState::kOpen});
  // The order matters: lock, write the header, then rename. The journal thus appears under its
  // final name already locked and with its whole header, and the lock survives the rename because
  // it belongs to the open file, not to the name. RENAME_NOREPLACE makes an existing journal of
  // that name an error instead of overwriting it.
  if (::flock(fd.get(), LOCK_EX) != 0 || !WriteAll(fd.get(), header) ||
      ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    *error = std::strerror(errno);
    ::unlink(temporary.c_str());
    return nullptr;
  }
  return std::make_unique<PosixJournalFile>(std::move(fd));
}

bool PosixJournalStore::Mark(const JournalName& journal, JournalState state, std::string* error) {
  if (MarkJournal(folder_, journal, state)) return true;
  *error = std::strerror(errno);
  return false;
}

void PosixJournalStore::Remove(const JournalName& journal) { ::unlink(PathOf(journal).c_str()); }

// Names sort by age: UTC time to the nanosecond, then the process, for two runs in one instant.
std::string PosixJournalStore::NewStem() const {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  ::gmtime_r(&now.tv_sec, &utc);
  char stem[64];
  const std::size_t length = std::strftime(stem, sizeof stem, "%Y%m%d-%H%M%S", &utc);
  // The nanoseconds are padded to nine digits so that text order equals time order: 42 becomes
  // .000000042 and sorts before .000000100.
  std::snprintf(stem + length, sizeof stem - length, ".%09ld-%ld", now.tv_nsec,
                static_cast<long>(::getpid()));
  return stem;
}

bool PosixJournalStore::TakeCurrentFolder(std::string* error) {
  // Given a null buffer, getcwd allocates one of the needed size, which has to be freed here.
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  current_folder_ = cwd;
  std::free(cwd);
  // The root folder already ends in a slash; other folders get one, so a relative path can be
  // appended directly.
  if (current_folder_.back() != '/') current_folder_ += '/';
  return true;
}

std::string PosixJournalStore::AbsoluteFolder(std::string_view dir) const {
  std::string absolute;
  // Relies on an earlier successful TakeCurrentFolder for relative paths. With /data/ as the
  // current folder, "in" gives /data/in/ and an empty `dir` gives /data/ itself.
  if (dir.empty() || dir.front() != '/') absolute = current_folder_;
  absolute += dir;
  // A reader takes a folder path without its final '/' for damage.
  if (absolute.back() != '/') absolute += '/';
  return absolute;
}

std::size_t PosixJournalStore::FolderPartLength(std::string_view path) const {
  const std::size_t slash = path.rfind('/');
  // The length includes the slash: /a/b.img gives 3, and a bare file name gives 0.
  return slash == std::string_view::npos ? 0 : slash + 1;
}

std::optional<std::vector<JournalName>> ListJournals(const std::string& folder) {
  std::vector<JournalName> journals;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) {
    // A folder that does not exist yet simply holds no journals, so this is an empty list and not
    // an error.
    if (errno == ENOENT) return journals;
    return std::nullopt;
  }
  // readdir returns null both at the end and on an error; only errno tells them apart, so it is
  // cleared first.
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (std::optional<JournalName> journal = ParseJournalName(entry->d_name)) {
      journals.push_back(std::move(*journal));
    }
  }
  // Saved before closedir, which may change errno, and put back below for the caller.
  const int error = errno;
  ::closedir(listing);
  if (error != 0) {
    errno = error;
    return std::nullopt;
  }
  std::sort(journals.begin(), journals.end(),
            [](const JournalName& a, const JournalName& b) { return a.stem < b.stem; });
  return journals;
}

bool MarkJournal(const std::string& folder, const JournalName& journal, JournalState state) {
  const JournalName marked{journal.stem, state};
  // rename replaces a file that already has the target name. The contents and any lock held on the
  // open file are unaffected.
  return ::rename(PathIn(folder, journal).c_str(), PathIn(folder, marked).c_str()) == 0;
}

UniqueFd OpenJournalLocked(const std::string& folder, const JournalName& journal) {
  // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
  // from waiting on a FIFO. The type is then checked on the descriptor, so it is that of the file
  // actually opened.
  UniqueFd fd(::open(PathIn(folder, journal).c_str(),
                     O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return fd;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return UniqueFd();
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return UniqueFd();
  }
  // Does not wait: when another open file holds the lock, errno becomes EWOULDBLOCK, which
  // OpenLocked reports as busy.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return UniqueFd();
  return fd;
}

FileJournalSource::FileJournalSource(int fd) : fd_(fd) {
  struct stat info {};
  // The size is taken once, so growth of the file after this point does not change it.
  if (::fstat(fd, &info) == 0) size_ = static_cast<std::uint64_t>(info.st_size);
}

bool FileJournalSource::ReadAt(std::uint64_t offset, std::size_t length, std::string* out) {
  return ReadAtOffset(fd_, offset, length, out);
}

std::vector<JournalName> UnannouncedInterruptedJournals(const std::string& folder) {
  PosixJournalStore store(folder);
  return UnannouncedInterruptedJournals(store);
}

// The result of the rename is dropped, so a journal that could not be marked keeps its old name
// without notice.
void MarkAnnounced(const std::string& folder, const JournalName& journal) {
  MarkJournal(folder, journal, JournalState::kInterrupted);
}

}  // namespace extchanger
