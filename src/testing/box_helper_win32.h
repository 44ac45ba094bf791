#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace extchanger::testing {

// One push button of a message box.
struct BoxButton {
  int id;
  std::string text;
  bool operator==(const BoxButton&) const = default;
};

// What a message box shows.
struct BoxContents {
  // In UTF-8.
  std::string caption;
  std::string text;
  // Visible push buttons, left to right.
  std::vector<BoxButton> buttons;
  // The id of the default button (the one Enter presses), 0 when there is none.
  int default_id = 0;
  // The icon shown at the left, null when there is none. Comparable with LoadIcon(nullptr, ...)
  // only within the process that shows the box.
  HICON icon = nullptr;
  // The text is drawn without mnemonics: an ampersand shows as itself.
  bool text_without_prefix = false;
};

// The first visible message box (dialog class "#32770") of `process_id`, waiting up to
// `timeout_ms`; null when none appears. For boxes of this process, shown by another thread.
HWND WaitForBox(DWORD process_id, DWORD timeout_ms);

BoxContents ReadBox(HWND box);

// Clicks the button `id` (IDOK, IDCANCEL) as the user's mouse would.
void PressButton(HWND box, int id);

// Presses a key on the box's focused button (VK_RETURN, VK_ESCAPE) as the keyboard would.
void PressKey(HWND box, WORD virtual_key);

// Closes the box with its close box (the system menu's Close, as Alt+F4 does).
void CloseBox(HWND box);

// Class names of the visible top-level windows of `process_id` that are not message boxes.
std::vector<std::string> VisibleNonBoxWindows(DWORD process_id);

// A program started with CreateProcessW, its handles closed on destruction.
class Program {
 public:
  // Starts `command_line` (UTF-8) in `folder` (the caller's current folder when empty).
  explicit Program(const std::string& command_line, const std::string& folder = "");
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return process_ != nullptr; }
  DWORD id() const { return id_; }
  HANDLE handle() const { return process_; }

  // The program's first visible message box, waiting up to `timeout_ms` while watching for other
  // windows; null when none appears or the program ends first.
  HWND WaitForBox(DWORD timeout_ms);

  // Waits for the end while watching for windows other than message boxes; the exit code, or
  // STILL_ACTIVE when it has not ended within `timeout_ms` (the program is then ended).
  DWORD WaitForExit(DWORD timeout_ms);

  // Class names of every non-box window seen visible while the program was watched.
  const std::vector<std::string>& windows_seen() const { return windows_seen_; }

 private:
  void Watch();

  HANDLE process_ = nullptr;
  DWORD id_ = 0;
  std::vector<std::string> windows_seen_;
};

}  // namespace extchanger::testing
