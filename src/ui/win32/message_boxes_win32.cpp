#include "ui/win32/message_boxes_win32.h"

#include <utility>

#include "core/run_texts.h"
#include "core/wide_text_win32.h"

namespace extchanger {
namespace {

// Task modal disables every window of the thread while a box is open; the box comes to the
// front even when the program was started from another program's window (Explorer's Send To).
constexpr UINT kModality = MB_TASKMODAL | MB_SETFOREGROUND;

// A box of the wide call, so that names and extensions in any script show as they are.
int ShowBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  return MessageBoxW(owner, WideFromUtf8(text).c_str(), WideFromUtf8(caption).c_str(), type);
}

}  // namespace

MessageBoxRunView::MessageBoxRunView(HWND owner, std::string title)
    : owner_(owner), title_(std::move(title)) {}

void MessageBoxRunView::ShowProgress(const ProgressBar& /*bar*/, const PassStatus& /*status*/) {}

bool MessageBoxRunView::Confirm(const std::string& text) {
  return ShowBox(owner_, text, "Confirm",
                 MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON1 | kModality) == IDOK;
}

void MessageBoxRunView::ShowError(const std::string& text) { ShowErrorBox(owner_, title_, text); }

void MessageBoxRunView::ShowReport(const RunReport& report, std::int64_t matched) {
  std::string text = ReportBoxText(report, matched);
  if (undo_hint_.Applies(matched)) text += "\n\n" + undo_line_;
  ShowMessage(text);
}

void MessageBoxRunView::ShowMessage(const std::string& text) {
  ShowBox(owner_, text, title_, MB_OK | kModality);
}

void ShowErrorBox(HWND owner, const std::string& title, const std::string& text) {
  ShowBox(owner, text, title, MB_OK | MB_ICONSTOP | kModality);
}

}  // namespace extchanger
