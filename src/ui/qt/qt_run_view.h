#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "core/rename_preview.h"
#include "core/run_view.h"
#include "ui/undo_texts.h"

class QProgressBar;
class QWidget;

namespace extchanger {

// The run's dialogs as message boxes and its progress on a QProgressBar. The run works on the
// GUI thread, so while a pass goes on this view redraws the bar now and then and lets the window
// system's other events (exposure, the window manager's pings, a screen reader's requests, a
// close) through every few milliseconds. Input is taken then too but goes nowhere, except Esc,
// which asks for a stop: keys and clicks left queued would reach the run's next box, and an
// Enter typed while files were counted would answer OK to a question not yet read.
class QtRunView : public RunView {
 public:
  // `owner` owns the dialogs (null: none, as in the command-line mode); `bar` may be null when
  // no window shows progress, and the events still go through. `title` is the plain message
  // box's caption.
  QtRunView(QWidget* owner, QProgressBar* bar, QString title);

  // The confirmation lists the renames of `preview` behind "Show Details..." (null: none).
  void set_preview(const RenamePreview* preview) { preview_ = preview; }
  // A run's report ends with `line`, which says how to take the run back, when `hint` applies.
  void set_undo_hint(UndoHint hint, std::string line) {
    undo_hint_ = hint;
    undo_line_ = std::move(line);
  }

  // Esc pressed while a pass goes on calls `stop` (empty: Esc does nothing).
  void set_on_stop_key(std::function<void()> stop) { on_stop_key_ = std::move(stop); }

  void ShowProgress(const ProgressBar& bar, const PassStatus& status) override;
  bool Confirm(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  // A window says nothing per file.
  void ShowRename(const std::string&, const std::string&, bool) override {}
  // The error box.
  void ShowError(const std::string& text) override;
  // A box per failure would bury the user; the report gathers them.
  void ShowFailure(const RunFailure&) override {}
  // The report in the plain box, ended by the undo hint when the run can be taken back.
  void ShowReport(const RunReport& report, std::int64_t matched) override;

 private:
  void Draw(const ProgressBar& bar);

  QWidget* owner_;
  QProgressBar* bar_;
  QString title_;
  QElapsedTimer since_draw_;
  QElapsedTimer since_events_;
  std::uint64_t last_files_visited_ = 0;
  const RenamePreview* preview_ = nullptr;
  UndoHint undo_hint_;
  std::string undo_line_;
  std::function<void()> on_stop_key_;
};

// The view of a run that only its boxes show, without a window of its own (a file manager's
// action): no bar, and Esc stops the run itself, there being no window's session to ask.
class StandaloneQtRunView : public QtRunView {
 public:
  explicit StandaloneQtRunView(QString title);

  bool StopRequested() override { return stop_; }

 private:
  bool stop_ = false;
};

}  // namespace extchanger
