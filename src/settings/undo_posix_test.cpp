/*
 * Runs UndoLastRun against real files in a temporary tree and checks the files, the report and the
 * state of the journal afterwards. Run renames files while journalling them, and can stop part-way
 * like a killed process; Undo then takes back the newest journal not yet taken back. The inode
 * stored with each record links the two, since the undo moves a file back only if the new name
 * still holds that inode. The view and the report live as long as the test, so their lists grow
 * over several Undo calls.
 */
#include "settings/undo_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/file_system_posix.h"
#include "settings/undo_journal_files_posix.h"
#include "settings/undo_journal_posix.h"
#include "testing/fake_run_view.h"
#include "testing/temp_dir.h"

namespace extchanger {
namespace {

using Lines = std::vector<std::string>;

// Records what the undo reported, one line per file, as the terminal words them.
class RecordingReport : public UndoReport {
 public:
  // The root ends in '/', so stripping it leaves paths such as "sub/b.dcm", independent of where
  // the temporary folder is.
  explicit RecordingReport(std::string root) : root_(std::move(root)) {}

  void Restored(const std::string& new_path, const std::string& old_path) override {
    restored.push_back(Relative(new_path) + " -> " + Relative(old_path));
  }
  void NotRestored(const std::string& new_path, const std::string& old_path,
                   const std::string& reason) override {
    not_restored.push_back(Relative(new_path) + " -> " + Relative(old_path) + ": " + reason);
  }

  Lines restored;
  Lines not_restored;

 private:
  std::string Relative(const std::string& path) const {
    // A path outside the tree stays whole, so a wrong folder shows up in the comparison.
    return path.starts_with(root_) ? path.substr(root_.size()) : path;
  }
  std::string root_;
};

// lstat describes a symbolic link itself rather than its target, as the undo's own lookup does.
std::uint64_t InodeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

class UndoTest : public ::testing::Test {
 protected:
  // A run that renames `names` (paths inside the tree) to `new_names`, journalled the way the
  // walk does it: each record before its rename. Only the first `made` renames are made, as
  // when the run is killed; Finish is skipped then.
  void Run(const Lines& names, const Lines& new_names, std::size_t made = SIZE_MAX) {
    UndoJournalWriter writer(state_);
    // The extension is passed with its dot, and the undo's question repeats it in that form.
    ASSERT_EQ(writer.Open(".IMG", ".dcm"), std::nullopt);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::size_t slash = names[i].rfind('/') + 1;  // npos + 1 == 0
      // For "sub/b.img" slash is 4, giving the folder tree_ + "sub/" and the name "b.img". The new
      // name is cut at the same index, so both names must lie in the same folder.
      const std::string dir = tree_ + names[i].substr(0, slash);
      const std::string name = names[i].substr(slash);
      const std::string new_name = new_names[i].substr(slash);
      // The inode is read under the old name, so it has to come before the rename.
      writer.WillRename(dir, name, new_name, InodeOf(dir + name));
      writer.WriteAhead();
      // Stands after WriteAhead on purpose: with made == 1 the second file is recorded but not
      // renamed, and the third is not even recorded. Returning destroys the writer without Finish,
      // so the journal stays open.
      if (i >= made) return;
      ASSERT_TRUE(
          RenameNoReplace(AT_FDCWD, (dir + name).c_str(), AT_FDCWD, (dir + new_name).c_str()));
    }
    writer.Finish();
  }

  UndoResult Undo(bool dry_run = false) { return UndoLastRun(state_, dry_run, view_, report_); }

  JournalState LatestState() {
    const std::optional<std::vector<JournalName>> journals = ListJournals(state_);
    EXPECT_TRUE(journals && !journals->empty());
    return journals->back().state;
  }

  void ExpectFiles(const Lines& present, const Lines& absent) {
    for (const std::string& name : present) EXPECT_TRUE(dir_.Exists("tree/" + name)) << name;
    for (const std::string& name : absent) EXPECT_FALSE(dir_.Exists("tree/" + name)) << name;
  }

  // The members below are initialized from one another in this order: dir_ before state_ and
  // tree_, and tree_ before report_.
  testing::TempDir dir_;
  std::string state_ = dir_ / "state/extchanger";
  std::string tree_ = dir_ / "tree/";
  testing::FakeRunView view_;
  RecordingReport report_{tree_};
};

TEST_F(UndoTest, TakesBackEveryRenameAndThenHasNothingLeft) {
  const Lines names = {"a.img", "sub/line\nbreak.IMG", "sub/\xff.img",
                       "sub/" + std::string(251, 'x') + ".img"};
  const Lines new_names = {"a.dcm", "sub/line\nbreak.dcm", "sub/\xff.dcm",
                           "sub/" + std::string(251, 'x') + ".dcm"};
  // Each file holds its own old name, so the contents show later that every file returned to its
  // own place.
  for (const std::string& name : names) dir_.WriteFile("tree/" + name, name);
  Run(names, new_names);
  ExpectFiles(new_names, names);

  const UndoResult result = Undo();
  EXPECT_EQ(result.outcome, UndoOutcome::kDone);
  EXPECT_EQ(result.restored, 4u);
  EXPECT_EQ(result.not_restored, 0u);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(view_.confirmations,
            Lines{"Do you REALLY want to take back the conversion of 4 files, giving them back the "
                  "extension .IMG?"});
  EXPECT_EQ(report_.restored[0], new_names[3] + " -> " + names[3]) << "the last rename goes first";
  ExpectFiles(names, new_names);
  for (const std::string& name : names) EXPECT_EQ(dir_.ReadFile("tree/" + name), name);
  EXPECT_EQ(LatestState(), JournalState::kTakenBack);

  // The only journal is marked as taken back and is passed over, so the user is not asked a second
  // time.
  EXPECT_EQ(Undo().outcome, UndoOutcome::kNothingToUndo);
  EXPECT_EQ(view_.confirmations.size(), 1u);
}

TEST_F(UndoTest, TwoRunsGoBackMostRecentFirst) {
  dir_.WriteFile("tree/a.img");
  Run({"a.img"}, {"a.dcm"});
  // Renames the file the first run produced, so undoing in the wrong order would find no "a.dcm"
  // to move back.
  Run({"a.dcm"}, {"a.png"});

  EXPECT_EQ(Undo().restored, 1u);
  // Just one step is undone. The second journal is now marked, which lets the next Undo reach the
  // first.
  ExpectFiles({"a.dcm"}, {"a.png", "a.img"});
  EXPECT_EQ(Undo().restored, 1u);
  ExpectFiles({"a.img"}, {"a.png", "a.dcm"});
  EXPECT_EQ(Undo().outcome, UndoOutcome::kNothingToUndo);
}

TEST_F(UndoTest, NothingToUndoWithoutAnyJournal) {
  // Not even the state folder exists here; that counts as nothing to undo, not as unreadable
  // journals.
  EXPECT_EQ(Undo().outcome, UndoOutcome::kNothingToUndo);
  EXPECT_TRUE(view_.confirmations.empty());
}

TEST_F(UndoTest, CancelledUndoChangesNothingAndKeepsTheJournal) {
  dir_.WriteFile("tree/a.img");
  Run({"a.img"}, {"a.dcm"});
  view_.AnswerNext(false);
  // The answer comes before any rename or marking, so the journal stays complete and the next Undo
  // can offer it again.
  EXPECT_EQ(Undo().outcome, UndoOutcome::kCancelled);
  ExpectFiles({"a.dcm"}, {"a.img"});
  EXPECT_EQ(LatestState(), JournalState::kComplete);
  EXPECT_EQ(Undo().restored, 1u);
  ExpectFiles({"a.img"}, {"a.dcm"});
}

TEST_F(UndoTest, DryRunListsWithoutAskingOrRenaming) {
  dir_.WriteFile("tree/a.img");
  dir_.WriteFile("tree/b.img");
  Run({"a.img", "b.img"}, {"a.dcm", "b.dcm"});
  // Takes b's old name. A dry run makes no rename that could fail, so it has to look at the old
  // name itself to foretell the conflict.
  dir_.WriteFile("tree/b.img", "newcomer");
  const UndoResult result = Undo(/*dry_run=*/true);
  EXPECT_EQ(result.outcome, UndoOutcome::kDone);
  EXPECT_EQ(report_.restored, Lines{"a.dcm -> a.img"});
  EXPECT_EQ(report_.not_restored, Lines{"b.dcm -> b.img: File exists"});
  EXPECT_TRUE(view_.confirmations.empty());
  ExpectFiles({"a.dcm", "b.dcm"}, {"a.img"});
  // Left unmarked, so a real undo can still follow.
  EXPECT_EQ(LatestState(), JournalState::kComplete);
}

TEST_F(UndoTest, KilledRunGetsBackExactlyWhatWasRenamed) {
  const Lines names = {"a.img", "b.img", "c.img"};
  for (const std::string& name : names) dir_.WriteFile("tree/" + name);
  // b's record is written, then the run is killed before b's rename.
  Run(names, {"a.dcm", "b.dcm", "c.dcm"}, /*made=*/1);
  ExpectFiles({"a.dcm", "b.img", "c.img"}, {"a.img", "b.dcm", "c.dcm"});
  EXPECT_EQ(LatestState(), JournalState::kOpen);

  // Going backwards, b comes first: its new name is missing and its old name holds the recorded
  // inode, so it is passed over and counted neither as restored nor as failed. Then a is moved
  // back. There is no record of c.
  const UndoResult result = Undo();
  EXPECT_EQ(result.restored, 1u);
  EXPECT_EQ(result.not_restored, 0u);
  EXPECT_TRUE(report_.not_restored.empty());
  ExpectFiles(names, {"a.dcm", "b.dcm", "c.dcm"});
}

struct ConflictCase {
  const char* label;
  // Changes the tree after a run renamed a, sub/b and c from .img to .dcm.
  std::function<void(const testing::TempDir&)> meanwhile;
  // The report lines expected, one for each file that could not be moved back.
  Lines not_restored;
  // Files that must exist in the tree after the undo, besides a.img and c.img.
  Lines present;
};

void PrintTo(const ConflictCase& test, std::ostream* out) { *out << test.label; }

class UndoConflictTest : public UndoTest, public ::testing::WithParamInterface<ConflictCase> {};

TEST_P(UndoConflictTest, RestoresTheRestAndLeavesTheConflictAlone) {
  const ConflictCase& test = GetParam();
  const Lines names = {"a.img", "sub/b.img", "c.img"};
  for (const std::string& name : names) dir_.WriteFile("tree/" + name, name);
  Run(names, {"a.dcm", "sub/b.dcm", "c.dcm"});
  // Happens between the run and the undo, when the journal is already complete.
  test.meanwhile(dir_);

  const UndoResult result = Undo();
  EXPECT_EQ(result.outcome, UndoOutcome::kDone);
  EXPECT_EQ(report_.not_restored, test.not_restored);
  EXPECT_EQ(result.not_restored, test.not_restored.size());
  // Of three renames one meets the conflict. It lies in the middle of the journal, so the undo
  // must carry on past it to reach a.
  EXPECT_EQ(result.restored, 2u);
  ExpectFiles({"a.img", "c.img"}, {"a.dcm", "c.dcm"});
  ExpectFiles(test.present, {});
  EXPECT_EQ(dir_.ReadFile("tree/a.img"), "a.img");
  EXPECT_EQ(LatestState(), JournalState::kTakenBack) << "failures were reported, so it is done";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UndoConflictTest,
    ::testing::Values(ConflictCase{"OldNameTakenMeanwhile",
                                   [](const testing::TempDir& dir) {
                                     // b.dcm still holds the right inode, so the undo tries the
                                     // rename, and the never-replace rename refuses with EEXIST.
                                     // Both files stay.
                                     dir.WriteFile("tree/sub/b.img", "newcomer");
                                   },
                                   {"sub/b.dcm -> sub/b.img: File exists"},
                                   {"sub/b.img", "sub/b.dcm"}},
                      ConflictCase{"AnotherFileHoldsTheNewName",
                                   [](const testing::TempDir& dir) {
                                     // Written under another name first, so it cannot reuse b's
                                     // inode.
                                     dir.WriteFile("tree/sub/other", "other");
                                     // Leaves a different inode under the new name and nothing
                                     // under the old one, so neither matches the record and the
                                     // file is not touched.
                                     std::filesystem::remove(dir / "tree/sub/b.dcm");
                                     std::filesystem::rename(dir / "tree/sub/other",
                                                             dir / "tree/sub/b.dcm");
                                   },
                                   {"sub/b.dcm -> sub/b.img: not the file that was renamed"},
                                   {"sub/b.dcm"}},
                      ConflictCase{"FileGone",
                                   [](const testing::TempDir& dir) {
                                     // With both names missing, the reason given is the lookup
                                     // error of the new name.
                                     std::filesystem::remove(dir / "tree/sub/b.dcm");
                                   },
                                   {"sub/b.dcm -> sub/b.img: No such file or directory"},
                                   {}},
                      ConflictCase{"FolderGone",
                                   [](const testing::TempDir& dir) {
                                     // Here opening the folder already fails, and that error
                                     // becomes the reason. The records of a and c name another
                                     // folder, so they are unaffected.
                                     std::filesystem::rename(dir / "tree/sub", dir / "moved");
                                   },
                                   {"sub/b.dcm -> sub/b.img: No such file or directory"},
                                   {}}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

}  // namespace
}  // namespace extchanger
