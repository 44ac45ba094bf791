#include "settings/undo_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "core/file_system_posix.h"
#include "settings/undo_journal_files_posix.h"

namespace extchanger {
namespace {

// A file the journal names: whether its name exists, and which inode it holds.
struct NameStatus {
  int error = 0;  // of lstat; 0 when the name exists
  ino_t inode = 0;
};

NameStatus StatusOf(int folder_fd, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return {errno, 0};
  return {0, info.st_ino};
}

// The folder a run of records is in, opened once for all of them.
class RecordFolder {
 public:
  void Enter(const RenameRecord& record) {
    if (offset_ == record.folder_offset) return;
    offset_ = record.folder_offset;
    fd_ = UniqueFd(::open(std::string(record.folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    error_ = fd_.get() < 0 ? errno : 0;
  }
  int fd() const { return fd_.get(); }
  int error() const { return error_; }

 private:
  std::optional<std::uint64_t> offset_;
  UniqueFd fd_;
  int error_ = 0;
};

// Puts one file back under its old name; nullopt when done (or, in a dry run, when it would
// be), else why not. `passed_over` is set for a rename that never happened.
std::optional<std::string> Restore(const RecordFolder& folder, const std::string& name,
                                   const std::string& new_name, std::uint64_t inode, bool dry_run,
                                   bool* passed_over) {
  *passed_over = false;
  if (folder.fd() < 0) return std::strerror(folder.error());
  const NameStatus new_status = StatusOf(folder.fd(), new_name);
  if (new_status.error == 0 && new_status.inode == inode) {
    // The never-replace rename itself finds out whether the old name was taken meanwhile.
    if (!dry_run) {
      if (RenameNoReplace(folder.fd(), new_name.c_str(), folder.fd(), name.c_str())) {
        return std::nullopt;
      }
      return std::strerror(errno);
    }
    const NameStatus old_status = StatusOf(folder.fd(), name);
    if (old_status.error == 0) return std::strerror(EEXIST);
    if (old_status.error != ENOENT) return std::strerror(old_status.error);
    return std::nullopt;
  }
  const NameStatus old_status = StatusOf(folder.fd(), name);
  if (old_status.error == 0 && old_status.inode == inode) {
    // The file still has its old name: the run was killed before this rename, or it failed.
    *passed_over = true;
    return std::nullopt;
  }
  if (new_status.error != 0) return std::strerror(new_status.error);
  return "not the file that was renamed";
}

// The journal an undo takes back, its lock held.
struct ChosenJournal {
  JournalName name;
  UniqueFd fd;
};

// The most recent journal not taken back; journals of runs still going are passed over.
std::optional<ChosenJournal> MostRecentJournal(const std::string& folder,
                                               const std::vector<JournalName>& journals) {
  for (auto journal = journals.rbegin(); journal != journals.rend(); ++journal) {
    if (journal->state == JournalState::kTakenBack) continue;
    UniqueFd fd = OpenJournalLocked(folder, *journal);
    if (fd.get() < 0 || HoldsNoRename(fd.get())) continue;
    return ChosenJournal{*journal, std::move(fd)};
  }
  return std::nullopt;
}

}  // namespace

std::string UndoConfirmationText(std::uint64_t file_count, std::string_view input_ext) {
  std::string text =
      "Do you REALLY want to take back the conversion of " + std::to_string(file_count) + " file";
  if (file_count != 1) text += "s";
  text += ", giving them back the extension ";
  text += input_ext;
  text += "?";
  return text;
}

UndoResult UndoLastRun(const std::string& folder, bool dry_run, RunView& view, UndoReport& report) {
  UndoResult result;
  const std::optional<std::vector<JournalName>> journals = ListJournals(folder);
  if (!journals) {
    result.outcome = UndoOutcome::kUnreadable;
    result.error = "cannot read the undo journals in '" + folder + "': " + std::strerror(errno);
    return result;
  }
  std::optional<ChosenJournal> journal = MostRecentJournal(folder, *journals);
  if (!journal) return result;
  JournalReader reader(journal->fd.get());
  reader.Scan();
  if (!dry_run && !view.Confirm(UndoConfirmationText(reader.rename_count(), reader.input_ext()))) {
    result.outcome = UndoOutcome::kCancelled;
    return result;
  }

  result.outcome = UndoOutcome::kDone;
  RecordFolder record_folder;
  std::string name;
  std::string new_name;
  const bool readable = reader.ForEachRenameBackward([&](const RenameRecord& record) {
    record_folder.Enter(record);
    name = record.name;
    new_name = record.new_name;
    bool passed_over = false;
    const std::optional<std::string> problem =
        Restore(record_folder, name, new_name, record.inode, dry_run, &passed_over);
    if (passed_over) return;
    const std::string folder_path(record.folder);
    if (problem) {
      ++result.not_restored;
      report.NotRestored(folder_path + new_name, folder_path + name, *problem);
    } else {
      ++result.restored;
      report.Restored(folder_path + new_name, folder_path + name);
    }
  });
  if (!readable) {
    result.error = "the undo journal '" + folder + "/" + journal->name.FileName() +
                   "' is damaged; the renames recorded before the damage were not taken back";
  }
  if (!dry_run && !MarkJournal(folder, journal->name, JournalState::kTakenBack) &&
      result.error.empty()) {
    // The next undo would meet the same journal, and find its files back already.
    result.error = "cannot mark the undo journal '" + folder + "/" + journal->name.FileName() +
                   "' as taken back: " + std::strerror(errno);
  }
  return result;
}

}  // namespace extchanger
