#include "core/conversion_run.h"

#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "core/ascii.h"
#include "core/extension.h"
#include "core/run_texts.h"

namespace extchanger {

namespace {

// Enough renames that the journal's write costs little next to them, few enough that a killed
// run leaves few records of renames it never made.
constexpr std::size_t kRenamesPerBatch = 256;
// Finished folders kept open for their waiting renames at most: each holds a descriptor.
constexpr std::size_t kFoldersWaiting = 32;

// Why a file named just the extension keeps its name when the output extension is empty.
constexpr char kNoNameLeft[] = "no name would be left";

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
};

ConversionRun::ConversionRun(FileSystem& file_system, RunView& view, const PathSyntax& syntax)
    : file_system_(file_system), view_(view), syntax_(syntax) {}

RunOutcome ConversionRun::ProcessStringList(const PathList& paths, const ExtensionFields& fields) {
  state_.InputExt = NormalizedInputExt(fields.input);
  state_.OutputExt = NormalizedOutputExt(fields.output);
  report_.Clear();
  unread_paths_.clear();
  journal_failed_ = false;
  journal_stop_reason_.reset();
  stop_.reset();
  match_total_ = 0;
  counted_before_ = false;
  journal_started_ = false;
  journal_kept_ = false;
  batch_capacity_ = 1;
  status_ = PassStatus{};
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
  if (stop_) return *stop_;

  const std::int64_t count = state_.MatchCount;
  if (count < 1) {
    view_.ShowMessage(NoMatchText(state_.InputExt));
    if (!report_.empty()) view_.ShowReport(report_, 0);
    return RunOutcome::kNoMatch;
  }
  if (dry_run_) return RunOutcome::kListed;
  return Apply(paths, count);
}

RunOutcome ConversionRun::Apply(const PathList& paths, std::int64_t count) {
  StartJournal();
  const bool confirmed = view_.Confirm(ConfirmationText(count, state_.InputExt, state_.OutputExt));
  match_total_ = count;
  if (confirmed) {
    counted_before_ = true;
    NoteOverlappingPaths(paths);
    SetProgress(count, bar_.position);
    RunPass(paths, /*count_only=*/false);
    SetProgress(bar_.max, 0);
  }
  FinishJournal(confirmed);
  if (!confirmed) return RunOutcome::kCancelled;
  if (stop_) return *stop_;
  if (!report_.empty()) view_.ShowReport(report_, count);
  return RunOutcome::kApplied;
}

// The answer is known, so nothing needs the count first: each match is renamed as the walk
// meets it, and the count is complete when the walk is. The journal starts at the first match
// that takes a new name, as it would after the question.
RunOutcome ConversionRun::ApplyInOneWalk(const PathList& paths) {
  SetProgress(100, bar_.position);
  RunPass(paths, /*count_only=*/false);
  SetProgress(bar_.max, 0);
  match_total_ = state_.MatchCount;
  FinishJournal(/*confirmed=*/true);
  if (journal_stop_reason_) {
    stop_ = RunOutcome::kStopped;
    view_.ShowError(JournalStoppedText(*journal_stop_reason_, status_.renamed, match_total_));
  }
  if (stop_) return *stop_;
  if (match_total_ < 1) {
    view_.ShowMessage(NoMatchText(state_.InputExt));
    if (!report_.empty()) view_.ShowReport(report_, 0);
    return RunOutcome::kNoMatch;
  }
  if (!report_.empty()) view_.ShowReport(report_, match_total_);
  return RunOutcome::kApplied;
}

void ConversionRun::StartJournal() {
  journal_started_ = true;
  if (journal_ == nullptr) return;
  const std::string trouble = journal_->Start(state_.InputExt, state_.OutputExt);
  journal_kept_ = trouble.empty();
  if (!journal_kept_) view_.ShowError(trouble);
  // Written ahead one by one, the journal would cost a system call per rename; a batch costs
  // one per folder.
  batch_capacity_ = journal_kept_ ? kRenamesPerBatch : 1;
}

void ConversionRun::FinishJournal(bool confirmed) {
  if (!journal_kept_) return;
  const std::string trouble = journal_->Finish(status_.renamed);
  // The user confirmed trusting in the journal; losing it afterwards is something not done.
  if (!trouble.empty() && confirmed) {
    journal_failed_ = true;
    view_.ShowError(trouble);
  }
}

// A separator in an extension would move each file into another folder instead of renaming it.
std::string ConversionRun::RefusedFieldText(const ExtensionFields& fields) const {
  if (const char separator = SeparatorIn(state_.InputExt, syntax_); separator != 0)
    return RefusedExtensionText(false, fields.input, separator);
  if (const char separator = SeparatorIn(state_.OutputExt, syntax_); separator != 0)
    return RefusedExtensionText(true, fields.output, separator);
  return std::string();
}

void ConversionRun::RunPass(const PathList& paths, bool count_only) {
  state_.CountOnly = count_only;
  state_.MatchCount = 0;
  status_ = PassStatus{count_only, 0, 0, 0};
  // A new name whose own extension matches again could be renamed a second time if its
  // folder's listing reports it once more; only then are new names worth remembering.
  remember_new_names_ = !count_only && ExtensionMatches(state_.OutputExt, state_.InputExt, syntax_);
  new_names_.clear();
  // Only a counting pass that an apply pass may follow needs to note what it found.
  noting_counted_ = count_only && !dry_run_;
  if (noting_counted_) counted_paths_.assign(paths.size(), CountedPath{});
  for (path_index_ = 0; path_index_ < paths.size(); ++path_index_) {
    if (Stopping()) return;
    WalkPath(paths[path_index_]);
  }
}

bool ConversionRun::Stopping() {
  if (!stop_ && view_.StopRequested()) stop_ = RunOutcome::kInterrupted;
  return stop_.has_value();
}

bool ConversionRun::WriteAhead() {
  if (!journal_kept_) return true;
  error_.clear();
  if (journal_->WriteAhead(&error_)) return true;
  journal_failed_ = true;
  if (one_walk_) {
    // The stop says how many files were left as they were: the rest of the walk only counts.
    journal_stop_reason_ = std::move(error_);
    state_.CountOnly = true;
    return false;
  }
  stop_ = RunOutcome::kStopped;
  view_.ShowError(JournalStoppedText(error_, status_.renamed, match_total_));
  return false;
}

void ConversionRun::WalkPath(const std::string& path) {
  path_ = path;
  error_.clear();
  if (preview_ != nullptr) preview_start_ = FolderPartLength(path_);
  PathKind kind = file_system_.KindOf(path_, &error_);
  CountedPath* counting = noting_counted_ ? &counted_paths_[path_index_] : nullptr;
  const CountedPath* counted = counted_before_ ? &counted_paths_[path_index_] : nullptr;
  if (counting != nullptr) counting->kind = kind;
  if (counted != nullptr && !StillAsCounted(*counted, &kind)) return;
  const std::int64_t matches_before = state_.MatchCount;
  switch (kind) {
    case PathKind::kMissing:
      ReportUnread(RunFailure::Kind::kAccess, path_, std::move(error_));
      return;
    case PathKind::kNotFolder:
      file_id_ = 0;
      if (counting != nullptr) counting->identity = file_system_.IdentityOf(path_);
      named_file_counted_ = counted != nullptr ? &counted->identity : nullptr;
      VisitFile(nullptr, 0, path);
      named_file_counted_ = nullptr;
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
  const std::int64_t matches = state_.MatchCount - matches_before;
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

// The apply pass meets fewer matches below a named folder than the count did when files were
// moved away in between, and also when another path named in the same run renamed some of them
// first: the same folder named twice, a folder and a file or folder inside it. Those are told
// by the paths as given (or, for one folder named twice under two spellings, by its identity).
void ConversionRun::NoteOverlappingPaths(const PathList& paths) {
  std::unordered_map<std::string_view, std::size_t> folders;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> identities;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (counted_paths_[i].kind != PathKind::kFolder) continue;
    const auto [known, added] = folders.emplace(WithoutTrailingSeparators(paths[i]), i);
    if (!added) counted_paths_[i].overlaps = counted_paths_[known->second].overlaps = true;
  }
  std::unordered_map<std::uint64_t, std::size_t> by_inode;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const CountedPath& counted = counted_paths_[i];
    if (counted.kind == PathKind::kFolder && counted.identity.inode != 0) {
      const auto [known, added] = by_inode.emplace(counted.identity.inode, i);
      if (!added && counted_paths_[known->second].identity.Matches(counted.identity))
        counted_paths_[i].overlaps = counted_paths_[known->second].overlaps = true;
    }
    for (std::string_view above = WithoutTrailingSeparators(paths[i]);;) {
      const std::size_t length = FolderPartLength(above);
      if (length == 0) break;
      above = WithoutTrailingSeparators(above.substr(0, length));
      const auto folder = folders.find(above);
      if (folder != folders.end()) {
        counted_paths_[i].overlaps = counted_paths_[folder->second].overlaps = true;
        break;
      }
      if (above.size() == length) break;  // the root
    }
  }
}

std::string_view ConversionRun::WithoutTrailingSeparators(std::string_view path) const {
  while (path.size() > 1 && syntax_.separators.find(path.back()) != std::string_view::npos)
    path.remove_suffix(1);
  return path;
}

bool ConversionRun::RenamedAlready(const FileIdentity& counted) {
  if (counted.inode == 0 || file_system_.Exists(path_)) return false;
  const FileIdentity now = file_system_.IdentityOf(new_path_);
  return now.inode != 0 && counted.Matches(now);
}

void ConversionRun::ReportVanished(std::string_view path, std::int64_t vanished) {
  if (path.size() > 1 && path.back() == syntax_.separator) path.remove_suffix(1);
  RunFailure failure{RunFailure::Kind::kVanished, std::string(path), std::string(),
                     std::to_string(vanished) + (vanished == 1 ? " was" : " were") +
                         " moved or deleted after the count"};
  view_.ShowFailure(failure);
  report_.Add(std::move(failure));
}

// Depth first with an explicit stack, so that no depth the file system allows can exhaust the
// call stack. Each level keeps its search open while its sub-trees are walked.
void ConversionRun::WalkFolder(std::unique_ptr<Folder> root) {
  std::vector<Level> stack;
  stack.push_back(Level{std::move(root), path_.size()});
  DirEntry entry;
  while (!stack.empty()) {
    Level& level = stack.back();
    if (Stopping()) {
      batch_.clear();
      batch_names_.clear();
      DropWaiting();
      // Deepest first, as the walk closes them: a folder hands its descriptor back to its parent.
      while (!stack.empty()) stack.pop_back();
      return;
    }
    if (!level.folder->Next(&entry)) {
      if (std::string error = level.folder->ListingError(); !error.empty()) {
        ReportUnread(RunFailure::Kind::kReadFolder,
                     std::string_view(path_).substr(0, level.dir_length), std::move(error));
      }
      EndFolderBatch(level);
      stack.pop_back();
      // The named folder's tree is done: nothing waits beyond it.
      if (stack.empty()) RenameBatch(nullptr, 0);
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
    if (!batch_.empty()) {
      const std::string name(entry.name);
      RenameBatch(level.folder.get(), level.dir_length);
      path_.resize(level.dir_length);
      path_ += name;
    }
    path_ += syntax_.separator;
    error_.clear();
    if (std::unique_ptr<Folder> child = level.folder->OpenSubfolder(entry, path_, &error_)) {
      stack.push_back(Level{std::move(child), path_.size()});
    } else if (!error_.empty()) {
      ReportUnread(RunFailure::Kind::kReadFolder, path_, std::move(error_));
    }
  }
}

void ConversionRun::VisitFile(Folder* folder, std::size_t name_offset, std::string_view name) {
  ++status_.files_visited;
  TickProgress();
  if (ExtensionMatches(name, state_.InputExt, syntax_)) {
    path_.resize(name_offset);
    path_ += name;
    if (!(remember_new_names_ && AlreadyRenamed(path_))) Convert(folder, name_offset);
  }
  view_.ShowProgress(bar_, status_);
}

void ConversionRun::Convert(Folder* folder, std::size_t name_offset) {
  ++state_.MatchCount;
  ++status_.matches;
  FormNewName(path_, state_.OutputExt, syntax_, &new_path_);
  // A file that already carries its new name is done: nothing to rename, list or take back.
  if (new_path_ == path_) return;
  if (NoNameLeft()) {
    // Said by the pass that would rename it, and never written to the journal.
    if (state_.CountOnly && !dry_run_) return;
    error_ = kNoNameLeft;
    RecordRenameFailure();
    return;
  }
  // Named twice, as a folder and as a file in it, a file is counted and met twice.
  if (named_file_counted_ != nullptr && RenamedAlready(*named_file_counted_)) return;
  if (state_.CountOnly) {
    if (dry_run_) {
      ListPlannedRename(folder, name_offset);
    } else if (preview_ != nullptr) {
      PreviewRename(folder, name_offset);
    }
    return;
  }
  if (!journal_started_) StartJournal();
  const std::string_view dir = std::string_view(path_).substr(0, name_offset);
  const std::string_view name = std::string_view(path_).substr(name_offset);
  const std::string_view new_name = std::string_view(new_path_).substr(name_offset);
  std::uint64_t record = 0;
  if (journal_kept_) {
    if (folder == nullptr) {
      record = journal_->WillRename(dir, name, new_name, file_system_.IdentityOf(path_),
                                    NamedFileFolderIdentity());
    } else {
      record = journal_->WillRename(dir, name, new_name, folder->IdentityOf(name, path_, file_id_),
                                    folder->Identity());
    }
  }
  if (folder == nullptr || batch_capacity_ == 1) {
    if (WriteAhead()) RenameOne(folder, name_offset, record, file_id_);
    return;
  }
  batch_names_ += name;
  batch_names_ += new_name;
  batch_.push_back(PendingRename{name.size(), new_name.size(), record, file_id_});
  if (batch_.size() == batch_capacity_) RenameBatch(folder, name_offset);
}

void ConversionRun::EndFolderBatch(Level& level) {
  // A folder outlives the folders below it (they may refer to it), so one whose sub-folders
  // wait, waits with them. They are the latest to have finished, if any is.
  const bool below_it_waiting =
      !waiting_.empty() &&
      waiting_.back().dir.compare(0, level.dir_length, path_, 0, level.dir_length) == 0;
  if (batch_.empty() && !below_it_waiting) return;
  if (waiting_.size() < kFoldersWaiting && waiting_renames_ + batch_.size() < batch_capacity_) {
    waiting_renames_ += batch_.size();
    waiting_.push_back(WaitingBatch{std::move(level.folder), path_.substr(0, level.dir_length),
                                    std::move(batch_), std::move(batch_names_)});
    batch_.clear();
    batch_names_.clear();
    return;
  }
  RenameBatch(level.folder.get(), level.dir_length);
}

void ConversionRun::RenameWaiting() {
  if (waiting_.empty()) return;
  // The walk goes on from its own path afterwards.
  const std::string walk_path = path_;
  for (const WaitingBatch& waiting : waiting_) {
    std::size_t offset = 0;
    for (const PendingRename& pending : waiting.renames) {
      if (Stopping()) break;
      path_.assign(waiting.dir);
      path_.append(waiting.names, offset, pending.name_length);
      offset += pending.name_length;
      new_path_.assign(waiting.dir);
      new_path_.append(waiting.names, offset, pending.new_name_length);
      offset += pending.new_name_length;
      RenameOne(waiting.folder.get(), waiting.dir.size(), pending.record, pending.listed_id);
    }
  }
  path_ = walk_path;
}

void ConversionRun::DropWaiting() {
  // In the order they finished: a folder before the folder that holds it.
  for (WaitingBatch& waiting : waiting_) waiting.folder.reset();
  waiting_.clear();
  waiting_renames_ = 0;
}

void ConversionRun::RenameBatch(Folder* folder, std::size_t dir_length) {
  if (batch_.empty() && waiting_.empty()) return;
  if (WriteAhead()) {
    RenameWaiting();
    std::size_t offset = 0;
    for (const PendingRename& pending : batch_) {
      if (Stopping()) break;
      path_.resize(dir_length);
      path_.append(batch_names_, offset, pending.name_length);
      offset += pending.name_length;
      new_path_.assign(path_, 0, dir_length);
      new_path_.append(batch_names_, offset, pending.new_name_length);
      offset += pending.new_name_length;
      RenameOne(folder, dir_length, pending.record, pending.listed_id);
    }
  }
  DropWaiting();
  batch_.clear();
  batch_names_.clear();
}

void ConversionRun::RenameOne(Folder* folder, std::size_t name_offset, std::uint64_t record,
                              std::uint64_t listed_id) {
  std::optional<JournalSteps> journal_steps;
  if (journal_kept_) journal_steps.emplace(*journal_, record);
  RenameSteps* steps = journal_steps ? &*journal_steps : nullptr;
  const bool renamed =
      folder == nullptr ? file_system_.Rename(path_, new_path_, named_file_counted_, steps, &error_)
                        : folder->RenameChild(std::string_view(path_).substr(name_offset),
                                              std::string_view(new_path_).substr(name_offset),
                                              path_, new_path_, listed_id, steps, &error_);
  if (!renamed) {
    RecordRenameFailure();
    return;
  }
  ++status_.renamed;
  if (remember_new_names_) new_names_.insert(new_path_);
  view_.ShowRename(path_, new_path_, /*planned=*/false);
}

void ConversionRun::RecordRenameFailure() {
  RunFailure failure{RunFailure::Kind::kRename, path_, new_path_, std::move(error_)};
  view_.ShowFailure(failure);
  report_.Add(std::move(failure));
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
  preview_->listed.push_back(PlannedRename{path_.substr(preview_start_),
                                           new_path_.substr(preview_start_),
                                           NewNameTaken(folder, name_offset)});
}

// The folder that holds the file the caller named at `path_`, as its path finds it now.
FileIdentity ConversionRun::NamedFileFolderIdentity() {
  const std::size_t folder_length = FolderPartLength(path_);
  if (folder_length == 0) return file_system_.IdentityOf(std::string(".") + syntax_.separator);
  return file_system_.IdentityOf(path_.substr(0, folder_length));
}

// The length of the folder part of `path`, its last separator included; a separator that ends
// the path belongs to the named thing itself.
std::size_t ConversionRun::FolderPartLength(std::string_view path) const {
  while (path.size() > 1 && syntax_.separators.find(path.back()) != std::string_view::npos)
    path.remove_suffix(1);
  const std::size_t last = path.find_last_of(syntax_.separators);
  return last == std::string_view::npos ? 0 : last + 1;
}

// The bar fills one step per file and starts again from empty after it was full.
void ConversionRun::TickProgress() {
  bar_.position = bar_.position < bar_.max ? bar_.position + 1 : 0;
}

void ConversionRun::SetProgress(std::int64_t max, std::int64_t position) {
  bar_.max = max;
  bar_.position = position;
  view_.ShowProgress(bar_, status_);
}

void ConversionRun::ReportUnread(RunFailure::Kind kind, std::string_view path, std::string reason) {
  // The walk ends a folder's path with a separator of its own; a path the caller named is
  // reported as it was given.
  if (kind == RunFailure::Kind::kReadFolder && path.size() > 1 && path.back() == syntax_.separator)
    path.remove_suffix(1);
  if (!unread_paths_.emplace(path).second) return;
  RunFailure failure{kind, std::string(path), std::string(), std::move(reason)};
  view_.ShowFailure(failure);
  report_.Add(std::move(failure));
}

bool ConversionRun::NoNameLeft() const {
  return new_path_.empty() || syntax_.separators.find(new_path_.back()) != std::string::npos;
}

bool ConversionRun::AlreadyRenamed(const std::string& path) const {
  return new_names_.find(path) != new_names_.end();
}

int CommandLineExitCode(RunOutcome outcome, const ConversionRun& run) {
  if (outcome == RunOutcome::kRefused) return 2;
  if (outcome == RunOutcome::kCancelled) return 0;
  if (outcome == RunOutcome::kStopped) return 1;
  return run.report().empty() && !run.journal_failed() ? 0 : 1;
}

}  // namespace extchanger
