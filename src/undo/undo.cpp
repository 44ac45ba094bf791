#include "undo/undo.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "undo/journal_reader.h"
#include "undo/journal_writer.h"

namespace extchanger {
namespace {

// What became of one record.
enum class Restoration { kRestored, kPassedOver, kNotRestored };

// The folder a run of records is in, opened once for all of them.
class RecordFolder {
 public:
  explicit RecordFolder(UndoFileSystem& files) : files_(files) {}

  void Enter(std::string_view folder) {
    if (folder_ && folder == path_) return;
    path_ = folder;
    error_.clear();
    folder_ = files_.OpenFolder(path_, &error_);
  }
  // Null when the folder could not be opened, for error().
  UndoFolder* get() const { return folder_.get(); }
  const std::string& error() const { return error_; }
  const UndoFileSystem& files() const { return files_; }

 private:
  UndoFileSystem& files_;
  std::string path_;
  std::unique_ptr<UndoFolder> folder_;
  std::string error_;
};

// Takes back one rename. `settle_only`: only put back a rename stopped between its calls.
// `reason` says why a file was not restored.
class Restorer {
 public:
  Restorer(const RecordFolder& folder, const JournalRename& record, bool dry_run)
      : files_(folder.files()),
        folder_(folder.get()),
        folder_error_(folder.error()),
        record_(record),
        name_(record.name),
        new_name_(record.new_name),
        dry_run_(dry_run) {}

  Restoration Run(bool settle_only, std::string* reason) {
    if (folder_ == nullptr) {
      *reason = folder_error_;
      return Restoration::kNotRestored;
    }
    if (record_.steps) {
      const std::optional<Restoration> settled = Settle(*record_.steps, reason);
      if (settled) return *settled;
    }
    if (settle_only) return Restoration::kPassedOver;
    return Restore(reason);
  }

 private:
  bool IsTheFile(const NameNow& now) const {
    return now.identity && record_.identity.Matches(*now.identity);
  }

  // Both spellings name one entry of a case-insensitive folder; true when that entry is
  // spelled as the new name.
  bool SpelledAsNewName() const { return folder_->ListsExactly(new_name_); }

  // The inode number cannot tell: two hard links share one, and FUSE file systems number names
  // rather than files. Only the listing shows whether both spellings are entries of their own.
  bool OneEntryForBothNames(const NameNow& old_now, const NameNow& new_now) const {
    return old_now.identity && new_now.identity && EqualsIgnoringAsciiCase(name_, new_name_) &&
           !(folder_->ListsExactly(name_) && folder_->ListsExactly(new_name_));
  }

  Restoration Remove(const std::string& name, std::string* reason) {
    if (dry_run_ || folder_->Remove(name, reason)) return Restoration::kPassedOver;
    return Restoration::kNotRestored;
  }

  Restoration MoveBack(const std::string& from, std::string* reason) {
    if (dry_run_) {
      const NameNow old_now = folder_->Look(name_);
      if (old_now.identity && !EqualsIgnoringAsciiCase(from, name_)) {
        *reason = files_.TakenText();
        return Restoration::kNotRestored;
      }
      return Restoration::kRestored;
    }
    if (folder_->RenameWithoutReplacing(from, name_, reason)) return Restoration::kRestored;
    return Restoration::kNotRestored;
  }

  // The states a rename of several calls passes through, each put back to the old name;
  // nullopt when none of them is found.
  std::optional<Restoration> Settle(RenameMethod method, std::string* reason) {
    const NameNow old_now = folder_->Look(name_);
    const NameNow new_now = folder_->Look(new_name_);
    switch (method) {
      case RenameMethod::kThroughLink:
        // Linked under the new name, the old name not yet removed.
        if (IsTheFile(old_now) && IsTheFile(new_now) && !OneEntryForBothNames(old_now, new_now)) {
          return Remove(new_name_, reason);
        }
        return std::nullopt;
      case RenameMethod::kOverPlaceholder:
        // The new name claimed, the file not yet renamed over the claim.
        if (IsTheFile(old_now) && new_now.empty_file && !IsTheFile(new_now)) {
          return Remove(new_name_, reason);
        }
        return std::nullopt;
      case RenameMethod::kThroughTemporaryName: {
        const std::string temporary = TemporaryNameFor(new_name_);
        const NameNow temporary_now = folder_->Look(temporary);
        if (IsTheFile(temporary_now)) {
          // A placeholder may claim the new spelling, which is the old one too.
          if (old_now.empty_file && !IsTheFile(old_now)) {
            if (Remove(name_, reason) == Restoration::kNotRestored)
              return Restoration::kNotRestored;
          }
          return MoveBack(temporary, reason);
        }
        if (temporary_now.empty_file && !IsTheFile(temporary_now) && IsTheFile(old_now)) {
          return Remove(temporary, reason);
        }
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  Restoration Restore(std::string* reason) {
    const NameNow old_now = folder_->Look(name_);
    const NameNow new_now = folder_->Look(new_name_);
    if (OneEntryForBothNames(old_now, new_now)) {
      if (!IsTheFile(new_now)) {
        *reason = "not the file that was renamed";
        return Restoration::kNotRestored;
      }
      return SpelledAsNewName() ? MoveBack(new_name_, reason) : Restoration::kPassedOver;
    }
    if (IsTheFile(new_now)) {
      if (old_now.identity) {
        *reason = files_.TakenText();
        return Restoration::kNotRestored;
      }
      return MoveBack(new_name_, reason);
    }
    // The file still has its old name: the run was stopped before this rename, or it failed.
    if (IsTheFile(old_now)) return Restoration::kPassedOver;
    *reason = new_now.identity ? "not the file that was renamed" : files_.MissingText();
    return Restoration::kNotRestored;
  }

  const UndoFileSystem& files_;
  UndoFolder* folder_;
  const std::string& folder_error_;
  const JournalRename& record_;
  std::string name_;
  std::string new_name_;
  bool dry_run_;
};

// The journal an undo takes back, its lock held.
struct ChosenJournal {
  JournalName name;
  std::unique_ptr<JournalFile> file;
};

// The most recent journal not taken back. A journal that is locked belongs to a run (or an
// undo) still going; `busy` then names it, and nothing older is chosen in its place.
std::optional<ChosenJournal> MostRecentJournal(JournalStore& store,
                                               const std::vector<JournalName>& journals,
                                               std::optional<JournalName>* busy) {
  for (auto journal = journals.rbegin(); journal != journals.rend(); ++journal) {
    if (journal->state == JournalState::kTakenBack) continue;
    bool locked = false;
    std::unique_ptr<JournalFile> file = store.OpenLocked(*journal, &locked);
    if (!file) {
      if (locked) {
        *busy = *journal;
        return std::nullopt;
      }
      continue;
    }
    if (journal->state == JournalState::kOpen && HoldsNoRename(*file)) continue;
    return ChosenJournal{*journal, std::move(file)};
  }
  return std::nullopt;
}

std::string BusyText(const JournalStore& store, const JournalName& journal) {
  const long process = JournalWriterProcess(journal);
  return "a run is still going" +
         (process > 0 ? " (process " + std::to_string(process) + ")" : std::string()) +
         " and writing '" + store.PathOf(journal) + "'; try again once it has ended";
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

std::optional<RunToUndo> FindRunToUndo(JournalStore& store) {
  std::string error;
  const std::optional<std::vector<JournalName>> journals = store.List(&error);
  if (!journals) return std::nullopt;
  std::optional<JournalName> busy;
  std::optional<ChosenJournal> journal = MostRecentJournal(store, *journals, &busy);
  if (!journal) return std::nullopt;
  JournalReader reader(*journal->file);
  if (!reader.Scan(journal->name.state == JournalState::kComplete)) return std::nullopt;
  return RunToUndo{reader.renamed_count(), reader.input_ext()};
}

UndoResult UndoLastRun(JournalStore& store, UndoFileSystem& files, bool dry_run, RunView& view,
                       UndoReport& report, UndoQuestion question) {
  UndoResult result;
  // A killed run's journal is pruned only by the next run's start; until then it would let the
  // undo reach one run further back than is kept.
  if (!dry_run) RemoveOldJournals(store, kJournalRunsKept);
  std::string error;
  const std::optional<std::vector<JournalName>> journals = store.List(&error);
  if (!journals) {
    result.outcome = UndoOutcome::kUnreadable;
    result.error = "cannot read the undo journals in '" + store.folder() + "': " + error;
    return result;
  }
  std::optional<JournalName> busy;
  std::optional<ChosenJournal> journal = MostRecentJournal(store, *journals, &busy);
  if (busy) {
    result.outcome = UndoOutcome::kBusy;
    result.error = BusyText(store, *busy);
    return result;
  }
  if (!journal) return result;
  const std::string path = store.PathOf(journal->name);
  JournalReader reader(*journal->file);
  const bool complete = journal->name.state == JournalState::kComplete;
  if (!reader.Scan(complete)) {
    result.outcome = UndoOutcome::kDone;
    result.error = "the undo journal '" + path + "' is damaged: it cannot be read at all";
    return result;
  }
  result.file_count = reader.renamed_count();
  if (!dry_run && !view.Confirm(question(result.file_count, reader.input_ext()))) {
    result.outcome = UndoOutcome::kCancelled;
    return result;
  }

  result.outcome = UndoOutcome::kDone;
  RecordFolder record_folder(files);
  bool stopped = false;
  const std::uint64_t total = reader.rename_count();
  std::uint64_t done = 0;
  report.Progress(done, total);
  const bool readable = reader.ForEachRenameBackward([&](const JournalRename& record) {
    if (stopped || (stopped = view.StopRequested())) return;
    record_folder.Enter(record.folder);
    std::string reason;
    const Restoration restoration =
        Restorer(record_folder, record, dry_run).Run(/*settle_only=*/false, &reason);
    const std::string folder_path(record.folder);
    switch (restoration) {
      case Restoration::kPassedOver:
        break;
      case Restoration::kNotRestored:
        ++result.not_restored;
        report.NotRestored(folder_path + std::string(record.new_name),
                           folder_path + std::string(record.name), reason);
        break;
      case Restoration::kRestored:
        ++result.restored;
        report.Restored(folder_path + std::string(record.new_name),
                        folder_path + std::string(record.name));
        break;
    }
    report.Progress(++done, total);
  });
  if (!readable) {
    result.error =
        "the undo journal '" + path + "' could not be read again: " + journal->file->ReadError();
    return result;
  }
  // Stopped part way, the journal stays as it is: the next undo goes on where this one ended.
  if (stopped) return result;
  if (reader.damaged_count() > 0) {
    // Kept as it is, for a second look: marking it taken back would hide what it lost.
    result.error = "the undo journal '" + path +
                   "' is damaged: " + std::to_string(reader.damaged_count()) + " of " +
                   std::to_string(reader.damaged_count() + reader.rename_count()) +
                   " records could not be read; the files they renamed keep their new names";
    return result;
  }
  if (!dry_run && !store.Mark(journal->name, JournalState::kTakenBack, &error)) {
    // The next undo would meet the same journal, and find its files back already.
    result.error = "cannot mark the undo journal '" + path + "' as taken back: " + error;
  }
  return result;
}

void SettleInterruptedRename(JournalStore& store, UndoFileSystem& files,
                             const JournalName& journal) {
  bool busy = false;
  const std::unique_ptr<JournalFile> file = store.OpenLocked(journal, &busy);
  if (!file) return;
  JournalReader reader(*file);
  if (!reader.Scan(/*complete=*/false)) return;
  RecordFolder record_folder(files);
  reader.ForEachRenameBackward([&](const JournalRename& record) {
    if (!record.steps) return;
    record_folder.Enter(record.folder);
    std::string reason;
    Restorer(record_folder, record, /*dry_run=*/false).Run(/*settle_only=*/true, &reason);
  });
}

void SettleInterruptedRuns(JournalStore& store, UndoFileSystem& files) {
  for (const JournalName& journal : UnannouncedInterruptedJournals(store)) {
    SettleInterruptedRename(store, files, journal);
    MarkAnnounced(store, journal);
  }
}

}  // namespace extchanger
