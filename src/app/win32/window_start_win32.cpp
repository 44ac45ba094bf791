/*
 * Derives the program's title from its module path, takes start-up to a finished command-line run
 * or a shown window, and pumps messages. StartMainForm lends FormCreate its steps as hooks, and
 * the mode that comes back decides whether a window is still needed. RunMessageLoop follows only
 * when that mode is not kCommandLineDone.
 */
#include "app/win32/window_start_win32.h"

#include "core/program_texts.h"
#include "core/wide_text_win32.h"
#include "ui/win32/message_boxes_win32.h"

namespace extchanger {
namespace {

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A cut path fills the buffer, so only a smaller length proves it whole: 300 characters give
    // 260 at first, then 300 of 520.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // cut short: ask again with more room
  }
}

}  // namespace

std::string ModuleApplicationTitle() { return ApplicationTitle(Utf8FromWide(ModulePath())); }

StartMode StartMainForm(
    MainForm& form, HINSTANCE instance, RegistryRoot& registry, const PathList& arguments,
    const std::function<int(const PathList&, const ExtensionFields&)>& command_line_run,
    int show_command, int* exit_code) {
  // A command-line run never needs the window; creating it then would only cost time.
  if (arguments.empty() && !form.Create(instance)) return StartMode::kCommandLineDone;
  ExtensionFields fields;
  StartupHooks hooks;
  hooks.show_error = [&](const ERegistryException& error) {
    ShowErrorBox(form.application_window(), form.title(), ErrorBoxText(error.what()));
  };
  hooks.accept_drops = [&] {
    // With paths given, no window exists yet during FormCreate.
    if (form.hwnd() != nullptr) form.AcceptDrops();
  };
  hooks.run = command_line_run;
  const StartMode mode = FormCreate(registry, fields, arguments, hooks, exit_code);
  if (mode == StartMode::kCommandLineDone) return mode;
  // Still null here when paths were given but not converted; a failure leaves `exit_code` as it
  // stands.
  if (form.hwnd() == nullptr && !form.Create(instance)) return StartMode::kCommandLineDone;
  form.SetFields(fields);
  form.Show(show_command);
  return mode;
}

int StartShowCommand(int win_main_show) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  // wShowWindow holds a value only when this flag is set.
  return (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : win_main_show;
}

int RunMessageLoop(MainForm& form) {
  MSG message;
  // The wide calls, so that characters typed in any script reach the fields whole.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // A message handled as a dialog key must not be dispatched again.
    if (form.HandleDialogKeys(&message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace extchanger
