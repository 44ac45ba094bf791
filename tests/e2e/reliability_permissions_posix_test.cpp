// The Linux program as an ordinary user (nobody), which is what permission bits stop: folders it
// may not list or change, files of others in a sticky folder, and a settings file of another
// user. The tests prepare the files as root and drop privileges with setpriv. Settings files
// and folders an ordinary user may not read or write are in reliability_settings_posix_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "failure_lines_posix.h"
#include "reliability_support_posix.h"

namespace extchanger::testing {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
constexpr char kSettings[] =
    "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Morlan]\n\"Input\"=\"bak\"\n\"Output\"=\"old\"\n";

class AsUserTest : public ReliabilityTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to prepare files of two users";
    setpriv_ = FindTool("setpriv");
    if (setpriv_.empty()) GTEST_SKIP() << "setpriv (util-linux) is not installed";
    // The build tree may lie where nobody cannot reach; copies in the temp folder can be run.
    namespace fs = std::filesystem;
    fs::create_directory(dir_ / "bin");
    fs::copy_file(EXTCHANGER_BINARY, dir_ / "bin/extchanger");
    fs::copy_file(EXTCHANGER_SETTINGS_DRIVER, dir_ / "bin/settings_driver");
    fs::permissions(dir_.path(), fs::perms(0755));
  }

  // Hands `relative` and everything below it to nobody.
  void GiveToNobody(const std::string& relative) const {
    namespace fs = std::filesystem;
    ASSERT_EQ(lchown((dir_ / relative).c_str(), kNobody, kNoGroup), 0);
    if (!fs::is_directory(fs::symlink_status(dir_ / relative))) return;
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / relative)) {
      ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNoGroup), 0) << entry.path();
    }
  }

  void SetMode(const std::string& relative, mode_t mode) const {
    ASSERT_EQ(chmod((dir_ / relative).c_str(), mode), 0) << relative;
  }

  // Runs `program` (a name in the temp folder's bin) as nobody.
  ProgramResult RunAsNobody(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& answer = "\n") const {
    std::vector<std::string> command = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                        dir_ / ("bin/" + program)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The journals go where nobody may write them.
    EXPECT_EQ(lchown(state_dir_.path().c_str(), kNobody, kNoGroup), 0);
    return RunProgram(setpriv_, command, ProgramInput{ProgramInput::Kind::kPipe, answer},
                      Environment({{"HOME", dir_ / "home"}}));
  }

  std::string setpriv_;
};

TEST_F(AsUserTest, FoldersAndFilesItMayNotTouch_ReportedAndKept_RestRenamed) {
  dir_.WriteFile("u/a.img", "a");
  dir_.WriteFile("u/unreadable.img", "unreadable");  // renaming needs only the folder
  dir_.WriteFile("u/no-list/n.img", "n");            // -wx: cannot be listed
  dir_.WriteFile("u/no-access/x.img", "x");          // ---: cannot be listed
  dir_.WriteFile("u/read-only/r.img", "r");          // r-x: listed, nothing renamed
  dir_.WriteFile("u/z/z.img", "z");
  GiveToNobody("u");
  dir_.WriteFile("u/sticky/root.img", "root's");  // a sticky folder: others' files stay
  dir_.WriteFile("u/sticky/own.img", "own");
  GiveToNobody("u/sticky/own.img");
  SetMode("u/sticky", 01777);
  SetMode("u/unreadable.img", 0);
  SetMode("u/no-list", 0300);
  SetMode("u/no-access", 0);
  SetMode("u/read-only", 0555);
  const TreeBytes before = Snapshot(dir_ / "u");

  const ProgramResult result = RunAsNobody("extchanger", {dir_ / "u"});

  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_EQ(SortedLines(result.err),
            SortedLines(CannotReadFolder(dir_ / "u/no-list", "Permission denied") +
                        CannotReadFolder(dir_ / "u/no-access", "Permission denied") +
                        CannotRename(dir_ / "u/read-only/r.img", dir_ / "u/read-only/r.dcm",
                                     "Permission denied") +
                        CannotRename(dir_ / "u/sticky/root.img", dir_ / "u/sticky/root.dcm",
                                     "Operation not permitted")));
  EXPECT_NE(result.out.find("convert 6 files"), std::string::npos) << result.out;
  EXPECT_EQ(Snapshot(dir_ / "u"), WithRenames(before, {{"a.img", "a.dcm"},
                                                       {"unreadable.img", "unreadable.dcm"},
                                                       {"sticky/own.img", "sticky/own.dcm"},
                                                       {"z/z.img", "z/z.dcm"}}));
  for (const char* folder : {"u/no-list", "u/no-access", "u/read-only"}) SetMode(folder, 0755);
}

// A read-only folder given whole, a file named in another, and a sibling folder it may change:
// each file kept is said with the system's words, the sibling is renamed, and the code is 1.
TEST_F(AsUserTest, ReadOnlyFolders_EachFileKeptIsSaid_SiblingRenamed_ExitOne) {
  dir_.WriteFile("r/ro/a.img", "a");
  dir_.WriteFile("r/ro/b.img", "b");
  dir_.WriteFile("r/ro2/f.img", "f");
  dir_.WriteFile("r/ok/c.img", "c");
  GiveToNobody("r");
  SetMode("r/ro", 0555);
  SetMode("r/ro2", 0555);
  const TreeBytes before = Snapshot(dir_ / "r");

  const ProgramResult result =
      RunAsNobody("extchanger", {dir_ / "r/ro", dir_ / "r/ro2/f.img", dir_ / "r/ok"});

  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_EQ(
      SortedLines(result.err),
      SortedLines(CannotRename(dir_ / "r/ro/a.img", dir_ / "r/ro/a.dcm", "Permission denied") +
                  CannotRename(dir_ / "r/ro/b.img", dir_ / "r/ro/b.dcm", "Permission denied") +
                  CannotRename(dir_ / "r/ro2/f.img", dir_ / "r/ro2/f.dcm", "Permission denied")));
  EXPECT_NE(result.out.find("convert 4 files"), std::string::npos) << result.out;
  EXPECT_EQ(Snapshot(dir_ / "r"), WithRenames(before, {{"ok/c.img", "ok/c.dcm"}}));
  for (const char* folder : {"r/ro", "r/ro2"}) SetMode(folder, 0755);
}

// A settings file of another user that nobody may write (root's, mode 0666, in nobody's folder):
// a save replaces it with a file of nobody's, with its mode kept. Only root may give a file
// away; that the old owner cannot be kept is no reason to refuse the save.
TEST_F(AsUserTest, SettingsFileOfAnotherUser_SavedWithItsMode_OwnerRefusedIsNoFailure) {
  dir_.MakeFolder("home");
  GiveToNobody("home");
  dir_.WriteFile("config/Morlan/registry.reg", kSettings);
  GiveToNobody("config");
  ASSERT_EQ(lchown((dir_ / "config/Morlan/registry.reg").c_str(), 0, 0), 0);
  SetMode("config/Morlan/registry.reg", 0666);

  const ProgramResult save = RunAsNobody("settings_driver", {"new", "pair"});

  EXPECT_EQ(save.exit_code, 0) << save.err;
  EXPECT_EQ(save.err, "");
  EXPECT_EQ(Snapshot(dir_ / "config"),
            (TreeBytes{{"Morlan", "<folder>"},
                       {"Morlan/registry.reg",
                        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Morlan]\n\"Input\"=\"new\"\n"
                        "\"Output\"=\"pair\"\n"}}));
  struct stat info {};
  ASSERT_EQ(stat((dir_ / "config/Morlan/registry.reg").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_mode & 07777, 0666u);
}

}  // namespace
}  // namespace extchanger::testing
