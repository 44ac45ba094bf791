#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/run_view.h"
#include "undo/journal_store.h"
#include "undo/undo_file_system.h"

namespace extchanger {

// What an undo tells the user besides its question. Paths are absolute, as the journal holds
// them.
class UndoReport {
 public:
  virtual ~UndoReport() = default;

  // The file at `new_path` got (or, in a dry run, would get) its old name back.
  virtual void Restored(const std::string& new_path, const std::string& old_path) = 0;

  // The file at `new_path` keeps its name, for `reason`.
  virtual void NotRestored(const std::string& new_path, const std::string& old_path,
                           const std::string& reason) = 0;

  // `done` of the journal's `total` records have been gone through; 0 of them before the first.
  // Called once per record, so a report that draws must keep it cheap.
  virtual void Progress(std::uint64_t /*done*/, std::uint64_t /*total*/) {}
};

enum class UndoOutcome {
  kNothingToUndo,  // no journal is left that has not been taken back
  kCancelled,      // the user said no; the journal is kept
  kDone,           // the records were gone through (in a dry run, listed)
  kUnreadable,     // the journals' folder could not be listed: see `error`
  kBusy,           // a run or an undo is still writing the newest journal: see `error`
};

struct UndoResult {
  UndoOutcome outcome = UndoOutcome::kNothingToUndo;
  std::uint64_t restored = 0;
  std::uint64_t not_restored = 0;
  // Of those not restored, the files whose rename back the system refused (a read-only
  // mount, a permission): the journal keeps them, and the next undo tries them again.
  std::uint64_t left_for_later = 0;
  // The files the run taken back had renamed, as its question counted them.
  std::uint64_t file_count = 0;
  // The view asked for a stop before the records were all gone through: the journal keeps
  // those left, and the next undo goes on with them.
  bool stopped = false;
  // What went wrong besides single files, one line each: the folder could not be listed or is
  // not to be used, a run is still going, a journal that is not to be used was passed over, the
  // journal is damaged (its records that check were taken back, and it is set aside), or it
  // could not be marked. Empty when none of these happened.
  std::string error;
};

// The run an undo would take back now.
struct RunToUndo {
  std::uint64_t file_count = 0;  // the files it renamed
  std::string input_ext;         // the extension they had
  std::string output_ext;        // the extension they were given
  // When it started, in ns since 1970 on the system clock; nullopt where the journal does not
  // say (an earlier version's).
  std::optional<std::int64_t> start_ns;
  // Where it renamed: the deepest folder holding every folder it renamed in, ending with the
  // separator; where they share no more than a root, the first of them, and `other_folders`
  // counts the rest.
  std::string folder;
  std::uint64_t other_folders = 0;
};

// The question asked before an undo, from the run it would take back.
using UndoQuestion = std::string (*)(const RunToUndo& run);

// The question on the terminal, e.g. "Do you REALLY want to take back the conversion of 3
// files, giving them back the extension .IMG?".
std::string UndoConfirmationText(std::uint64_t file_count, std::string_view input_ext);
std::string UndoConfirmationText(const RunToUndo& run);

// The run UndoLastRun would take back now; nullopt when there is none, or while a run or an
// undo still holds the newest journal.
std::optional<RunToUndo> FindRunToUndo(JournalStore& store);

// Takes back the most recent run whose journal in `store` is not taken back yet: asks `view`
// `question`, then gives each file its old name in `files`, from the last rename to the first.
// A file goes back only when it is, as far as its file system can tell, the file the run
// renamed. A rename that never happened is passed over; a file that cannot go back is
// reported and left alone. The journal is then marked taken back, so the next undo reaches
// one run further back; but while files are left whose rename back the system refused, it
// stays, and the next undo tries those again and only those. A damaged journal is set aside
// once its records that check were gone through, so that it never stands in the way of the
// runs before it. A dry run asks nothing, renames nothing and keeps the journal as it is.
// While a run or another undo still holds the newest journal, nothing is done: an older run
// is never taken back in its place. Journals that are not trusted are passed over and said.
UndoResult UndoLastRun(JournalStore& store, UndoFileSystem& files, bool dry_run, RunView& view,
                       UndoReport& report, UndoQuestion question = UndoConfirmationText);

// SettleInterruptedRename for every journal of a killed run that is not settled yet, each then
// marked interrupted. Called before each run, so that a new run meets nothing half done.
void SettleInterruptedRuns(JournalStore& store, UndoFileSystem& files);

// Puts back what a killed run left half done in the journal `journal`: the one rename that
// took more than one call and was stopped between them ends as it was before, under its old
// name, so that a new run meets no file under two names, no placeholder, no temporary name.
void SettleInterruptedRename(JournalStore& store, UndoFileSystem& files,
                             const JournalName& journal);

}  // namespace extchanger
