// The window's context menu and its undo, with real right clicks on the live main form: what
// opens where, the item greyed while there is nothing to take back, and a drop taken back with
// the boxes and the bar of a run. Another thread plays the user at the menu, another at the
// boxes. Needs a display: under Wine, run the tests under xvfb-run.
#include <windows.h>
// The common controls' header uses the types of <windows.h>.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/wide_text_win32.h"
#include "testing/win32/main_form_fixture_win32.h"
#include "ui/undo_texts.h"
#include "ui/win32/main_form_win32.h"
#include "undo/undo.h"

namespace extchanger {
namespace {

using testing::BoxUser;
using testing::CaseLabel;
using testing::MainFormDropTest;
using testing::MenuUser;
using Items = std::vector<MenuUser::Item>;

constexpr ULONGLONG kMenuTimeoutMs = 10000;

const std::vector<testing::BoxButton> kOkCancel{{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
const std::vector<testing::BoxButton> kOk{{IDOK, "OK"}};

// The middle of `window` on the screen.
POINT MiddleOf(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

class MainFormUndoTest : public MainFormDropTest {
 protected:
  std::vector<const char*> Converted() const {
    return {"a.dcm", "b.dcm", "sub/d.dcm", "sub/deeper/e.dcm"};
  }
  std::vector<const char*> Original() const {
    return {"a.img", "b.IMG", "sub/d.img", "sub/deeper/e.img"};
  }

  struct Played {
    Items menu;
    std::vector<BoxUser::Seen> boxes;
  };

  // Right-clicks at `screen` and handles what follows as the program's loop does, the menu
  // answered by choosing the item at `choose` (-1: Esc), the boxes by `answers`.
  Played RightClick(POINT screen, int choose = -1, std::deque<int> answers = {}) {
    BoxUser boxes(form_.hwnd(), std::move(answers));
    MenuUser menu(choose);
    testing::RightClickAt(screen);
    // The click comes as input, through the queue: pumped until the menu has come and gone.
    const ULONGLONG deadline = GetTickCount64() + kMenuTimeoutMs;
    while (!menu.finished() && GetTickCount64() < deadline) {
      Pump();
      Sleep(10);
    }
    Pump();
    Played played{menu.Stop(), boxes.Stop()};
    return played;
  }

  // The context menu's items, opened over the first label and closed again.
  Items MenuItems() { return RightClick(MiddleOf(Control(kLabel1))).menu; }

  void ExpectNames(const std::vector<const char*>& present,
                   const std::vector<const char*>& absent) {
    for (const char* name : present) EXPECT_TRUE(dir_.Exists(name)) << name;
    for (const char* name : absent) EXPECT_FALSE(dir_.Exists(name)) << name;
  }
};

// What the menu that opened shows.
enum class MenuKind { kUndo, kEditMenu, kSystemMenu };

// A drop taken back from a field's menu, opened by a right click in it.
TEST_F(MainFormUndoTest, DropTakenBackFromTheFieldsMenu) {
  ASSERT_EQ(Drop(Dropped(), {IDOK}).size(), 1u);
  const std::optional<RunToUndo> to_undo = FindRunToUndo(journal_.store());
  ASSERT_TRUE(to_undo.has_value());
  const Played undo = RightClick(MiddleOf(Control(kInputEdit)), 6, {IDOK, IDOK});
  ASSERT_EQ(undo.menu.size(), 7u);
  EXPECT_EQ(undo.menu.back(), (MenuUser::Item{"Undo last conversion (4 files)", false}));
  ASSERT_EQ(undo.boxes.size(), 2u) << "the question, and how many went back";
  EXPECT_EQ(undo.boxes[0].contents.text, WindowUndoQuestion(*to_undo));
  EXPECT_EQ(undo.boxes[1].contents.text, UndoDoneText(4));
  ExpectNames(Original(), Converted());
}

struct ClickCase {
  const char* label;
  // Where on the screen the click lands.
  std::function<POINT(const MainFormUndoTest& test, HWND form)> where;
  MenuKind expected;
};

void PrintTo(const ClickCase& test, std::ostream* out) { *out << test.label; }

class MainFormRightClickTest : public MainFormUndoTest,
                               public ::testing::WithParamInterface<ClickCase> {
 protected:
  POINT Where() { return GetParam().where(*this, form_.hwnd()); }
};

// A fresh journal folder: nothing to take back, so the item is greyed and carries no count.
TEST_P(MainFormRightClickTest, OpensTheMenuOfWhatLiesUnderThePointer) {
  const Items items = RightClick(Where()).menu;
  switch (GetParam().expected) {
    case MenuKind::kUndo:
      EXPECT_EQ(items, (Items{{"Undo last conversion", true}}));
      break;
    case MenuKind::kEditMenu:
      // The field's edit menu, and the undo at its end.
      ASSERT_EQ(items.size(), 7u);
      EXPECT_EQ(items[0].text, "&Undo");
      EXPECT_EQ(items[5].text, "Select &All");
      EXPECT_EQ(items[6], (MenuUser::Item{"Undo last conversion", true}));
      break;
    case MenuKind::kSystemMenu:
      ASSERT_EQ(items.size(), 2u);
      EXPECT_EQ(items[0].text.substr(0, 5), "&Move");
      EXPECT_EQ(items[1].text.substr(0, 6), "&Close");
      break;
  }
  EXPECT_TRUE(IsWindowEnabled(form_.hwnd()));
}

INSTANTIATE_TEST_SUITE_P(
    Places, MainFormRightClickTest,
    ::testing::Values(
        ClickCase{
            "FirstLabel",
            [](const MainFormUndoTest&, HWND form) { return MiddleOf(GetDlgItem(form, kLabel1)); },
            MenuKind::kUndo},
        ClickCase{
            "SecondLabel",
            [](const MainFormUndoTest&, HWND form) { return MiddleOf(GetDlgItem(form, kLabel2)); },
            MenuKind::kUndo},
        ClickCase{"ProgressBar",
                  [](const MainFormUndoTest&, HWND form) {
                    return MiddleOf(GetDlgItem(form, kProgressBar1));
                  },
                  MenuKind::kUndo},
        ClickCase{"HelpButton",
                  [](const MainFormUndoTest&, HWND form) {
                    return MiddleOf(GetDlgItem(form, kSpeedButton1));
                  },
                  MenuKind::kUndo},
        // Below the "?" button, above the bar: the form itself.
        ClickCase{"Background",
                  [](const MainFormUndoTest&, HWND form) {
                    RECT button;
                    GetWindowRect(GetDlgItem(form, kSpeedButton1), &button);
                    return POINT{(button.left + button.right) / 2, button.bottom + 5};
                  },
                  MenuKind::kUndo},
        ClickCase{"InputField",
                  [](const MainFormUndoTest&, HWND form) {
                    return MiddleOf(GetDlgItem(form, kInputEdit));
                  },
                  MenuKind::kEditMenu},
        ClickCase{"OutputField",
                  [](const MainFormUndoTest&, HWND form) {
                    return MiddleOf(GetDlgItem(form, kOutputEdit));
                  },
                  MenuKind::kEditMenu},
        ClickCase{"Caption",
                  [](const MainFormUndoTest&, HWND form) {
                    RECT frame;
                    GetWindowRect(form, &frame);
                    POINT client = {0, 0};
                    ClientToScreen(form, &client);
                    return POINT{(frame.left + frame.right) / 2, (frame.top + client.y) / 2};
                  },
                  MenuKind::kSystemMenu}),
    CaseLabel);

struct AnswerCase {
  const char* label;
  int answer;
  bool taken_back;
};

void PrintTo(const AnswerCase& test, std::ostream* out) { *out << test.label; }

class MainFormUndoAnswerTest : public MainFormUndoTest,
                               public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(MainFormUndoAnswerTest, DropTakenBackFromTheMenuAfterTheQuestion) {
  const std::vector<BoxUser::Seen> run = Drop(Dropped(), {IDOK});
  ASSERT_EQ(run.size(), 1u);
  ExpectNames(Converted(), Original());

  const std::optional<RunToUndo> to_undo = FindRunToUndo(journal_.store());
  ASSERT_TRUE(to_undo.has_value());
  const Played undo = RightClick(MiddleOf(Control(kLabel2)), 0, {GetParam().answer, IDOK});
  EXPECT_EQ(undo.menu, (Items{{"Undo last conversion (4 files)", false}}));
  ASSERT_EQ(undo.boxes.size(), GetParam().taken_back ? 2u : 1u)
      << "the question, and after an OK how many went back";
  const testing::BoxContents& question = undo.boxes[0].contents;
  EXPECT_EQ(question.caption, "Confirm");
  EXPECT_EQ(question.text, WindowUndoQuestion(*to_undo));
  EXPECT_NE(question.text.find("the conversion of 4 files from .IMG to .dcm in " +
                               dir_.path().string() + ", made on "),
            std::string::npos)
      << question.text;
  EXPECT_EQ(question.buttons, kOkCancel);
  EXPECT_EQ(question.default_id, IDOK);
  EXPECT_EQ(question.icon, run[0].contents.icon) << "the icon of the run's own question";
  EXPECT_FALSE(undo.boxes[0].owner_enabled);

  if (GetParam().taken_back) {
    EXPECT_EQ(undo.boxes[1].contents.caption, testing::kTitle);
    EXPECT_EQ(undo.boxes[1].contents.text, UndoDoneText(4));
    ExpectNames(Original(), Converted());
    EXPECT_EQ(dir_.ReadFile("sub/deeper/e.img"), "sub/deeper/e.img");
    EXPECT_EQ(MenuItems(), (Items{{"Undo last conversion", true}}));
  } else {
    ExpectNames(Converted(), Original());
    EXPECT_EQ(MenuItems(), (Items{{"Undo last conversion (4 files)", false}}));
  }
  EXPECT_EQ(SendMessageA(Control(kProgressBar1), PBM_GETPOS, 0, 0), 0);
  EXPECT_TRUE(IsWindowEnabled(form_.hwnd()));
}

INSTANTIATE_TEST_SUITE_P(Answers, MainFormUndoAnswerTest,
                         ::testing::Values(AnswerCase{"Ok", IDOK, true},
                                           AnswerCase{"Cancel", IDCANCEL, false}),
                         CaseLabel);

// A file whose old name was taken meanwhile keeps its new one; the rest go back, and one plain
// box says what stayed, as a run's report does.
TEST_F(MainFormUndoTest, WhatCannotGoBackIsReportedInOneBox) {
  Drop(Dropped(), {IDOK});
  dir_.WriteFile("a.img", "newcomer");
  const Played undo = RightClick(MiddleOf(Control(kLabel1)), 0, {IDOK, IDOK});
  ASSERT_EQ(undo.boxes.size(), 2u);
  const testing::BoxContents& report = undo.boxes[1].contents;
  EXPECT_EQ(report.caption, testing::kTitle);
  // It is the old name that is taken, and the line says so.
  EXPECT_EQ(report.text, UndoDoneText(3) + "\n1 file of the 4 renamed was not restored.\n" +
                             (dir_ / "a.dcm") +
                             ": its old name a.img is taken by another file or "
                             "folder");
  EXPECT_EQ(report.buttons, kOk);
  EXPECT_EQ(report.icon, nullptr);
  ExpectNames({"a.dcm", "a.img", "b.IMG", "sub/d.img", "sub/deeper/e.img"},
              {"b.dcm", "sub/d.dcm", "sub/deeper/e.dcm"});
  EXPECT_EQ(dir_.ReadFile("a.img"), "newcomer");
}

// The bar counts the records gone through while the names go back, and ends at 0.
TEST_F(MainFormUndoTest, BarMovesWhileNamesGoBack) {
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) dir_.WriteFile("many/f" + std::to_string(i) + ".img");
  Drop({dir_ / "many"}, {IDOK});

  // Another thread looks at the bar while the undo runs: the form answers sent messages as it
  // lets the system's through.
  std::atomic<bool> stop = false;
  std::vector<std::pair<int, int>> seen;  // position, max
  HWND bar = Control(kProgressBar1);
  std::thread watcher([&] {
    while (!stop) {
      DWORD_PTR position = 0;
      DWORD_PTR max = 0;
      if (SendMessageTimeoutA(bar, PBM_GETPOS, 0, 0, SMTO_BLOCK, 1000, &position) &&
          SendMessageTimeoutA(bar, PBM_GETRANGE, FALSE, 0, SMTO_BLOCK, 1000, &max)) {
        seen.emplace_back(static_cast<int>(position), static_cast<int>(max));
      }
      Sleep(5);
    }
  });
  RightClick(MiddleOf(Control(kLabel1)), 0, {IDOK, IDOK});
  stop = true;
  watcher.join();

  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                          [](const std::pair<int, int>& sample) {
                            return sample.second == kFiles && sample.first > 0 &&
                                   sample.first < kFiles;
                          }))
      << "no sample of the bar part way through " << seen.size() << " samples";
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 0);
  EXPECT_TRUE(dir_.Exists("many/f0.img"));
  EXPECT_TRUE(dir_.Exists("many/f299.img"));
}

struct HintCase {
  const char* label;
  std::vector<const char*> taken;  // new names another file holds before the drop
  bool hinted;
};

void PrintTo(const HintCase& test, std::ostream* out) { *out << test.label; }

class MainFormUndoHintTest : public MainFormUndoTest,
                             public ::testing::WithParamInterface<HintCase> {};

// The report of a run that left files as they were ends with how to take back the others; with
// none renamed there is nothing to take back, and it does not.
TEST_P(MainFormUndoHintTest, RunReportEndsWithHowToTakeBackWhatWasRenamed) {
  for (const char* name : GetParam().taken) dir_.WriteFile(name, "taken");
  const std::vector<BoxUser::Seen> seen = Drop(Dropped(), {IDOK, IDOK});
  ASSERT_EQ(seen.size(), 2u);
  const std::string& report = seen[1].contents.text;
  const std::string hint = std::string("\n\n") + kWindowUndoHint;
  EXPECT_EQ(report.ends_with(hint), GetParam().hinted) << report;
  EXPECT_EQ(std::string(kWindowUndoHint),
            "Right-click the Drag&Drop Extension changer window and choose Undo last "
            "conversion to take back the files renamed.");
}

INSTANTIATE_TEST_SUITE_P(Runs, MainFormUndoHintTest,
                         ::testing::Values(HintCase{"SomeRenamed", {"a.dcm"}, true},
                                           HintCase{
                                               "NoneRenamed",
                                               {"a.dcm", "b.dcm", "sub/d.dcm", "sub/deeper/e.dcm"},
                                               false}),
                         CaseLabel);

}  // namespace
}  // namespace extchanger
