#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_catalog.h"
#include "undo/journal_writer.h"
#include "undo/undo.h"

// The words of the windows' undo: its menu item, its question, its report, and the line by which
// a run's report says how to take the renamed files back. Portable, like the layout.
namespace extchanger {

// The item of the window's context menu, "Undo last conversion (3 files)"; without a run to take
// back, greyed, "Undo last conversion".
std::string UndoMenuItemText(std::optional<std::uint64_t> file_count);

// The question asked before an undo from the window, saying which run it takes back: how many
// files, which extensions, where, and when (`started`, local time; null when the journal does
// not say): "Do you REALLY want to take back the conversion of 3 files from .IMG to .dcm in
// /home/u/scans, made on 2 January 2027 at 11:02:15?".
std::string WindowUndoQuestionAt(const RunToUndo& run, const std::tm* started);

// The same question, the run's start in this system's local time.
std::string WindowUndoQuestion(const RunToUndo& run);

// The box that ends an undo from the window: how many files got their old names back.
std::string UndoDoneText(std::uint64_t restored);

// The box that ends an undo from the window that the user stopped: how many files got their old
// names back, and that Undo last conversion takes back the rest.
std::string StoppedUndoText(std::uint64_t restored);

// A report's line for a file whose old name `old_name` another file or folder has taken.
std::string UndoTakenNameLine(std::string_view new_path, std::string_view old_name);

// The report of an undo that left files under their new names, as one box: how many of the
// `file_count` renamed were not restored, then the first of them as "path: reason" (`listed`),
// then how many more there were.
std::string UndoReportBoxText(std::uint64_t not_restored, std::uint64_t file_count,
                              const std::vector<std::string>& listed);

// An undo's report lists this many files; the rest are counted.
inline constexpr std::size_t kUndoFailuresListed = 10;

// The line that ends the report of a run from the window that renamed files and left others.
// It names the window by its caption: the box it ends is a window too.
inline constexpr const char* kWindowUndoHint = ToLocalize(
    "Right-click the Drag&Drop Extension changer window and choose Undo last "
    "conversion to take back the files renamed.");

// Where the window is opened from, for the words said when it is not open: the Windows
// program's Start menu entry (the zip's user starts the program itself), and the Linux
// program's menu entry.
inline constexpr const char* kStartMenuEntry =
    ToLocalize("ExtChanger from the Start menu (or ExtChanger.exe without files)");
inline constexpr const char* kApplicationsMenuEntry =
    ToLocalize("Extension changer from the applications menu");

// The same line where the window is not open: after a run of the command line, or a run that
// a close of the window stopped. `menu_entry` says where the window is opened from.
std::string ClosedWindowUndoHint(const char* menu_entry);

// The same line after a run of the Linux command line whose questions were windows, as a file
// manager's action starts it: the command, or the window, which is not open. `title` is the
// program's.
std::string DialogsUndoHint(std::string_view title);

// The box after a run from the window was stopped by the user once it had begun to rename:
// how many of the `matched` files were renamed (the others keep their names).
std::string StoppedRunText(std::uint64_t renamed, std::int64_t matched);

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
