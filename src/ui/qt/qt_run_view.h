#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdint>

#include "core/run_view.h"

class QProgressBar;
class QWidget;

namespace extchanger {

// The run's dialogs as message boxes and its progress on a QProgressBar. The run works on the
// GUI thread, so while a pass goes on this view redraws the bar and lets the window system's
// other events (exposure, the window manager's pings) through now and then; input stays queued
// until the run is over.
class QtRunView : public RunView {
 public:
  // `owner` owns the dialogs (null: none, as in the command-line mode); `bar` may be null when
  // no window shows progress. `title` is the plain message box's caption.
  QtRunView(QWidget* owner, QProgressBar* bar, QString title);

  void ShowProgress(const ProgressBar& bar, const PassStatus& status) override;
  bool Confirm(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  // A window says nothing per file.
  void ShowRename(const std::string&, const std::string&, bool) override {}
  // The error box.
  void ShowError(const std::string& text) override;
  // A box per failure would bury the user; the report gathers them.
  void ShowFailure(const RunFailure&) override {}
  // The report in the plain box.
  void ShowReport(const RunReport& report, std::int64_t matched) override;

 private:
  void Draw(const ProgressBar& bar);

  QWidget* owner_;
  QProgressBar* bar_;
  QString title_;
  QElapsedTimer since_draw_;
  std::uint64_t last_files_visited_ = 0;
};

}  // namespace extchanger
