// A tree that someone changes while a run works on it: between the count and OK, and in the
// instant of a rename. The run must rename only what it counted, inside what the user named.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/conversion_run.h"
#include "core/file_system_posix.h"
#include "testing/fake_run_view.h"
#include "testing/temp_dir.h"

namespace extchanger {
namespace {

using testing::FakeRunView;
using testing::TempDir;
namespace fs = std::filesystem;

// Changes the tree while the question is open, as another program may while the user reads it.
class ChangingView : public FakeRunView {
 public:
  explicit ChangingView(std::function<void()> change) : change_(std::move(change)) {}
  bool Confirm(const std::string& text) override {
    change_();
    return FakeRunView::Confirm(text);
  }

 private:
  std::function<void()> change_;
};

struct ChangeCase {
  const char* name;
  // Laid out in the temp folder before the run: "named/..." is what the user names (some
  // rows name files in it), "victim/..." lies outside.
  std::vector<std::string> files;
  std::vector<std::string> named;
  // What happens between the count and OK, on paths inside the temp folder.
  std::function<void(const TempDir&)> change;
  // What must hold afterwards: files that exist, files that must not.
  std::vector<std::string> present;
  std::vector<std::string> absent;
  RunFailure::Kind failure_kind;
  std::string failure_reason;
};

void PrintTo(const ChangeCase& row, std::ostream* out) { *out << row.name; }

void SwapForLink(const TempDir& dir, const std::string& path, const std::string& target) {
  fs::rename(dir / path, dir / (path + ".moved"));
  fs::create_directory_symlink(dir / target, dir / path);
}

class TreeChangedBeforeOkTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(TreeChangedBeforeOkTest, OnlyWhatWasCountedIsRenamedAndTheChangeIsSaid) {
  const ChangeCase& row = GetParam();
  TempDir dir;
  for (const std::string& file : row.files) dir.WriteFile(file, file);
  PathList paths;
  for (const std::string& named : row.named) paths.push_back(dir / named);
  PosixFileSystem file_system;
  ChangingView view([&] { row.change(dir); });
  const PathSyntax syntax = PosixPathSyntax();
  ConversionRun run(file_system, view, syntax);
  const RunOutcome outcome = run.Run(paths, ExtensionFields{"img", "dcm"});

  EXPECT_EQ(outcome, RunOutcome::kApplied);
  EXPECT_EQ(CommandLineExitCode(outcome, run), 1);
  for (const std::string& path : row.present) EXPECT_TRUE(dir.Exists(path)) << path;
  for (const std::string& path : row.absent) EXPECT_FALSE(dir.Exists(path)) << path;
  ASSERT_EQ(view.failures.size(), 1u);
  EXPECT_EQ(view.failures[0].kind, row.failure_kind);
  EXPECT_EQ(view.failures[0].reason, row.failure_reason);
}

const std::string kChanged(kChangedSinceCounted);

INSTANTIATE_TEST_SUITE_P(
    Table, TreeChangedBeforeOkTest,
    ::testing::Values(ChangeCase{"NamedFolderSwappedForALink",
                                 {"named/a.img", "victim/v1.img", "victim/v2.img"},
                                 {"named"},
                                 [](const TempDir& dir) { SwapForLink(dir, "named", "victim"); },
                                 {"victim/v1.img", "victim/v2.img", "named.moved/a.img"},
                                 {"victim/v1.dcm", "named.moved/a.dcm"},
                                 RunFailure::Kind::kReadFolder,
                                 kChanged},
                      ChangeCase{"FolderOfANamedFileSwappedForALink",
                                 {"named/a.img", "victim/a.img"},
                                 {"named/a.img"},
                                 [](const TempDir& dir) { SwapForLink(dir, "named", "victim"); },
                                 {"victim/a.img", "named.moved/a.img"},
                                 {"victim/a.dcm"},
                                 RunFailure::Kind::kRename,
                                 kChanged},
                      ChangeCase{"NamedFileReplacedByAnother",
                                 {"named/a.img", "victim/a.img"},
                                 {"named/a.img"},
                                 [](const TempDir& dir) {
                                   fs::rename(dir / "named/a.img", dir / "named/a.old");
                                   fs::rename(dir / "victim/a.img", dir / "named/a.img");
                                 },
                                 {"named/a.img", "named/a.old"},
                                 {"named/a.dcm"},
                                 RunFailure::Kind::kRename,
                                 kChanged},
                      ChangeCase{"NamedFileReplacedByAFolder",
                                 {"named/a.img", "victim/inside.img"},
                                 {"named/a.img"},
                                 [](const TempDir& dir) {
                                   fs::remove(dir / "named/a.img");
                                   fs::rename(dir / "victim", dir / "named/a.img");
                                 },
                                 {"named/a.img/inside.img"},
                                 {"named/a.dcm", "named/a.img/inside.dcm"},
                                 RunFailure::Kind::kAccess,
                                 kChanged},
                      ChangeCase{
                          "FilesMovedAwayFromANamedFolder",
                          {"named/a.img", "named/sub/b.img", "named/sub/c.img"},
                          {"named"},
                          [](const TempDir& dir) { fs::rename(dir / "named/sub", dir / "victim"); },
                          {"named/a.dcm", "victim/b.img", "victim/c.img"},
                          {},
                          RunFailure::Kind::kVanished,
                          "2 were moved or deleted after the count"}),
    [](const ::testing::TestParamInfo<ChangeCase>& tested) {
      return std::string(tested.param.name);
    });

// Paths named together whose trees overlap: whatever one renamed first, the other finds done,
// which is no failure and no file gone.
struct OverlapCase {
  const char* name;
  std::vector<std::string> named;
};

class OverlappingPathsTest : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(OverlappingPathsTest, WhatAnotherPathRenamedIsNoFailure) {
  TempDir dir;
  dir.WriteFile("d/x.img");
  dir.WriteFile("d/sub/y.img");
  PathList paths;
  for (const std::string& named : GetParam().named) paths.push_back(dir / named);
  PosixFileSystem file_system;
  FakeRunView view;
  const PathSyntax syntax = PosixPathSyntax();
  ConversionRun run(file_system, view, syntax);
  const RunOutcome outcome = run.Run(paths, ExtensionFields{"img", "dcm"});
  EXPECT_EQ(CommandLineExitCode(outcome, run), 0);
  EXPECT_TRUE(view.failures.empty()) << view.failures[0].path << ": " << view.failures[0].reason;
  EXPECT_TRUE(dir.Exists("d/x.dcm"));
  EXPECT_TRUE(dir.Exists("d/sub/y.dcm"));
}

INSTANTIATE_TEST_SUITE_P(Table, OverlappingPathsTest,
                         ::testing::Values(OverlapCase{"FolderThenAFileInIt", {"d", "d/x.img"}},
                                           OverlapCase{"AFileThenItsFolder", {"d/x.img", "d"}},
                                           OverlapCase{"FolderThenASubfolder", {"d", "d/sub"}},
                                           OverlapCase{"SubfolderThenItsParent", {"d/sub/", "d"}},
                                           OverlapCase{"OneFolderUnderTwoSpellings",
                                                       {"d", "d/sub/.."}}),
                         [](const ::testing::TestParamInfo<OverlapCase>& tested) {
                           return std::string(tested.param.name);
                         });

// Puts a folder, or another file, in the place of a listed entry in the instant before its
// rename: what RENAME_EXCHANGE lets any program do that can write the folder. The folder is
// shared (its group may write it), as it must be for another user to do so.
struct SwapAtRenameCase {
  const char* name;
  bool swap_in_folder;  // else another file
  const char* reason;
};

class SwapAtRenameTest : public ::testing::TestWithParam<SwapAtRenameCase> {};

TEST_P(SwapAtRenameTest, WhatWasPutInPlaceGetsItsNameBack) {
  TempDir dir;
  dir.WriteFile("d/a.img", "listed");
  if (GetParam().swap_in_folder) {
    dir.WriteFile("d/other/inside", "");
  } else {
    dir.WriteFile("d/other", "another file");
  }
  fs::permissions(dir / "d", fs::perms::group_write, fs::perm_options::add);
  PosixFileSystem file_system;
  std::string error;
  std::unique_ptr<Folder> folder = file_system.OpenFolder(dir / "d/", &error);
  ASSERT_TRUE(folder) << error;
  DirEntry entry;
  std::uint64_t listed_id = 0;
  while (folder->Next(&entry)) {
    if (entry.name == "a.img") listed_id = entry.file_id;
  }
  ASSERT_NE(listed_id, 0u);
  ASSERT_EQ(renameat2(AT_FDCWD, (dir / "d/a.img").c_str(), AT_FDCWD, (dir / "d/other").c_str(),
                      RENAME_EXCHANGE),
            0);

  EXPECT_FALSE(folder->RenameChild("a.img", "a.dcm", dir / "d/a.img", dir / "d/a.dcm", listed_id,
                                   nullptr, &error));
  EXPECT_EQ(error, GetParam().reason);
  EXPECT_FALSE(dir.Exists("d/a.dcm"));
  EXPECT_EQ(dir.ReadFile("d/other"), "listed");
  EXPECT_EQ(fs::is_directory(dir / "d/a.img"), GetParam().swap_in_folder);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SwapAtRenameTest,
    ::testing::Values(
        SwapAtRenameCase{"Folder", true,
                         "a folder was put in its place as it was being renamed; it has its "
                         "name back"},
        SwapAtRenameCase{"AnotherFile", false,
                         "another file was put in its place as it was being renamed; it has its "
                         "name back"}),
    [](const ::testing::TestParamInfo<SwapAtRenameCase>& tested) {
      return std::string(tested.param.name);
    });

// A racer swapping a folder with a listed file of a shared folder as fast as it can, through
// whole runs: whichever instant it hits, no folder ever ends with a new name.
TEST(SwapAtRenameRaceTest, NoFolderEverChangesItsName) {
  TempDir dir;
  constexpr int kRuns = 100;
  int reported = 0;
  for (int round = 0; round < kRuns; ++round) {
    const std::string tree = "t" + std::to_string(round);
    for (int i = 0; i < 20; ++i) dir.WriteFile(tree + "/f" + std::to_string(i) + ".img");
    dir.WriteFile(tree + "/sub.img/inside");
    fs::permissions(dir / tree, fs::perms::group_write, fs::perm_options::add);
    std::atomic<bool> done = false;
    const std::string file = dir / (tree + "/f10.img");
    const std::string folder = dir / (tree + "/sub.img");
    std::thread racer([&] {
      while (!done) renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE);
    });
    PosixFileSystem file_system;
    FakeRunView view;
    const PathSyntax syntax = PosixPathSyntax();
    ConversionRun run(file_system, view, syntax);
    run.set_one_walk(true);
    run.Run({dir / tree}, ExtensionFields{"img", "dcm"});
    done = true;
    racer.join();
    reported += static_cast<int>(view.failures.size());
    for (const auto& entry : fs::directory_iterator(dir / tree)) {
      if (entry.is_directory()) {
        EXPECT_NE(entry.path().extension(), ".dcm") << entry.path();
      }
    }
  }
  std::printf("%d of %d runs met the racer at a rename\n", reported, kRuns);
}

}  // namespace
}  // namespace extchanger
