#include "settings/undo_journal_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "core/file_system_posix.h"
#include "settings/file_registry_posix.h"
#include "settings/undo_journal_files_posix.h"
#include "settings/undo_journal_format.h"

namespace extchanger {
namespace {

// The current folder with a trailing '/', taken once: the walk's relative paths start there.
std::optional<std::string> CurrentFolder() {
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return std::nullopt;
  std::string folder = cwd;
  std::free(cwd);
  if (folder.back() != '/') folder += '/';
  return folder;
}

// Names sort by age: UTC time to the nanosecond, then the process, for two runs in one instant.
std::string NewJournalStem() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  ::gmtime_r(&now.tv_sec, &utc);
  char stem[64];
  const std::size_t length = std::strftime(stem, sizeof stem, "%Y%m%d-%H%M%S", &utc);
  std::snprintf(stem + length, sizeof stem - length, ".%09ld-%ld", now.tv_nsec,
                static_cast<long>(::getpid()));
  return stem;
}

}  // namespace

std::string DefaultJournalFolder() {
  // XDG base directories must be absolute; a relative XDG_STATE_HOME is ignored.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/extchanger";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state/extchanger";
  return {};
}

UndoJournalWriter::UndoJournalWriter(std::string folder) : folder_(std::move(folder)) {}

UndoJournalWriter::~UndoJournalWriter() { Close(); }

std::optional<JournalFailure> UndoJournalWriter::Open(std::string_view input_ext,
                                                      std::string_view output_ext) {
  if (folder_.empty()) return JournalFailure{"", "neither XDG_STATE_HOME nor HOME is set"};
  if (!MakePrivateFolders(folder_)) return JournalFailure{folder_, std::strerror(errno)};
  const std::optional<std::string> current = CurrentFolder();
  if (!current) return JournalFailure{".", std::strerror(errno)};
  current_folder_ = *current;

  // The journal takes its name only once it is locked and has its header, so that a listing
  // never takes a run that is just starting for one that was killed before its first rename.
  std::string temporary = folder_ + "/starting-XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return JournalFailure{folder_, std::strerror(errno)};
  std::string header(kJournalMagic);
  AppendPairRecord(input_ext, output_ext, &header);
  stem_ = NewJournalStem();
  path_ = folder_ + "/" + JournalName{stem_, JournalState::kOpen}.FileName();
  if (::flock(fd.get(), LOCK_EX) != 0 || !WriteAll(fd.get(), header) ||
      !RenameNoReplace(AT_FDCWD, temporary.c_str(), AT_FDCWD, path_.c_str())) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return JournalFailure{folder_, std::strerror(error)};
  }
  fd_ = std::move(fd);
  written_ = header.size();
  return std::nullopt;
}

std::uint64_t UndoJournalWriter::FolderRecordFor(std::string_view dir) {
  std::string absolute;
  if (dir.empty() || dir.front() != '/') absolute = current_folder_;
  absolute += dir;
  // A reader takes a folder path without its final '/' for damage.
  if (absolute.back() != '/') absolute += '/';
  while (!written_folders_.empty()) {
    const std::size_t length = written_folders_.back().length;
    if (length <= absolute.size() && absolute.compare(0, length, folder_path_, 0, length) == 0) {
      break;
    }
    written_folders_.pop_back();
  }
  if (!written_folders_.empty() && written_folders_.back().length == absolute.size()) {
    return written_folders_.back().offset;
  }
  const std::uint64_t offset = written_ + pending_.size();
  AppendFolderRecord(absolute, &pending_);
  written_folders_.push_back(WrittenFolder{absolute.size(), offset});
  folder_path_ = std::move(absolute);
  return offset;
}

void UndoJournalWriter::WillRename(std::string_view dir, std::string_view name,
                                   std::string_view new_name, std::uint64_t file_id) {
  if (!fd_.valid() || failure_) return;
  // A path named on the command line may come whole; its folder is what precedes the last '/'.
  if (dir.empty()) {
    const std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) {
      dir = name.substr(0, slash + 1);
      name.remove_prefix(slash + 1);
      const std::size_t new_slash = new_name.rfind('/');
      if (new_slash != std::string_view::npos) new_name.remove_prefix(new_slash + 1);
    }
  }
  if (file_id == 0) {
    struct stat info {};
    const std::string path = std::string(dir) + std::string(name);
    // A file that is not there cannot be renamed, so it needs no record.
    if (::fstatat(AT_FDCWD, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    file_id = info.st_ino;
  }
  if (!has_folder_ || dir != last_dir_) {
    last_folder_offset_ = FolderRecordFor(dir);
    last_dir_ = dir;
    has_folder_ = true;
  }
  AppendRenameRecord(last_folder_offset_, file_id, name, new_name, &pending_);
  ++pending_renames_;
}

void UndoJournalWriter::WriteAhead() {
  if (!fd_.valid() || failure_ || pending_.empty()) return;
  if (!WriteAll(fd_.get(), pending_)) {
    Fail(path_, errno);
    return;
  }
  written_ += pending_.size();
  pending_.clear();
  renames_ += std::exchange(pending_renames_, 0);
}

std::string UndoJournalWriter::Start(std::string_view input_ext, std::string_view output_ext) {
  Reset();
  const std::optional<JournalFailure> failure = Open(input_ext, output_ext);
  if (!failure) return std::string();
  return "cannot keep an undo journal" +
         (failure->path.empty() ? std::string() : " in '" + failure->path + "'") + ": " +
         failure->reason + "; this run cannot be undone";
}

void UndoJournalWriter::Reset() {
  Close();
  UndoJournalWriter fresh(std::move(folder_));
  stem_.clear();
  path_.clear();
  failure_.reset();
  current_folder_.clear();
  written_ = renames_ = pending_renames_ = 0;
  pending_.clear();
  last_dir_.clear();
  last_folder_offset_ = 0;
  has_folder_ = false;
  folder_path_.clear();
  written_folders_.clear();
  folder_ = std::move(fresh.folder_);
}

std::string UndoJournalWriter::Finish() {
  if (!fd_.valid()) return std::string();
  // Late, but a journal that misses the last renames would be worse.
  WriteAhead();
  if (renames_ > 0) {
    // A failed flush is reported, yet the journal is complete as far as the system can read it.
    if (::fsync(fd_.get()) != 0) Fail(path_, errno);
    const std::string complete =
        folder_ + "/" + JournalName{stem_, JournalState::kComplete}.FileName();
    if (::rename(path_.c_str(), complete.c_str()) == 0) {
      path_ = complete;
    } else {
      Fail(path_, errno);
    }
  }
  Close();
  RemoveOldJournals(folder_, kJournalRunsKept);
  if (!failure_) return std::string();
  return "the undo journal '" + failure_->path + "' lost renames: " + failure_->reason +
         "; --undo cannot take back all of this run";
}

void UndoJournalWriter::Fail(std::string path, int error) {
  if (!failure_) failure_ = JournalFailure{std::move(path), std::strerror(error)};
}

void UndoJournalWriter::Close() {
  if (!fd_.valid()) return;
  // A journal without a rename would only stand for a run that changed nothing.
  if (renames_ == 0) ::unlink(path_.c_str());
  fd_.reset();
}

}  // namespace extchanger
