#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include "core/run_view.h"
#include "ui/undo_texts.h"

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
  // The report in the plain box, ended by the undo hint when the run can be taken back.
  void ShowReport(const RunReport& report, std::int64_t matched) override;

  // Ends the report of a run that `journal` can take back with `line`, which says how.
  void set_undo_hint(const JournalWriter* journal, std::string line) {
    undo_hint_ = UndoHint(journal);
    undo_line_ = std::move(line);
  }

 private:
  HWND owner_;
  std::string title_;
  UndoHint undo_hint_;
  std::string undo_line_;
};

// The error box: caption the application title, the stop icon, one OK button. `text` is shown
// as given (ErrorBoxText forms it).
void ShowErrorBox(HWND owner, const std::string& title, const std::string& text);

}  // namespace extchanger
