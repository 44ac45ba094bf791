#include "ui/win32/window_run_view_win32.h"

#include <commctrl.h>

#include <utility>

#include "ui/main_form_layout.h"

namespace extchanger {
namespace {

// A paint of the bar costs more than the work on a file (under Wine about a millisecond), and a
// person sees no difference between a bar painted per file and one painted some thirty times a
// second.
constexpr ULONGLONG kMillisecondsBetweenPaints = 30;

// A window that retrieves no message for five seconds counts as hung, and the system puts a
// frozen ghost in its place, bar and all; a program that sends it a message waits until it is
// looked at. Looking at the queue a few times a second, without taking input out of it, keeps
// the real window on screen and answers those programs while a long pass runs.
constexpr ULONGLONG kMillisecondsBetweenPeeks = 100;

}  // namespace

WindowRunView::WindowRunView(HWND bar, RunView& dialogs) : bar_(bar), dialogs_(dialogs) {}

void WindowRunView::ShowProgress(const ProgressBar& bar, const PassStatus& /*status*/) {
  const ULONGLONG now = GetTickCount64();
  // A new Max and the way back to 0 start and end the passes: they are shown at once, so what
  // stays on the screen between passes and after the run is exact.
  if (bar.max != max_ || bar.position == 0 || now - last_paint_ >= kMillisecondsBetweenPaints) {
    last_paint_ = now;
    Paint(bar);
  }
  if (now - last_peek_ >= kMillisecondsBetweenPeeks) {
    last_peek_ = now;
    MSG message;
    // Sent messages are handled inside the call; nothing posted is taken out.
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE | PM_QS_PAINT);
    // Whatever another window uncovered meanwhile is painted too, without input getting through.
    RedrawWindow(GetAncestor(bar_, GA_ROOT), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    TakeInput();
  }
}

void WindowRunView::TakeInput() {
  MSG message;
  // The ways to a close: clicks on the title bar's button and Alt+F4 are turned into the system
  // command by the window's default handling, the window manager (under Wine) posts the
  // command, the taskbar button's close posts WM_CLOSE. Each range is looked at on its own, so
  // that keys waiting in the queue hold none of them back.
  for (const auto& [first, last] : {std::pair<UINT, UINT>{WM_CLOSE, WM_CLOSE},
                                    {WM_NCMOUSEMOVE, WM_NCMBUTTONDBLCLK},
                                    {WM_SYSKEYDOWN, WM_SYSDEADCHAR},
                                    {WM_SYSCOMMAND, WM_SYSCOMMAND}}) {
    while (PeekMessageW(&message, nullptr, first, last, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  // Keys and clicks in the window would reach the run's next box: Enter would answer its
  // question before it was read.
  for (const auto& [first, last] :
       {std::pair<UINT, UINT>{WM_KEYFIRST, WM_KEYLAST}, {WM_MOUSEFIRST, WM_MOUSELAST}}) {
    while (PeekMessageW(&message, nullptr, first, last, PM_REMOVE)) {
      if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE && on_stop_key_)
        on_stop_key_();
    }
  }
}

void WindowRunView::Paint(const ProgressBar& bar) {
  const ControlRange range = ToControlRange(bar);
  if (bar.max != max_) {
    max_ = bar.max;
    SendMessageW(bar_, PBM_SETRANGE32, 0, range.max);
  }
  SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(range.position), 0);
  // The control only invalidates what changed; paint it now rather than at a WM_PAINT the run
  // would never let through.
  UpdateWindow(bar_);
}

bool WindowRunView::Confirm(const std::string& text) { return dialogs_.Confirm(text); }

void WindowRunView::ShowMessage(const std::string& text) { dialogs_.ShowMessage(text); }

void WindowRunView::ShowError(const std::string& text) { dialogs_.ShowError(text); }

void WindowRunView::ShowFailure(const RunFailure& failure) { dialogs_.ShowFailure(failure); }

void WindowRunView::ShowReport(const RunReport& report, std::int64_t matched) {
  dialogs_.ShowReport(report, matched);
}

}  // namespace extchanger
