#include "core/file_system_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/conversion_run.h"
#include "testing/deep_tree_posix.h"
#include "testing/fake_run_view.h"
#include "testing/run_scenarios.h"
#include "testing/temp_dir.h"
#include "testing/unprivileged_posix.h"

namespace extchanger {
namespace {

using testing::FakeRunView;
using testing::RunAsOrdinaryUser;
using testing::RunScenario;
using testing::TempDir;

struct RunResult {
  std::int64_t counted = 0;
  std::uint64_t renamed = 0;
  std::vector<RunFailure> failures;  // as the view was shown them
};

RunResult Convert(const PathList& paths, const std::string& input = "img",
                  const std::string& output = "dcm") {
  PosixFileSystem fs;
  FakeRunView view;
  const PathSyntax syntax = PosixPathSyntax();
  ConversionRun run(fs, view, syntax);
  run.Run(paths, ExtensionFields{input, output});
  return RunResult{view.last_status.matches, view.last_status.renamed, view.failures};
}

// The ground of the real calls: a temp folder. A read-only file is one that nobody may write.
class PosixScenarioGround : public testing::ScenarioGround {
 public:
  FileSystem& file_system() override { return file_system_; }
  const PathSyntax& syntax() const override { return syntax_; }
  std::string PathOf(const std::string& relative) const override {
    return relative.empty() ? dir_.path().string() : dir_ / relative;
  }
  void Add(const std::string& relative, bool folder, std::uint32_t attributes) override {
    if (folder) {
      dir_.MakeFolder(relative);
    } else {
      dir_.WriteFile(relative);
    }
    if ((attributes & kAttributeReadOnly) != 0) {
      ASSERT_EQ(chmod(PathOf(relative).c_str(), 0444), 0) << relative;
    }
  }
  std::vector<std::string> Tree() override {
    namespace fs = std::filesystem;
    constexpr fs::perms kWrite =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    std::vector<std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_.path())) {
      std::string path = entry.path().lexically_relative(dir_.path()).string();
      const fs::file_status status = entry.symlink_status();
      if (fs::is_directory(status)) {
        path += "/";
      } else if ((status.permissions() & kWrite) == fs::perms::none) {
        path += " (read-only)";
      }
      tree.push_back(path);
    }
    std::sort(tree.begin(), tree.end());
    return tree;
  }

 private:
  TempDir dir_;
  PosixFileSystem file_system_;
  PathSyntax syntax_ = PosixPathSyntax();
};

// Why a scenario cannot hold on the POSIX calls, by what they are; empty when it must hold.
std::string WhyNotOnPosix(const RunScenario& scenario) {
  for (const RunScenario::Entry& entry : scenario.tree) {
    if ((entry.attributes & (kAttributeSystem | kAttributeHidden)) != 0) {
      return "Linux file systems keep no system or hidden attribute";
    }
  }
  for (const std::string& named : scenario.named) {
    const bool laid_out = std::any_of(
        scenario.tree.begin(), scenario.tree.end(), [&](const RunScenario::Entry& entry) {
          return entry.path == named || entry.path.starts_with(named + "/");
        });
    if (!laid_out) {
      return "a named path that is not there is told from a file here: it is reported, not "
             "counted (GivenFilesAndMissingPaths)";
    }
  }
  return std::string();
}

// The runs the core's tests make on the fake file system (run_scenarios_test.cpp), on the real
// calls: the walk ends as the fake says wherever the scenario can hold on Linux.
class PosixRunScenarioTest : public ::testing::TestWithParam<RunScenario> {};

TEST_P(PosixRunScenarioTest, EndsAsTheScenarioSays) {
  const std::string why_not = WhyNotOnPosix(GetParam());
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  PosixScenarioGround ground;
  testing::CheckScenario(GetParam(), ground);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, PosixRunScenarioTest,
                         ::testing::ValuesIn(testing::RunScenarios()), testing::ScenarioName);

TEST(PosixFileSystemTest, ConvertsARealTreeAndNeverReplacesAFile) {
  TempDir dir;
  dir.WriteFile("t/a.img", "a");
  dir.WriteFile("t/b.IMG", "b");
  dir.WriteFile("t/c.txt", "c");
  dir.WriteFile("t/sub/d.img", "d");
  dir.WriteFile("t/e.img", "new");
  dir.WriteFile("t/e.dcm", "precious");
  dir.MakeFolder("t/scans.img");
  dir.WriteFile("t/.img", "dot");
  const RunResult result = Convert({dir / "t"});
  EXPECT_EQ(result.counted, 5);
  EXPECT_EQ(result.renamed, 4u);
  EXPECT_EQ(dir.ReadFile("t/a.dcm"), "a");
  EXPECT_EQ(dir.ReadFile("t/b.dcm"), "b");
  EXPECT_EQ(dir.ReadFile("t/sub/d.dcm"), "d");
  EXPECT_EQ(dir.ReadFile("t/.dcm"), "dot");
  EXPECT_EQ(dir.ReadFile("t/e.img"), "new");
  EXPECT_EQ(dir.ReadFile("t/e.dcm"), "precious");
  EXPECT_TRUE(dir.Exists("t/c.txt"));
  EXPECT_TRUE(dir.Exists("t/scans.img"));
  EXPECT_FALSE(dir.Exists("t/a.img"));
}

TEST(PosixFileSystemTest, LinksBelowAGivenFolderAreEntriesNeverEntered) {
  TempDir dir;
  dir.WriteFile("outside/x.img");
  dir.WriteFile("t/f.txt");
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "t/to-outside").c_str()), 0);
  ASSERT_EQ(symlink("..", (dir / "t/loop").c_str()), 0);
  ASSERT_EQ(symlink("/", (dir / "t/root").c_str()), 0);
  ASSERT_EQ(symlink("f.txt", (dir / "t/link.img").c_str()), 0);
  const RunResult result = Convert({dir / "t"});
  EXPECT_EQ(result.counted, 1);  // the link named link.img, as an entry of its own
  EXPECT_TRUE(dir.Exists("outside/x.img"));
  EXPECT_TRUE(dir.Exists("t/link.dcm"));
  char target[16] = {};
  ASSERT_GT(readlink((dir / "t/link.dcm").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "f.txt");
}

TEST(PosixFileSystemTest, AGivenLinkToAFolderIsFollowed) {
  TempDir dir;
  dir.WriteFile("real/a.img");
  ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "named").c_str()), 0);
  EXPECT_EQ(Convert({dir / "named"}).renamed, 1u);
  EXPECT_TRUE(dir.Exists("real/a.dcm"));
}

// A missing path is told from a file: it is reported with the system's words and not counted.
TEST(PosixFileSystemTest, GivenFilesAndMissingPaths) {
  TempDir dir;
  dir.WriteFile("one.img", "1");
  const RunResult result = Convert({dir / "one.img", dir / "missing.img", dir / "missing-dir/"});
  EXPECT_EQ(result.counted, 1);
  EXPECT_EQ(result.renamed, 1u);
  EXPECT_EQ(dir.ReadFile("one.dcm"), "1");
  ASSERT_EQ(result.failures.size(), 2u);
  EXPECT_EQ(result.failures[0].kind, RunFailure::Kind::kAccess);
  EXPECT_EQ(result.failures[0].path, dir / "missing.img");
  EXPECT_EQ(result.failures[0].reason, "No such file or directory");
  EXPECT_EQ(result.failures[1].kind, RunFailure::Kind::kAccess);
  // A named path is reported as it was given. Fails while ConversionRun::ReportUnread strips
  // the final separator of every path it reports, including one the user typed.
  EXPECT_EQ(result.failures[1].path, dir / "missing-dir/");
  EXPECT_EQ(result.failures[1].reason, "No such file or directory");
}

TEST(PosixFileSystemTest, NamesAreBytesWhateverTheirEncoding) {
  TempDir dir;
  const std::string odd[] = {"caf\xE9.img", "new\nline.img", "-dash.img", "back\\slash.img",
                             std::string(251, 'n') + ".img"};
  for (const std::string& name : odd) dir.WriteFile("t/" + name, name);
  EXPECT_EQ(Convert({dir / "t"}).renamed, std::size(odd));
  for (const std::string& name : odd) {
    const std::string renamed = name.substr(0, name.size() - 4) + ".dcm";
    EXPECT_EQ(dir.ReadFile("t/" + renamed), name);
  }
}

TEST(PosixFileSystemTest, UnreadableFolderIsReportedAndItsSiblingsConverted) {
  TempDir dir;
  dir.WriteFile("t/closed/a.img");
  dir.WriteFile("t/open/b.img");
  // Root reads every folder whatever its mode.
  RunAsOrdinaryUser(dir.path(), [&] {
    ASSERT_EQ(chmod((dir / "t/closed").c_str(), 0), 0);
    const RunResult result = Convert({dir / "t"});
    chmod((dir / "t/closed").c_str(), 0755);
    EXPECT_EQ(result.counted, 1);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].kind, RunFailure::Kind::kReadFolder);
    EXPECT_EQ(result.failures[0].path, dir / "t/closed");
    EXPECT_EQ(result.failures[0].reason, "Permission denied");
    EXPECT_TRUE(dir.Exists("t/open/b.dcm"));
  });
}

// Exits 0 when a run under a descriptor limit of `limit` counted and renamed `expected` files.
void ConvertWithDescriptorLimit(const std::string& top, rlim_t limit, int expected) {
  const rlimit lowered{limit, limit};
  setrlimit(RLIMIT_NOFILE, &lowered);
  const RunResult result = Convert({top});
  std::exit(
      result.counted == expected && result.renamed == static_cast<std::uint64_t>(expected) ? 0 : 1);
}

// With far fewer descriptors than levels, the walk gives up and takes back descriptors of the
// shallow folders, and still reaches every level on the way down and on the way back.
TEST(PosixFileSystemTest, TreeDeeperThanTheDescriptorLimitIsWalkedCompletely) {
  TempDir dir;
  constexpr int kDepth = 1500;
  std::map<int, std::string> files;  // a file "f.img" in every folder but the deepest
  for (int level = 0; level < kDepth; ++level) files[level] = "f.img";
  testing::MakeDeepTree(dir.path().string(), kDepth, files);
  // The limit is lowered in a child process, where it cannot disturb the other tests.
  EXPECT_EXIT(ConvertWithDescriptorLimit(dir.path().string(), 48, kDepth),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace extchanger
