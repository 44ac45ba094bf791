#include "undo/undo.h"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "core/one_entry_under_both_spellings.h"
#include "core/path_syntax.h"
#include "core/run_texts.h"
#include "core/text_catalog.h"
#include "undo/journal_format.h"
#include "undo/journal_reader.h"
#include "undo/journal_writer.h"

namespace extchanger {
namespace {

// Why an undo leaves a file that has the new name but is another file than the one renamed.
constexpr const char* kNotTheRenamedFileText = ToLocalize("not the file that was renamed");

// What became of one record.
enum class Restoration {
  kRestored,
  // Nothing to give back: the rename never happened, or its file is back under its old name.
  kPassedOver,
  // Reported: the file is not where the run left it, another is, or its old name is taken. No
  // later undo would know better, so the record is done with.
  kLeftAlone,
  // Reported: the system refused a call. The record stays for the next undo.
  kFailed,
};

// The folder a run of records is in, opened once for all of them.
class RecordFolder {
 public:
  explicit RecordFolder(UndoFileSystem& files) : files_(files) {}

  void Enter(const JournalRename& record) {
    if (entered_ && record.folder == path_ && SameIdentity(record.folder_identity)) return;
    entered_ = true;
    path_ = record.folder;
    identity_ = record.folder_identity;
    trouble_ = UndoTrouble{};
    folder_ =
        files_.OpenFolder(RecordedFolder{path_, identity_, record.folder_file_system}, &trouble_);
  }
  // Null when the folder could not be opened, for trouble().
  UndoFolder* get() const { return folder_.get(); }
  const UndoTrouble& trouble() const { return trouble_; }
  const UndoFileSystem& files() const { return files_; }

 private:
  bool SameIdentity(const std::optional<FileIdentity>& identity) const {
    if (!identity || !identity_) return identity.has_value() == identity_.has_value();
    return identity->device == identity_->device && identity->inode == identity_->inode;
  }

  UndoFileSystem& files_;
  bool entered_ = false;
  std::string path_;
  std::optional<FileIdentity> identity_;
  std::unique_ptr<UndoFolder> folder_;
  UndoTrouble trouble_;
};

// Whether `now` shows the file that the journal recorded as `recorded`, in `folder`.
// `run_start_ns` is when the run began, where the journal says. A number alone cannot tell
// where a file system hands numbers out anew, and size and time alone cannot where numbers
// last, since two files may well share them.
bool IsRecordedFile(const FileIdentity& recorded, const NameNow& now, const UndoFolder& folder,
                    std::optional<std::int64_t> run_start_ns) {
  if (!now.identity) return false;
  const FileNumbers numbers = folder.numbers();
  // A journal of format 2 knows neither the device nor the run's start, and a platform that
  // does not tell the kind of file system has the journal's own rule.
  if (!run_start_ns || numbers == FileNumbers::kUnknown) return recorded.Matches(*now.identity);
  if (now.folder) return false;
  // Made after the run began, it is not a file the run renamed, though it may carry the number
  // of one that was deleted since: local file systems give a freed number to the next file.
  if (now.birth_ns && *now.birth_ns >= *run_start_ns) return false;
  const FileIdentity& found = *now.identity;
  if (numbers == FileNumbers::kLasting) {
    return recorded.device == folder.RecordedDevice(found.device) && recorded.inode == found.inode;
  }
  return recorded.has_attributes && recorded.size == found.size &&
         recorded.mtime_ns == found.mtime_ns;
}

// Takes back one rename. `settle_only`: only put back a rename stopped between its calls.
// `reason` says why a file was not restored.
class Restorer {
 public:
  Restorer(const RecordFolder& folder, const JournalRename& record,
           std::optional<std::int64_t> run_start_ns, bool dry_run)
      : files_(folder.files()),
        folder_(folder.get()),
        trouble_(folder.trouble()),
        record_(record),
        run_start_ns_(run_start_ns),
        name_(record.name),
        new_name_(record.new_name),
        dry_run_(dry_run) {}

  Restoration Run(bool settle_only, std::string* reason) {
    if (folder_ == nullptr) {
      *reason = trouble_.reason;
      return trouble_.may_pass ? Restoration::kFailed : Restoration::kLeftAlone;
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
    return IsRecordedFile(record_.identity, now, *folder_, run_start_ns_);
  }

  // Both spellings name one entry of a case-insensitive folder; true when that entry is
  // spelled as the new name.
  bool SpelledAsNewName() const { return folder_->ListsExactly(new_name_); }

  // Whether both names are taken, by one entry that a case-insensitive folder finds under each.
  bool OneEntryForBothNames(const NameNow& old_now, const NameNow& new_now) const {
    return old_now.identity && new_now.identity &&
           IsOneEntryUnderBothSpellings(name_, new_name_, [this](std::string_view spelling) {
             return folder_->ListsExactly(spelling);
           });
  }

  Restoration Remove(const std::string& name, std::string* reason) {
    if (dry_run_ || folder_->Remove(name, reason)) return Restoration::kPassedOver;
    return Restoration::kFailed;
  }

  Restoration MoveBack(const std::string& from, std::string* reason) {
    if (dry_run_) {
      const NameNow old_now = folder_->Look(name_);
      if (old_now.identity && !EqualsIgnoringAsciiCase(from, name_)) {
        *reason = files_.TakenText();
        return Restoration::kLeftAlone;
      }
      return Restoration::kRestored;
    }
    if (folder_->RenameWithoutReplacing(from, name_, reason)) return Restoration::kRestored;
    return Restoration::kFailed;
  }

  // The states a rename of several calls passes through, each put back to the old name;
  // nullopt when none of them is found.
  std::optional<Restoration> Settle(RenameMethod method, std::string* reason) {
    const NameNow old_now = folder_->Look(name_);
    const NameNow new_now = folder_->Look(new_name_);
    switch (method) {
      case RenameMethod::kThroughLink:
        // Linked under the new name, the old name not yet removed. Where file numbers do not
        // last, size and time are all that tell the file, and another file that held the new
        // name, the very one that made the link fail, may share them: only a file with a
        // second name is the link.
        if (IsTheFile(old_now) && IsTheFile(new_now) && (!new_now.links || *new_now.links >= 2) &&
            !OneEntryForBothNames(old_now, new_now)) {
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
            if (Remove(name_, reason) == Restoration::kFailed) return Restoration::kFailed;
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
    const NameNow new_now = folder_->Look(new_name_);
    // The file under its new name goes back by a rename that itself finds out whether the old
    // name is taken: one look per file. A taken name, or the file itself under the other
    // spelling, is then told apart below as without the rename.
    if (!dry_run_ && IsTheFile(new_now)) {
      bool taken = false;
      if (folder_->RenameToFreeName(new_name_, name_, &taken, reason)) {
        return Restoration::kRestored;
      }
      if (!taken) return Restoration::kFailed;
      reason->clear();
    }
    const NameNow old_now = folder_->Look(name_);
    if (OneEntryForBothNames(old_now, new_now)) {
      if (!IsTheFile(new_now)) {
        *reason = Localized(kNotTheRenamedFileText);
        return Restoration::kLeftAlone;
      }
      return SpelledAsNewName() ? MoveBack(new_name_, reason) : Restoration::kPassedOver;
    }
    if (IsTheFile(new_now)) {
      if (old_now.identity) {
        *reason = files_.TakenText();
        return Restoration::kLeftAlone;
      }
      return MoveBack(new_name_, reason);
    }
    // The file still has its old name: the run was stopped before this rename, or it failed.
    if (IsTheFile(old_now)) return Restoration::kPassedOver;
    *reason = new_now.identity ? Localized(kNotTheRenamedFileText) : files_.MissingText();
    return Restoration::kLeftAlone;
  }

  const UndoFileSystem& files_;
  UndoFolder* folder_;
  const UndoTrouble& trouble_;
  const JournalRename& record_;
  std::optional<std::int64_t> run_start_ns_;
  std::string name_;
  std::string new_name_;
  bool dry_run_;
};

// The journal an undo takes back, its lock held.
struct ChosenJournal {
  JournalName name;
  std::unique_ptr<JournalFile> file;
};

// The most recent journal not taken back or set aside. A journal that is locked belongs to a
// run (or an undo) still going; `busy` then names it, and nothing older is chosen in its place.
// A journal that is not trusted is passed over, with a line for `said`.
std::optional<ChosenJournal> MostRecentJournal(JournalStore& store,
                                               const std::vector<JournalName>& journals,
                                               std::optional<JournalName>* busy,
                                               std::vector<std::string>* said) {
  for (auto journal = journals.rbegin(); journal != journals.rend(); ++journal) {
    if (journal->state == JournalState::kTakenBack || journal->state == JournalState::kDamaged) {
      continue;
    }
    OpenFailure failure;
    std::unique_ptr<JournalFile> file = store.OpenLocked(*journal, &failure);
    if (!file) {
      if (failure.busy) {
        *busy = *journal;
        return std::nullopt;
      }
      if (!failure.untrusted.empty()) {
        said->push_back(Formatted(Localized("the undo journal '%s' is not used: %s"),
                                  {store.PathOf(*journal), failure.untrusted}));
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
  if (process <= 0) {
    return Formatted(
        Localized("a run is still going and writing '%s'; try again once it has ended"),
        {store.PathOf(journal)});
  }
  // TRANSLATORS: the number of the process that runs, then the journal it writes.
  return Formatted(Localized("a run is still going (process %s) and writing '%s'; try again "
                             "once it has ended"),
                   {std::to_string(process), store.PathOf(journal)});
}

// Sets a damaged journal aside, so that the next undo reaches the run before it; it is kept
// for a look. The path it has now, or null with `error` set.
std::optional<std::string> SetAside(JournalStore& store, const JournalName& journal,
                                    std::string* error) {
  if (!store.Mark(journal, JournalState::kDamaged, error)) return std::nullopt;
  return store.PathOf(JournalName{journal.stem, JournalState::kDamaged});
}

// The words of a journal that cannot be read at all, set aside unless the run is a dry one.
std::string UnreadableJournalText(JournalStore& store, const JournalName& journal, bool dry_run) {
  const std::string path = store.PathOf(journal);
  if (dry_run) {
    return Formatted(Localized("the undo journal '%s' is damaged: it cannot be read at all"),
                     {path});
  }
  std::string error;
  if (const std::optional<std::string> set_aside = SetAside(store, journal, &error)) {
    // TRANSLATORS: the journal's path, then the one it is kept under.
    return Formatted(Localized("the undo journal '%s' is damaged: it cannot be read at all; the "
                               "journal is set aside as '%s', so that the next undo takes back "
                               "the run before it"),
                     {path, *set_aside});
  }
  // TRANSLATORS: the journal's path, then why it could not be renamed.
  return Formatted(Localized("the undo journal '%s' is damaged: it cannot be read at all; it "
                             "cannot be set aside (%s), so the next undo meets it again"),
                   {path, error});
}

// The words of a journal that lost `damaged` of its `records`, which is set aside.
std::string DamagedJournalText(JournalStore& store, const JournalName& journal,
                               std::uint64_t damaged, std::uint64_t records) {
  const std::string path = store.PathOf(journal);
  std::string error;
  if (const std::optional<std::string> set_aside = SetAside(store, journal, &error)) {
    // TRANSLATORS: the journal's path, the records lost, all its records, then the path it is
    // kept under.
    return Formatted(Localized("the undo journal '%s' is damaged: %s of %s records could not be "
                               "read; the files they renamed keep their new names; the journal "
                               "is set aside as '%s', so that the next undo takes back the run "
                               "before it"),
                     {path, std::to_string(damaged), std::to_string(records), *set_aside});
  }
  // TRANSLATORS: the journal's path, the records lost, all its records, then why it could not
  // be renamed.
  return Formatted(Localized("the undo journal '%s' is damaged: %s of %s records could not be "
                             "read; the files they renamed keep their new names; it cannot be "
                             "set aside (%s), so the next undo meets it again"),
                   {path, std::to_string(damaged), std::to_string(records), error});
}

// The folder `folders` share, ending with the separator: empty when they share none.
std::string_view SharedFolder(const std::vector<std::string_view>& folders) {
  if (folders.empty()) return {};
  std::string_view shared = folders.front();
  for (const std::string_view folder : folders) {
    std::size_t same = 0;
    while (same < shared.size() && same < folder.size() && shared[same] == folder[same]) ++same;
    shared = shared.substr(0, same);
  }
  const std::size_t end = shared.find_last_of(NativePathSyntax().separators);
  return end == std::string_view::npos ? std::string_view() : shared.substr(0, end + 1);
}

// Where the run renamed, as RunToUndo says it. A root alone ("/", "C:\\") says nothing of
// where: a folder below one holds at least two separators.
void NoteWhere(const std::vector<std::string_view>& folders, RunToUndo* run) {
  if (folders.empty()) return;
  const std::string_view shared = SharedFolder(folders);
  const std::string_view separators = NativePathSyntax().separators;
  std::size_t separator_count = 0;
  for (const char byte : shared) separator_count += separators.find(byte) != separators.npos;
  if (separator_count >= 2) {
    run->folder = std::string(shared);
    return;
  }
  run->folder = std::string(folders.front());
  run->other_folders = folders.size() - 1;
}

RunToUndo RunOf(const JournalReader& reader) {
  RunToUndo run;
  run.file_count = reader.renamed_count();
  run.input_ext = reader.input_ext();
  run.output_ext = reader.output_ext();
  run.start_ns = reader.run_start_ns();
  NoteWhere(reader.folder_paths(), &run);
  return run;
}

void AddLine(std::string line, std::string* lines) {
  if (!lines->empty()) *lines += '\n';
  *lines += line;
}

}  // namespace

std::string UndoConfirmationText(std::uint64_t file_count, std::string_view input_ext) {
  // A run of files without an extension, or of every file whatever its extension, had no one
  // extension to give back.
  if (input_ext.empty()) {
    return Formatted(LocalizedCount("Do you REALLY want to take back the conversion of %s file, "
                                    "giving it back its name without an extension?",
                                    "Do you REALLY want to take back the conversion of %s files, "
                                    "giving them back their names without an extension?",
                                    file_count),
                     {std::to_string(file_count)});
  }
  if (input_ext == ".*") {
    return Formatted(LocalizedCount("Do you REALLY want to take back the conversion of %s file, "
                                    "giving it back its old name?",
                                    "Do you REALLY want to take back the conversion of %s files, "
                                    "giving them back their old names?",
                                    file_count),
                     {std::to_string(file_count)});
  }
  return Formatted(LocalizedCount("Do you REALLY want to take back the conversion of %s file, "
                                  "giving it back the extension %s?",
                                  "Do you REALLY want to take back the conversion of %s files, "
                                  "giving them back the extension %s?",
                                  file_count),
                   {std::to_string(file_count), input_ext});
}

std::string UndoConfirmationText(const RunToUndo& run) {
  return UndoConfirmationText(run.file_count, run.input_ext);
}

std::optional<RunToUndo> FindRunToUndo(JournalStore& store) {
  std::string error;
  const std::optional<std::vector<JournalName>> journals = store.List(&error);
  if (!journals) return std::nullopt;
  std::optional<JournalName> busy;
  std::vector<std::string> said;
  std::optional<ChosenJournal> journal = MostRecentJournal(store, *journals, &busy, &said);
  if (!journal) return std::nullopt;
  JournalReader reader(*journal->file);
  if (!reader.Scan(journal->name.state == JournalState::kComplete)) return std::nullopt;
  return RunOf(reader);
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
    result.error =
        Formatted(Localized("cannot use the undo journals in '%s': %s"), {store.folder(), error});
    return result;
  }
  std::optional<JournalName> busy;
  std::vector<std::string> said;
  std::optional<ChosenJournal> journal = MostRecentJournal(store, *journals, &busy, &said);
  for (std::string& line : said) AddLine(std::move(line), &result.error);
  if (busy) {
    result.outcome = UndoOutcome::kBusy;
    AddLine(BusyText(store, *busy), &result.error);
    return result;
  }
  if (!journal) return result;
  const std::string path = store.PathOf(journal->name);
  JournalReader reader(*journal->file);
  const bool complete = journal->name.state == JournalState::kComplete;
  if (!reader.Scan(complete)) {
    result.outcome = UndoOutcome::kDone;
    AddLine(UnreadableJournalText(store, journal->name, dry_run), &result.error);
    return result;
  }
  result.file_count = reader.renamed_count();
  if (!dry_run && !view.Confirm(question(RunOf(reader)))) {
    result.outcome = UndoOutcome::kCancelled;
    return result;
  }

  result.outcome = UndoOutcome::kDone;
  RecordFolder record_folder(files);
  bool stopped = false;
  // The records done with, restored or not, for when the journal stays for a later undo.
  std::vector<std::uint64_t> undone;
  const std::uint64_t total = reader.rename_count();
  std::uint64_t done = 0;
  report.Progress(done, total);
  const bool readable = reader.ForEachRenameBackward([&](const JournalRename& record) {
    if (stopped || (stopped = view.StopRequested())) return;
    record_folder.Enter(record);
    std::string reason;
    const Restoration restoration = Restorer(record_folder, record, reader.run_start_ns(), dry_run)
                                        .Run(/*settle_only=*/false, &reason);
    const std::string folder_path(record.folder);
    switch (restoration) {
      case Restoration::kPassedOver:
        break;
      case Restoration::kFailed:
        ++result.left_for_later;
        [[fallthrough]];
      case Restoration::kLeftAlone:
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
    if (restoration != Restoration::kFailed) undone.push_back(record.offset);
    report.Progress(++done, total);
  });
  if (!readable) {
    AddLine(Formatted(Localized("the undo journal '%s' could not be read again: %s"),
                      {path, journal->file->ReadError()}),
            &result.error);
    return result;
  }
  if (dry_run) return result;
  if (reader.damaged_count() > 0 && !stopped) {
    // Set aside rather than taken back: marking it taken back would hide what it lost.
    result.left_for_later = 0;
    AddLine(DamagedJournalText(store, journal->name, reader.damaged_count(),
                               reader.damaged_count() + total),
            &result.error);
    return result;
  }
  // Stopped part way, or with files the system would not let go back, the journal stays: the
  // next undo goes on with the records this one has not done with.
  if (stopped || result.left_for_later > 0) {
    std::string marks;
    for (const std::uint64_t offset : undone) AppendUndoneRecord(offset, &marks);
    if (!marks.empty() && !journal->file->Append(marks, &error)) {
      AddLine(Formatted(Localized("cannot note in the undo journal '%s' which files are done "
                                  "with: %s; the next undo goes through all of them again"),
                        {path, error}),
              &result.error);
    }
    return result;
  }
  if (!store.Mark(journal->name, JournalState::kTakenBack, &error)) {
    // The next undo would meet the same journal, and find its files back already.
    AddLine(
        Formatted(Localized("cannot mark the undo journal '%s' as taken back: %s"), {path, error}),
        &result.error);
  }
  return result;
}

void SettleInterruptedRename(JournalStore& store, UndoFileSystem& files,
                             const JournalName& journal) {
  OpenFailure failure;
  const std::unique_ptr<JournalFile> file = store.OpenLocked(journal, &failure);
  if (!file) return;
  JournalReader reader(*file);
  if (!reader.Scan(/*complete=*/false)) return;
  RecordFolder record_folder(files);
  reader.ForEachRenameBackward([&](const JournalRename& record) {
    if (!record.steps) return;
    record_folder.Enter(record);
    std::string reason;
    Restorer(record_folder, record, reader.run_start_ns(), /*dry_run=*/false)
        .Run(/*settle_only=*/true, &reason);
  });
}

void SettleInterruptedRuns(JournalStore& store, UndoFileSystem& files) {
  for (const JournalName& journal : UnannouncedInterruptedJournals(store)) {
    SettleInterruptedRename(store, files, journal);
    MarkAnnounced(store, journal);
  }
}

}  // namespace extchanger
