#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/file_system_win32.h"
#include "testing/box_helper_win32.h"

namespace extchanger::testing {

// Plays the user at the program's boxes from another thread: reads each box that appears, notes
// whether the main form was disabled meanwhile, and answers with the next button of its script
// (OK when the script has run out).
class BoxUser {
 public:
  struct Seen {
    BoxContents contents;
    bool owner_enabled;
  };

  // `main_form` may be null when no window is there to watch.
  explicit BoxUser(HWND main_form, std::deque<int> answers = {});
  ~BoxUser();
  BoxUser(const BoxUser&) = delete;
  BoxUser& operator=(const BoxUser&) = delete;

  // Waits for the thread; what it saw is then complete.
  const std::vector<Seen>& Stop();

 private:
  void Play();

  HWND main_form_;
  std::deque<int> answers_;
  std::atomic<bool> stop_ = false;
  std::vector<Seen> seen_;
  std::thread thread_;
};

// Plays the user at the first popup menu of the process `process_id` (this one by default) that
// opens, from another thread: reads its items, then chooses the item at `choose` with the
// keyboard (Down to it, then Enter), or closes the menu with Esc when `choose` is -1.
class MenuUser {
 public:
  struct Item {
    std::string text;
    bool grayed;
    bool operator==(const Item&) const = default;
  };

  explicit MenuUser(int choose = -1, DWORD process_id = GetCurrentProcessId());
  ~MenuUser();
  MenuUser(const MenuUser&) = delete;
  MenuUser& operator=(const MenuUser&) = delete;

  // Waits for the thread; the items of the menu it met (separators left out), none when no menu
  // opened.
  const std::vector<Item>& Stop();

  // Whether the menu has been played and has closed.
  bool finished() const { return finished_; }

 private:
  void Play();

  int choose_;
  DWORD process_id_;
  std::atomic<bool> stop_ = false;
  std::atomic<bool> finished_ = false;
  std::vector<Item> items_;
  std::thread thread_;
};

void PrintTo(const MenuUser::Item& item, std::ostream* out);

// Sends `inputs` (key events) as the user's keyboard would, to `form`: the display gives keys to
// the window in front, which a window of a test running beside this one may have become, so they
// go only once `form` is in front, brought there when it is not. False when it could not be.
bool SendKeysTo(HWND form, const std::vector<INPUT>& inputs);

// Clicks the right mouse button at `screen` as the user's mouse would: the system delivers the
// click to whatever window lies under that point.
void RightClickAt(POINT screen);

// The real file system, slowed down where a test needs a pass to last: each path the run was
// given is tested `delay_ms` late, and `on_test` sees it first.
class SlowFileSystem : public FileSystem {
 public:
  PathKind KindOf(const std::string& path, std::string* error) override {
    ++paths_tested;
    if (on_test) on_test(path);
    Sleep(delay_ms);
    return real_.KindOf(path, error);
  }
  std::unique_ptr<Folder> OpenFolder(const std::string& dir_path, std::string* error) override {
    return real_.OpenFolder(dir_path, error);
  }
  bool Exists(const std::string& path) override { return real_.Exists(path); }
  FileIdentity IdentityOf(const std::string& path) override { return real_.IdentityOf(path); }
  bool ReadFile(const std::string& path, std::size_t limit, std::string* bytes,
                std::string* error) override {
    return real_.ReadFile(path, limit, bytes, error);
  }
  bool Rename(const std::string& path, const std::string& new_path, const FileIdentity* counted,
              RenameSteps* steps, std::string* error) override {
    return real_.Rename(path, new_path, counted, steps, error);
  }

  DWORD delay_ms = 0;
  std::function<void(const std::string&)> on_test;
  std::atomic<int> paths_tested = 0;

 private:
  Win32FileSystem real_;
};

// A drop handle as the shell makes one: a DROPFILES block in movable global memory, the names
// (given in UTF-8) after it in UTF-16, each ended by a NUL, and one NUL more at the end.
HDROP MakeDrop(const std::vector<std::string>& paths);

// The end of a main form posts WM_QUIT, which belongs to the test that ended the form alone:
// removes any such message left in this thread's queue.
void DiscardQuit();

// What a progress bar showed on the screen at one moment of a run.
struct BarSnapshot {
  int position;
  int max;
  int width;
  // Pixels of the bar's middle row, inside its frame, that differ from its empty right end: the
  // filled part.
  int filled_pixels;
};

// The bar's position and range, and what of it is painted now.
BarSnapshot SnapshotOf(HWND bar);

// The window's text, through GetWindowTextA (a window of this process).
std::string TextOf(HWND window);

// Names a parameterised case after its `label`.
struct {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& tested) const {
    return tested.param.label;
  }
} constexpr CaseLabel;

}  // namespace extchanger::testing
