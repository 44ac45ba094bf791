// The window session: the busy state kept by a guard, the run and the undo each inside one, the
// undo menu read from the journals, and the close that waits for the end of the work and then
// stores the pair.
#include "ui/window_session.h"

#include "core/path_syntax.h"
#include "settings/settings_store.h"
#include "ui/undo_texts.h"
#include "ui/window_undo.h"
#include "undo/undo.h"

namespace extchanger {
namespace {

// Marks the session busy for the length of a run or an undo: set when it starts and cleared
// however it ends, an exception included, so that no way out of one leaves the window refusing
// drops and closes for good.
class BusyDuringWork {
 public:
  explicit BusyDuringWork(bool& busy) : busy_(busy) { busy_ = true; }
  ~BusyDuringWork() { busy_ = false; }
  BusyDuringWork(const BusyDuringWork&) = delete;
  BusyDuringWork& operator=(const BusyDuringWork&) = delete;

 private:
  bool& busy_;
};

}  // namespace

WindowSession::WindowSession(SessionWindow& window, RegistryRoot& registry, FileSystem& file_system,
                             UndoFileSystem& undo_files)
    : window_(window), registry_(registry), file_system_(file_system), undo_files_(undo_files) {}

bool WindowSession::BeginDrop(const PathList& paths) {
  if (busy_ || paths.empty()) return false;
  // Until Run's guard takes over: the window may let its events through before the run starts,
  // and a second drop or a close must wait as during the run.
  busy_ = true;
  return true;
}

void WindowSession::Run(const PathList& paths, RunView& view) {
  {
    const BusyDuringWork busy_during_run(busy_);
    // A new run meets nothing that a killed one left half done.
    if (journal_ != nullptr) SettleInterruptedRuns(journal_->store(), undo_files_);
    ConversionRun run(file_system_, view, NativePathSyntax());
    run.set_journal(journal_);
    run.set_preview(preview_);
    run.Run(paths, window_.Fields());
  }
  RepeatCloseAskedMeanwhile();
}

std::optional<UndoMenuItem> WindowSession::UndoMenu() {
  if (busy_) return std::nullopt;
  const std::optional<RunToUndo> run =
      journal_ != nullptr ? FindRunToUndo(journal_->store()) : std::nullopt;
  return UndoMenuItem{UndoMenuItemText(run ? std::optional(run->file_count) : std::nullopt),
                      run.has_value()};
}

void WindowSession::Undo(RunView& view) {
  if (busy_ || journal_ == nullptr) return;
  {
    const BusyDuringWork busy_during_undo(busy_);
    UndoLastRunFromWindow(journal_->store(), undo_files_, view);
  }
  RepeatCloseAskedMeanwhile();
}

bool WindowSession::RequestClose() {
  // A run's boxes let the window's events through; a close that slips through waits for its end.
  if (busy_) {
    close_asked_ = true;
    return false;
  }
  return StoreFields();
}

bool WindowSession::StoreFields() {
  try {
    SaveSettings(registry_, window_.Fields());
  } catch (const ERegistryNotWritable& error) {
    // A settings file kept read-only (a dotfile manager's store, say) would refuse every save,
    // and a window that stayed open for it could never be closed: it closes, told why.
    window_.ShowSaveError(SettingsErrorText(error));
    return true;
  } catch (const ERegistryException& error) {
    window_.ShowSaveError(SettingsErrorText(error));
    return false;
  }
  return true;
}

void WindowSession::RepeatCloseAskedMeanwhile() {
  if (close_asked_) {
    close_asked_ = false;
    window_.RepeatClose();
  }
}

}  // namespace extchanger
