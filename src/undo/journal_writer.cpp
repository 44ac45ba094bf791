#include "undo/journal_writer.h"

#include <chrono>
#include <utility>

#include "core/text_catalog.h"
#include "undo/journal_format.h"

namespace extchanger {
namespace {

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

}  // namespace

JournalWriter::JournalWriter(std::unique_ptr<JournalStore> store, std::string undo_command)
    : store_(std::move(store)), undo_command_(std::move(undo_command)) {}

// A run that never reached Finish keeps its journal if it announced a rename. Still named as open
// but no longer locked, it then counts as interrupted.
JournalWriter::~JournalWriter() { Close(/*keep=*/records_ > 0); }

std::string JournalWriter::Start(std::string_view input_ext, std::string_view output_ext) {
  Reset();
  return Open(input_ext, output_ext);
}

std::string JournalWriter::Open(std::string_view input_ext, std::string_view output_ext) {
  if (store_->folder().empty()) {
    return Formatted(Localized("cannot keep an undo journal: %s; this run cannot be undone"),
                     {store_->NoFolderReason()});
  }
  const auto cannot_keep_in = [](std::string_view folder, const std::string& reason) {
    // TRANSLATORS: the folder of the journals, then why.
    return Formatted(
        Localized("cannot keep an undo journal in '%s': %s; this run cannot be undone"),
        {folder, reason});
  };
  const auto in_folder = [&](const std::string& reason) {
    return cannot_keep_in(store_->folder(), reason);
  };
  std::string error;
  if (!store_->MakeFolder(&error, &folder_untrusted_)) return in_folder(error);
  // Killed runs count among the runs kept, so they must not pile up until a run completes.
  RemoveOldJournals(*store_, kJournalRunsKept);
  if (!store_->TakeCurrentFolder(&error)) return cannot_keep_in(".", error);

  // When the run begins, on the clock that stamps the files' births: an undo takes a file born
  // later for another, whatever number it carries, since local file systems give the number
  // of a deleted file to the next one made. Reading it makes no system call.
  const std::int64_t start_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
  std::string header(kJournalMagic);
  AppendPairRecord(start_ns, input_ext, output_ext, &header);
  journal_ = JournalName{store_->NewStem(), JournalState::kOpen};
  file_ = store_->Create(journal_.stem, header, &error);
  if (!file_) return in_folder(error);
  written_ = header.size();
  return std::string();
}

std::uint64_t JournalWriter::FolderRecordFor(std::string_view dir, const FileIdentity& folder) {
  std::string absolute = store_->AbsoluteFolder(dir);
  const auto written = written_folders_.find(absolute);
  // A folder replaced while the run went on is another folder under the same path.
  if (written != written_folders_.end() && SameFile(written->second.identity, folder)) {
    return written->second.offset;
  }
  const std::uint64_t offset = written_ + pending_.size();
  // Asked once per device: the folders of one device share their file system.
  auto file_system = file_systems_.find(folder.device);
  if (file_system == file_systems_.end()) {
    file_system = file_systems_.emplace(folder.device, store_->FileSystemOf(absolute)).first;
  }
  AppendFolderRecord(folder, file_system->second, absolute, &pending_);
  // Forgetting them costs only records written again.
  if (written_folders_.size() >= kFoldersRemembered) written_folders_.clear();
  written_folders_.insert_or_assign(std::move(absolute), WrittenFolder{offset, folder});
  return offset;
}

std::uint64_t JournalWriter::WillRename(std::string_view dir, std::string_view name,
                                        std::string_view new_name, const FileIdentity& identity,
                                        const FileIdentity& folder) {
  const std::lock_guard<std::mutex> held(lock_);
  if (!file_ || failure_) return 0;
  // A path named on the command line may come whole: its folder part goes to the folder record.
  if (dir.empty()) {
    const std::size_t folder_length = store_->FolderPartLength(name);
    if (folder_length > 0) {
      dir = name.substr(0, folder_length);
      name.remove_prefix(folder_length);
      new_name.remove_prefix(store_->FolderPartLength(new_name));
    }
  }
  if (!has_folder_ || dir != last_dir_ || !SameFile(folder, last_folder_)) {
    last_folder_offset_ = FolderRecordFor(dir, folder);
    last_dir_ = dir;
    last_folder_ = folder;
    has_folder_ = true;
  }
  const std::uint64_t record = written_ + pending_.size();
  AppendRenameRecord(last_folder_offset_, identity, name, new_name, &pending_);
  ++records_;
  return record;
}

bool JournalWriter::WriteAhead(std::string* error) {
  const std::lock_guard<std::mutex> held(lock_);
  return WritePending(error);
}

bool JournalWriter::WritePending(std::string* error) {
  if (failure_) {
    *error = *failure_;
    return false;
  }
  if (!file_ || pending_.empty()) return true;
  std::string reason;
  if (!file_->Append(pending_, &reason)) {
    Fail(std::move(reason));
    *error = *failure_;
    return false;
  }
  written_ += pending_.size();
  pending_.clear();
  return true;
}

bool JournalWriter::WillTakeSteps(std::uint64_t record, RenameMethod method, std::string* error) {
  const std::lock_guard<std::mutex> held(lock_);
  if (!file_ && !failure_) return true;
  AppendStepsRecord(record, method, &pending_);
  return WritePending(error);
}

std::string JournalWriter::Finish(std::uint64_t renamed) {
  if (!file_) return std::string();
  // A write that failed before stopped the run, which said so; every rename made is recorded.
  const bool failed_before = failure_.has_value();
  const bool keep = renamed > 0;
  last_run_undoable_ = keep;
  if (keep && !failure_) {
    AppendEndRecord(records_, renamed, &pending_);
    std::string error;
    if (WriteAhead(&error) && !file_->Sync(&error)) Fail(std::move(error));
    if (!failure_) {
      if (store_->Mark(journal_, JournalState::kComplete, &error)) {
        journal_.state = JournalState::kComplete;
      } else {
        Fail(std::move(error));
      }
    }
  }
  Close(keep);
  // Pruning at the start alone would leave one journal more than are kept until the next run.
  if (keep) RemoveOldJournals(*store_, kJournalRunsKept);
  if (!failure_ || failed_before) return std::string();
  // TRANSLATORS: the journal's path, why, then the command that undoes.
  return Formatted(Localized("the undo journal '%s' could not be completed: %s; %s takes this run "
                             "back as an interrupted one"),
                   {store_->PathOf(journal_), *failure_, undo_command_});
}

void JournalWriter::Fail(std::string reason) {
  if (!failure_) failure_ = std::move(reason);
}

void JournalWriter::Reset() {
  Close(/*keep=*/records_ > 0);
  journal_ = JournalName{std::string(), JournalState::kOpen};
  failure_.reset();
  written_ = records_ = 0;
  pending_.clear();
  last_dir_.clear();
  last_folder_offset_ = 0;
  last_folder_ = FileIdentity{};
  has_folder_ = false;
  written_folders_.clear();
  file_systems_.clear();
  last_run_undoable_ = false;
  folder_untrusted_ = false;
}

// Removal comes before the lock is released, so nobody can open the journal in between. Records
// still pending are not written here.
void JournalWriter::Close(bool keep) {
  if (!file_) return;
  // A journal of a run that renamed nothing would only stand in the way of the run before.
  if (!keep) store_->Remove(journal_);
  file_.reset();
}

}  // namespace extchanger
