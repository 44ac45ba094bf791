// The window session: the busy state kept by a guard, the run and the undo each inside one, the
// view through which either can be stopped, the undo menu read from the journals, and the
// close that stops a run, waits for the end of the work and then stores the pair.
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

// The view as the session gives it to a run or an undo: the window's view, through which the
// work may also be stopped while it counts or renames.
class WindowSession::StoppableView : public RunView {
 public:
  explicit StoppableView(RunView& view) : view_(view) {}

  // Asks the run to stop, unless its question is open: the answer decides then.
  void Stop() {
    if (!asking_) stop_ = true;
  }

  void ShowProgress(const ProgressBar& bar, const PassStatus& status) override {
    view_.ShowProgress(bar, status);
  }
  bool Confirm(const std::string& text) override {
    asking_ = true;
    const bool ok = view_.Confirm(text);
    asking_ = false;
    return ok;
  }
  void ShowMessage(const std::string& text) override { view_.ShowMessage(text); }
  void ShowRename(const std::string& path, const std::string& new_path, bool planned) override {
    view_.ShowRename(path, new_path, planned);
  }
  void ShowError(const std::string& text) override { view_.ShowError(text); }
  void ShowFailure(const RunFailure& failure) override { view_.ShowFailure(failure); }
  void ShowReport(const RunReport& report, std::int64_t matched) override {
    view_.ShowReport(report, matched);
  }
  bool StopRequested() override { return stop_ || view_.StopRequested(); }

 private:
  RunView& view_;
  bool asking_ = false;
  bool stop_ = false;
};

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
    StoppableView stoppable(view);
    running_ = &stoppable;
    ConversionRun run(file_system_, stoppable, NativePathSyntax());
    run.set_journal(journal_);
    run.set_preview(preview_);
    const RunOutcome outcome = run.Run(paths, window_.Fields());
    running_ = nullptr;
    if (outcome == RunOutcome::kInterrupted) ShowStopped(run, view);
  }
  RepeatCloseAskedMeanwhile();
}

void WindowSession::ShowStopped(const ConversionRun& run, RunView& view) {
  // A run stopped while it counted has renamed nothing, as the user asked.
  if (run.matched() < 1) return;
  std::string text = StoppedRunText(run.renamed(), run.matched());
  if (UndoHint(journal_).Applies(run.matched())) {
    // The window is gone after a close: the words say where it is opened again.
    text += "\n\n" + (close_asked_ ? ClosedWindowUndoHint(menu_entry_)
                                   : std::string(Localized(kWindowUndoHint)));
  }
  view.ShowMessage(text);
}

void WindowSession::RequestStop() {
  if (running_ != nullptr) running_->Stop();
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
    StoppableView stoppable(view);
    running_ = &stoppable;
    UndoLastRunFromWindow(journal_->store(), undo_files_, stoppable);
    running_ = nullptr;
  }
  RepeatCloseAskedMeanwhile();
}

bool WindowSession::RequestClose() {
  // A run's boxes let the window's events through; a close that slips through waits for its end.
  if (busy_) {
    close_asked_ = true;
    RequestStop();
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
