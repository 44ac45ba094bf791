#pragma once

#include <windows.h>

#include <string>

#include "core/run_view.h"

namespace extchanger {

// The run's dialogs as system message boxes, modal to the calling thread's windows. Texts are
// shown as they are: a message box has no mnemonics, so an ampersand stays visible. With no
// window to draw in, the progress is not shown.
class MessageBoxRunView : public RunView {
 public:
  // `owner` may be null (the command-line mode has no window); `title` captions the plain box.
  MessageBoxRunView(HWND owner, std::string title);

  void ShowProgress(const ProgressBar& bar, const PassStatus& status) override;
  // "Confirm", the question icon, OK (the default) and Cancel; Esc and the close box cancel.
  bool Confirm(const std::string& text) override;
  // Caption the application title, no icon, one OK button.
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
  HWND owner_;
  std::string title_;
};

// The error box: caption the application title, the stop icon, one OK button. `text` is shown
// as given (ErrorBoxText forms it).
void ShowErrorBox(HWND owner, const std::string& title, const std::string& text);

}  // namespace extchanger
