#include "undo/journal_writer_posix.h"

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
#include "undo/journal_files_posix.h"
#include "undo/journal_format.h"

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
  return XdgFolder("XDG_STATE_HOME", ".local/state", "extchanger");
}

UndoJournalWriter::UndoJournalWriter(std::string folder) : folder_(std::move(folder)) {}

UndoJournalWriter::~UndoJournalWriter() { Close(/*keep=*/records_ > 0); }

std::string UndoJournalWriter::Start(std::string_view input_ext, std::string_view output_ext) {
  Reset();
  std::string trouble = Open(input_ext, output_ext);
  if (trouble.empty()) return trouble;
  return "cannot keep an undo journal" + trouble + "; this run cannot be undone";
}

std::string UndoJournalWriter::Open(std::string_view input_ext, std::string_view output_ext) {
  if (folder_.empty()) return ": neither XDG_STATE_HOME nor HOME is set";
  const auto in_folder = [&](int error) {
    return " in '" + folder_ + "': " + std::strerror(error);
  };
  if (!MakePrivateFolders(folder_)) return in_folder(errno);
  // Killed runs count among the runs kept, so they must not pile up until a run completes.
  RemoveOldJournals(folder_, kJournalRunsKept);
  const std::optional<std::string> current = CurrentFolder();
  if (!current) return " in '.': " + std::string(std::strerror(errno));
  current_folder_ = *current;

  // The journal takes its name only once it is locked and has its header, so that a listing
  // never takes a run that is just starting for one that was killed before its first rename.
  std::string temporary = folder_ + "/starting-XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.valid()) return in_folder(errno);
  std::string header(kJournalMagic);
  AppendPairRecord(input_ext, output_ext, &header);
  stem_ = NewJournalStem();
  path_ = folder_ + "/" + JournalName{stem_, JournalState::kOpen}.FileName();
  if (::flock(fd.get(), LOCK_EX) != 0 || !WriteAll(fd.get(), header) ||
      ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return in_folder(error);
  }
  fd_ = std::move(fd);
  written_ = header.size();
  return std::string();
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

std::uint64_t UndoJournalWriter::WillRename(std::string_view dir, std::string_view name,
                                            std::string_view new_name,
                                            const FileIdentity& identity) {
  if (!fd_.valid() || failure_) return 0;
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
  if (!has_folder_ || dir != last_dir_) {
    last_folder_offset_ = FolderRecordFor(dir);
    last_dir_ = dir;
    has_folder_ = true;
  }
  const std::uint64_t record = written_ + pending_.size();
  AppendRenameRecord(last_folder_offset_, identity, name, new_name, &pending_);
  ++records_;
  return record;
}

bool UndoJournalWriter::WriteAhead(std::string* error) {
  if (failure_) {
    *error = *failure_;
    return false;
  }
  if (!fd_.valid() || pending_.empty()) return true;
  if (!WriteAll(fd_.get(), pending_)) {
    Fail(errno);
    *error = *failure_;
    return false;
  }
  written_ += pending_.size();
  pending_.clear();
  return true;
}

bool UndoJournalWriter::WillTakeSteps(std::uint64_t record, RenameMethod method,
                                      std::string* error) {
  if (!fd_.valid() && !failure_) return true;
  AppendStepsRecord(record, method, &pending_);
  return WriteAhead(error);
}

std::string UndoJournalWriter::Finish(std::uint64_t renamed) {
  if (!fd_.valid()) return std::string();
  // A write that failed before stopped the run, which said so; every rename made is recorded.
  const bool failed_before = failure_.has_value();
  const bool keep = renamed > 0;
  if (keep && !failure_) {
    AppendEndRecord(records_, renamed, &pending_);
    std::string error;
    if (WriteAhead(&error) && ::fsync(fd_.get()) != 0) Fail(errno);
    if (!failure_) {
      const std::string complete =
          folder_ + "/" + JournalName{stem_, JournalState::kComplete}.FileName();
      if (::rename(path_.c_str(), complete.c_str()) == 0) {
        path_ = complete;
      } else {
        Fail(errno);
      }
    }
  }
  Close(keep);
  if (!failure_ || failed_before) return std::string();
  return "the undo journal '" + path_ + "' could not be completed: " + *failure_ +
         "; --undo takes this run back as an interrupted one";
}

void UndoJournalWriter::Fail(int error) {
  if (!failure_) failure_ = std::strerror(error);
}

void UndoJournalWriter::Reset() {
  Close(/*keep=*/records_ > 0);
  stem_.clear();
  path_.clear();
  failure_.reset();
  current_folder_.clear();
  written_ = records_ = 0;
  pending_.clear();
  last_dir_.clear();
  last_folder_offset_ = 0;
  has_folder_ = false;
  folder_path_.clear();
  written_folders_.clear();
}

void UndoJournalWriter::Close(bool keep) {
  if (!fd_.valid()) return;
  // A journal of a run that renamed nothing would only stand in the way of the run before.
  if (!keep) ::unlink(path_.c_str());
  fd_.reset();
}

}  // namespace extchanger
