#include "ui/win32/application_window_win32.h"

namespace extchanger {

HICON ProgramIcon(HINSTANCE instance, int size) {
  auto icon = static_cast<HICON>(LoadImageA(instance, "MAINICON", IMAGE_ICON, size, size, 0));
  if (icon != nullptr) return icon;
  return static_cast<HICON>(
      LoadImageA(nullptr, MAKEINTRESOURCEA(32512), IMAGE_ICON, size, size, LR_SHARED));
}

bool ApplicationWindow::Create(HINSTANCE instance, const std::string& title) {
  // No size, in the middle of the screen: nothing of it shows but its taskbar button, which a
  // visible unowned window without WS_EX_TOOLWINDOW gets.
  const int x = GetSystemMetrics(SM_CXSCREEN) / 2;
  const int y = GetSystemMetrics(SM_CYSCREEN) / 2;
  if (!CreateBase(instance, ProgramIcon(instance, GetSystemMetrics(SM_CXICON)), 0,
                  WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                  title.c_str(), x, y, 0, 0, nullptr)) {
    return false;
  }
  SendMessageA(hwnd(), WM_SETICON, ICON_SMALL,
               reinterpret_cast<LPARAM>(ProgramIcon(instance, GetSystemMetrics(SM_CXSMICON))));
  return true;
}

void ApplicationWindow::Show(HWND main_form, int show_command, int main_form_show) {
  main_form_ = main_form;
  if (show_command == SW_SHOWMINNOACTIVE) {
    main_form_pending_ = true;
    ShowWindow(hwnd(), SW_SHOWMINNOACTIVE);
    return;
  }
  ShowWindow(hwnd(), SW_SHOWNORMAL);
  ShowWindow(main_form_, main_form_show);
  SetForegroundWindow(main_form_);
}

LRESULT ApplicationWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      if (wparam == SIZE_RESTORED && main_form_pending_) {
        main_form_pending_ = false;
        ShowWindow(main_form_, SW_SHOWNORMAL);
      }
      break;
    case WM_ACTIVATE:
      // The taskbar button activates this window; the user means the window on top of the
      // program's own (the main form, or the box open over it).
      if (LOWORD(wparam) != WA_INACTIVE && main_form_ != nullptr && !IsIconic(hwnd())) {
        HWND popup = GetLastActivePopup(main_form_);
        if (popup != nullptr && IsWindowVisible(popup)) SetActiveWindow(popup);
        return 0;
      }
      break;
    case WM_CLOSE:
      // Closing from the taskbar closes the program as its main form's close does.
      if (main_form_ != nullptr) PostMessageA(main_form_, WM_CLOSE, 0, 0);
      return 0;
    default:
      break;
  }
  return DefaultHandling(message, wparam, lparam);
}

}  // namespace extchanger
