#pragma once

// What a window does between its start and its close, written once for both windows: the
// SessionWindow the session asks things of, the UndoMenuItem its context menu shows, and the
// WindowSession itself, which is busy while a run or an undo works, holds back a close until
// then, settles what killed runs left half done before each run, and stores the pair on close.
// The toolkit's form turns its events into calls on the session and shows what it asks for.

#include <optional>
#include <string>
#include <utility>

#include "core/conversion_run.h"
#include "core/file_system.h"
#include "core/rename_preview.h"
#include "core/run_view.h"
#include "settings/registry.h"
#include "undo/journal_writer.h"
#include "undo/undo_file_system.h"

namespace extchanger {

// What the session asks of the window it drives.
class SessionWindow {
 public:
  virtual ~SessionWindow() = default;

  // The two extension fields as they are now.
  virtual ExtensionFields Fields() const = 0;
  // Asks for the close again that came while a run or an undo worked, as the user asked for it.
  virtual void RepeatClose() = 0;
  // The error box of a save the store refused; `message` says which value, and why.
  virtual void ShowSaveError(const std::string& message) = 0;
};

// The one item of the window's context menu.
struct UndoMenuItem {
  std::string text;
  // False, greyed, while there is no run to take back.
  bool enabled = false;

  bool operator==(const UndoMenuItem&) const = default;
};

// One window's runs, undos and close. A run or an undo can be stopped: by RequestStop (the
// window's Esc), or by a close, while it counts or renames; a close while a question is open
// waits for its answer.
// Runs work on `file_system`, undos and the settling before a run on `undo_files`; the close stores
// the fields in `registry`. All of them outlive this.
class WindowSession {
 public:
  WindowSession(SessionWindow& window, RegistryRoot& registry, FileSystem& file_system,
                UndoFileSystem& undo_files);
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;

  // Each run from now on writes its renames ahead into `journal`, whose runs the undo takes
  // back (null: no journal, and nothing to take back).
  void set_journal(JournalWriter* journal) { journal_ = journal; }
  const JournalWriter* journal() const { return journal_; }
  // The counting pass of each run from now on gathers its renames in `preview`, for the
  // confirmation to list (null: none).
  void set_preview(RenamePreview* preview) { preview_ = preview; }
  // Where the window is opened from (kStartMenuEntry, kApplicationsMenuEntry), for the box of a
  // run that a close stopped, after which the window is gone.
  void set_menu_entry(const char* menu_entry) { menu_entry_ = menu_entry; }

  // Whether a drop is taken now: not while a run or an undo works, since its boxes let the
  // window's events through.
  bool TakesDrops() const { return !busy_; }

  // A drop of `paths` has arrived: false when it is let go (a run or an undo works, or nothing
  // was dropped). Otherwise the session is busy from now to the end of the run the window
  // starts with Run, which may wait until the window has let its events through.
  bool BeginDrop(const PathList& paths);

  // One conversion run over `paths` with the fields as they are now, built anew for it and
  // shown in `view`; what killed runs left half done is settled first. A close asked for
  // meanwhile is asked for again at the end. A run stopped once it renamed ends with a box that
  // says how many files it renamed and how Undo takes them back; one stopped while it counted
  // renames nothing and says nothing.
  void Run(const PathList& paths, RunView& view);

  // The user asks the run or the undo under way to stop (Esc): it ends after the file in hand.
  // Nothing while none counts or renames; the open question answers Esc itself.
  void RequestStop();

  // The context menu's item now; nullopt while a run or an undo works, when no menu opens.
  std::optional<UndoMenuItem> UndoMenu();

  // Takes back the most recent run that is not taken back yet, after asking, in `view`; nothing
  // while a run or an undo works, or without a journal. A close asked for meanwhile is asked
  // for again at the end. An undo stopped part way ends with a box that says how many files got
  // their old names back; its journal keeps the rest for the next undo.
  void Undo(RunView& view);

  // The user asks to close the window: true when it may close now, the fields stored, or the
  // store unable to take them however often it were asked (the window has said why). False
  // when the window stays open: the store refused them for now (said too), or a run or an undo
  // works, after which the close is asked for again; a run or an undo that counts or renames is
  // stopped first.
  bool RequestClose();

 private:
  class StoppableView;
  // Says how far a run stopped after its question got, where it got as far as renaming.
  void ShowStopped(const ConversionRun& run, RunView& view);
  // Stores the fields; the return as RequestClose's.
  bool StoreFields();
  // Carries out a close asked for while a run or an undo worked.
  void RepeatCloseAskedMeanwhile();

  SessionWindow& window_;
  RegistryRoot& registry_;
  FileSystem& file_system_;
  UndoFileSystem& undo_files_;
  JournalWriter* journal_ = nullptr;
  RenamePreview* preview_ = nullptr;
  // From a drop's arrival, or the start of a run or an undo, to its end.
  bool busy_ = false;
  // A close asked for while busy.
  bool close_asked_ = false;
  const char* menu_entry_ = "";
  // The view while a run or an undo works, which knows whether its question is open; null
  // otherwise.
  StoppableView* running_ = nullptr;
};

}  // namespace extchanger
