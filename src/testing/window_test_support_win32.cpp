#include "testing/window_test_support_win32.h"

#include <commctrl.h>
#include <shlobj.h>

#include <cstring>
#include <utility>

#include "core/wide_text_win32.h"

namespace extchanger::testing {

BarSnapshot SnapshotOf(HWND bar) {
  BarSnapshot snapshot{static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0)),
                       static_cast<int>(SendMessageA(bar, PBM_GETRANGE, FALSE, 0)), 0, 0};
  RECT client;
  GetClientRect(bar, &client);
  snapshot.width = client.right;
  HDC dc = GetDC(bar);
  const int row = client.bottom / 2;
  constexpr int kFrame = 3;
  const COLORREF empty = GetPixel(dc, client.right - kFrame, row);
  for (int x = kFrame; x < client.right - kFrame; ++x) {
    if (GetPixel(dc, x, row) != empty) ++snapshot.filled_pixels;
  }
  ReleaseDC(bar, dc);
  return snapshot;
}

BoxUser::BoxUser(HWND main_form, std::deque<int> answers)
    : main_form_(main_form), answers_(std::move(answers)), thread_([this] { Play(); }) {}

BoxUser::~BoxUser() { Stop(); }

const std::vector<BoxUser::Seen>& BoxUser::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  return seen_;
}

void BoxUser::Play() {
  while (!stop_) {
    HWND box = WaitForBox(GetCurrentProcessId(), 50);
    if (box == nullptr) continue;
    Seen seen{ReadBox(box), main_form_ != nullptr && IsWindowEnabled(main_form_) != 0};
    seen_.push_back(seen);
    int answer = IDOK;
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
    PressButton(box, answer);
    while (IsWindow(box) && IsWindowVisible(box)) Sleep(10);
  }
}

HDROP MakeDrop(const std::vector<std::string>& paths) {
  std::vector<std::wstring> names;
  std::size_t size = sizeof(DROPFILES) + sizeof(wchar_t);
  for (const std::string& path : paths) {
    names.push_back(WideFromUtf8(path));
    size += (names.back().size() + 1) * sizeof(wchar_t);
  }
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  auto* block = static_cast<char*>(GlobalLock(memory));
  auto* header = reinterpret_cast<DROPFILES*>(block);
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  char* name = block + sizeof(DROPFILES);
  for (const std::wstring& wide : names) {
    std::memcpy(name, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    name += (wide.size() + 1) * sizeof(wchar_t);
  }
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

void DiscardQuit() {
  MSG message;
  while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

std::string TextOf(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

}  // namespace extchanger::testing
