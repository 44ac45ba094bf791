#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/counted_paths.h"
#include "core/dicom_file_set.h"
#include "core/file_rules.h"
#include "core/file_system.h"
#include "core/path_syntax.h"
#include "core/rename_batches.h"
#include "core/rename_journal.h"
#include "core/rename_preview.h"
#include "core/run_report.h"
#include "core/run_view.h"

namespace extchanger {

// The paths of one run, in the order given, duplicates kept.
using PathList = std::vector<std::string>;

// The two extension texts exactly as the user typed them.
struct ExtensionFields {
  std::string input = "img";
  std::string output = "dcm";
};

// How a run ended.
enum class RunOutcome {
  kNothingGiven,  // no path: nothing was walked or shown
  kRefused,       // an extension field holds a separator; the user was told, nothing walked
  kNoMatch,       // nothing matched; the user was told
  kCancelled,     // the user said Cancel; nothing was renamed
  kApplied,       // the apply pass ran; report() says what it could not do
  kListed,        // a dry run listed what it would rename; report() says what it could not
  kStopped,       // the journal could not be written: the renames it would not hold were not
                  // made; the user was told
  kInterrupted,   // the view asked the run to stop; the rename in hand was finished
};

// Turns a list of paths into renamed files: a counting pass, the confirmation, an apply pass.
class ConversionRun : private RenameBatches::Owner {
 public:
  ConversionRun(FileSystem& file_system, RunView& view, const PathSyntax& syntax);

  // Runs to its end: counts, asks, and on OK renames every file whose extension matches.
  RunOutcome Run(const PathList& paths, const ExtensionFields& fields);

  // Runs from now on write their renames ahead into `journal` (null: none).
  void set_journal(RenameJournal* journal) { journal_ = journal; }
  // Runs from now on only list what they would rename, and ask nothing.
  void set_dry_run(bool dry_run) { dry_run_ = dry_run; }
  // Runs from now on neither count first nor ask: each match is renamed as the walk meets it.
  // For callers whose confirmation is known to be OK beforehand; what is renamed and reported
  // stays the same.
  void set_one_walk(bool one_walk) { one_walk_ = one_walk; }
  // The counting pass of runs from now on gathers the renames it finds in `preview`, for the
  // confirmation to list (null: none). Only a run that asks fills it.
  void set_preview(RenamePreview* preview) { preview_ = preview; }
  // Runs from now on choose and name their files by `rules`.
  void set_rules(const FileRules& rules) { rules_ = rules; }
  // Whether the last run's journal failed after the user had confirmed.
  bool journal_failed() const { return run_.journal_failed; }

  // Files renamed and files matched by the last run's apply pass; in a walk that was stopped,
  // the matches met until then.
  std::uint64_t renamed() const { return run_.status.renamed; }
  std::int64_t matched() const { return run_.match_total; }

  // What the last run could not do.
  const RunReport& report() const { return run_.report; }

 private:
  struct Level;
  // What the current run and pass stand on.
  struct RunState {
    std::string InputExt;
    std::string OutputExt;
    bool CountOnly = true;
    std::int64_t MatchCount = 0;
  };

  // The error text when a field holds a separator, else empty.
  std::string RefusedFieldText(const ExtensionFields& fields) const;
  void RunPass(const PathList& paths, bool count_only);
  void WalkPath(const std::string& path);
  // The apply pass's word on a named path that the counting pass found as `counted` and that
  // is now of `kind`: true when the walk goes on with it, as a path of `kind`.
  bool StillAsCounted(const CountedPath& counted, PathKind* kind);
  // Whether the named file at `path_`, found as `counted` by the counting pass, is missing now
  // and carries its new name `new_path_`: renamed already in this run, from another path named.
  bool RenamedAlready(const FileIdentity& counted);
  // Says that files counted below the named folder `path` were not met again by the apply pass.
  void ReportVanished(std::string_view path, std::int64_t vanished);
  void WalkFolder(std::unique_ptr<Folder> root);
  // Reads the DICOMDIR of the folder just opened, whose path `path_` starts with
  // `dir_length` long, if it holds one; true when it does, and the walk is then in its
  // file-set until the folder's listing ends.
  bool EnterFileSet(Folder& folder, std::size_t dir_length);
  // Ends the innermost file-set, saying once per run how many files it kept.
  void LeaveFileSet();
  // Whether the match at `path_`, called `name`, keeps its name for a DICOM file-set's sake:
  // it is a DICOMDIR, or one that the walk is below lists it.
  bool KeptForFileSet(std::string_view name);
  // Gathers the match at `path_`, kept for `file_set`, in the preview.
  void PreviewKept(const DicomFileSet& file_set);
  // Whether the file `name` (whose path `path_` holds) is one the rules choose by its name.
  bool ChosenByName(std::string_view name) const;
  // Whether the file at `path_`, in `folder` at `name_offset` (null and 0: a path the caller
  // named), is one the run takes by its content: any file, or only DICOM files. One that cannot
  // be read is reported.
  bool TakenByContent(Folder* folder, std::size_t name_offset);
  // Says once per run how many files were left for not being DICOM.
  void ReportNotDicom();
  // Writes into `new_path_` the name the file at `path_` takes.
  void FormNewPath();
  // Reports a folder or named path that could not be read, once per run; `path` may end with
  // the separator.
  void ReportUnread(RunFailure::Kind kind, std::string_view path, std::string reason);
  // Visits the file `name` in the folder whose path `path_` starts with, `name_offset` long:
  // `folder` is its open search, or null for a path the caller named (then `name` is the whole
  // path, offset 0). A match's path is completed in `path_`; `name` must not point into it.
  void VisitFile(Folder* folder, std::size_t name_offset, std::string_view name);
  // Counts the match at `path_` and hands it to the pass's handler.
  void Convert(Folder* folder, std::size_t name_offset);
  // What a pass does with a match whose new name is `new_path_`, chosen once when the pass
  // starts: count it only, list it (a dry run), gather it for the confirmation's details, or
  // give it its new name.
  using MatchHandler = void (ConversionRun::*)(Folder* folder, std::size_t name_offset);
  MatchHandler HandlerOfPass(bool count_only) const;
  void CountMatch(Folder* folder, std::size_t name_offset);
  // Writes the match's journal record and renames it, or notes it for its folder's batch.
  void RenameMatch(Folder* folder, std::size_t name_offset);
  // Whether another file holds `new_path_`, the new name of the match at `path_`, now.
  bool NewNameTaken(Folder* folder, std::size_t name_offset);
  // A dry run's word on the match at `path_`, whose new name is `new_path_`.
  void ListPlannedRename(Folder* folder, std::size_t name_offset);
  // Gathers the match at `path_`, whose new name is `new_path_`, in the preview.
  void PreviewRename(Folder* folder, std::size_t name_offset);
  FileIdentity NamedFileFolderIdentity();
  // Renames what the batches hold back, the walk's path kept as it was.
  void RenameBatched();
  // Gives the match at `path_` the name `new_path_`; `record` is its journal record, and
  // `listed_id` the number its folder's listing gave it.
  void RenameAt(Folder* folder, std::size_t name_offset, std::uint64_t record,
                std::uint64_t listed_id);
  void RenameOne(Folder* folder, std::string_view dir, std::string_view name,
                 std::string_view new_name, std::uint64_t record, std::uint64_t listed_id) override;
  FileIdentity IdentifyAlongside(Folder* folder, const std::string& path, std::size_t name_offset,
                                 std::uint64_t listed_id) override;
  std::uint64_t NoteRecord(Folder* folder, const std::string& path, const std::string& new_path,
                           std::size_t name_offset, const FileIdentity& identity) override;
  bool RenameAlongside(Folder* folder, const std::string& path, const std::string& new_path,
                       std::size_t name_offset, std::uint64_t record, std::uint64_t listed_id,
                       std::string* error) override;
  void RenamedAlongside(std::string& path, std::string& new_path, bool renamed,
                        std::string& error) override;
  // Counts and tells of the rename of `path_` to `new_path_`; `error_` says why it failed.
  void TakeRenameOutcome(bool renamed);
  // Whether the new name `new_path_` would be no name at all (a file named just the extension,
  // with an empty output extension).
  bool NoNameLeft() const;
  // Writes the noted journal records; false when they could not be, which stops the run.
  bool WriteAhead() override;
  // Whether the walk is to end now: the view asked for it, or the journal failed.
  bool Stopping() override;
  void RecordRenameFailure();
  RunOutcome Apply(const PathList& paths, std::int64_t count);
  RunOutcome ApplyInOneWalk(const PathList& paths);
  // Starts the journal, if any; a journal that cannot be kept is said, and the run goes on.
  void StartJournal();
  // Ends the journal, if one is kept; its trouble counts as a failure once the user confirmed.
  void FinishJournal(bool confirmed);
  void TickProgress();
  void SetProgress(std::int64_t max, std::int64_t position);
  bool AlreadyRenamed(const std::string& path) const;

  FileSystem& file_system_;
  RunView& view_;
  const PathSyntax& syntax_;
  // What the runs are asked to do, set between them.
  RenameJournal* journal_ = nullptr;
  bool dry_run_ = false;
  bool one_walk_ = false;
  RenamePreview* preview_ = nullptr;
  FileRules rules_;
  // The bar goes on from where the last run left it.
  ProgressBar bar_;

  // Everything one run sets up and leaves behind, built anew for each run.
  struct PerRun {
    RunState state;
    MatchHandler on_match = nullptr;
    PassStatus status;
    RunReport report;
    // Folders and named paths already reported: both passes meet them.
    std::unordered_set<std::string> unread_paths;
    bool journal_started = false;
    bool journal_kept = false;
    bool journal_failed = false;
    // Why the journal stopped the renames of a one-walk run, whose walk goes on counting.
    std::optional<std::string> journal_stop_reason;
    // Set when the run must end before its walk does: it is not resumed.
    std::optional<RunOutcome> stop;
    std::int64_t match_total = 0;
    // The walk is the apply pass after a counting pass, which reported the paths it missed.
    bool counted_before = false;
    // What the counting pass found at each path named, in order; the one being walked.
    std::vector<CountedPath> counted_paths;
    std::size_t path_index = 0;
    bool noting_counted = false;
    // The file the counting pass found at the named file being renamed; null in a run that
    // did not count first.
    const FileIdentity* named_file_counted = nullptr;
    // Where the preview's paths start in the paths of the named path being walked.
    std::size_t preview_start = 0;
    // The DICOM file-sets the walk is in, outermost first: a folder on the walk's path whose
    // DICOMDIR lists files by their paths below it.
    std::vector<DicomFileSet> file_sets;
    // The DICOMDIRs whose kept files, or whose trouble, were said already: both passes meet
    // them.
    std::unordered_set<std::string> reported_file_sets;
    // The counting pass found a DICOMDIR: only then does the apply pass look for them.
    bool file_set_counted = false;
    // The files the first pass left for not being DICOM.
    std::uint64_t not_dicom = 0;
    // Names this apply pass gave, kept only when a new name could match again; a listing may
    // report a renamed file a second time.
    bool remember_new_names = false;
    std::unordered_set<std::string> new_names;
  };
  PerRun run_;

  // Reused from file to file, so that a file costs no allocation: the path being visited, the
  // name a match takes, the number the listing gave the entry, the system's words for the
  // last failure.
  std::string path_;
  std::string new_path_;
  std::uint64_t file_id_ = 0;
  std::string error_;
  // The start of the file being told DICOM or not.
  std::string file_start_;
  // The renames held back for their journal records to be written in one go.
  RenameBatches batches_{*this};
};

// The exit code of a command-line run that ended with `outcome`: 2 when an extension was
// refused, 1 when something the user was told of was left undone, else 0. A cancelled run did
// what the user asked.
int CommandLineExitCode(RunOutcome outcome, const ConversionRun& run);

}  // namespace extchanger
