#pragma once

#include <windows.h>

#include <string>

#include "ui/win32/base_window_win32.h"

namespace extchanger {

// The application's own window: never seen itself (it has no size), it owns the program's other
// windows and carries the taskbar button with the application title and the program's icon.
// Minimising it (from the taskbar) hides the windows it owns; restoring it shows them again.
class ApplicationWindow : public BaseWindow<ApplicationWindow> {
 public:
  ApplicationWindow() = default;

  // Creates the window, hidden. `title` (UTF-8) is the taskbar button's text.
  bool Create(HINSTANCE instance, const std::string& title);

  // Shows the taskbar button; with SW_SHOWMINNOACTIVE the application starts minimised and
  // `main_form` first appears when the user restores it, otherwise `main_form_show` shows it now.
  void Show(HWND main_form, int show_command, int main_form_show);

  // Brings the program's windows in front of every other program's, the main form active, for a
  // run the user started from another program (a drop): the run's boxes then come up in front
  // with the keyboard. Does nothing when a window of the program is the foreground already.
  void ComeToFront();

  static const wchar_t* ClassName() { return L"ExtChangerApplication"; }
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  // Whether the foreground window is this window or one the program's windows own.
  bool InForeground() const;
  bool RestoredByWindowManager();

  HWND main_form_ = nullptr;
  // The main form waits for the first restore of a minimised start.
  bool main_form_pending_ = false;
};

// The program's icon, "MAINICON" of the executable, or the system's application icon without it.
HICON ProgramIcon(HINSTANCE instance, int size);

}  // namespace extchanger
