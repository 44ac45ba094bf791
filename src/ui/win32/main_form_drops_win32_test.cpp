// The live main form with real drops on real folders: one run per drop, its boxes and its bar.
// Another thread plays the user at the boxes. Needs a display: under Wine, run the tests under
// xvfb-run.
#include <windows.h>
// The common controls' header uses the types of <windows.h>.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/run_texts.h"
#include "core/wide_text_win32.h"
#include "testing/fake_registry.h"
#include "testing/long_paths_win32.h"
#include "testing/report_texts.h"
#include "testing/temp_dir.h"
#include "testing/win32/main_form_fixture_win32.h"
#include "ui/win32/main_form_win32.h"

namespace extchanger {
namespace {

using testing::BarSnapshot;
using testing::BoxUser;
using testing::CaseLabel;
using testing::DiscardQuit;
using testing::FolderChain;
using testing::kTitle;
using testing::MainFormDropTest;
using testing::MainFormTest;
using testing::Repeated;
using testing::SlowFileSystem;
using testing::SnapshotOf;
using testing::TempDir;

struct AnswerCase {
  const char* label;
  int answer;
  std::vector<const char*> present;  // afterwards
  std::vector<const char*> absent;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.label; }

class MainFormAnswerTest : public MainFormDropTest,
                           public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(MainFormAnswerTest, OneDropAsksOnceForEveryMatch) {
  const std::vector<BoxUser::Seen> seen = Drop(Dropped(), {GetParam().answer});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].contents.caption, "Confirm");
  EXPECT_EQ(seen[0].contents.text, ConfirmationText(4, ".IMG", ".dcm"));
  EXPECT_FALSE(seen[0].owner_enabled);
  for (const char* name : GetParam().present) EXPECT_TRUE(dir_.Exists(name)) << name;
  for (const char* name : GetParam().absent) EXPECT_FALSE(dir_.Exists(name)) << name;
  EXPECT_TRUE(dir_.Exists("c.txt"));
  EXPECT_EQ(SendMessageA(Control(kProgressBar1), PBM_GETPOS, 0, 0), 0);
  EXPECT_TRUE(IsWindowEnabled(form_.hwnd()));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MainFormAnswerTest,
    ::testing::Values(AnswerCase{"ok_renames",
                                 IDOK,
                                 {"a.dcm", "b.dcm", "sub/d.dcm", "sub/deeper/e.dcm"},
                                 {"a.img", "b.IMG", "sub/d.img", "sub/deeper/e.img"}},
                      AnswerCase{"cancel_leaves_all",
                                 IDCANCEL,
                                 {"a.img", "b.IMG", "sub/d.img", "sub/deeper/e.img"},
                                 {"a.dcm", "b.dcm", "sub/d.dcm", "sub/deeper/e.dcm"}}),
    CaseLabel);

TEST_F(MainFormDropTest, SecondDropReadsTheFieldsAfresh) {
  ASSERT_EQ(Drop(Dropped()).size(), 1u);
  Type(kInputEdit, "DCM");
  Type(kOutputEdit, "");
  const std::vector<BoxUser::Seen> seen =
      Drop({dir_ / "a.dcm", dir_ / "sub", dir_ / "c.txt"}, {IDOK});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].contents.text, ConfirmationText(3, ".DCM", ""));
  for (const char* name : {"a", "b.dcm", "c.txt", "sub/d", "sub/deeper/e"}) {
    EXPECT_TRUE(dir_.Exists(name)) << name;
  }
}

TEST_F(MainFormDropTest, DropWithoutMatchesSaysSoInThePlainBox) {
  Type(kInputEdit, "png");
  const std::vector<BoxUser::Seen> seen = Drop(Dropped());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].contents.caption, kTitle);
  EXPECT_EQ(seen[0].contents.text, NoMatchText(".PNG"));
  EXPECT_EQ(seen[0].contents.icon, nullptr);
}

// A file whose new name is taken keeps its name, and one plain box after the run says so.
TEST_F(MainFormDropTest, FileThatKeepsItsNameIsReportedAfterTheRun) {
  dir_.WriteFile("a.dcm", "taken");
  const std::vector<BoxUser::Seen> seen = Drop(Dropped(), {IDOK, IDOK});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].contents.caption, kTitle);
  EXPECT_EQ(seen[1].contents.icon, nullptr);
  const std::string& text = seen[1].contents.text;
  EXPECT_EQ(text.substr(0, text.find('\n')), testing::KeptNamesLine(1, 4));
  EXPECT_NE(text.find("\n" + (dir_ / "a.img") + ": "), std::string::npos) << text;
  EXPECT_EQ(dir_.ReadFile("a.dcm"), "taken");
  EXPECT_TRUE(dir_.Exists("a.img"));
  EXPECT_TRUE(dir_.Exists("b.dcm"));
}

// An extension holding a separator would move files: the error box refuses it, nothing moves.
TEST_F(MainFormDropTest, OutputHoldingABackslashIsRefusedInTheErrorBox) {
  dir_.MakeFolder("a.x");
  Type(kOutputEdit, "x\\y");
  const std::vector<BoxUser::Seen> seen = Drop(Dropped());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].contents.text, "The output extension \"x\\y\" cannot contain \"\\\".");
  EXPECT_NE(seen[0].contents.icon, nullptr);
  for (const char* name : {"a.img", "b.IMG", "sub/d.img"}) EXPECT_TRUE(dir_.Exists(name)) << name;
  EXPECT_FALSE(dir_.Exists("a.x/y"));
}

TEST_F(MainFormDropTest, NameLongerThanTheSystemBufferArrivesWhole) {
  // The drop's names are asked for by length first: a name beyond 259 characters is passed on
  // whole (and here, naming nothing, visited as a file that matches).
  const std::string long_name = dir_ / (std::string(300, 'x') + ".img");
  const std::vector<BoxUser::Seen> seen = Drop({long_name, dir_ / "a.img"}, {IDCANCEL});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].contents.text, ConfirmationText(2, ".IMG", ".dcm"));
}

// A drop whose files lie deeper than the 259 characters the 8-bit calls could reach.
struct DeepDropCase {
  const char* label;
  std::vector<std::string> folders;  // below the temp folder, the first one dropped
  std::string file;                  // in the last folder
  bool drop_file;                    // the file itself is dropped, not the first folder
  std::size_t at_least_characters;   // of the file's whole path, as the system counts them
  std::size_t at_least_bytes;        // of the same path in UTF-8
};

void PrintTo(const DeepDropCase& c, std::ostream* out) { *out << c.label; }

class MainFormDeepDropTest : public MainFormTest,
                             public ::testing::WithParamInterface<DeepDropCase> {};

TEST_P(MainFormDeepDropTest, DropIsConvertedWhateverItsDepth) {
  const DeepDropCase& c = GetParam();
  std::string folder = dir_.path().string();
  for (const std::string& name : c.folders) {
    folder += "\\" + name;
    ASSERT_TRUE(testing::MakeFolderAt(folder)) << folder;
  }
  const std::string file = folder + "\\" + c.file;
  ASSERT_TRUE(testing::MakeFileAt(file, "deep"));
  ASSERT_GE(WideFromUtf8(file).size(), c.at_least_characters);
  ASSERT_GE(file.size(), c.at_least_bytes);

  const std::vector<BoxUser::Seen> seen =
      Drop({c.drop_file ? file : dir_ / c.folders.front()}, {IDOK});
  ASSERT_EQ(seen.size(), 1u) << "a report after the confirmation";
  EXPECT_EQ(seen[0].contents.text, ConfirmationText(1, ".IMG", ".dcm"));
  const std::string new_name = c.file.substr(0, c.file.size() - 3) + "dcm";
  EXPECT_EQ(testing::NamesIn(folder), std::vector<std::string>{new_name});
  EXPECT_EQ(testing::ReadFileAt(folder + "\\" + new_name), "deep");
  if (!HasFailure()) testing::RemoveBelow(dir_.path().string());
}

INSTANTIATE_TEST_SUITE_P(
    Table, MainFormDeepDropTest,
    ::testing::Values(DeepDropCase{"tree_600_characters_deep", FolderChain("top", 9, 64),
                                   "deep.img", false, 600, 0},
                      DeepDropCase{"file_over_300_characters",
                                   {"top", std::string(120, 'b')},
                                   std::string(100, 'f') + ".img",
                                   true,
                                   300,
                                   0},
                      // Japanese characters take three bytes in UTF-8, Cyrillic ones two: the
                      // path's bytes pass 260, its characters do not.
                      DeepDropCase{"japanese_and_cyrillic_names",
                                   {"top", Repeated("\xE6\x97\xA5", 40), Repeated("\xD0\x94", 30)},
                                   Repeated("\xE6\x9C\xAC", 20) + ".img",
                                   false,
                                   0,
                                   261}),
    CaseLabel);

TEST(MainFormProgressTest, BarIsPaintedWhilePassesRunAndEmptyAfter) {
  DiscardQuit();
  TempDir dir;
  for (const char* name : {"a.img", "b.IMG", "sub/d.img", "sub/deeper/e.img"}) dir.WriteFile(name);
  testing::FakeRegistry registry;
  // A look at the bar whenever the walk tests a path it was given, each tested later than the
  // bar waits between paints, so each file's step is on the screen then.
  SlowFileSystem file_system;
  file_system.delay_ms = 35;
  MainForm form(registry, file_system, kTitle);
  ASSERT_TRUE(form.Create(GetModuleHandleA(nullptr)));
  form.Show(SW_SHOWNORMAL);
  UpdateWindow(form.hwnd());
  const HWND bar = GetDlgItem(form.hwnd(), kProgressBar1);
  std::vector<BarSnapshot> snapshots;
  file_system.on_test = [&](const std::string&) { snapshots.push_back(SnapshotOf(bar)); };

  BoxUser user(form.hwnd());
  form.ProcessStringList({dir / "a.img", dir / "b.IMG", dir / "sub"});
  ASSERT_EQ(user.Stop().size(), 1u);

  // The folder is tested after the two files, in each pass: 2 of 100 while counting, 2 of the
  // 4 matches while renaming, when half the bar is filled on the screen.
  ASSERT_EQ(snapshots.size(), 6u);
  const BarSnapshot& counting = snapshots[2];
  EXPECT_EQ(counting.position, 2);
  EXPECT_EQ(counting.max, 100);
  const BarSnapshot& renaming = snapshots[5];
  EXPECT_EQ(renaming.position, 2);
  EXPECT_EQ(renaming.max, 4);
  EXPECT_GT(renaming.filled_pixels, renaming.width / 4);
  EXPECT_LT(renaming.filled_pixels, renaming.width * 3 / 4);

  const BarSnapshot after = SnapshotOf(bar);
  EXPECT_EQ(after.position, 0);
  EXPECT_EQ(after.filled_pixels, 0);
  EXPECT_TRUE(dir.Exists("sub/deeper/e.dcm"));
  DestroyWindow(form.hwnd());
  DiscardQuit();
}

}  // namespace
}  // namespace extchanger
