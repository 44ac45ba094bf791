#include "ui/win32/application_window_win32.h"

#include <algorithm>

namespace extchanger {
namespace {

// Rounds of minimising and restoring before the window manager is taken to have refused, and
// how long each round waits: for the minimising to be carried out, then for the focus.
constexpr int kRestoreRounds = 3;
constexpr ULONGLONG kMillisecondsToMinimise = 150;
constexpr ULONGLONG kMillisecondsForTheFocus = 500;
// Wine counts the focus as arrived once it has asked for it, which fails while the manager is
// still mapping the window; the manager offers it again once the window is mapped, and that offer
// must be taken before the boxes open.
constexpr ULONGLONG kMillisecondsToSettle = 200;

bool RunsOnWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Lets the system deliver what it has for this thread until `done` holds, for up to
// `milliseconds`: sent messages are handled, nothing posted is taken out of the queue. It waits
// rather than only looking at the queue, because a look returns at once while a posted message
// waits there, and only a wait lets Wine take the window manager's answers (focus, window state)
// off the display.
template <typename Done>
bool WaitUntil(ULONGLONG milliseconds, Done done) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    if (done()) return true;
    const ULONGLONG waited = GetTickCount64() - start;
    if (waited >= milliseconds) return false;
    MsgWaitForMultipleObjectsEx(0, nullptr,
                                static_cast<DWORD>(std::min<ULONGLONG>(milliseconds - waited, 5)),
                                QS_SENDMESSAGE | QS_POSTMESSAGE | QS_PAINT, 0);
  }
}

// The system gives the foreground only to the program the user works in; joining the input of
// that program's thread for the moment makes the request the user's.
void TakeForeground(HWND window) {
  const DWORD own_thread = GetCurrentThreadId();
  const DWORD foreground_thread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
  const bool attached = foreground_thread != 0 && foreground_thread != own_thread &&
                        AttachThreadInput(own_thread, foreground_thread, TRUE);
  SetForegroundWindow(window);
  BringWindowToTop(window);
  if (attached) AttachThreadInput(own_thread, foreground_thread, FALSE);
}

}  // namespace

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
                  WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, title, x,
                  y, 0, 0, nullptr)) {
    return false;
  }
  SendMessageW(hwnd(), WM_SETICON, ICON_SMALL,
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

bool ApplicationWindow::InForeground() const {
  const HWND foreground = GetForegroundWindow();
  return foreground != nullptr && GetAncestor(foreground, GA_ROOTOWNER) == hwnd();
}

void ApplicationWindow::ComeToFront() {
  if (main_form_ == nullptr || InForeground()) return;
  if (RunsOnWine() && RestoredByWindowManager()) {
    SetActiveWindow(main_form_);
    return;
  }
  TakeForeground(main_form_);
}

// Under Wine the windows belong to an X window manager. Wine does not pass a program's request
// for the foreground on to it, only changes its own idea of the foreground, and the manager keeps
// the keyboard with the program the user last clicked: the boxes would open behind it, and Enter
// would reach that program. A window the user restores from the minimised state is one a manager
// does activate, and Wine takes the focus it is then given. So the application window is
// minimised and restored without being activated here (an activation of our own would make Wine
// report a foreground the screen does not show) until the focus has arrived; a restore that
// reaches a busy manager before it has finished minimising is not taken as the user's, hence the
// rounds. Without a window manager no focus arrives, and the caller falls back.
bool ApplicationWindow::RestoredByWindowManager() {
  for (int round = 0; round < kRestoreRounds; ++round) {
    ShowWindow(hwnd(), SW_MINIMIZE);
    WaitUntil(kMillisecondsToMinimise, [] { return false; });
    ShowWindow(hwnd(), SW_SHOWNOACTIVATE);
    if (WaitUntil(kMillisecondsForTheFocus, [this] { return InForeground(); })) {
      WaitUntil(kMillisecondsToSettle, [] { return false; });
      return true;
    }
  }
  return false;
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
      if (main_form_ != nullptr) PostMessageW(main_form_, WM_CLOSE, 0, 0);
      return 0;
    default:
      break;
  }
  return DefaultHandling(message, wparam, lparam);
}

}  // namespace extchanger
