// A run of the live main form stopped part way: Esc, the title bar's close (as the window
// manager asks for it), Alt+F4 and the taskbar button's close, while the run counts and while it
// renames; the files after, the box, the journal, and the undo of what was renamed. Another
// thread plays the user at the boxes. Needs a display: under Wine, run the tests under xvfb-run.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/file_system_win32.h"
#include "settings/registry_win32.h"
#include "testing/fake_run_view.h"
#include "testing/file_system_that_acts.h"
#include "testing/registry_test_support_win32.h"
#include "testing/temp_dir.h"
#include "testing/undo_file_system_that_acts.h"
#include "testing/window_test_support_win32.h"
#include "ui/undo_texts.h"
#include "ui/win32/main_form_win32.h"
#include "ui/window_undo.h"
#include "undo/journal_store_win32.h"
#include "undo/journal_writer.h"
#include "undo/undo.h"
#include "undo/undo_win32.h"

namespace extchanger {
namespace {

using testing::BoxUser;
using testing::CaseLabel;

constexpr char kTitle[] = "Extchanger";

// What the user does to stop the run, as it reaches the window's queue.
enum class Stopper { kEscape, kCloseButton, kAltF4, kTaskbarClose };

struct StopCase {
  const char* label;
  Stopper stopper;
  // 1: while the run counts; 2: while it renames.
  int pass;
};

void PrintTo(const StopCase& test, std::ostream* out) { *out << test.label; }

// What the user does to stop the work in `form`, posted as it reaches the window's queue.
void PostStop(MainForm& form, Stopper stopper) {
  HWND window = form.hwnd();
  switch (stopper) {
    case Stopper::kEscape:
      PostMessageA(GetFocus() != nullptr ? GetFocus() : window, WM_KEYDOWN, VK_ESCAPE, 1);
      break;
    case Stopper::kCloseButton:
      // What Wine posts when the window manager's close button is clicked.
      PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    case Stopper::kAltF4:
      // The key's context code (bit 29): Alt is down.
      PostMessageA(window, WM_SYSKEYDOWN, VK_F4, 0x20000001);
      break;
    case Stopper::kTaskbarClose:
      PostMessageA(form.application_window(), WM_CLOSE, 0, 0);
      break;
  }
  // A slow share: the next file takes longer than the window waits between its looks.
  Sleep(150);
}

// Handles what is queued for `form`, as the program's loop does.
void Pump(MainForm& form) {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) continue;
    if (form.HandleDialogKeys(&message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

class MainFormStopTest : public ::testing::TestWithParam<StopCase> {
 protected:
  void SetUp() override {
    testing::DiscardQuit();
    ASSERT_TRUE(current_user_.overridden());
    ASSERT_TRUE(form_.Create(GetModuleHandleA(nullptr)));
    form_.AcceptDrops();
    form_.Show(SW_SHOWNORMAL);
    Pump();
  }
  void TearDown() override {
    if (IsWindow(form_.hwnd())) DestroyWindow(form_.hwnd());
    testing::DiscardQuit();
  }

  void Pump() { extchanger::Pump(form_); }

  void Act() { PostStop(form_, GetParam().stopper); }

  static std::string Name(int i, const char* ext) { return "e/f" + std::to_string(i) + ext; }
  int Renamed() const {
    int renamed = 0;
    for (int i = 0; i < kFiles; ++i) renamed += dir_.Exists(Name(i, ".dcm"));
    return renamed;
  }

  // Renames are made in batches behind their journal records; a batch not yet begun is given
  // up at a stop. Enough files for one to be made first.
  static constexpr int kFiles = 600;
  testing::PrivateCurrentUser current_user_;
  testing::TempDir dir_;
  testing::TempDir journal_dir_;
  Win32Registry registry_;
  Win32FileSystem real_files_;
  testing::FileSystemThatActs file_system_{real_files_, GetParam().pass, 400, [this] { Act(); }};
  JournalWriter journal_{std::make_unique<Win32JournalStore>(journal_dir_ / "undo"),
                         kWindowUndoCommand};
  MainForm form_{registry_, file_system_, kTitle, &journal_};
};

// Esc or a close while the run counts renames nothing and asks nothing; while it renames, the
// file in hand is finished and one box says how many were renamed and how Undo takes them back;
// Undo then takes back just those. A close closes once the run has stopped.
TEST_P(MainFormStopTest, TheRunStopsAfterTheFileInHand) {
  const StopCase& c = GetParam();
  for (int i = 0; i < kFiles; ++i) dir_.WriteFile(Name(i, ".img"));
  std::vector<BoxUser::Seen> boxes;
  {
    BoxUser user(form_.hwnd(), {IDOK, IDOK});
    PostMessageA(form_.hwnd(), WM_DROPFILES,
                 reinterpret_cast<WPARAM>(testing::MakeDrop({dir_ / "e"})), 0);
    Pump();
    boxes = user.Stop();
  }
  ASSERT_TRUE(file_system_.acted());
  EXPECT_EQ(IsWindow(form_.hwnd()) != FALSE, c.stopper == Stopper::kEscape);
  const int renamed = Renamed();
  const std::optional<RunToUndo> journal_run = FindRunToUndo(journal_.store());
  if (c.pass == 1) {
    EXPECT_EQ(renamed, 0);
    EXPECT_TRUE(boxes.empty()) << boxes[0].contents.text;
    EXPECT_FALSE(journal_run.has_value());
    return;
  }
  ASSERT_GT(renamed, 0);
  ASSERT_LT(renamed, kFiles);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].contents.caption, kTitle);
  EXPECT_EQ(boxes[1].contents.text,
            StoppedRunText(static_cast<std::uint64_t>(renamed), kFiles) + "\n\n" +
                (c.stopper == Stopper::kEscape ? std::string(kWindowUndoHint)
                                               : ClosedWindowUndoHint(kStartMenuEntry)));
  ASSERT_TRUE(journal_run.has_value());
  EXPECT_EQ(journal_run->file_count, static_cast<std::uint64_t>(renamed));

  testing::FakeRunView undo_view;
  Win32UndoFileSystem undo_files;
  UndoLastRunFromWindow(journal_.store(), undo_files, undo_view);
  EXPECT_EQ(undo_view.messages,
            std::vector<std::string>{UndoDoneText(static_cast<std::uint64_t>(renamed))});
  for (int i = 0; i < kFiles; ++i) EXPECT_TRUE(dir_.Exists(Name(i, ".img"))) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Stops, MainFormStopTest,
    ::testing::Values(StopCase{"EscapeWhileCounting", Stopper::kEscape, 1},
                      StopCase{"CloseButtonWhileCounting", Stopper::kCloseButton, 1},
                      StopCase{"EscapeWhileRenaming", Stopper::kEscape, 2},
                      StopCase{"CloseButtonWhileRenaming", Stopper::kCloseButton, 2},
                      StopCase{"AltF4WhileRenaming", Stopper::kAltF4, 2},
                      StopCase{"TaskbarCloseWhileRenaming", Stopper::kTaskbarClose, 2}),
    CaseLabel);

struct UndoStopCase {
  const char* label;
  Stopper stopper;
};

void PrintTo(const UndoStopCase& test, std::ostream* out) { *out << test.label; }

// The live form over real files, whose undo the user stops after 200 names are put back.
class MainFormUndoStopTest : public ::testing::TestWithParam<UndoStopCase> {
 protected:
  void SetUp() override {
    testing::DiscardQuit();
    ASSERT_TRUE(current_user_.overridden());
    ASSERT_TRUE(form_.Create(GetModuleHandleA(nullptr)));
    form_.AcceptDrops();
    form_.Show(SW_SHOWNORMAL);
    Pump();
  }
  void TearDown() override {
    if (IsWindow(form_.hwnd())) DestroyWindow(form_.hwnd());
    testing::DiscardQuit();
  }

  void Pump() { extchanger::Pump(form_); }

  static std::string Name(int i, const char* ext) { return "e/f" + std::to_string(i) + ext; }
  int WithExtension(const char* ext) const {
    int found = 0;
    for (int i = 0; i < kFiles; ++i) found += dir_.Exists(Name(i, ext));
    return found;
  }

  static constexpr int kFiles = 600;
  testing::PrivateCurrentUser current_user_;
  testing::TempDir dir_;
  testing::TempDir journal_dir_;
  Win32Registry registry_;
  Win32FileSystem files_;
  Win32UndoFileSystem real_undo_files_;
  testing::UndoFileSystemThatActs undo_files_{real_undo_files_, 200,
                                              [this] { PostStop(form_, GetParam().stopper); }};
  JournalWriter journal_{std::make_unique<Win32JournalStore>(journal_dir_ / "undo"),
                         kWindowUndoCommand};
  MainForm form_{registry_, files_, undo_files_, kTitle, &journal_};
};

// Esc or a close while the undo puts names back: the file in hand is finished, one box says how
// many got their old names back, the journal keeps the rest, and the next undo takes back exactly
// those. A close closes once the undo has stopped.
TEST_P(MainFormUndoStopTest, TheUndoStopsAfterTheFileInHand) {
  const UndoStopCase& c = GetParam();
  for (int i = 0; i < kFiles; ++i) dir_.WriteFile(Name(i, ".img"));
  {
    BoxUser user(form_.hwnd(), {IDOK});
    PostMessageA(form_.hwnd(), WM_DROPFILES,
                 reinterpret_cast<WPARAM>(testing::MakeDrop({dir_ / "e"})), 0);
    Pump();
    user.Stop();
  }
  ASSERT_EQ(WithExtension(".dcm"), kFiles);
  std::vector<BoxUser::Seen> boxes;
  {
    BoxUser user(form_.hwnd(), {IDOK, IDOK});
    form_.UndoLastConversion();
    Pump();
    boxes = user.Stop();
  }
  ASSERT_TRUE(undo_files_.acted());
  EXPECT_EQ(IsWindow(form_.hwnd()) != FALSE, c.stopper == Stopper::kEscape);
  const int restored = WithExtension(".img");
  ASSERT_GE(restored, 200);
  ASSERT_LT(restored, kFiles);
  EXPECT_EQ(WithExtension(".dcm"), kFiles - restored);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].contents.caption, kTitle);
  EXPECT_EQ(boxes[1].contents.text, StoppedUndoText(static_cast<std::uint64_t>(restored)));
  EXPECT_TRUE(FindRunToUndo(journal_.store()).has_value());

  testing::FakeRunView undo_view;
  Win32UndoFileSystem undo_files;
  UndoLastRunFromWindow(journal_.store(), undo_files, undo_view);
  EXPECT_EQ(undo_view.messages,
            std::vector<std::string>{UndoDoneText(static_cast<std::uint64_t>(kFiles - restored))});
  EXPECT_EQ(WithExtension(".img"), kFiles);
  EXPECT_FALSE(FindRunToUndo(journal_.store()).has_value());
}

INSTANTIATE_TEST_SUITE_P(Stops, MainFormUndoStopTest,
                         ::testing::Values(UndoStopCase{"Escape", Stopper::kEscape},
                                           UndoStopCase{"CloseButton", Stopper::kCloseButton},
                                           UndoStopCase{"AltF4", Stopper::kAltF4},
                                           UndoStopCase{"TaskbarClose", Stopper::kTaskbarClose}),
                         CaseLabel);

}  // namespace
}  // namespace extchanger
