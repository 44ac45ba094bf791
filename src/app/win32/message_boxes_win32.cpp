#include "app/win32/message_boxes_win32.h"

#include <utility>

#include "core/program_texts.h"

namespace extchanger {
namespace {

// Task modal disables every window of the thread while a box is open; the box comes to the
// front even when the program was started from another program's window (Explorer's Send To).
constexpr UINT kModality = MB_TASKMODAL | MB_SETFOREGROUND;

std::string ModulePath() {
  std::string path(MAX_PATH, '\0');
  while (true) {
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // cut short: ask again with more room
  }
}

}  // namespace

std::string ModuleApplicationTitle() {
  const std::string oem = ModulePath();
  std::string ansi(oem.size() + 1, '\0');
  OemToCharBuffA(oem.c_str(), ansi.data(), static_cast<DWORD>(oem.size()));
  ansi.resize(oem.size());
  return ApplicationTitle(ansi);
}

MessageBoxRunView::MessageBoxRunView(HWND owner, std::string title)
    : owner_(owner), title_(std::move(title)) {}

void MessageBoxRunView::ShowProgress(const ProgressBar& /*bar*/, const PassStatus& /*status*/) {}

bool MessageBoxRunView::Confirm(const std::string& text) {
  return MessageBoxA(owner_, text.c_str(), "Confirm",
                     MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON1 | kModality) == IDOK;
}

void MessageBoxRunView::ShowMessage(const std::string& text) {
  MessageBoxA(owner_, text.c_str(), title_.c_str(), MB_OK | kModality);
}

void ShowErrorBox(HWND owner, const std::string& title, const std::string& text) {
  MessageBoxA(owner, text.c_str(), title.c_str(), MB_OK | MB_ICONSTOP | kModality);
}

}  // namespace extchanger
