#include "undo/undo_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "core/ascii.h"
#include "core/files_posix.h"
#include "undo/journal_reader.h"

namespace extchanger {
namespace {

// What became of one record.
enum class Restoration { kRestored, kPassedOver, kNotRestored };

// A name of the record's folder as it is now.
struct NameNow {
  std::optional<FileIdentity> identity;
  bool empty_file = false;  // an empty regular file: what a placeholder is
};

// The folder a run of records is in, opened once for all of them.
class RecordFolder {
 public:
  void Enter(std::string_view folder) {
    if (fd_.valid() && folder == path_) return;
    path_ = folder;
    fd_ = UniqueFd(::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    error_ = fd_.valid() ? 0 : errno;
  }
  int fd() const { return fd_.get(); }
  int error() const { return error_; }

  NameNow Look(const std::string& name) const {
    NameNow now;
    struct stat info {};
    if (::fstatat(fd_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return now;
    now.identity = IdentityAt(fd_.get(), name.c_str());
    now.empty_file = S_ISREG(info.st_mode) && info.st_size == 0;
    return now;
  }

 private:
  std::string path_;
  UniqueFd fd_;
  int error_ = 0;
};

// Takes back one rename. `settle_only`: only put back a rename stopped between its calls.
// `reason` says why a file was not restored.
class Restorer {
 public:
  Restorer(const RecordFolder& folder, const JournalRename& record, bool dry_run)
      : folder_(folder),
        record_(record),
        name_(record.name),
        new_name_(record.new_name),
        dry_run_(dry_run) {}

  Restoration Run(bool settle_only, std::string* reason) {
    if (folder_.fd() < 0) {
      *reason = std::strerror(folder_.error());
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
  bool SpelledAsNewName() const { return ListsExactly(folder_.fd(), new_name_); }

  bool OneEntryForBothNames(const NameNow& old_now, const NameNow& new_now) const {
    return old_now.identity && new_now.identity &&
           IsOneEntryUnderBothSpellings(folder_.fd(), name_, new_name_);
  }

  Restoration Remove(const std::string& name, std::string* reason) {
    if (dry_run_ || ::unlinkat(folder_.fd(), name.c_str(), 0) == 0) return Restoration::kPassedOver;
    *reason = std::strerror(errno);
    return Restoration::kNotRestored;
  }

  Restoration MoveBack(const std::string& from, std::string* reason) {
    if (dry_run_) {
      const NameNow old_now = folder_.Look(name_);
      if (old_now.identity && !EqualsIgnoringAsciiCase(from, name_)) {
        *reason = std::strerror(EEXIST);
        return Restoration::kNotRestored;
      }
      return Restoration::kRestored;
    }
    if (RenameWithoutReplacing(folder_.fd(), from.c_str(), name_.c_str(), nullptr)) {
      return Restoration::kRestored;
    }
    *reason = std::strerror(errno);
    return Restoration::kNotRestored;
  }

  // The states a rename of several calls passes through, each put back to the old name;
  // nullopt when none of them is found.
  std::optional<Restoration> Settle(RenameMethod method, std::string* reason) {
    const NameNow old_now = folder_.Look(name_);
    const NameNow new_now = folder_.Look(new_name_);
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
        const NameNow temporary_now = folder_.Look(temporary);
        if (IsTheFile(temporary_now)) {
          // A placeholder may claim the new spelling, which is the old one too.
          if (old_now.empty_file && !IsTheFile(old_now)) {
            if (Remove(name_, reason) == Restoration::kNotRestored) return Restoration::kNotRestored;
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
    const NameNow old_now = folder_.Look(name_);
    const NameNow new_now = folder_.Look(new_name_);
    if (OneEntryForBothNames(old_now, new_now)) {
      if (!IsTheFile(new_now)) {
        *reason = "not the file that was renamed";
        return Restoration::kNotRestored;
      }
      return SpelledAsNewName() ? MoveBack(new_name_, reason) : Restoration::kPassedOver;
    }
    if (IsTheFile(new_now)) {
      if (old_now.identity) {
        *reason = std::strerror(EEXIST);
        return Restoration::kNotRestored;
      }
      return MoveBack(new_name_, reason);
    }
    // The file still has its old name: the run was stopped before this rename, or it failed.
    if (IsTheFile(old_now)) return Restoration::kPassedOver;
    *reason = new_now.identity ? "not the file that was renamed" : std::strerror(ENOENT);
    return Restoration::kNotRestored;
  }

  const RecordFolder& folder_;
  const JournalRename& record_;
  std::string name_;
  std::string new_name_;
  bool dry_run_;
};

// The journal an undo takes back, its lock held.
struct ChosenJournal {
  JournalName name;
  UniqueFd fd;
};

// The most recent journal not taken back. A journal that is locked belongs to a run (or an
// undo) still going; `busy` then names it, and nothing older is chosen in its place.
std::optional<ChosenJournal> MostRecentJournal(const std::string& folder,
                                               const std::vector<JournalName>& journals,
                                               std::optional<JournalName>* busy) {
  for (auto journal = journals.rbegin(); journal != journals.rend(); ++journal) {
    if (journal->state == JournalState::kTakenBack) continue;
    UniqueFd fd = OpenJournalLocked(folder, *journal);
    if (!fd.valid()) {
      if (errno == EWOULDBLOCK) {
        *busy = *journal;
        return std::nullopt;
      }
      continue;
    }
    if (journal->state == JournalState::kOpen && HoldsNoRename(fd.get())) continue;
    return ChosenJournal{*journal, std::move(fd)};
  }
  return std::nullopt;
}

std::string BusyText(const std::string& folder, const JournalName& journal) {
  const long process = JournalWriterProcess(journal);
  return "a run is still going" +
         (process > 0 ? " (process " + std::to_string(process) + ")" : std::string()) +
         " and writing '" + folder + "/" + journal.FileName() +
         "'; try again once it has ended";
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
  std::optional<JournalName> busy;
  std::optional<ChosenJournal> journal = MostRecentJournal(folder, *journals, &busy);
  if (busy) {
    result.outcome = UndoOutcome::kBusy;
    result.error = BusyText(folder, *busy);
    return result;
  }
  if (!journal) return result;
  const std::string path = folder + "/" + journal->name.FileName();
  FileJournalSource source(journal->fd.get());
  JournalReader reader(source);
  const bool complete = journal->name.state == JournalState::kComplete;
  if (!reader.Scan(complete)) {
    result.outcome = UndoOutcome::kDone;
    result.error = "the undo journal '" + path + "' is damaged: it cannot be read at all";
    return result;
  }
  if (!dry_run && !view.Confirm(UndoConfirmationText(reader.renamed_count(), reader.input_ext()))) {
    result.outcome = UndoOutcome::kCancelled;
    return result;
  }

  result.outcome = UndoOutcome::kDone;
  RecordFolder record_folder;
  bool stopped = false;
  const bool readable = reader.ForEachRenameBackward([&](const JournalRename& record) {
    if (stopped || (stopped = view.StopRequested())) return;
    record_folder.Enter(record.folder);
    std::string reason;
    const Restoration restoration =
        Restorer(record_folder, record, dry_run).Run(/*settle_only=*/false, &reason);
    const std::string folder_path(record.folder);
    switch (restoration) {
      case Restoration::kPassedOver:
        return;
      case Restoration::kNotRestored:
        ++result.not_restored;
        report.NotRestored(folder_path + std::string(record.new_name),
                           folder_path + std::string(record.name), reason);
        return;
      case Restoration::kRestored:
        ++result.restored;
        report.Restored(folder_path + std::string(record.new_name),
                        folder_path + std::string(record.name));
        return;
    }
  });
  if (!readable) {
    result.error = "the undo journal '" + path + "' could not be read again: " +
                   std::strerror(errno);
    return result;
  }
  // Stopped part way, the journal stays as it is: the next undo goes on where this one ended.
  if (stopped) return result;
  if (reader.damaged_count() > 0) {
    // Kept as it is, for a second look: marking it taken back would hide what it lost.
    result.error = "the undo journal '" + path + "' is damaged: " +
                   std::to_string(reader.damaged_count()) + " of " +
                   std::to_string(reader.damaged_count() + reader.rename_count()) +
                   " records could not be read; the files they renamed keep their new names";
    return result;
  }
  if (!dry_run && !MarkJournal(folder, journal->name, JournalState::kTakenBack)) {
    // The next undo would meet the same journal, and find its files back already.
    result.error = "cannot mark the undo journal '" + path + "' as taken back: " +
                   std::strerror(errno);
  }
  return result;
}

void SettleInterruptedRename(const std::string& folder, const JournalName& journal) {
  const UniqueFd fd = OpenJournalLocked(folder, journal);
  if (!fd.valid()) return;
  FileJournalSource source(fd.get());
  JournalReader reader(source);
  if (!reader.Scan(/*complete=*/false)) return;
  RecordFolder record_folder;
  reader.ForEachRenameBackward([&](const JournalRename& record) {
    if (!record.steps) return;
    record_folder.Enter(record.folder);
    std::string reason;
    Restorer(record_folder, record, /*dry_run=*/false).Run(/*settle_only=*/true, &reason);
  });
}

}  // namespace extchanger
