/*
 * Finds, reads and operates message boxes from outside through window enumeration and window
 * messages, so the boxes may belong to another process. The waiting functions poll a search of
 * visible top-level windows filtered by process id and window class, and a box handle they return
 * can be passed to the reading, pressing and closing functions. Input is posted rather than sent,
 * so those calls return before the box has reacted. Program owns a process handle and waits on the
 * process and its windows together, noting the other windows it sees along the way.
 */
#include "testing/box_helper_win32.h"

#include <algorithm>

#include "core/wide_text_win32.h"

namespace extchanger::testing {
namespace {

constexpr DWORD kPollMs = 10;

std::string ClassOf(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// In UTF-8, whatever the code page of this process and of the window's.
std::string TextOf(HWND window) {
  // WM_GETTEXT works across processes, where GetWindowTextW would not ask the window.
  const auto length = static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
  // One extra unit makes room for the terminator that WM_GETTEXT writes. The reported length may
  // exceed the real one, so the string is cut to the copied count afterwards.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const auto copied = static_cast<std::size_t>(
      SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
  text.resize(copied);
  return Utf8FromWide(text);
}

// The class is the system's own for dialogs, so any dialog of that class counts as a box here.
bool IsBox(HWND window) { return ClassOf(window) == "#32770"; }

struct TopLevelSearch {
  DWORD process_id;
  bool boxes;  // look for message boxes, or for every other window
  std::vector<HWND> found;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<TopLevelSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->process_id && IsWindowVisible(window) && IsBox(window) == search->boxes) {
    search->found.push_back(window);
  }
  // TRUE keeps the enumeration going; FALSE would stop it at this window.
  return TRUE;
}

std::vector<HWND> TopLevel(DWORD process_id, bool boxes) {
  TopLevelSearch search{process_id, boxes, {}};
  // EnumWindows runs the callback before it returns, so passing the address of a local is sound.
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

BOOL CALLBACK CollectChild(HWND child, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
  return TRUE;
}

}  // namespace

// With a timeout of 0 the deadline has already been reached, so the result is null without any
// search.
HWND WaitForBox(DWORD process_id, DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  while (GetTickCount64() < deadline) {
    const std::vector<HWND> boxes = TopLevel(process_id, /*boxes=*/true);
    if (!boxes.empty()) return boxes.front();
    Sleep(kPollMs);
  }
  return nullptr;
}

BoxContents ReadBox(HWND box) {
  BoxContents contents;
  contents.caption = TextOf(box);
  std::vector<HWND> children;
  EnumChildWindows(box, CollectChild, reinterpret_cast<LPARAM>(&children));
  std::vector<std::pair<LONG, BoxButton>> buttons;  // by left edge
  for (HWND child : children) {
    if (!IsWindowVisible(child)) continue;
    const std::string kind = ClassOf(child);
    const LONG style = GetWindowLongA(child, GWL_STYLE);
    // Window class names are case-insensitive, hence the comparison without case.
    if (_stricmp(kind.c_str(), "Button") == 0) {
      RECT rect;
      GetWindowRect(child, &rect);
      // The left edge is kept as the sort key because enumeration order need not match the layout:
      // buttons found at 300 and then 200 are returned as 200, 300.
      buttons.push_back({rect.left, BoxButton{GetDlgCtrlID(child), TextOf(child)}});
    } else if (_stricmp(kind.c_str(), "Static") == 0) {
      // The control type is a number in the low style bits, not a flag, so it must be masked out
      // before comparing. SS_NOPREFIX lies outside that mask and is tested separately.
      if ((style & SS_TYPEMASK) == SS_ICON) {
        contents.icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
      } else if (GetDlgCtrlID(child) == 0xFFFF) {  // the text's id in every message box
        contents.text = TextOf(child);
        contents.text_without_prefix = (style & SS_NOPREFIX) != 0;
      }
    }
  }
  std::sort(buttons.begin(), buttons.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& button : buttons) contents.buttons.push_back(button.second);
  const LRESULT default_id = SendMessageA(box, DM_GETDEFID, 0, 0);
  // The reply packs a marker in the high word and the id in the low word. Without the marker
  // default_id keeps its 0.
  if (HIWORD(default_id) == DC_HASDEFID) contents.default_id = LOWORD(default_id);
  return contents;
}

void PressButton(HWND box, int id) { PostMessageA(GetDlgItem(box, id), BM_CLICK, 0, 0); }

void PressKey(HWND box, WORD virtual_key) {
  // The dialog's own loop turns the key into the button's command, as for a real key press.
  HWND focus = GetDlgItem(box, IDOK);
  // A box without an OK button gets the keys itself. The 1 is a repeat count of one; the key-up
  // value also sets the two top bits, which mark the key as previously down and now released.
  PostMessageA(focus != nullptr ? focus : box, WM_KEYDOWN, virtual_key, 1);
  PostMessageA(focus != nullptr ? focus : box, WM_KEYUP, virtual_key, 0xC0000001);
}

void CloseBox(HWND box) { PostMessageA(box, WM_SYSCOMMAND, SC_CLOSE, 0); }

std::vector<std::string> VisibleNonBoxWindows(DWORD process_id) {
  std::vector<std::string> classes;
  for (HWND window : TopLevel(process_id, /*boxes=*/false)) classes.push_back(ClassOf(window));
  return classes;
}

// When the process cannot be started, process_ stays null and started() is false; check that
// before waiting.
Program::Program(const std::string& command_line, const std::string& folder) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  std::wstring line = WideFromUtf8(command_line);  // CreateProcessW may write into it
  const std::wstring wide_folder = WideFromUtf8(folder);
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : wide_folder.c_str(), &startup, &info)) {
    return;
  }
  // Only the process handle is needed later. Keeping it open also stops the system from reusing
  // the process id while windows are matched by it.
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  id_ = info.dwProcessId;
}

Program::~Program() {
  if (process_ == nullptr) return;
  // A zero timeout only tests whether the process still runs; one that has ended keeps its own
  // exit code.
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
  CloseHandle(process_);
}

// Appends on each poll without removing duplicates, so a window that stays open through five polls
// adds its class name five times.
void Program::Watch() {
  for (std::string& name : VisibleNonBoxWindows(id_)) windows_seen_.push_back(std::move(name));
}

HWND Program::WaitForBox(DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  while (GetTickCount64() < deadline) {
    Watch();
    const std::vector<HWND> boxes = TopLevel(id_, /*boxes=*/true);
    if (!boxes.empty()) return boxes.front();
    // The wait on the process doubles as the pause between polls, so a program that ends cuts the
    // wait short.
    if (WaitForSingleObject(process_, kPollMs) != WAIT_TIMEOUT) return nullptr;
  }
  return nullptr;
}

// The process is waited on before the deadline is checked, so even a timeout of 0 allows one poll
// interval for the exit.
DWORD Program::WaitForExit(DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  while (WaitForSingleObject(process_, kPollMs) == WAIT_TIMEOUT) {
    Watch();
    if (GetTickCount64() >= deadline) {
      TerminateProcess(process_, STILL_ACTIVE);
      // TerminateProcess only starts the termination; this wait makes sure the process is gone
      // before returning.
      WaitForSingleObject(process_, INFINITE);
      return STILL_ACTIVE;
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return code;
}

}  // namespace extchanger::testing
