// The live main form from the keyboard alone: the keys that open the context menu with the undo
// (Shift+F10, the Menu key) wherever the focus is, F1 for the description, and Tab through every
// control that takes input. The keys arrive in the queue as the system's do and go through the
// program's message loop; another thread reads the menu that opens, another the boxes. Needs a
// display: under Wine, run the tests under xvfb-run.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "core/program_texts.h"
#include "core/wide_text_win32.h"
#include "testing/win32/main_form_fixture_win32.h"
#include "ui/main_form_layout.h"
#include "ui/undo_texts.h"
#include "ui/win32/main_form_win32.h"

namespace extchanger {
namespace {

using testing::BoxUser;
using testing::CaseLabel;
using testing::MainFormDropTest;
using testing::MenuUser;
using Items = std::vector<MenuUser::Item>;

constexpr ULONGLONG kKeyTimeoutMs = 10000;

// Presses `keys` together, as a hand does, on the control with the focus: down in order, up in
// the reverse order, the messages put in this thread's queue as the system puts a key's, and the
// keys held down in its key state meanwhile, where the handling of a key looks for Shift. Posted
// rather than sent as input, since input goes to whichever window the display has focused, and
// another test's window may have taken that.
class KeyPress {
 public:
  explicit KeyPress(const std::vector<WORD>& keys) {
    GetKeyboardState(saved_);
    BYTE held[256];
    GetKeyboardState(held);
    for (WORD key : keys) held[key] |= 0x80;
    SetKeyboardState(held);
    HWND focus = GetFocus();
    for (WORD key : keys) PostMessageW(focus, MessageFor(key, false), key, 1);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
      PostMessageW(focus, MessageFor(*key, true), *key, 0xC0000001);
  }
  // The keys are let go once their messages have been handled.
  ~KeyPress() { SetKeyboardState(saved_); }
  KeyPress(const KeyPress&) = delete;
  KeyPress& operator=(const KeyPress&) = delete;

 private:
  // F10 is a system key, as Alt is.
  static UINT MessageFor(WORD key, bool up) {
    if (key == VK_F10 || key == VK_MENU) return up ? WM_SYSKEYUP : WM_SYSKEYDOWN;
    return up ? WM_KEYUP : WM_KEYDOWN;
  }

  BYTE saved_[256] = {};
};

const std::vector<WORD> kShiftF10 = {VK_SHIFT, VK_F10};
const std::vector<WORD> kMenuKey = {VK_APPS};
const std::vector<WORD> kF1 = {VK_F1};

// The texts of a field's menu: the system's edit menu, then the undo of a run.
std::vector<std::string> FieldMenuTexts(const std::string& undo) {
  return {"&Undo", "Cu&t", "&Copy", "&Paste", "&Delete", "Select &All", undo};
}

std::vector<std::string> TextsOf(const Items& items) {
  std::vector<std::string> texts;
  for (const MenuUser::Item& item : items) texts.push_back(item.text);
  return texts;
}

class MainFormKeyboardTest : public MainFormDropTest {
 protected:
  struct Played {
    Items menu;
    std::vector<BoxUser::Seen> boxes;
  };

  // Gives `id` the focus, presses `keys` there and handles what follows as the program's loop
  // does, until a menu has come and gone or a box has been answered: the menu answered by
  // choosing the item at `choose` (-1: Esc), the boxes by `answers`.
  Played Press(int id, const std::vector<WORD>& keys, int choose = -1,
               std::deque<int> answers = {}) {
    SetFocus(Control(id));
    Pump();
    BoxUser boxes(form_.hwnd(), std::move(answers));
    MenuUser menu(choose);
    if (keys == kMenuKey) {
      PressMenuKey(menu);
    } else {
      const KeyPress press(keys);
      WaitFor(menu, kKeyTimeoutMs);
    }
    Pump();
    Played played{menu.Stop(), boxes.Stop()};
    return played;
  }

  // Handles the queue until `menu` has been played, for up to `milliseconds`.
  void WaitFor(const MenuUser& menu, ULONGLONG milliseconds) {
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    while (!menu.finished() && GetTickCount64() < deadline) {
      Pump();
      Sleep(10);
    }
  }

  // The Menu key becomes WM_CONTEXTMENU on its way from the keyboard (under Wine not in the
  // window's handling of the key), so it is pressed as input, which goes to the window the
  // display has focused. Another test's window may take that focus at any moment: the key is
  // pressed again, a few times at most, while no menu has come.
  void PressMenuKey(const MenuUser& menu) {
    std::vector<INPUT> inputs(2);
    for (INPUT& input : inputs) {
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = VK_APPS;
    }
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    for (int attempt = 0; attempt < 3 && !menu.finished(); ++attempt) {
      Pump();
      ASSERT_TRUE(testing::SendKeysTo(form_.hwnd(), inputs)) << "the form never came in front";
      WaitFor(menu, kKeyTimeoutMs / 3);
    }
  }

  // For the cases that wait for a box rather than a menu: the menu user gives up at once.
  std::vector<BoxUser::Seen> PressForBox(int id, const std::vector<WORD>& keys) {
    SetFocus(Control(id));
    Pump();
    BoxUser boxes(form_.hwnd());
    const KeyPress press(keys);
    const ULONGLONG deadline = GetTickCount64() + 2000;
    while (GetTickCount64() < deadline) {
      Pump();
      Sleep(10);
    }
    return boxes.Stop();
  }
};

// What a key opens where the focus is.
enum class Opens { kFieldMenu, kWindowMenu, kDescription };

struct KeyCase {
  const char* label;
  int focus;
  std::vector<WORD> keys;
  Opens opens;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.label; }

class MainFormKeyTest : public MainFormKeyboardTest,
                        public ::testing::WithParamInterface<KeyCase> {};

// A fresh journal folder: the undo is there, greyed, with nothing to take back.
TEST_P(MainFormKeyTest, OpensWhatTheKeyStandsFor) {
  const KeyCase& c = GetParam();
  if (c.opens == Opens::kDescription) {
    const std::vector<BoxUser::Seen> seen = PressForBox(c.focus, c.keys);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].contents.caption, testing::kTitle);
    EXPECT_EQ(seen[0].contents.text, DescriptionText());
    EXPECT_FALSE(seen[0].owner_enabled);
  } else {
    const Played played = Press(c.focus, c.keys);
    ASSERT_FALSE(played.menu.empty()) << "no menu opened";
    if (c.opens == Opens::kFieldMenu) {
      EXPECT_EQ(TextsOf(played.menu), FieldMenuTexts("Undo last conversion"));
    } else {
      EXPECT_EQ(TextsOf(played.menu), std::vector<std::string>{"Undo last conversion"});
    }
    EXPECT_TRUE(played.menu.back().grayed);
    EXPECT_TRUE(played.boxes.empty());
  }
  EXPECT_EQ(GetFocus(), Control(c.focus)) << "the focus stays where it was";
  EXPECT_TRUE(IsWindowEnabled(form_.hwnd()));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MainFormKeyTest,
    ::testing::Values(KeyCase{"ShiftF10InInputField", kInputEdit, kShiftF10, Opens::kFieldMenu},
                      KeyCase{"MenuKeyInInputField", kInputEdit, kMenuKey, Opens::kFieldMenu},
                      KeyCase{"ShiftF10InOutputField", kOutputEdit, kShiftF10, Opens::kFieldMenu},
                      KeyCase{"MenuKeyInOutputField", kOutputEdit, kMenuKey, Opens::kFieldMenu},
                      KeyCase{"ShiftF10OnButton", kSpeedButton1, kShiftF10, Opens::kWindowMenu},
                      KeyCase{"MenuKeyOnButton", kSpeedButton1, kMenuKey, Opens::kWindowMenu},
                      KeyCase{"F1InInputField", kInputEdit, kF1, Opens::kDescription},
                      KeyCase{"F1InOutputField", kOutputEdit, kF1, Opens::kDescription},
                      KeyCase{"F1OnButton", kSpeedButton1, kF1, Opens::kDescription}),
    CaseLabel);

// A drop taken back without the mouse: Shift+F10 in a field, the undo chosen with the arrow
// keys and Enter, the question answered.
TEST_F(MainFormKeyboardTest, DropTakenBackFromTheFieldsMenu) {
  ASSERT_EQ(Drop(Dropped(), {IDOK}).size(), 1u);
  ASSERT_TRUE(dir_.Exists("a.dcm"));
  const Played undo = Press(kOutputEdit, kShiftF10, 6, {IDOK, IDOK});
  ASSERT_EQ(undo.menu.size(), 7u);
  EXPECT_EQ(undo.menu.back(), (MenuUser::Item{"Undo last conversion (4 files)", false}));
  ASSERT_EQ(undo.boxes.size(), 2u) << "the question, and how many went back";
  EXPECT_EQ(undo.boxes[0].contents.caption, "Confirm");
  EXPECT_EQ(undo.boxes[1].contents.text, UndoDoneText(4));
  for (const char* name : {"a.img", "b.IMG", "sub/d.img", "sub/deeper/e.img"})
    EXPECT_TRUE(dir_.Exists(name)) << name;
  EXPECT_FALSE(dir_.Exists("a.dcm"));
}

// The field's own commands still work from its menu: Select All, then Delete, empties it.
TEST_F(MainFormKeyboardTest, FieldsMenuKeepsTheEditCommands) {
  Type(kInputEdit, "jpg");
  SendMessageW(Control(kInputEdit), EM_SETSEL, 0, 0);
  Press(kInputEdit, kShiftF10, 5);  // Select All
  DWORD start = 1;
  DWORD end = 0;
  SendMessageW(Control(kInputEdit), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
               reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 3u);
  Press(kInputEdit, kShiftF10, 4);  // Delete
  EXPECT_EQ(form_.Fields().input, "");
}

// Puts `text` on the clipboard as another program copies it.
bool CopyToClipboard(HWND owner, const std::wstring& text) {
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(memory);
  const bool put = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  CloseClipboard();
  return put;
}

std::wstring ClipboardText(HWND owner) {
  std::wstring text;
  if (!OpenClipboard(owner)) return text;
  if (HANDLE memory = GetClipboardData(CF_UNICODETEXT)) {
    text = static_cast<const wchar_t*>(GlobalLock(memory));
    GlobalUnlock(memory);
  }
  CloseClipboard();
  return text;
}

// Text of any script pasted from the field's menu arrives whole, and copied from it leaves whole.
TEST_F(MainFormKeyboardTest, FieldsMenuPastesAndCopiesTextOfAnyScript) {
  const std::wstring pasted = L"\u5199\u771f.\u0444\u043e\u0442\u043e";
  ASSERT_TRUE(CopyToClipboard(form_.hwnd(), pasted));
  SendMessageW(Control(kOutputEdit), EM_SETSEL, 0, -1);
  Press(kOutputEdit, kShiftF10, 3);  // Paste
  EXPECT_EQ(form_.Fields().output, Utf8FromWide(pasted));

  ASSERT_TRUE(CopyToClipboard(form_.hwnd(), L"other"));
  SendMessageW(Control(kOutputEdit), EM_SETSEL, 0, -1);
  Press(kOutputEdit, kShiftF10, 2);  // Copy
  EXPECT_EQ(ClipboardText(form_.hwnd()), pasted);
}

// Tab reaches every control that takes input, in the order they stand: the two fields, then the
// "?" button, and round again; Shift+Tab goes back.
TEST_F(MainFormKeyboardTest, TabReachesEveryControlInTurn) {
  SetFocus(Control(kInputEdit));
  Pump();
  struct Step {
    std::vector<WORD> keys;
    int focus;
  };
  const Step steps[] = {
      {{VK_TAB}, kOutputEdit},
      {{VK_TAB}, kSpeedButton1},
      {{VK_TAB}, kInputEdit},
      {{VK_SHIFT, VK_TAB}, kSpeedButton1},
      {{VK_SHIFT, VK_TAB}, kOutputEdit},
  };
  for (const Step& step : steps) {
    const KeyPress press(step.keys);
    Pump();
    EXPECT_EQ(GetFocus(), Control(step.focus));
  }
}

// The button reached by Tab keeps the focus after its box: Space presses it as the mouse does.
TEST_F(MainFormKeyboardTest, ButtonPressedWithSpaceKeepsTheFocus) {
  SetFocus(Control(kOutputEdit));
  Pump();
  {
    const KeyPress press({VK_TAB});
    Pump();
  }
  ASSERT_EQ(GetFocus(), Control(kSpeedButton1));
  const std::vector<BoxUser::Seen> seen = PressForBox(kSpeedButton1, {VK_SPACE});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].contents.text, DescriptionText());
  EXPECT_EQ(GetFocus(), Control(kSpeedButton1));
}

}  // namespace
}  // namespace extchanger
