#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "core/run_view.h"

namespace extchanger {

// A run's progress on a progress bar control and its dialogs through `dialogs`. The run works
// inside the handling of one message, so the view paints the bar itself: at most every 30 ms
// while a pass runs, at once when Max changes or the bar goes back to 0. Now and then it lets
// through what closes a window (the close button, the system menu, Alt+F4, a posted close),
// which a window's close handler turns into a stop; other keys and clicks are taken out and go
// nowhere, except Esc, which asks for a stop.
class WindowRunView : public RunView {
 public:
  // `bar` is a msctls_progress32 control; `dialogs` shows the confirmation and the message.
  WindowRunView(HWND bar, RunView& dialogs);

  // Sets the control's range and position and paints them, when it is time to; now and then
  // lets the messages other programs send to the window through.
  // Esc pressed while a pass goes on calls `stop` (empty: Esc does nothing).
  void set_on_stop_key(std::function<void()> stop) { on_stop_key_ = std::move(stop); }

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
  // Handles what the user did since the last look: a close goes to its window, Esc to the stop.
  void TakeInput();

  HWND bar_;
  RunView& dialogs_;
  std::int64_t max_ = -1;  // the range last given to the control
  ULONGLONG last_paint_ = 0;
  ULONGLONG last_peek_ = 0;
  std::function<void()> on_stop_key_;
};

}  // namespace extchanger
