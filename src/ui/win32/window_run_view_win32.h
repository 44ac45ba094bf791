#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/run_view.h"

namespace extchanger {

// A run's progress on a progress bar control and its dialogs through `dialogs`. The run works
// inside the handling of one message and pumps none, so the view paints the bar itself: at most
// every 30 ms while a pass runs, at once when Max changes or the bar goes back to 0.
class WindowRunView : public RunView {
 public:
  // `bar` is a msctls_progress32 control; `dialogs` shows the confirmation and the message.
  WindowRunView(HWND bar, RunView& dialogs);

  // Sets the control's range and position and paints them, when it is time to; now and then
  // lets the messages other programs send to the window through.
  void ShowProgress(const ProgressBar& bar, const PassStatus& status) override;
  bool Confirm(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  void ShowRename(const std::string&, const std::string&, bool) override {}
  void ShowError(const std::string& text) override;
  void ShowFailure(const RunFailure& failure) override;
  void ShowReport(const RunReport& report, std::int64_t matched) override;

 private:
  // Sets the control's range when Max changed and its position, then paints what changed.
  void Paint(const ProgressBar& bar);

  HWND bar_;
  RunView& dialogs_;
  std::int64_t max_ = -1;  // the range last given to the control
  ULONGLONG last_paint_ = 0;
  ULONGLONG last_peek_ = 0;
};

}  // namespace extchanger
