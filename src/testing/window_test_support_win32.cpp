/*
 * Drives and observes real Win32 windows for tests. BoxUser and MenuUser each poll from a thread
 * of their own, so a box or menu can be answered while the thread that opened it is held in its
 * modal loop; the free functions inject input, build drop handles and read back what a window
 * shows. The result vectors have no lock: the helper thread fills them, and Stop hands them out
 * only after joining it.
 */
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
  // The sample column itself is left out of the count, as the loop ends just before it.
  const COLORREF empty = GetPixel(dc, client.right - kFrame, row);
  for (int x = kFrame; x < client.right - kFrame; ++x) {
    if (GetPixel(dc, x, row) != empty) ++snapshot.filled_pixels;
  }
  ReleaseDC(bar, dc);
  return snapshot;
}

// The thread starts last because thread_ is the last member declared; moved up, Play could read
// stop_ or seen_ before they are constructed.
BoxUser::BoxUser(HWND main_form, std::deque<int> answers)
    : main_form_(main_form), answers_(std::move(answers)), thread_([this] { Play(); }) {}

BoxUser::~BoxUser() { Stop(); }

// May be called again, as the destructor does after a test's own call. A box already being
// answered is played to its close before the join returns.
const std::vector<BoxUser::Seen>& BoxUser::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  return seen_;
}

void BoxUser::Play() {
  while (!stop_) {
    HWND box = WaitForBox(GetCurrentProcessId(), 50);
    if (box == nullptr) continue;
    // Box and form are read before the button is pressed, while the box is still open.
    Seen seen{ReadBox(box), main_form_ != nullptr && IsWindowEnabled(main_form_) != 0};
    seen_.push_back(seen);
    int answer = IDOK;
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
    // The wait after the press keeps the next round from finding the same box and spending a
    // second answer on it.
    PressButton(box, answer);
    while (IsWindow(box) && IsWindowVisible(box)) Sleep(10);
  }
}

MenuUser::MenuUser(int choose, DWORD process_id)
    : choose_(choose), process_id_(process_id), thread_([this] { Play(); }) {}

MenuUser::~MenuUser() { Stop(); }

const std::vector<MenuUser::Item>& MenuUser::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  return items_;
}

namespace {

struct MenuSearch {
  DWORD process_id;
  HWND found = nullptr;
};

BOOL CALLBACK FindMenuWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<MenuSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char name[16] = {};
  GetClassNameA(window, name, sizeof name);
  // "#32768" is the system's window class for popup menus.
  if (owner == search->process_id && IsWindowVisible(window) && std::strcmp(name, "#32768") == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// Posted, so that the menu's own message loop takes the keys in order. The key-up value sets bits
// 30 and 31 (was down, now released) over a repeat count of 1.
void PressMenuKey(HWND menu_window, WORD key) {
  PostMessageA(menu_window, WM_KEYDOWN, key, 1);
  PostMessageA(menu_window, WM_KEYUP, key, 0xC0000001);
}

}  // namespace

void MenuUser::Play() {
  HWND window = nullptr;
  while (!stop_ && window == nullptr) {
    MenuSearch search{process_id_};
    EnumWindows(FindMenuWindow, reinterpret_cast<LPARAM>(&search));
    window = search.found;
    if (window == nullptr) Sleep(10);
  }
  // Stopped before a menu opened: the items stay empty and finished_ stays false.
  if (window == nullptr) return;
  HMENU menu = reinterpret_cast<HMENU>(SendMessageA(window, MN_GETHMENU, 0, 0));
  for (int position = 0; position < GetMenuItemCount(menu); ++position) {
    const UINT state = GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION);
    if ((state & MF_SEPARATOR) != 0) continue;
    char text[256] = {};
    GetMenuStringA(menu, static_cast<UINT>(position), text, sizeof text, MF_BYPOSITION);
    items_.push_back(Item{text, (state & MF_GRAYED) != 0});
  }
  if (choose_ < 0) {
    PressMenuKey(window, VK_ESCAPE);
  } else {
    // An opened menu has nothing highlighted, so the first Down reaches item 0: choose_ 2 takes
    // three presses. Down skips separators, which matches the indexes of items_.
    for (int step = 0; step <= choose_; ++step) PressMenuKey(window, VK_DOWN);
    PressMenuKey(window, VK_RETURN);
  }
  while (IsWindow(window) && IsWindowVisible(window)) Sleep(10);
  finished_ = true;
}

void PrintTo(const MenuUser::Item& item, std::ostream* out) {
  *out << '"' << item.text << '"' << (item.grayed ? " (greyed)" : "");
}

bool SendKeysTo(HWND form, const std::vector<INPUT>& inputs) {
  constexpr int kTries = 50;
  // Waits about a second at most: 50 tries, 20 ms apart.
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (GetForegroundWindow() == form) {
      return SendInput(static_cast<UINT>(inputs.size()), const_cast<INPUT*>(inputs.data()),
                       sizeof(INPUT)) == inputs.size();
    }
    SetForegroundWindow(form);
    Sleep(20);
  }
  return false;
}

void RightClickAt(POINT screen) {
  SetCursorPos(screen.x, screen.y);
  INPUT inputs[2] = {};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
  SendInput(2, inputs, sizeof(INPUT));
}

HDROP MakeDrop(const std::vector<std::string>& paths) {
  std::vector<std::wstring> names;
  // The extra wchar_t is the list's closing NUL, which GMEM_ZEROINIT has already written. With a
  // 20-byte header, one name of 4 units takes 20 + 2 + 10 = 32 bytes.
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
  // The block stays allocated; its handle passes to the caller.
  return static_cast<HDROP>(memory);
}

void DiscardQuit() {
  MSG message;
  while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

// Text beyond 511 bytes is cut off.
std::string TextOf(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

}  // namespace extchanger::testing
