#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_catalog.h"
#include "undo/journal_writer.h"

// The words of the windows' undo: its menu item, its question, its report, and the line by which
// a run's report says how to take the renamed files back. Portable, like the layout.
namespace extchanger {

// The item of the window's context menu, "Undo last conversion (3 files)"; without a run to take
// back, greyed, "Undo last conversion".
std::string UndoMenuItemText(std::optional<std::uint64_t> file_count);

// The question asked before an undo from the window, in the words of the run's own question:
// "Do you REALLY want to take back the conversion of 3 files?".
std::string WindowUndoQuestion(std::uint64_t file_count, std::string_view input_ext);

// The report of an undo that left files under their new names, as one box: how many of the
// `file_count` renamed were not restored, then the first of them as "path: reason" (`listed`),
// then how many more there were.
std::string UndoReportBoxText(std::uint64_t not_restored, std::uint64_t file_count,
                              const std::vector<std::string>& listed);

// An undo's report lists this many files; the rest are counted.
inline constexpr std::size_t kUndoFailuresListed = 10;

// The line that ends the report of a run from the window that renamed files and left others.
inline constexpr const char* kWindowUndoHint = ToLocalize(
    "Right-click this window and choose Undo last conversion to take back the files renamed.");

// The same line after a run of the command line, whose window is not open: `title` is the
// program's.
std::string CommandLineUndoHint(std::string_view title);

// The same line after a run of the Linux command line whose questions were windows, as a file
// manager's action starts it: the command or the window.
std::string DialogsUndoHint(std::string_view title);

// Whether a run's report ends with how to take it back: only a run that got as far as renaming
// has a journal of its own to take back.
class UndoHint {
 public:
  // Never: no journal is kept.
  UndoHint() = default;
  // When `journal` holds the run just ended; it outlives this.
  explicit UndoHint(const JournalWriter* journal) : journal_(journal) {}

  // After a run that matched `matched` files: the count of a run that matched nothing says
  // nothing of its journal, which is the run's before.
  bool Applies(std::int64_t matched) const {
    return journal_ != nullptr && matched > 0 && journal_->last_run_undoable();
  }

 private:
  const JournalWriter* journal_ = nullptr;
};

// The command an interrupted run's journal is taken back with, for the words of a journal that
// could not be completed.
inline constexpr char kWindowUndoCommand[] = "Undo last conversion in the window's context menu";

}  // namespace extchanger
