// The Linux program end to end: real folders, real settings file, answers on standard input.
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/run_texts.h"
#include "failure_lines_posix.h"
#include "program_runner_posix.h"
#include "testing/temp_dir.h"

namespace extchanger::testing {
namespace {

// Runs the built program against a temporary folder and checks its exit code, its two output
// streams and the files left on disk. A test first writes its files, and its settings if it needs
// them, then calls Run, which blocks until the program has ended, so the checks see the final
// state. Tests that store no settings exercise the built-in pair, .IMG to .dcm.
constexpr char kSection[] = "[HKEY_CURRENT_USER\\Software\\Morlan]";

class CliTest : public ::testing::Test {
 protected:
  // Runs the program with a private settings folder and no display to fall back on.
  ProgramResult Run(const std::vector<std::string>& arguments, const std::string& answer,
                    ProgramInput::Kind kind = ProgramInput::Kind::kPipe) {
    // RunProgram drops variables whose value is empty, so the three display variables are absent
    // for the program, not merely blank.
    return RunProgram(EXTCHANGER_BINARY, arguments, ProgramInput{kind, answer},
                      {{"XDG_CONFIG_HOME", dir_ / "config"},
                       {"XDG_STATE_HOME", dir_ / "state"},
                       {"DISPLAY", ""},
                       {"WAYLAND_DISPLAY", ""},
                       {"QT_QPA_PLATFORM", ""}});
  }

  // Must come before Run. `values` are raw lines in registry syntax, placed under the section
  // header, so names and strings bring their own quotes.
  void StoreSettings(const std::string& values) {
    dir_.WriteFile("config/Morlan/registry.reg",
                   std::string("REGEDIT4\n\n") + kSection + "\n" + values + "\n");
  }

  std::string Settings() const { return dir_.ReadFile("config/Morlan/registry.reg"); }

  TempDir dir_;
};

TEST_F(CliTest, ConvertsAfterOkAndEndsWithZero) {
  dir_.WriteFile("scans/a.img", "a");
  dir_.WriteFile("scans/b.IMG", "b");
  dir_.WriteFile("scans/c.txt", "c");
  const ProgramResult result = Run({dir_ / "scans"}, "\n");
  EXPECT_EQ(result.exit_code, 0);
  // Two matches: a.img and b.IMG, because the case of the extension doesn't matter, while c.txt
  // isn't counted.
  EXPECT_EQ(result.out, ConfirmationText(2, ".IMG", ".dcm") + "\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(dir_.ReadFile("scans/a.dcm"), "a");
  EXPECT_EQ(dir_.ReadFile("scans/b.dcm"), "b");
  EXPECT_TRUE(dir_.Exists("scans/c.txt"));
}

TEST_F(CliTest, MixedTreeNeverLosesAFileNorLeavesIt) {
  dir_.WriteFile("t/a.img", "a");
  dir_.WriteFile("t/b.IMG", "b");
  dir_.WriteFile("t/c.txt", "c");
  dir_.WriteFile("t/sub/d.img", "d");
  dir_.WriteFile("t/e.img", "e-new");
  dir_.WriteFile("t/e.dcm", "e-precious");
  dir_.WriteFile("t/scans.img/f.img", "f");
  dir_.WriteFile("outside/x.img", "x");
  // A link to a folder beside the tree: following it would raise the count to 6 and rename
  // outside/x.img.
  ASSERT_EQ(symlink((dir_ / "outside").c_str(), (dir_ / "t/link").c_str()), 0);
  const ProgramResult result = Run({dir_ / "t"}, "ok\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, CannotRename(dir_ / "t/e.img", dir_ / "t/e.dcm", "File exists"));
  // The five are a, b, sub/d, e and scans.img/f. The taken name e.dcm shows up only when renaming,
  // so e.img is still counted, and the folder scans.img is not.
  EXPECT_NE(result.out.find("convert 5 files"), std::string::npos) << result.out;
  for (const char* done : {"t/a.dcm", "t/b.dcm", "t/sub/d.dcm", "t/scans.img/f.dcm"}) {
    EXPECT_TRUE(dir_.Exists(done)) << done;
  }
  EXPECT_EQ(dir_.ReadFile("t/e.dcm"), "e-precious");
  EXPECT_EQ(dir_.ReadFile("t/e.img"), "e-new");
  EXPECT_EQ(dir_.ReadFile("outside/x.img"), "x");
  EXPECT_TRUE(dir_.Exists("t/scans.img"));
}

TEST_F(CliTest, AnythingButOkCancels) {
  dir_.WriteFile("d/a.img");
  // The empty answer writes nothing and closes the pipe, so the program meets the end of input
  // instead of a line.
  for (const std::string answer : {"no\n", "cancel\n", ""}) {
    const ProgramResult result = Run({dir_ / "d"}, answer);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(dir_.Exists("d/a.img")) << answer;
  }
  const ProgramResult nobody = Run({dir_ / "d"}, "", ProgramInput::Kind::kDevNull);
  EXPECT_EQ(nobody.exit_code, 0);
  EXPECT_TRUE(dir_.Exists("d/a.img"));
}

TEST_F(CliTest, NoMatchSaysSoAndEndsWithZero) {
  dir_.WriteFile("d/a.txt");
  const ProgramResult result = Run({dir_ / "d"}, "\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, NoMatchText(".IMG") + "\n");
}

TEST_F(CliTest, UsesTheStoredPairAndNeverWritesIt) {
  // The stored input has no dot and is lower case, yet is shown as .BAK. An empty output removes
  // the extension: x.bak becomes x.
  StoreSettings("\"Input\"=\"bak\"\n\"Output\"=\"\"");
  const std::string stored = Settings();
  dir_.WriteFile("d/x.bak");
  dir_.WriteFile("d/y.BAK");
  const ProgramResult result = Run({dir_ / "d", dir_ / "d"}, "\n");
  // The folder is given twice and its two files are counted each time, hence 4.
  EXPECT_EQ(result.out, ConfirmationText(4, ".BAK", "") + "\n");
  EXPECT_TRUE(dir_.Exists("d/x"));
  EXPECT_TRUE(dir_.Exists("d/y"));
  EXPECT_EQ(Settings(), stored);
}

TEST_F(CliTest, FirstStartCreatesTheEmptyKey) {
  dir_.WriteFile("d/a.txt");
  Run({dir_ / "d"}, "\n");
  const std::string settings = Settings();
  // rfind with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(settings.rfind("REGEDIT4", 0), 0u) << settings;
  EXPECT_NE(settings.find(kSection), std::string::npos) << settings;
  EXPECT_EQ(settings.find("\"Input\""), std::string::npos) << settings;
}

TEST_F(CliTest, SettingsErrorIsReportedAndNothingIsConverted) {
  StoreSettings("\"Input\"=dword:00000001");
  dir_.WriteFile("d/a.img");
  const ProgramResult result = Run({dir_ / "d"}, "\n");
  EXPECT_NE(result.exit_code, 0);
  // Only the start is compared, so more text may follow the first line.
  EXPECT_EQ(result.err.rfind("extchanger: Invalid data type for 'Input'\n", 0), 0u) << result.err;
  EXPECT_TRUE(dir_.Exists("d/a.img"));
}

TEST_F(CliTest, WithoutPathsOrDisplayItSaysWhyAndFails) {
  const ProgramResult result = Run({}, "");
  EXPECT_NE(result.exit_code, 0);
  EXPECT_NE(result.err, "");
}

}  // namespace
}  // namespace extchanger::testing
