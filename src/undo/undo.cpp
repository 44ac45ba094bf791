#include "undo/undo.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "core/one_entry_under_both_spellings.h"
#include "core/path_syntax.h"
#include "core/rename_workers.h"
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

// A folder of the journal's records as the undo opened it, or is to open it.
struct OpenedFolder {
  // Opens the folder, once, whichever of several threads asks first.
  void Open(UndoFileSystem& files) {
    std::call_once(opening, [&] {
      folder = files.OpenFolder(RecordedFolder{path, identity, file_system}, &trouble);
    });
  }

  std::string path;
  std::optional<FileIdentity> identity;
  std::uint64_t file_system = 0;
  // Its device's folders take renames side by side: it is opened by its first record taken
  // back, on the workers.
  bool opened_later = false;
  std::once_flag opening;
  std::unique_ptr<UndoFolder> folder;  // null when it could not be opened, for `trouble`
  UndoTrouble trouble;
};

// The folder a record is in, opened once for the records in it. Records taken back side by
// side share it, so it stays open for them once the next folder is entered. A run that renamed
// side by side wrote the records of its folders in turn, so the folders entered lately are
// kept open for their next records. On a share each folder opened costs round trips: there a
// folder of a device whose folders take renames side by side is opened by the first of its
// records taken back, on the workers, beside the renames of the folders opened before it.
class RecordFolder {
 public:
  explicit RecordFolder(UndoFileSystem& files) : files_(files) {}

  void Enter(const JournalRename& record) {
    if (Holds(record)) return;
    path_ = record.folder;
    identity_ = record.folder_identity;
    std::string key = path_;
    if (identity_) {
      key += '\0' + std::to_string(identity_->device) + ':' + std::to_string(identity_->inode);
    }
    const auto entered = entered_.find(key);
    if (entered != entered_.end()) {
      entered_folder_ = entered->second;
      return;
    }
    entered_folder_ = std::make_shared<OpenedFolder>();
    entered_folder_->path = path_;
    entered_folder_->identity = identity_;
    entered_folder_->file_system = record.folder_file_system;
    entered_folder_->opened_later =
        identity_ && side_by_side_devices_.count(identity_->device) != 0;
    if (!entered_folder_->opened_later) {
      entered_folder_->Open(files_);
      if (identity_ && ReadyForConcurrentRenames()) side_by_side_devices_.insert(identity_->device);
    }
    // Each holds a descriptor; forgetting them costs only folders opened again.
    if (entered_.size() >= kFoldersKept) entered_.clear();
    entered_.emplace(std::move(key), entered_folder_);
  }
  // The folder entered last, which may be still to open.
  const std::shared_ptr<OpenedFolder>& entered() const { return entered_folder_; }
  // The folder entered last, opened.
  OpenedFolder& opened() {
    Open(*entered_folder_);
    return *entered_folder_;
  }
  // Opens a folder entered, on any thread.
  void Open(OpenedFolder& folder) { folder.Open(files_); }
  const UndoFileSystem& files() const { return files_; }
  // Whether `record` is in the folder entered last.
  bool Holds(const JournalRename& record) const {
    return entered_folder_ && record.folder == path_ && SameIdentity(record.folder_identity);
  }
  // Whether the folder entered takes renames side by side.
  bool ReadyForConcurrentRenames() const {
    if (entered_folder_->opened_later) return true;
    return entered_folder_->folder && entered_folder_->folder->ReadyForConcurrentRenames();
  }

 private:
  bool SameIdentity(const std::optional<FileIdentity>& identity) const {
    if (!identity || !identity_) return identity.has_value() == identity_.has_value();
    return identity->device == identity_->device && identity->inode == identity_->inode;
  }

  // As many as a run renames in side by side between two writes of its journal.
  static constexpr std::size_t kFoldersKept = 256;

  UndoFileSystem& files_;
  std::string path_;
  std::optional<FileIdentity> identity_;
  std::shared_ptr<OpenedFolder> entered_folder_;
  // The devices, as the journal recorded them, whose folders took renames side by side.
  std::set<std::uint64_t> side_by_side_devices_;
  // The folders entered lately, by path and identity.
  std::unordered_map<std::string, std::shared_ptr<OpenedFolder>> entered_;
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
  Restorer(const UndoFileSystem& files, const OpenedFolder& folder, const JournalRename& record,
           std::optional<std::int64_t> run_start_ns, bool dry_run)
      : files_(files),
        folder_(folder.folder.get()),
        trouble_(folder.trouble),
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

// A record kept past the reader's call, for a rename made side by side.
struct KeptRecord {
  KeptRecord(const JournalRename& read, std::shared_ptr<OpenedFolder> opened)
      : names(std::string(read.folder) + std::string(read.name)),
        folder_length(read.folder.size()),
        new_name(read.new_name),
        record(read),
        folder(std::move(opened)) {}
  // The record, its names pointing into this one's.
  JournalRename Viewed() const {
    JournalRename viewed = record;
    viewed.folder = std::string_view(names).substr(0, folder_length);
    viewed.name = std::string_view(names).substr(folder_length);
    viewed.new_name = new_name;
    return viewed;
  }

  std::string names;  // the folder and the old name
  std::size_t folder_length;
  std::string new_name;
  JournalRename record;
  std::shared_ptr<OpenedFolder> folder;
  Restoration restoration = Restoration::kPassedOver;
  std::string reason;
  bool ended = false;
};

// Goes through the journal's records one by one, from the last to the first, and tells the
// report of each in that order. Records in folders whose every call waits for a round trip (FUSE
// and network mounts) are taken back side by side, a batch at a time, and a batch spans
// folders: the system makes one rename at a time in a folder. Within a batch no two records of
// one folder share a name, whatever its letter case, so that none can find a name taken or free
// that the one-thread undo would have found otherwise; a record of a rename stopped between its
// calls is settled alone, outside any batch, as the run makes such renames alone.
class RecordPass {
 public:
  RecordPass(UndoFileSystem& files, std::optional<std::int64_t> run_start_ns, std::uint64_t total,
             bool dry_run, RunView& view, UndoReport& report, UndoResult* result)
      : folder_(files),
        run_start_ns_(run_start_ns),
        total_(total),
        dry_run_(dry_run),
        view_(view),
        report_(report),
        result_(*result) {
    report_.Progress(0, total_);
  }

  void Take(const JournalRename& record) {
    if (stopped_) return;
    folder_.Enter(record);
    if (folder_.ReadyForConcurrentRenames() && !record.steps) {
      if (!batch_.empty() && SharesAName(record)) Finish();
      if (stopped_) return;
      Keep(record);
      if (batch_.size() == kRecordsPerBatch || batch_folders_.size() == kFoldersPerBatch) {
        Finish();
      }
      return;
    }
    Finish();
    if (stopped_ || (stopped_ = view_.StopRequested())) return;
    std::string reason;
    const Restoration restoration =
        Restorer(folder_.files(), folder_.opened(), record, run_start_ns_, dry_run_)
            .Run(/*settle_only=*/false, &reason);
    Tell(record, restoration, reason);
  }

  // Takes back the records of the batch not yet taken back.
  void Finish() {
    if (batch_.empty()) return;
    if (!stopped_ && !(stopped_ = view_.StopRequested())) RestoreBatch();
    batch_.clear();
    batch_names_.clear();
    batch_folders_.clear();
  }

  bool stopped() const { return stopped_; }
  // The records done with, restored or not, for when the journal stays for a later undo.
  const std::vector<std::uint64_t>& undone() const { return undone_; }

 private:
  // Enough records that the threads stay busy, few enough that a stop is soon heard.
  static constexpr std::size_t kRecordsPerBatch = 2048;
  // Folders a batch spans at most: each is open until the batch ends.
  static constexpr std::size_t kFoldersPerBatch = 256;

  // What the batch knows `record`'s names by: each name, its letter case folded, with the
  // folder's path and, where the journal has it, with the folder's device and inode, lest one
  // folder reached by two paths take a name twice.
  static std::vector<std::string> NameKeys(const JournalRename& record) {
    std::vector<std::string> folders{"path " + std::string(record.folder)};
    if (record.folder_identity) {
      folders.push_back("folder " + std::to_string(record.folder_identity->device) + ":" +
                        std::to_string(record.folder_identity->inode) + "/");
    }
    std::vector<std::string> keys;
    for (const std::string_view name : {record.name, record.new_name}) {
      std::string folded(name);
      for (char& byte : folded) byte = AsciiLower(byte);
      for (const std::string& folder : folders) keys.push_back(folder + folded);
    }
    return keys;
  }

  bool SharesAName(const JournalRename& record) const {
    for (const std::string& key : NameKeys(record)) {
      if (batch_names_.count(key) != 0) return true;
    }
    return false;
  }

  void Keep(const JournalRename& record) {
    batch_.emplace_back(record, folder_.entered());
    for (std::string& key : NameKeys(record)) batch_names_.insert(std::move(key));
    batch_folders_.insert(batch_.back().folder.get());
  }

  // The batch's records in the order they are begun: the first of each folder, then the second
  // of each, and so on, so that the renames under way are in as many folders as may be.
  std::vector<std::size_t> FoldersInTurn() const {
    std::vector<std::pair<std::size_t, std::size_t>> turns;  // (turn in its folder, record)
    std::map<const OpenedFolder*, std::size_t> records_of;
    for (std::size_t i = 0; i < batch_.size(); ++i) {
      turns.emplace_back(records_of[batch_[i].folder.get()]++, i);
    }
    std::sort(turns.begin(), turns.end());
    std::vector<std::size_t> order;
    for (const auto& turn : turns) order.push_back(turn.second);
    return order;
  }

  // Each record's outcome is told as soon as those before it in the journal are told.
  void RestoreBatch() {
    std::size_t told = 0;
    workers_.Run(
        FoldersInTurn(),
        [this](std::size_t index) {
          KeptRecord& kept = batch_[index];
          const JournalRename record = kept.Viewed();
          folder_.Open(*kept.folder);
          kept.restoration =
              Restorer(folder_.files(), *kept.folder, record, run_start_ns_, dry_run_)
                  .Run(/*settle_only=*/false, &kept.reason);
        },
        [this, &told](std::size_t index, std::vector<std::size_t>& /*next*/) {
          batch_[index].ended = true;
          for (; told < batch_.size() && batch_[told].ended; ++told) {
            const KeptRecord& kept = batch_[told];
            Tell(kept.Viewed(), kept.restoration, kept.reason);
          }
        },
        [this] { return stopped_ = stopped_ || view_.StopRequested(); });
  }

  void Tell(const JournalRename& record, Restoration restoration, const std::string& reason) {
    const std::string folder_path(record.folder);
    switch (restoration) {
      case Restoration::kPassedOver:
        break;
      case Restoration::kFailed:
        ++result_.left_for_later;
        [[fallthrough]];
      case Restoration::kLeftAlone:
        ++result_.not_restored;
        report_.NotRestored(folder_path + std::string(record.new_name),
                            folder_path + std::string(record.name), reason);
        break;
      case Restoration::kRestored:
        ++result_.restored;
        report_.Restored(folder_path + std::string(record.new_name),
                         folder_path + std::string(record.name));
        break;
    }
    if (restoration != Restoration::kFailed) undone_.push_back(record.offset);
    report_.Progress(++done_, total_);
  }

  RecordFolder folder_;
  std::optional<std::int64_t> run_start_ns_;
  std::uint64_t total_;
  bool dry_run_;
  RunView& view_;
  UndoReport& report_;
  UndoResult& result_;
  bool stopped_ = false;
  std::uint64_t done_ = 0;
  std::vector<std::uint64_t> undone_;
  std::vector<KeptRecord> batch_;
  std::set<std::string> batch_names_;
  // The folders the batch's records are in, each holding a descriptor.
  std::set<const OpenedFolder*> batch_folders_;
  RenameWorkers workers_;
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
  RecordPass pass(files, reader.run_start_ns(), reader.rename_count(), dry_run, view, report,
                  &result);
  const bool readable =
      reader.ForEachRenameBackward([&pass](const JournalRename& record) { pass.Take(record); });
  pass.Finish();
  const bool stopped = pass.stopped();
  const std::vector<std::uint64_t>& undone = pass.undone();
  const std::uint64_t total = reader.rename_count();
  result.stopped = stopped;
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
    Restorer(record_folder.files(), record_folder.opened(), record, reader.run_start_ns(),
             /*dry_run=*/false)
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
