#include "ui/win32/window_run_view_win32.h"

#include <commctrl.h>

#include "ui/main_form_layout.h"

namespace extchanger {
namespace {

// A window that retrieves no message for five seconds counts as hung, and the system puts a
// frozen ghost in its place, bar and all. Looking at the queue now and then, without taking
// anything out of it, keeps the real window on screen while a long pass runs.
constexpr ULONGLONG kMillisecondsBetweenPeeks = 1000;

}  // namespace

WindowRunView::WindowRunView(HWND bar, RunView& dialogs) : bar_(bar), dialogs_(dialogs) {}

void WindowRunView::ShowProgress(const ProgressBar& bar, const PassStatus& /*status*/) {
  const ControlRange range = ToControlRange(bar);
  if (bar.max != max_) {
    max_ = bar.max;
    SendMessageA(bar_, PBM_SETRANGE32, 0, range.max);
  }
  SendMessageA(bar_, PBM_SETPOS, static_cast<WPARAM>(range.position), 0);
  // The control only invalidates what changed; paint it now rather than at a WM_PAINT the run
  // would never let through.
  UpdateWindow(bar_);
  const ULONGLONG now = GetTickCount64();
  if (now - last_peek_ >= kMillisecondsBetweenPeeks) {
    last_peek_ = now;
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_PAINT);
    // Whatever another window uncovered meanwhile is painted too, without input getting through.
    RedrawWindow(GetAncestor(bar_, GA_ROOT), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
}

bool WindowRunView::Confirm(const std::string& text) { return dialogs_.Confirm(text); }

void WindowRunView::ShowMessage(const std::string& text) { dialogs_.ShowMessage(text); }

void WindowRunView::ShowError(const std::string& text) { dialogs_.ShowError(text); }

void WindowRunView::ShowFailure(const RunFailure& failure) { dialogs_.ShowFailure(failure); }

void WindowRunView::ShowReport(const RunReport& report, std::int64_t matched) {
  dialogs_.ShowReport(report, matched);
}

}  // namespace extchanger
