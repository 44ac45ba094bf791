// The conversion run: a counting pass over every path named, the confirmation, then an apply pass
// that walks them again and renames (or, told OK beforehand, one walk that renames as it goes).
// In this file, in order:
//   Run, Apply, ApplyInOneWalk                 the run's course
//   StartJournal, FinishJournal, WriteAhead    the undo journal's ends
//   RunPass, WalkPath, StillAsCounted          each path named, held to what the count found
//   WalkFolder, VisitFile                      the walk below a folder, depth first, own stack
//   (EnterFileSet, LeaveFileSet, KeptForFileSet: the DICOM file-sets whose files keep their
//   names, are conversion_run_file_sets.cpp's; ChosenByName, TakenByContent, FormNewPath: the
//   file rules, conversion_run_file_rules.cpp's)
//   Convert, then the pass's match handler     CountMatch, ListPlannedRename, PreviewRename,
//                                              RenameMatch
//   RenameBatched, RenameOne, RenameAt         one file's rename, behind its journal record
//                                              (the batching is rename_batches.h's)
//   the report and the bar
#include "core/conversion_run.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/ascii.h"
#include "core/extension.h"
#include "core/run_texts.h"
#include "core/text_catalog.h"

namespace extchanger {

namespace {

// Enough renames that the journal's write costs little next to them, few enough that a killed
// run leaves few records of renames it never made.
constexpr std::size_t kRenamesPerBatch = 256;

// Why a file named just the extension keeps its name when the output extension is empty.
constexpr const char* kNoNameLeft = ToLocalize("no name would be left");

// Tells the journal of a rename that is about to take more than one call.
class JournalSteps : public RenameSteps {
 public:
  JournalSteps(RenameJournal& journal, std::uint64_t record) : journal_(journal), record_(record) {}
  bool WillTakeSteps(RenameMethod method, std::string* error) override {
    return journal_.WillTakeSteps(record_, method, error);
  }

 private:
  RenameJournal& journal_;
  std::uint64_t record_;
};

}  // namespace

// One open folder of the walk, with the length of its directory path inside `path_`.
struct ConversionRun::Level {
  std::unique_ptr<Folder> folder;
  std::size_t dir_length;
  // The folder holds a DICOMDIR: the walk is in its file-set until the listing ends.
  bool file_set = false;
};

ConversionRun::ConversionRun(FileSystem& file_system, RunView& view, const PathSyntax& syntax)
    : file_system_(file_system), view_(view), syntax_(syntax) {}

RunOutcome ConversionRun::Run(const PathList& paths, const ExtensionFields& fields) {
  run_ = PerRun{};
  run_.state.InputExt = NormalizedInputExt(fields.input);
  run_.state.OutputExt = NormalizedOutputExt(fields.output);
  batches_.set_capacity(1);
  if (preview_ != nullptr) preview_->Clear();
  if (paths.empty()) return RunOutcome::kNothingGiven;
  if (const std::string refusal = RefusedFieldText(fields); !refusal.empty()) {
    view_.ShowError(refusal);
    return RunOutcome::kRefused;
  }

  if (one_walk_ && !dry_run_) return ApplyInOneWalk(paths);
  // The counting pass cannot know how many files there are, so the bar only shows that work
  // goes on: it cycles through 100 steps. Only Max changes here; the previous run put the
  // position back to 0, and a run never jumps the bar.
  SetProgress(100, bar_.position);
  RunPass(paths, /*count_only=*/true);
  SetProgress(bar_.max, 0);
  if (run_.stop) return *run_.stop;
  ReportNotDicom();

  const std::int64_t count = run_.state.MatchCount;
  if (count < 1) {
    view_.ShowMessage(NoMatchText(run_.state.InputExt, run_.state.OutputExt, rules_));
    if (!run_.report.empty()) view_.ShowReport(run_.report, 0);
    return RunOutcome::kNoMatch;
  }
  if (dry_run_) return RunOutcome::kListed;
  return Apply(paths, count);
}

RunOutcome ConversionRun::Apply(const PathList& paths, std::int64_t count) {
  StartJournal();
  const bool confirmed =
      view_.Confirm(ConfirmationText(count, run_.state.InputExt, run_.state.OutputExt, rules_));
  run_.match_total = count;
  if (confirmed) {
    run_.counted_before = true;
    MarkOverlappingPaths(paths, syntax_, &run_.counted_paths);
    SetProgress(count, bar_.position);
    RunPass(paths, /*count_only=*/false);
    if (run_.journal_stop_reason) {
      view_.ShowError(
          JournalStoppedText(*run_.journal_stop_reason, run_.status.renamed, run_.match_total));
    }
    SetProgress(bar_.max, 0);
  }
  FinishJournal(confirmed);
  if (!confirmed) return RunOutcome::kCancelled;
  if (run_.stop) return *run_.stop;
  if (!run_.report.empty()) view_.ShowReport(run_.report, count);
  return RunOutcome::kApplied;
}

// The answer is known, so nothing needs the count first: each match is renamed as the walk
// meets it, and the count is complete when the walk is. The journal starts at the first match
// that takes a new name, as it would after the question.
RunOutcome ConversionRun::ApplyInOneWalk(const PathList& paths) {
  SetProgress(100, bar_.position);
  RunPass(paths, /*count_only=*/false);
  SetProgress(bar_.max, 0);
  run_.match_total = run_.state.MatchCount;
  FinishJournal(/*confirmed=*/true);
  if (run_.journal_stop_reason) {
    run_.stop = RunOutcome::kStopped;
    view_.ShowError(
        JournalStoppedText(*run_.journal_stop_reason, run_.status.renamed, run_.match_total));
  }
  if (run_.stop) return *run_.stop;
  ReportNotDicom();
  if (run_.match_total < 1) {
    view_.ShowMessage(NoMatchText(run_.state.InputExt, run_.state.OutputExt, rules_));
    if (!run_.report.empty()) view_.ShowReport(run_.report, 0);
    return RunOutcome::kNoMatch;
  }
  if (!run_.report.empty()) view_.ShowReport(run_.report, run_.match_total);
  return RunOutcome::kApplied;
}

void ConversionRun::StartJournal() {
  run_.journal_started = true;
  if (journal_ == nullptr) return;
  const std::string trouble = journal_->Start(run_.state.InputExt, run_.state.OutputExt);
  run_.journal_kept = trouble.empty();
  if (!run_.journal_kept) view_.ShowError(trouble);
  // Written ahead one by one, the journal would cost a system call per rename; a batch costs
  // one per folder.
  batches_.set_capacity(run_.journal_kept ? kRenamesPerBatch : 1);
}

void ConversionRun::FinishJournal(bool confirmed) {
  if (!run_.journal_kept) return;
  const std::string trouble = journal_->Finish(run_.status.renamed);
  // The user confirmed trusting in the journal; losing it afterwards is something not done.
  if (!trouble.empty() && confirmed) {
    run_.journal_failed = true;
    view_.ShowError(trouble);
  }
}

// A separator in an extension would move each file into another folder instead of renaming it.
std::string ConversionRun::RefusedFieldText(const ExtensionFields& fields) const {
  if (const char separator = SeparatorIn(run_.state.InputExt, syntax_);
      separator != 0 && !rules_.every_file)
    return RefusedExtensionText(false, fields.input, separator);
  if (const char separator = SeparatorIn(run_.state.OutputExt, syntax_); separator != 0)
    return RefusedExtensionText(true, fields.output, separator);
  if (rules_.append && run_.state.OutputExt.empty()) return Localized(kNothingToAppendText);
  return std::string();
}

void ConversionRun::RunPass(const PathList& paths, bool count_only) {
  run_.state.CountOnly = count_only;
  run_.on_match = HandlerOfPass(count_only);
  run_.state.MatchCount = 0;
  run_.status = PassStatus{count_only, 0, 0, 0};
  // A new name whose own extension matches again could be renamed a second time if its
  // folder's listing reports it once more; only then are new names worth remembering.
  // Every file matching, a new name does too unless it is left alone for its output extension.
  run_.remember_new_names =
      !count_only && (ExtensionMatches(run_.state.OutputExt, run_.state.InputExt, syntax_) ||
                      (rules_.every_file && !rules_.append));
  run_.new_names.clear();
  run_.file_sets.clear();
  // Only a counting pass that an apply pass may follow needs to note what it found.
  run_.noting_counted = count_only && !dry_run_;
  if (run_.noting_counted) run_.counted_paths.assign(paths.size(), CountedPath{});
  for (run_.path_index = 0; run_.path_index < paths.size(); ++run_.path_index) {
    if (Stopping()) return;
    WalkPath(paths[run_.path_index]);
  }
}

bool ConversionRun::Stopping() {
  if (!run_.stop && view_.StopRequested()) run_.stop = RunOutcome::kInterrupted;
  return run_.stop.has_value();
}

// The stop is told once the pass ends: renames made side by side may still end after the
// failure, with their records written, and ask again meanwhile.
bool ConversionRun::WriteAhead() {
  if (!run_.journal_kept) return true;
  if (run_.journal_stop_reason) return false;
  error_.clear();
  if (journal_->WriteAhead(&error_)) return true;
  run_.journal_failed = true;
  run_.journal_stop_reason = std::move(error_);
  if (one_walk_) {
    // The stop says how many files were left as they were: the rest of the walk only counts.
    run_.state.CountOnly = true;
    run_.on_match = &ConversionRun::CountMatch;
    return false;
  }
  run_.stop = RunOutcome::kStopped;
  return false;
}

void ConversionRun::WalkPath(const std::string& path) {
  path_ = path;
  error_.clear();
  if (preview_ != nullptr) run_.preview_start = FolderPartLength(path_, syntax_);
  PathKind kind = file_system_.KindOf(path_, &error_);
  CountedPath* counting = run_.noting_counted ? &run_.counted_paths[run_.path_index] : nullptr;
  const CountedPath* counted = run_.counted_before ? &run_.counted_paths[run_.path_index] : nullptr;
  if (counting != nullptr) counting->kind = kind;
  if (counted != nullptr && !StillAsCounted(*counted, &kind)) return;
  const std::int64_t matches_before = run_.state.MatchCount;
  switch (kind) {
    case PathKind::kMissing:
      ReportUnread(RunFailure::Kind::kAccess, path_, std::move(error_));
      return;
    case PathKind::kNotFolder:
      file_id_ = 0;
      if (counting != nullptr) counting->identity = file_system_.IdentityOf(path_);
      run_.named_file_counted = counted != nullptr ? &counted->identity : nullptr;
      VisitFile(nullptr, 0, path);
      run_.named_file_counted = nullptr;
      return;
    case PathKind::kFolder:
      break;
  }
  path_ += syntax_.separator;
  std::unique_ptr<Folder> folder = file_system_.OpenFolder(path_, &error_);
  if (!folder) {
    if (!error_.empty()) ReportUnread(RunFailure::Kind::kReadFolder, path_, std::move(error_));
    return;
  }
  if (counting != nullptr) counting->identity = folder->Identity();
  // The walk below it works on the folder as opened, and never follows a link: only the path
  // itself could have been made to lead elsewhere since the count.
  if (counted != nullptr && !counted->identity.Matches(folder->Identity())) {
    ReportUnread(RunFailure::Kind::kReadFolder, path_, std::string(kChangedSinceCounted));
    return;
  }
  const std::string named_folder = path_;
  WalkFolder(std::move(folder));
  const std::int64_t matches = run_.state.MatchCount - matches_before;
  if (counting != nullptr) counting->matches = matches;
  if (counted != nullptr && !counted->overlaps && matches < counted->matches && !Stopping())
    ReportVanished(named_folder, counted->matches - matches);
}

bool ConversionRun::StillAsCounted(const CountedPath& counted, PathKind* kind) {
  // Reported by the counting pass already; what may have appeared since was not counted.
  if (counted.kind == PathKind::kMissing) return false;
  if (*kind == PathKind::kMissing) {
    // A folder gone is reported as a path that does not exist; a file gone is a match whose
    // rename fails and says so, unless this run gave it its new name already.
    if (counted.kind == PathKind::kNotFolder) *kind = PathKind::kNotFolder;
    return true;
  }
  if (*kind == counted.kind) return true;
  ReportUnread(RunFailure::Kind::kAccess, path_, std::string(kChangedSinceCounted));
  return false;
}

bool ConversionRun::RenamedAlready(const FileIdentity& counted) {
  if (counted.inode == 0 || file_system_.Exists(path_)) return false;
  const FileIdentity now = file_system_.IdentityOf(new_path_);
  return now.inode != 0 && counted.Matches(now);
}

void ConversionRun::ReportVanished(std::string_view path, std::int64_t vanished) {
  if (path.size() > 1 && path.back() == syntax_.separator) path.remove_suffix(1);
  RunFailure failure{RunFailure::Kind::kVanished, std::string(path), std::string(),
                     Formatted(LocalizedCount("%s was moved or deleted after the count",
                                              "%s were moved or deleted after the count",
                                              static_cast<std::uint64_t>(vanished)),
                               {std::to_string(vanished)})};
  view_.ShowFailure(failure);
  run_.report.Add(std::move(failure));
}

// Depth first with an explicit stack, so that no depth the file system allows can exhaust the
// call stack. Each level keeps its search open while its sub-trees are walked.
void ConversionRun::WalkFolder(std::unique_ptr<Folder> root) {
  std::vector<Level> stack;
  stack.push_back(Level{std::move(root), path_.size()});
  stack.back().file_set = EnterFileSet(*stack.back().folder, path_.size());
  DirEntry entry;
  while (!stack.empty()) {
    Level& level = stack.back();
    if (Stopping()) {
      batches_.Drop();
      // Deepest first, as the walk closes them: a folder hands its descriptor back to its parent.
      while (!stack.empty()) stack.pop_back();
      return;
    }
    if (!level.folder->Next(&entry)) {
      if (std::string error = level.folder->ListingError(); !error.empty()) {
        ReportUnread(RunFailure::Kind::kReadFolder,
                     std::string_view(path_).substr(0, level.dir_length), std::move(error));
      }
      batches_.EndFolder(level.folder, std::string_view(path_).substr(0, level.dir_length));
      if (level.file_set) LeaveFileSet();
      stack.pop_back();
      // The named folder's tree is done: nothing waits beyond it.
      if (stack.empty()) RenameBatched();
      continue;
    }
    // Entries the system marks as its own (desktop.ini, the recycle bin's folders, volume
    // information) belong to Windows, which may stop working as it should if they changed.
    if ((entry.attributes & kAttributeSystem) != 0) continue;
    if (entry.name == "." || entry.name == "..") continue;

    // Most entries are files the listing says are files; their paths are never needed.
    if (entry.kind != EntryKind::kNotFolder) {
      path_.resize(level.dir_length);
      path_ += entry.name;
    }
    if (entry.kind == EntryKind::kNotFolder || !level.folder->IsFolder(entry, path_)) {
      file_id_ = entry.file_id;
      VisitFile(level.folder.get(), level.dir_length, entry.name);
      continue;
    }
    // The batch belongs to this folder; its sub-tree has batches of its own.
    if (!batches_.empty()) RenameBatched();
    path_ += syntax_.separator;
    error_.clear();
    if (std::unique_ptr<Folder> child = level.folder->OpenSubfolder(entry, path_, &error_)) {
      stack.push_back(Level{std::move(child), path_.size()});
      stack.back().file_set = EnterFileSet(*stack.back().folder, path_.size());
    } else if (!error_.empty()) {
      ReportUnread(RunFailure::Kind::kReadFolder, path_, std::move(error_));
    }
  }
}

void ConversionRun::VisitFile(Folder* folder, std::size_t name_offset, std::string_view name) {
  ++run_.status.files_visited;
  TickProgress();
  if (ChosenByName(name)) {
    path_.resize(name_offset);
    path_ += name;
    const std::string_view file_name =
        folder == nullptr ? name.substr(FolderPartLength(name, syntax_)) : name;
    if (!KeptForFileSet(file_name) && !(run_.remember_new_names && AlreadyRenamed(path_)) &&
        TakenByContent(folder, name_offset))
      Convert(folder, name_offset);
  }
  view_.ShowProgress(bar_, run_.status);
}

void ConversionRun::Convert(Folder* folder, std::size_t name_offset) {
  ++run_.state.MatchCount;
  ++run_.status.matches;
  FormNewPath();
  // A file that already carries its new name is done: nothing to rename, list or take back.
  if (new_path_ == path_) return;
  if (NoNameLeft()) {
    // Said by the pass that would rename it, and never written to the journal.
    if (run_.state.CountOnly && !dry_run_) return;
    error_ = Localized(kNoNameLeft);
    RecordRenameFailure();
    return;
  }
  // Named twice, as a folder and as a file in it, a file is counted and met twice.
  if (run_.named_file_counted != nullptr && RenamedAlready(*run_.named_file_counted)) return;
  (this->*run_.on_match)(folder, name_offset);
}

void ConversionRun::CountMatch(Folder* /*folder*/, std::size_t /*name_offset*/) {}

ConversionRun::MatchHandler ConversionRun::HandlerOfPass(bool count_only) const {
  if (!count_only) return &ConversionRun::RenameMatch;
  if (dry_run_) return &ConversionRun::ListPlannedRename;
  if (preview_ != nullptr) return &ConversionRun::PreviewRename;
  return &ConversionRun::CountMatch;
}

void ConversionRun::RenameMatch(Folder* folder, std::size_t name_offset) {
  if (!run_.journal_started) StartJournal();
  const std::string_view dir = std::string_view(path_).substr(0, name_offset);
  const std::string_view name = std::string_view(path_).substr(name_offset);
  const std::string_view new_name = std::string_view(new_path_).substr(name_offset);
  // Where renames are made side by side, so are the identity look-ups their records need.
  const bool side_by_side =
      folder != nullptr && batches_.capacity() > 1 && batches_.SideBySideIn(folder);
  std::uint64_t record = 0;
  if (run_.journal_kept && !side_by_side) {
    if (folder == nullptr) {
      record = journal_->WillRename(dir, name, new_name, file_system_.IdentityOf(path_),
                                    NamedFileFolderIdentity());
    } else {
      record = journal_->WillRename(dir, name, new_name, folder->IdentityOf(name, path_, file_id_),
                                    folder->Identity());
    }
  }
  if (folder == nullptr || batches_.capacity() == 1) {
    if (WriteAhead()) RenameAt(folder, name_offset, record, file_id_);
    return;
  }
  if (batches_.Add(folder, dir, name, new_name, record, file_id_)) RenameBatched();
}

void ConversionRun::RenameBatched() {
  const std::string walk_path = path_;
  batches_.RenameNoted();
  path_ = walk_path;
}

void ConversionRun::RenameOne(Folder* folder, std::string_view dir, std::string_view name,
                              std::string_view new_name, std::uint64_t record,
                              std::uint64_t listed_id) {
  path_.assign(dir);
  path_ += name;
  new_path_.assign(dir);
  new_path_ += new_name;
  RenameAt(folder, dir.size(), record, listed_id);
}

void ConversionRun::RenameAt(Folder* folder, std::size_t name_offset, std::uint64_t record,
                             std::uint64_t listed_id) {
  std::optional<JournalSteps> journal_steps;
  if (run_.journal_kept) journal_steps.emplace(*journal_, record);
  RenameSteps* steps = journal_steps ? &*journal_steps : nullptr;
  const bool renamed =
      folder == nullptr
          ? file_system_.Rename(path_, new_path_, run_.named_file_counted, steps, &error_)
          : folder->RenameChild(std::string_view(path_).substr(name_offset),
                                std::string_view(new_path_).substr(name_offset), path_, new_path_,
                                listed_id, steps, &error_);
  TakeRenameOutcome(renamed);
}

FileIdentity ConversionRun::IdentifyAlongside(Folder* folder, const std::string& path,
                                              std::size_t name_offset, std::uint64_t listed_id) {
  return folder->IdentityOf(std::string_view(path).substr(name_offset), path, listed_id);
}

std::uint64_t ConversionRun::NoteRecord(Folder* folder, const std::string& path,
                                        const std::string& new_path, std::size_t name_offset,
                                        const FileIdentity& identity) {
  return journal_->WillRename(
      std::string_view(path).substr(0, name_offset), std::string_view(path).substr(name_offset),
      std::string_view(new_path).substr(name_offset), identity, folder->Identity());
}

// Only the rename itself is made here: the run's state is the walk's thread's.
bool ConversionRun::RenameAlongside(Folder* folder, const std::string& path,
                                    const std::string& new_path, std::size_t name_offset,
                                    std::uint64_t record, std::uint64_t listed_id,
                                    std::string* error) {
  // The renames of one folder are made one after another (RenameBatches), so an undo finds
  // the one rename there that a kill may have cut short by the folder's last steps record.
  std::optional<JournalSteps> journal_steps;
  if (run_.journal_kept) journal_steps.emplace(*journal_, record);
  return folder->RenameChild(std::string_view(path).substr(name_offset),
                             std::string_view(new_path).substr(name_offset), path, new_path,
                             listed_id, journal_steps ? &*journal_steps : nullptr, error);
}

void ConversionRun::RenamedAlongside(std::string& path, std::string& new_path, bool renamed,
                                     std::string& error) {
  path_.swap(path);
  new_path_.swap(new_path);
  error_.swap(error);
  TakeRenameOutcome(renamed);
}

void ConversionRun::TakeRenameOutcome(bool renamed) {
  if (!renamed) {
    RecordRenameFailure();
    return;
  }
  ++run_.status.renamed;
  if (run_.remember_new_names) run_.new_names.insert(new_path_);
  view_.ShowRename(path_, new_path_, /*planned=*/false);
}

void ConversionRun::RecordRenameFailure() {
  RunFailure failure{RunFailure::Kind::kRename, path_, new_path_, std::move(error_)};
  view_.ShowFailure(failure);
  run_.report.Add(std::move(failure));
  error_.clear();
}

// A name taken now would keep the file from its new name; anything else shows only when
// renaming is tried.
bool ConversionRun::NewNameTaken(Folder* folder, std::size_t name_offset) {
  const std::string_view name = std::string_view(path_).substr(name_offset);
  const std::string_view new_name = std::string_view(new_path_).substr(name_offset);
  const bool taken =
      folder == nullptr ? file_system_.Exists(new_path_) : folder->ChildExists(new_name, new_path_);
  // A change of letter case alone finds the file itself under its new name on a
  // case-insensitive volume; only another file takes the name.
  if (!taken || !EqualsIgnoringAsciiCase(name, new_name)) return taken;
  return folder == nullptr ? !file_system_.IsOneEntryUnderBothSpellings(path_, new_path_)
                           : !folder->IsOneEntryUnderBothSpellings(name, new_name);
}

void ConversionRun::ListPlannedRename(Folder* folder, std::size_t name_offset) {
  if (!NewNameTaken(folder, name_offset)) {
    view_.ShowRename(path_, new_path_, /*planned=*/true);
    return;
  }
  error_ = std::strerror(EEXIST);
  RecordRenameFailure();
}

// Past the listed ones only the count grows: no name is looked up for them.
void ConversionRun::PreviewRename(Folder* folder, std::size_t name_offset) {
  if (preview_->full()) {
    ++preview_->unlisted;
    return;
  }
  preview_->listed.push_back(PlannedRename{path_.substr(run_.preview_start),
                                           new_path_.substr(run_.preview_start),
                                           NewNameTaken(folder, name_offset)});
}

// The folder that holds the file the caller named at `path_`, as its path finds it now.
FileIdentity ConversionRun::NamedFileFolderIdentity() {
  const std::size_t folder_length = FolderPartLength(path_, syntax_);
  if (folder_length == 0) return file_system_.IdentityOf(std::string(".") + syntax_.separator);
  return file_system_.IdentityOf(path_.substr(0, folder_length));
}

// The bar fills one step per file and starts again from empty after it was full.
void ConversionRun::TickProgress() {
  bar_.position = bar_.position < bar_.max ? bar_.position + 1 : 0;
}

void ConversionRun::SetProgress(std::int64_t max, std::int64_t position) {
  bar_.max = max;
  bar_.position = position;
  view_.ShowProgress(bar_, run_.status);
}

void ConversionRun::ReportUnread(RunFailure::Kind kind, std::string_view path, std::string reason) {
  // The walk ends a folder's path with a separator of its own; a path the caller named is
  // reported as it was given.
  if (kind == RunFailure::Kind::kReadFolder && path.size() > 1 && path.back() == syntax_.separator)
    path.remove_suffix(1);
  if (!run_.unread_paths.emplace(path).second) return;
  RunFailure failure{kind, std::string(path), std::string(), std::move(reason)};
  view_.ShowFailure(failure);
  run_.report.Add(std::move(failure));
}

bool ConversionRun::NoNameLeft() const {
  return new_path_.empty() || syntax_.separators.find(new_path_.back()) != std::string::npos;
}

bool ConversionRun::AlreadyRenamed(const std::string& path) const {
  return run_.new_names.find(path) != run_.new_names.end();
}

int CommandLineExitCode(RunOutcome outcome, const ConversionRun& run) {
  if (outcome == RunOutcome::kRefused) return 2;
  if (outcome == RunOutcome::kCancelled) return 0;
  if (outcome == RunOutcome::kStopped) return 1;
  // Files kept whole for a DICOM file-set, or left for not being DICOM, are the run doing right,
  // not something left undone.
  const RunReport& report = run.report();
  const bool undone = report.total() > report.count(RunFailure::Kind::kKeptForFileSet) +
                                           report.count(RunFailure::Kind::kNotDicom);
  return !undone && !run.journal_failed() ? 0 : 1;
}

}  // namespace extchanger
