#include "undo/undo_posix.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "core/files_posix.h"
#include "core/rename_without_replacing_posix.h"
#include "testing/deep_tree_posix.h"
#include "testing/fake_run_view.h"
#include "testing/format2_journal.h"
#include "testing/forwarding_undo_folder.h"
#include "testing/recording_undo_report.h"
#include "testing/temp_dir.h"
#include "testing/unprivileged_posix.h"
#include "undo/journal_format.h"
#include "undo/journal_store_posix.h"
#include "undo/journal_writer_posix.h"

namespace extchanger {
namespace {

using Lines = std::vector<std::string>;

using RecordingReport = testing::RecordingUndoReport;

struct UndoQuestionCase {
  std::uint64_t file_count;
  std::string_view input_ext;
  std::string_view question;
};

// Word for word: the question names what the files get back, which is no extension at all for
// a run of files that had none, and their old names for a run of every file.
TEST(UndoConfirmationTextTest, SaysWhatTheFilesGetBack) {
  const UndoQuestionCase cases[] = {
      {3, ".IMG",
       "Do you REALLY want to take back the conversion of 3 files, giving them back the "
       "extension .IMG?"},
      {1, ".img",
       "Do you REALLY want to take back the conversion of 1 file, giving it back the extension "
       ".img?"},
      {2, "",
       "Do you REALLY want to take back the conversion of 2 files, giving them back their names "
       "without an extension?"},
      {1, "",
       "Do you REALLY want to take back the conversion of 1 file, giving it back its name without "
       "an extension?"},
      {4, ".*",
       "Do you REALLY want to take back the conversion of 4 files, giving them back their old "
       "names?"},
      {1, ".*",
       "Do you REALLY want to take back the conversion of 1 file, giving it back its old name?"},
  };
  for (const UndoQuestionCase& c : cases) {
    EXPECT_EQ(UndoConfirmationText(c.file_count, c.input_ext), c.question) << c.input_ext;
  }
}

std::optional<std::vector<JournalName>> Journals(const std::string& state) {
  std::string error;
  return PosixJournalStore(state).List(&error);
}

// Now, as a journal's start: the files made before are older than the run.
std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The paths given here are absolute, so AT_FDCWD plays no part. A missing file fails the test but
// still returns a default identity, as EXPECT_TRUE does not leave the function.
FileIdentity IdentityOf(const std::string& path) {
  const std::optional<FileIdentity> identity = IdentityAt(AT_FDCWD, path.c_str());
  EXPECT_TRUE(identity.has_value()) << path;
  return identity.value_or(FileIdentity{});
}

// Passes a rename's steps on to the journal, as the walk does.
class JournalSteps : public RenameSteps {
 public:
  JournalSteps(RenameJournal& journal, std::uint64_t record) : journal_(journal), record_(record) {}
  bool WillTakeSteps(RenameMethod method, std::string* error) override {
    return journal_.WillTakeSteps(record_, method, error);
  }

 private:
  RenameJournal& journal_;
  // Ties each announced step to the record that WillRename returned for this rename.
  std::uint64_t record_;
};

// Says stop once `after` files have been restored, as a Ctrl-C does.
class StoppingView : public testing::FakeRunView {
 public:
  StoppingView(const RecordingReport& report, std::size_t after) : report_(report), after_(after) {}
  // Reads the report live, so the undo must be given the same report this view watches; otherwise
  // the count never moves and no stop is asked for.
  bool StopRequested() override { return report_.restored.size() >= after_; }

 private:
  const RecordingReport& report_;
  std::size_t after_;
};

class UndoTest : public ::testing::Test {
 protected:
  // A run that renames `names` (paths inside the tree) to `new_names`, journalled the way the
  // walk does it: each record before its rename. Only the first `made` renames are made, as
  // when the run is killed; Finish is skipped then.
  void Run(const Lines& names, const Lines& new_names, std::size_t made = SIZE_MAX) {
    UndoJournalWriter writer(state_);
    ASSERT_EQ(writer.Start(".IMG", ".dcm"), "");
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::size_t slash = names[i].rfind('/') + 1;  // npos + 1 == 0
      const std::string dir = tree_ + names[i].substr(0, slash);
      const std::string name = names[i].substr(slash);
      const std::string new_name = new_names[i].substr(slash);
      const std::uint64_t record =
          writer.WillRename(dir, name, new_name, IdentityOf(dir + name), IdentityOf(dir));
      std::string error;
      ASSERT_TRUE(writer.WriteAhead(&error)) << error;
      if (i >= made) return;
      JournalSteps steps(writer, record);
      ASSERT_TRUE(
          RenameWithoutReplacing(AT_FDCWD, (dir + name).c_str(), (dir + new_name).c_str(), &steps));
    }
    EXPECT_EQ(writer.Finish(names.size()), "");
  }

  // The journal of a run killed in the middle of renaming `name` to `new_name` (in the tree's
  // top folder) by `method`; the caller leaves the files as that step left them.
  void RunKilledMidRename(const std::string& name, const std::string& new_name,
                          RenameMethod method) {
    UndoJournalWriter writer(state_);
    ASSERT_EQ(writer.Start(".IMG", ".dcm"), "");
    const std::uint64_t record =
        writer.WillRename(tree_, name, new_name, IdentityOf(tree_ + name), IdentityOf(tree_));
    std::string error;
    ASSERT_TRUE(writer.WriteAhead(&error)) << error;
    ASSERT_TRUE(writer.WillTakeSteps(record, method, &error)) << error;
  }

  std::string LatestJournalPath() {
    const std::optional<std::vector<JournalName>> journals = Journals(state_);
    EXPECT_TRUE(journals && !journals->empty());
    return state_ + "/" + journals->back().FileName();
  }

  // The view and the report are shared by all calls in one test, so their lists grow from one undo
  // to the next, while the returned counts belong to a single call.
  UndoResult Undo(bool dry_run = false) { return UndoLastRun(state_, dry_run, view_, report_); }

  JournalState LatestState() {
    const std::optional<std::vector<JournalName>> journals = Journals(state_);
    EXPECT_TRUE(journals && !journals->empty());
    return journals->back().state;
  }

  void ExpectFiles(const Lines& present, const Lines& absent) {
    for (const std::string& name : present) EXPECT_TRUE(dir_.Exists("tree/" + name)) << name;
    for (const std::string& name : absent) EXPECT_FALSE(dir_.Exists("tree/" + name)) << name;
  }

  // Must stay the first member: members are built in order of declaration, and the paths below
  // start from this folder.
  testing::TempDir dir_;
  std::string state_ = dir_ / "state/extchanger";
  // The closing slash is part of the value: names are appended straight to it, and OpenFolder
  // expects a path that ends with its separator.
  std::string tree_ = dir_ / "tree/";
  testing::FakeRunView view_;
  // The undo reports absolute paths; the report is given the tree so that expected lines can be
  // written with names inside it.
  RecordingReport report_{tree_};
};

// The names are ones a text format or a careless buffer would spoil: a line break, a byte that is
// not valid UTF-8, and one of 251 + 4 = 255 bytes, the longest name common Linux file systems
// take.
TEST_F(UndoTest, TakesBackEveryRenameAndThenHasNothingLeft) {
  const Lines names = {"a.img", "sub/line\nbreak.IMG", "sub/\xff.img",
                       "sub/" + std::string(251, 'x') + ".img"};
  const Lines new_names = {"a.dcm", "sub/line\nbreak.dcm", "sub/\xff.dcm",
                           "sub/" + std::string(251, 'x') + ".dcm"};
  for (const std::string& name : names) dir_.WriteFile("tree/" + name, name);
  Run(names, new_names);
  ExpectFiles(new_names, names);

  const UndoResult result = Undo();
  EXPECT_EQ(result.outcome, UndoOutcome::kDone);
  EXPECT_EQ(result.restored, 4u);
  EXPECT_EQ(result.not_restored, 0u);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(view_.confirmations, Lines{UndoConfirmationText(4, ".IMG")});
  EXPECT_EQ(report_.restored[0], new_names[3] + " -> " + names[3]) << "the last rename goes first";
  ExpectFiles(names, new_names);
  // Each file was filled with its own old name, so the content shows that no two files were
  // swapped on the way back.
  for (const std::string& name : names) EXPECT_EQ(dir_.ReadFile("tree/" + name), name);
  EXPECT_EQ(LatestState(), JournalState::kTakenBack);

  EXPECT_EQ(Undo().outcome, UndoOutcome::kNothingToUndo);
  // Still one question in all: an undo that finds nothing left must not ask.
  EXPECT_EQ(view_.confirmations.size(), 1u);
}

// A name may hold a backslash on Linux, and a folder named on the command line may hold "..":
// the run writes both as they are, and the undo must take them as they are.
TEST_F(UndoTest, TakesBackBackslashNamesAndFoldersReachedThroughDotDot) {
  // The second name splits into the folder "sub/../" and the name "up.img", so the journal holds a
  // path with ".." in it. The first name puts a file in "sub", which that path needs in order to
  // resolve.
  const Lines names = {"sub/back\\slash.img", "sub/../up.img"};
  const Lines new_names = {"sub/back\\slash.dcm", "sub/../up.dcm"};
  for (const std::string& name : names) dir_.WriteFile("tree/" + name, name);
  Run(names, new_names);
  ExpectFiles(new_names, names);

  const UndoResult result = Undo();
  EXPECT_EQ(result.restored, 2u);
  EXPECT_EQ(result.error, "");
  ExpectFiles(names, new_names);
}

// The one file goes from a.img to a.dcm to a.png. Only the newest-first order works, since the
// first run's record looks for a.dcm, which exists again only once the second run is taken back.
TEST_F(UndoTest, TwoRunsGoBackMostRecentFirst) {
  dir_.WriteFile("tree/a.img");
  Run({"a.img"}, {"a.dcm"});
  Run({"a.dcm"}, {"a.png"});

  EXPECT_EQ(Undo().restored, 1u);
  ExpectFiles({"a.dcm"}, {"a.png", "a.img"});
  EXPECT_EQ(Undo().restored, 1u);
  ExpectFiles({"a.img"}, {"a.png", "a.dcm"});
  EXPECT_EQ(Undo().outcome, UndoOutcome::kNothingToUndo);
}

class KeptRunsTest : public UndoTest, public ::testing::WithParamInterface<bool> {};

// Twelve runs, the last one killed or not: ten of them can be taken back, and no more.
TEST_P(KeptRunsTest, TheLastTenRunsAndNoMoreCanBeTakenBack) {
  const bool last_killed = GetParam();
  for (int run = 0; run < 12; ++run) {
    const std::string name = "f" + std::to_string(run);
    dir_.WriteFile("tree/" + name + ".img");
    dir_.WriteFile("tree/" + name + ".x");
    if (run == 11 && last_killed) {
      // Killed with the record of its second rename written, before that rename.
      Run({name + ".img", name + ".x"}, {name + ".dcm", name + ".y"}, /*made=*/1);
    } else {
      Run({name + ".img"}, {name + ".dcm"});
    }
  }
  for (int undo = 0; undo < 10; ++undo) EXPECT_EQ(Undo().restored, 1u) << "undo " << undo;
  EXPECT_EQ(Undo().outcome, UndoOutcome::kNothingToUndo);
  ExpectFiles({"f0.dcm", "f1.dcm", "f2.img", "f11.img"}, {"f0.img", "f1.img", "f2.dcm"});
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptRunsTest, ::testing::Bool(), [](const auto& test_info) {
  return std::string(test_info.param ? "LastRunKilled" : "EveryRunEnded");
});

// No run has written a journal here, and that has to count as nothing to undo, not as kUnreadable.
TEST_F(UndoTest, NothingToUndoWithoutAnyJournal) {
  EXPECT_EQ(Undo().outcome, UndoOutcome::kNothingToUndo);
  EXPECT_TRUE(view_.confirmations.empty());
}

TEST_F(UndoTest, CancelledUndoChangesNothingAndKeepsTheJournal) {
  dir_.WriteFile("tree/a.img");
  Run({"a.img"}, {"a.dcm"});
  // Refuses one question only; the second undo below is answered yes and goes through.
  view_.AnswerNext(false);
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
  // Takes b's old name after the run. A dry run attempts no rename, so the conflict has to be
  // found by looking at the names and told in the words a refused rename would give.
  dir_.WriteFile("tree/b.img", "newcomer");
  const UndoResult result = Undo(/*dry_run=*/true);
  EXPECT_EQ(result.outcome, UndoOutcome::kDone);
  EXPECT_EQ(report_.restored, Lines{"a.dcm -> a.img"});
  EXPECT_EQ(report_.not_restored, Lines{"b.dcm -> b.img: File exists"});
  EXPECT_TRUE(view_.confirmations.empty());
  ExpectFiles({"a.dcm", "b.dcm"}, {"a.img"});
  EXPECT_EQ(LatestState(), JournalState::kComplete);
}

// A record without its rename is normal after a kill. The undo finds b still under its old name
// and counts it neither as restored nor as not restored.
TEST_F(UndoTest, KilledRunGetsBackExactlyWhatWasRenamed) {
  const Lines names = {"a.img", "b.img", "c.img"};
  for (const std::string& name : names) dir_.WriteFile("tree/" + name);
  // b's record is written, then the run is killed before b's rename.
  Run(names, {"a.dcm", "b.dcm", "c.dcm"}, /*made=*/1);
  ExpectFiles({"a.dcm", "b.img", "c.img"}, {"a.img", "b.dcm", "c.dcm"});
  EXPECT_EQ(LatestState(), JournalState::kOpen);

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
  // The report's lines in the form "new -> old: reason", with names inside the tree.
  Lines not_restored;
  // Names that must exist after the undo, besides a.img and c.img, which every case gets back.
  Lines present;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the struct's
// raw bytes.
void PrintTo(const ConflictCase& test, std::ostream* out) { *out << test.label; }

class UndoConflictTest : public UndoTest, public ::testing::WithParamInterface<ConflictCase> {};

TEST_P(UndoConflictTest, RestoresTheRestAndLeavesTheConflictAlone) {
  const ConflictCase& test = GetParam();
  const Lines names = {"a.img", "sub/b.img", "c.img"};
  for (const std::string& name : names) dir_.WriteFile("tree/" + name, name);
  Run(names, {"a.dcm", "sub/b.dcm", "c.dcm"});
  // Only b or its folder is touched, so a and c must go back in every case; that is why the counts
  // below are the same for all of them.
  test.meanwhile(dir_);

  const UndoResult result = Undo();
  EXPECT_EQ(result.outcome, UndoOutcome::kDone);
  EXPECT_EQ(report_.not_restored, test.not_restored);
  EXPECT_EQ(result.not_restored, test.not_restored.size());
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
                                     // b now exists under both names as two different files.
                                     // Neither may be lost, so both are expected to be there at
                                     // the end.
                                     dir.WriteFile("tree/sub/b.img", "newcomer");
                                   },
                                   {"sub/b.dcm -> sub/b.img: File exists"},
                                   {"sub/b.img", "sub/b.dcm"}},
                      ConflictCase{"AnotherFileHoldsTheNewName",
                                   [](const testing::TempDir& dir) {
                                     // Written under another name first, so it cannot reuse b's
                                     // inode.
                                     dir.WriteFile("tree/sub/other", "other");
                                     std::filesystem::remove(dir / "tree/sub/b.dcm");
                                     // The new name exists again but with another identity, so a
                                     // check by name alone would rename a file the run never
                                     // touched.
                                     std::filesystem::rename(dir / "tree/sub/other",
                                                             dir / "tree/sub/b.dcm");
                                   },
                                   {"sub/b.dcm -> sub/b.img: not the file that was renamed"},
                                   {"sub/b.dcm"}},
                      ConflictCase{"FileGone",
                                   [](const testing::TempDir& dir) {
                                     // Neither name is left. That differs from a rename that never
                                     // happened, where the old name still stands, so it is
                                     // reported and not passed over.
                                     std::filesystem::remove(dir / "tree/sub/b.dcm");
                                   },
                                   {"sub/b.dcm -> sub/b.img: No such file or directory"},
                                   {}},
                      ConflictCase{"FolderGone",
                                   [](const testing::TempDir& dir) {
                                     // The folder itself can no longer be opened, so the reason
                                     // comes from OpenFolder and not from a look at the file; the
                                     // words are the same.
                                     std::filesystem::rename(dir / "tree/sub", dir / "moved");
                                   },
                                   {"sub/b.dcm -> sub/b.img: No such file or directory"},
                                   {}}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// Birth times come from a clock that moves in steps of a few milliseconds: a file made within
// the step in which a run started may carry a birth time from before the start. Meddling that
// makes a file waits for the next step, as anything but a program racing the run does.
void WaitForTheClockToMove() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// Gives the file at `path` the modification time of the one at `like`.
void CopyModificationTime(const std::string& like, const std::string& path) {
  struct stat info {};
  ASSERT_EQ(::stat(like.c_str(), &info), 0) << like;
  const timespec times[2] = {info.st_atim, info.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct IdentityCase {
  const char* label;
  // Changes the tree after a run renamed sub/a.img (holding "a") to sub/a.dcm.
  std::function<void(const testing::TempDir&)> meanwhile;
  const char* reason;
  // Entries that must keep their names.
  Lines kept;
};

void PrintTo(const IdentityCase& test, std::ostream* out) { *out << test.label; }

class UndoIdentityTest : public UndoTest, public ::testing::WithParamInterface<IdentityCase> {};

// A name goes back only to the file the run gave it, in the folder the run renamed it in: not
// to a file that merely looks like it, nor to the same file reached through another folder.
TEST_P(UndoIdentityTest, OnlyTheFileTheRunRenamedGoesBack) {
  const IdentityCase& test = GetParam();
  dir_.WriteFile("tree/sub/a.img", "a");
  dir_.WriteFile("tree/b.img", "b");
  Run({"sub/a.img", "b.img"}, {"sub/a.dcm", "b.dcm"});
  test.meanwhile(dir_);

  const UndoResult result = Undo();
  EXPECT_EQ(report_.not_restored, Lines{std::string("sub/a.dcm -> sub/a.img: ") + test.reason});
  EXPECT_EQ(result.restored, 1u);
  ExpectFiles({"b.img"}, {"b.dcm", "sub/a.img", "elsewhere/a.img", "moved/a.img"});
  ExpectFiles(test.kept, {});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UndoIdentityTest,
    ::testing::Values(
        IdentityCase{"FolderSwappedForALinkToAFolderWithAHardLinkOfTheFile",
                     [](const testing::TempDir& dir) {
                       std::filesystem::rename(dir / "tree/sub", dir / "tree/moved");
                       dir.MakeFolder("tree/elsewhere");
                       ASSERT_EQ(::link((dir / "tree/moved/a.dcm").c_str(),
                                        (dir / "tree/elsewhere/a.dcm").c_str()),
                                 0);
                       std::filesystem::create_directory_symlink("elsewhere", dir / "tree/sub");
                     },
                     "its folder is not the one it was renamed in",
                     {"moved/a.dcm", "elsewhere/a.dcm"}},
        IdentityCase{"FolderSwappedForALinkToAFolderWithAFileOfTheSameSizeAndTime",
                     [](const testing::TempDir& dir) {
                       std::filesystem::rename(dir / "tree/sub", dir / "tree/moved");
                       dir.WriteFile("tree/elsewhere/a.dcm", "a");
                       CopyModificationTime(dir / "tree/moved/a.dcm", dir / "tree/elsewhere/a.dcm");
                       std::filesystem::create_directory_symlink("elsewhere", dir / "tree/sub");
                     },
                     "its folder is not the one it was renamed in",
                     {"moved/a.dcm", "elsewhere/a.dcm"}},
        IdentityCase{"FolderReplacedByAnotherHoldingAHardLinkOfTheFile",
                     [](const testing::TempDir& dir) {
                       std::filesystem::rename(dir / "tree/sub", dir / "tree/moved");
                       dir.MakeFolder("tree/sub");
                       ASSERT_EQ(::link((dir / "tree/moved/a.dcm").c_str(),
                                        (dir / "tree/sub/a.dcm").c_str()),
                                 0);
                     },
                     "its folder is not the one it was renamed in",
                     {"moved/a.dcm", "sub/a.dcm"}},
        IdentityCase{"FileReplacedByAnotherOfTheSameSizeAndTime",
                     [](const testing::TempDir& dir) {
                       // Made beside it first, so that it cannot take the renamed file's number.
                       dir.WriteFile("tree/sub/other", "a");
                       CopyModificationTime(dir / "tree/sub/a.dcm", dir / "tree/sub/other");
                       std::filesystem::rename(dir / "tree/sub/other", dir / "tree/sub/a.dcm");
                     },
                     "not the file that was renamed",
                     {"sub/a.dcm"}},
        // ext4 gives the number of the deleted file to the next one made: only its birth time
        // tells it from the file the run renamed.
        IdentityCase{"FileDeletedAndAnotherMadeUnderItsName",
                     [](const testing::TempDir& dir) {
                       WaitForTheClockToMove();
                       std::filesystem::remove(dir / "tree/sub/a.dcm");
                       dir.WriteFile("tree/sub/a.dcm", "a");
                     },
                     "not the file that was renamed",
                     {"sub/a.dcm"}},
        IdentityCase{"FileDeletedAndAFolderMadeUnderItsName",
                     [](const testing::TempDir& dir) {
                       WaitForTheClockToMove();
                       std::filesystem::remove(dir / "tree/sub/a.dcm");
                       dir.MakeFolder("tree/sub/a.dcm");
                     },
                     "not the file that was renamed",
                     {"sub/a.dcm"}}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// What a file may go through and still be the one renamed: new contents, and a folder that the
// run reached through a link the user named.
TEST_F(UndoTest, AFileWrittenSinceAndAFolderReachedThroughALinkStillGoBack) {
  dir_.WriteFile("tree/real/a.img", "a");
  std::filesystem::create_directory_symlink("real", dir_ / "tree/link");
  Run({"link/a.img"}, {"link/a.dcm"});
  dir_.WriteFile("tree/real/a.dcm", "written since, in place");

  const UndoResult result = Undo();
  EXPECT_EQ(result.restored, 1u);
  EXPECT_EQ(report_.not_restored, Lines{});
  EXPECT_EQ(dir_.ReadFile("tree/real/a.img"), "written since, in place");
}

// One name at a time, relative to the folder before: a tree deeper than a path may be long
// goes back whole.
TEST_F(UndoTest, FoldersDeeperThanAPathMayBeLongGoBack) {
  const std::string folder_name(200, 'f');
  constexpr int kLevels = 40;
  std::map<int, std::string> files;
  for (int level = 0; level <= kLevels; ++level)
    files[level] = "x" + std::to_string(level) + ".img";
  dir_.MakeFolder("tree");
  testing::MakeDeepTree(tree_, kLevels, files, folder_name);
  // Records as the walk writes them, with identities taken relative to each folder.
  {
    UndoJournalWriter writer(state_);
    ASSERT_EQ(writer.Start(".IMG", ".dcm"), "");
    UniqueFd folder(::open(tree_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string dir = tree_;
    for (int level = 0; level <= kLevels; ++level) {
      const std::string name = files[level];
      const std::string new_name = name.substr(0, name.size() - 4) + ".dcm";
      const std::optional<FileIdentity> identity = IdentityAt(folder.get(), name.c_str());
      const std::optional<FileIdentity> folder_identity = IdentityAt(folder.get(), ".");
      ASSERT_TRUE(identity && folder_identity);
      writer.WillRename(dir, name, new_name, *identity, *folder_identity);
      std::string error;
      ASSERT_TRUE(writer.WriteAhead(&error)) << error;
      ASSERT_TRUE(RenameWithoutReplacing(folder.get(), name.c_str(), new_name.c_str(), nullptr));
      folder.reset(::openat(folder.get(), folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      dir += folder_name + "/";
    }
    EXPECT_EQ(writer.Finish(kLevels + 1), "");
  }
  ASSERT_GT(tree_.size() + (folder_name.size() + 1) * kLevels, static_cast<std::size_t>(PATH_MAX));

  const UndoResult result = Undo();
  EXPECT_EQ(result.restored, static_cast<std::uint64_t>(kLevels + 1));
  EXPECT_EQ(report_.not_restored, Lines{});
  EXPECT_EQ(LatestState(), JournalState::kTakenBack);
  std::map<int, std::vector<std::string>> expected;
  for (const auto& [level, name] : files) expected[level] = {name};
  EXPECT_EQ(testing::FilesInDeepTree(tree_, folder_name), expected);
  testing::RemoveDeepTree(tree_);
}

// A journal of format 2, with no device, no folder identity and no start, is still taken back
// by the inode number alone.
TEST_F(UndoTest, AJournalOfTheFormatBeforeIsTakenBackAsBefore) {
  dir_.WriteFile("tree/sub/a.dcm", "a");
  dir_.WriteFile("tree/b.dcm", "b");
  testing::Format2Journal journal(".IMG", "dcm");
  const std::uint64_t sub = journal.Folder(tree_ + "sub/");
  FileIdentity a = IdentityOf(tree_ + "sub/a.dcm");
  a.has_attributes = false;
  journal.Rename(sub, a, "a.img", "a.dcm");
  journal.Rename(journal.Folder(tree_), IdentityOf(tree_ + "b.dcm"), "b.IMG", "b.dcm");
  journal.End(2);
  MakePrivateFolders(state_);
  dir_.WriteFile("state/extchanger/20250101-000000.000000001-1.done", journal.bytes());

  const UndoResult result = Undo();
  EXPECT_EQ(result.restored, 2u);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(view_.confirmations, Lines{UndoConfirmationText(2, ".IMG")});
  ExpectFiles({"sub/a.img", "b.IMG"}, {"sub/a.dcm", "b.dcm"});
  EXPECT_EQ(LatestState(), JournalState::kTakenBack);
}

struct DeviceCase {
  const char* label;
  bool folder_on_another_device;  // the folder record's device too, not only the file's
  bool same_file_system;          // the folder record names the tree's file system
  const char* reason;             // empty: the file goes back
};

void PrintTo(const DeviceCase& test, std::ostream* out) { *out << test.label; }

class UndoDeviceTest : public UndoTest, public ::testing::WithParamInterface<DeviceCase> {};

// The inode number of another device's file says nothing of this one, unless the device is this
// one numbered anew, as btrfs does at each mount: its file system's id then says so.
TEST_P(UndoDeviceTest, AnotherDeviceIsAnotherFileUnlessItsFileSystemIsThisOne) {
  const DeviceCase& test = GetParam();
  dir_.WriteFile("tree/a.dcm", "a");
  FileIdentity file = IdentityOf(tree_ + "a.dcm");
  FileIdentity folder = IdentityOf(tree_);
  file.device += 1;
  if (test.folder_on_another_device) folder.device += 1;
  const std::uint64_t file_system = PosixJournalStore(state_).FileSystemOf(tree_);
  ASSERT_NE(file_system, 0u) << "the temp folder's file system tells no id";
  std::string bytes(kJournalMagic);
  AppendPairRecord(NowNs(), ".IMG", ".dcm", &bytes);
  const std::uint64_t folder_record = bytes.size();
  AppendFolderRecord(folder, test.same_file_system ? file_system : file_system + 1, tree_, &bytes);
  AppendRenameRecord(folder_record, file, "a.img", "a.dcm", &bytes);
  AppendEndRecord(1, 1, &bytes);
  MakePrivateFolders(state_);
  dir_.WriteFile("state/extchanger/20250101-000000.000000001-1.done", bytes);

  Undo();
  if (*test.reason == '\0') {
    EXPECT_EQ(report_.not_restored, Lines{});
    ExpectFiles({"a.img"}, {"a.dcm"});
  } else {
    EXPECT_EQ(report_.not_restored, Lines{std::string("a.dcm -> a.img: ") + test.reason});
    ExpectFiles({"a.dcm"}, {"a.img"});
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UndoDeviceTest,
                         ::testing::Values(DeviceCase{"FileOnAnotherDevice", false, true,
                                                      "not the file that was renamed"},
                                           DeviceCase{
                                               "FolderOnAnotherFileSystem", true, false,
                                               "its folder is not the one it was renamed in"},
                                           DeviceCase{"DeviceNumberedAnew", true, true, ""}),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

TEST_F(UndoTest, DamagedJournalRestoresOnlyRecordsThatCheckAndIsSetAside) {
  const Lines names = {"a.img", "b.img", "c.img", "d.img"};
  for (const std::string& name : names) dir_.WriteFile("tree/" + name);
  Run(names, {"a.dcm", "b.dcm", "c.dcm", "d.dcm"});
  // One byte of b's new name flipped: its record no longer checks, so no wrong name is used.
  const std::string path = LatestJournalPath();
  std::string bytes = dir_.ReadFile(path.substr(dir_.path().string().size() + 1));
  const std::size_t b = bytes.find("b.dcm");
  ASSERT_NE(b, std::string::npos);
  bytes[b] = 'v';
  dir_.WriteFile(path.substr(dir_.path().string().size() + 1), bytes);

  const UndoResult result = Undo();
  EXPECT_EQ(result.outcome, UndoOutcome::kDone);
  EXPECT_EQ(result.restored, 3u);
  const std::string set_aside = path.substr(0, path.size() - 5) + ".damaged";
  EXPECT_EQ(result.error, "the undo journal '" + path +
                              "' is damaged: 1 of 4 records could not be read; the files they "
                              "renamed keep their new names; the journal is set aside as '" +
                              set_aside + "', so that the next undo takes back the run before it");
  ExpectFiles({"a.img", "b.dcm", "c.img", "d.img"}, {"b.img", "v.dcm", "v.img"});
  EXPECT_EQ(LatestState(), JournalState::kDamaged) << "kept for a second look";
  EXPECT_TRUE(std::filesystem::exists(set_aside));
}

TEST_F(UndoTest, CompleteJournalCutShortIsDamage) {
  const Lines names = {"a.img", "b.img"};
  for (const std::string& name : names) dir_.WriteFile("tree/" + name);
  Run(names, {"a.dcm", "b.dcm"});
  const std::string path = LatestJournalPath();
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 3);
  const UndoResult result = Undo();
  EXPECT_THAT(result.error, ::testing::HasSubstr("is damaged: 1 of"));
  ExpectFiles({"a.img", "b.img"}, {"a.dcm", "b.dcm"});
  EXPECT_EQ(LatestState(), JournalState::kDamaged);
}

struct DamageCase {
  const char* label;
  void (*damage)(std::string* bytes);
  const char* said;  // what the line that says it is damaged holds
  Lines restored;    // of the damaged run's files
};

void PrintTo(const DamageCase& test, std::ostream* out) { *out << test.label; }

class DamagedJournalTest : public UndoTest, public ::testing::WithParamInterface<DamageCase> {};

// A damaged journal is said once, with its name, and set aside: it never keeps the runs before
// it from being taken back.
TEST_P(DamagedJournalTest, IsSaidOnceAndTheNextUndoTakesBackTheRunBefore) {
  const DamageCase& test = GetParam();
  dir_.WriteFile("tree/before.img");
  Run({"before.img"}, {"before.dcm"});
  dir_.WriteFile("tree/a.img");
  dir_.WriteFile("tree/b.img");
  Run({"a.img", "b.img"}, {"a.dcm", "b.dcm"});
  const std::string path = LatestJournalPath();
  const std::string relative = path.substr(dir_.path().string().size() + 1);
  std::string bytes = dir_.ReadFile(relative);
  test.damage(&bytes);
  dir_.WriteFile(relative, bytes);

  const UndoResult damaged = Undo();
  EXPECT_THAT(damaged.error,
              ::testing::StartsWith("the undo journal '" + path + "' is damaged: " + test.said));
  EXPECT_THAT(damaged.error, ::testing::HasSubstr("set aside as '"));
  EXPECT_EQ(report_.restored, test.restored);
  EXPECT_TRUE(std::filesystem::exists(path.substr(0, path.size() - 5) + ".damaged"))
      << "kept for a look";

  const UndoResult next = Undo();
  EXPECT_EQ(next.error, "");
  EXPECT_EQ(next.restored, 1u);
  ExpectFiles({"before.img"}, {"before.dcm"});
  EXPECT_EQ(Undo().outcome, UndoOutcome::kNothingToUndo);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedJournalTest,
    ::testing::Values(DamageCase{"ARecordFlipped",
                                 [](std::string* bytes) {
                                   const std::size_t b = bytes->find("b.dcm");
                                   (*bytes)[b] = 'v';
                                 },
                                 "1 of 2 records could not be read", Lines{"a.dcm -> a.img"}},
                      DamageCase{"CutShortAfterItEnded",
                                 [](std::string* bytes) { bytes->resize(bytes->size() - 3); },
                                 "1 of 3 records could not be read",
                                 Lines{"b.dcm -> b.img", "a.dcm -> a.img"}},
                      DamageCase{"NoJournalAtAll", [](std::string* bytes) { (*bytes)[0] = 'X'; },
                                 "it cannot be read at all", Lines{}}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// Files that the system would not let go back stay in the journal, and the next undo tries
// those and only those. Root renames in any folder, so this runs as an ordinary user.
TEST_F(UndoTest, FilesThatCouldNotGoBackAreTriedAgainAndOnlyThose) {
  dir_.MakeFolder("tree");
  dir_.MakeFolder("state");
  testing::RunAsOrdinaryUser(dir_.path(), [&] {
    dir_.WriteFile("tree/a.img");
    dir_.WriteFile("tree/locked/b.img");
    dir_.WriteFile("tree/locked/c.img");
    Run({"a.img", "locked/b.img", "locked/c.img"}, {"a.dcm", "locked/b.dcm", "locked/c.dcm"});
    ASSERT_EQ(::chmod((dir_ / "tree/locked").c_str(), 0555), 0);

    const UndoResult first = Undo();
    EXPECT_EQ(first.restored, 1u);
    EXPECT_EQ(first.not_restored, 2u);
    EXPECT_EQ(first.left_for_later, 2u);
    EXPECT_EQ(report_.not_restored, (Lines{"locked/c.dcm -> locked/c.img: Permission denied",
                                           "locked/b.dcm -> locked/b.img: Permission denied"}));
    EXPECT_EQ(LatestState(), JournalState::kComplete);

    // Were a.img's record tried again, another file under its new name would be reported.
    dir_.WriteFile("tree/a.dcm", "another file");
    ASSERT_EQ(::chmod((dir_ / "tree/locked").c_str(), 0755), 0);
    report_.restored.clear();
    report_.not_restored.clear();
    const UndoResult second = Undo();
    EXPECT_EQ(view_.confirmations.back(), UndoConfirmationText(2, ".IMG"));
    EXPECT_EQ(report_.restored,
              (Lines{"locked/c.dcm -> locked/c.img", "locked/b.dcm -> locked/b.img"}));
    EXPECT_EQ(report_.not_restored, Lines{});
    EXPECT_EQ(second.left_for_later, 0u);
    EXPECT_EQ(LatestState(), JournalState::kTakenBack);
    ExpectFiles({"a.img", "a.dcm", "locked/b.img", "locked/c.img"}, {"locked/b.dcm"});
  });
}

constexpr uid_t kNobody = 65534;

struct UntrustedCase {
  const char* label;
  bool needs_root;  // only root gives a file to another user
  // Makes the state folder, or the journal planted at `journal`, untrusted.
  void (*spoil)(const std::string& state, const std::string& journal);
  bool folder;  // the folder is refused, not only the journal
  const char* reason;
};

void PrintTo(const UntrustedCase& test, std::ostream* out) { *out << test.label; }

class UntrustedJournalTest : public UndoTest, public ::testing::WithParamInterface<UntrustedCase> {
 protected:
  // A well-formed journal, planted where the user's would be, whose undo renames the user's
  // own tree/victim/passwd to passwd.IMG.
  std::string PlantJournal() {
    dir_.WriteFile("tree/victim/passwd", "root:x:0:0");
    std::string bytes(kJournalMagic);
    AppendPairRecord(NowNs(), ".IMG", "", &bytes);
    const std::uint64_t folder = bytes.size();
    AppendFolderRecord(IdentityOf(tree_ + "victim/"), 0, tree_ + "victim/", &bytes);
    AppendRenameRecord(folder, IdentityOf(tree_ + "victim/passwd"), "passwd.IMG", "passwd", &bytes);
    AppendEndRecord(1, 1, &bytes);
    MakePrivateFolders(state_);
    const std::string journal = state_ + "/29990101-000000.000000001-1.done";
    dir_.WriteFile(journal.substr(dir_.path().string().size() + 1), bytes);
    ::chmod(journal.c_str(), 0600);
    return journal;
  }
};

// Journals that someone else could have written are never used: an undo says so and renames
// nothing they hold, and a run keeps none there and fails.
TEST_P(UntrustedJournalTest, IsNeverUsed) {
  const UntrustedCase& test = GetParam();
  if (test.needs_root && ::geteuid() != 0)
    GTEST_SKIP() << "giving a file to another user needs root";
  dir_.WriteFile("tree/mine.img");
  Run({"mine.img"}, {"mine.dcm"});
  const std::string journal = PlantJournal();
  test.spoil(state_, journal);
  const std::string path = test.folder ? state_ : journal;
  std::string reason = test.reason;
  if (const std::size_t uid = reason.find("UID"); uid != std::string::npos) {
    reason.replace(uid, 3, std::to_string(kNobody));
  }

  const UndoResult result = Undo();
  ExpectFiles({"victim/passwd"}, {"victim/passwd.IMG"});
  if (test.folder) {
    EXPECT_EQ(result.outcome, UndoOutcome::kUnreadable);
    EXPECT_EQ(result.error, "cannot use the undo journals in '" + state_ + "': " + reason);
    ExpectFiles({"mine.dcm"}, {"mine.img"});
  } else {
    EXPECT_EQ(result.error, "the undo journal '" + journal + "' is not used: " + reason);
    EXPECT_EQ(result.restored, 1u) << "the user's own journal before it is taken back";
  }

  const std::size_t entries_before = std::distance(std::filesystem::directory_iterator(state_),
                                                   std::filesystem::directory_iterator());
  UndoJournalWriter writer(state_);
  const std::string trouble = writer.Start(".IMG", ".dcm");
  if (test.folder) {
    EXPECT_EQ(trouble, "cannot keep an undo journal in '" + state_ + "': " + reason +
                           "; this run cannot be undone");
    EXPECT_TRUE(writer.folder_untrusted());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(state_),
                            std::filesystem::directory_iterator()),
              static_cast<std::ptrdiff_t>(entries_before));
  } else {
    EXPECT_EQ(trouble, "") << "the folder is the user's own";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UntrustedJournalTest,
    ::testing::Values(UntrustedCase{"FolderOfAnotherUser", true,
                                    [](const std::string& state, const std::string& journal) {
                                      ASSERT_EQ(::chown(journal.c_str(), kNobody, kNobody), 0);
                                      ASSERT_EQ(::chown(state.c_str(), kNobody, kNobody), 0);
                                    },
                                    true, "it belongs to another user (uid UID)"},
                      UntrustedCase{"FolderOthersMayWrite", false,
                                    [](const std::string& state, const std::string&) {
                                      ASSERT_EQ(::chmod(state.c_str(), 0770), 0);
                                    },
                                    true, "users other than its owner may write to it (mode 0770)"},
                      UntrustedCase{"JournalOfAnotherUser", true,
                                    [](const std::string&, const std::string& journal) {
                                      ASSERT_EQ(::chown(journal.c_str(), kNobody, kNobody), 0);
                                    },
                                    false, "it belongs to another user (uid UID)"},
                      UntrustedCase{"JournalOthersMayWrite", false,
                                    [](const std::string&, const std::string& journal) {
                                      ASSERT_EQ(::chmod(journal.c_str(), 0622), 0);
                                    },
                                    false,
                                    "users other than its owner may write to it (mode 0622)"}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

TEST_F(UndoTest, RunStillGoingIsNeverPassedOverForTheOneBefore) {
  dir_.WriteFile("tree/a.img");
  dir_.WriteFile("tree/b.img");
  Run({"a.img"}, {"a.dcm"});
  UndoJournalWriter going(state_);
  ASSERT_EQ(going.Start(".IMG", ".dcm"), "");
  going.WillRename(tree_, "b.img", "b.dcm", IdentityOf(tree_ + "b.img"), IdentityOf(tree_));
  std::string error;
  ASSERT_TRUE(going.WriteAhead(&error)) << error;

  const UndoResult result = Undo();
  EXPECT_EQ(result.outcome, UndoOutcome::kBusy);
  EXPECT_THAT(result.error, ::testing::StartsWith("a run is still going (process " +
                                                  std::to_string(::getpid()) + ")"));
  EXPECT_TRUE(view_.confirmations.empty());
  ExpectFiles({"a.dcm", "b.img"}, {"a.img"});
}

TEST_F(UndoTest, StoppedUndoKeepsTheJournalAndTheNextOneGoesOn) {
  const Lines names = {"a.img", "b.img", "c.img"};
  for (const std::string& name : names) dir_.WriteFile("tree/" + name);
  Run(names, {"a.dcm", "b.dcm", "c.dcm"});
  // Renames go back last to first, so c is restored, the count reaches 1, and the undo stops
  // before b.
  StoppingView stopping(report_, 1);
  const UndoResult stopped = UndoLastRun(state_, false, stopping, report_);
  EXPECT_EQ(stopped.restored, 1u);
  ExpectFiles({"a.dcm", "b.dcm", "c.img"}, {"c.dcm"});
  EXPECT_EQ(LatestState(), JournalState::kComplete);

  const UndoResult rest = Undo();
  // The journal was kept whole, so this undo meets c's record again. c already has its old name
  // and is passed over, which leaves 2 restored and none reported as failed.
  EXPECT_EQ(rest.restored, 2u);
  EXPECT_EQ(rest.not_restored, 0u);
  ExpectFiles(names, {"a.dcm", "b.dcm", "c.dcm"});
  EXPECT_EQ(LatestState(), JournalState::kTakenBack);
}

TEST_F(UndoTest, CraftedNamesThatLeaveTheirFolderAreNeverUsed) {
  dir_.WriteFile("tree/a.dcm");
  std::string bytes(kJournalMagic);
  AppendPairRecord(NowNs(), ".IMG", ".dcm", &bytes);
  const std::uint64_t folder = bytes.size();
  AppendFolderRecord(IdentityOf(tree_), 0, tree_, &bytes);
  AppendRenameRecord(folder, IdentityOf(tree_ + "a.dcm"), "../escaped.img", "a.dcm", &bytes);
  AppendRenameRecord(folder, IdentityOf(tree_ + "a.dcm"), "sub/a.img", "a.dcm", &bytes);
  AppendEndRecord(2, 2, &bytes);
  MakePrivateFolders(state_);
  dir_.WriteFile("state/extchanger/20250101-000000.000000001-1.done", bytes);

  const UndoResult result = Undo();
  EXPECT_EQ(result.restored, 0u);
  EXPECT_THAT(result.error, ::testing::HasSubstr("is damaged: 2 of 2 records"));
  ExpectFiles({"a.dcm"}, {"../escaped.img", "sub/a.img"});
}

struct InterruptedStepCase {
  const char* label;
  RenameMethod method;
  const char* new_name;
  // Leaves the tree as the killed run did between two calls of the rename of "a.img".
  void (*leave)(const std::string& tree);
};

void PrintTo(const InterruptedStepCase& test, std::ostream* out) { *out << test.label; }

// The cases differ in the rename's method and in how far it got; the expected end is the same for
// all, so the body has no branches.
class InterruptedStepTest : public UndoTest,
                            public ::testing::WithParamInterface<InterruptedStepCase> {};

// Wherever the run was killed between the calls of one rename, the file ends under its old
// name only: no second name, no placeholder, no temporary name; and a later undo finds
// nothing else to do.
TEST_P(InterruptedStepTest, SettlesBackToTheOldName) {
  const InterruptedStepCase& test = GetParam();
  dir_.WriteFile("tree/a.img", "content");
  RunKilledMidRename("a.img", test.new_name, test.method);
  test.leave(tree_);
  const std::optional<std::vector<JournalName>> journals = Journals(state_);
  ASSERT_TRUE(journals && journals->size() == 1u);
  SettleInterruptedRename(state_, journals->back());

  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(tree_))
    entries.push_back(entry.path().filename().string());
  EXPECT_EQ(entries, Lines{"a.img"});
  EXPECT_EQ(dir_.ReadFile("tree/a.img"), "content");
  const UndoResult result = Undo();
  EXPECT_EQ(result.restored + result.not_restored, 0u);
  EXPECT_EQ(result.error, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterruptedStepTest,
    ::testing::Values(
        InterruptedStepCase{"LinkedNotYetUnlinked", RenameMethod::kThroughLink, "a.dcm",
                            [](const std::string& tree) {
                              // Both names now lead to the same inode. The identity matches under
                              // either, so settling has to remove the new name and keep the old
                              // one.
                              ASSERT_EQ(::link((tree + "a.img").c_str(), (tree + "a.dcm").c_str()),
                                        0);
                            }},
        // Two hard links share an inode, like the one entry a case-insensitive volume shows
        // under both spellings; only the listing tells them apart.
        InterruptedStepCase{
            "CaseOnlyChangeLinkedNotYetUnlinked", RenameMethod::kThroughLink, "a.IMG",
            [](const std::string& tree) {
              ASSERT_EQ(::link((tree + "a.img").c_str(), (tree + "a.IMG").c_str()), 0);
            }},
        InterruptedStepCase{"LinkNotYetMade", RenameMethod::kThroughLink, "a.dcm",
                            [](const std::string&) {}},
        InterruptedStepCase{"PlaceholderClaimed", RenameMethod::kOverPlaceholder, "a.dcm",
                            [](const std::string& tree) {
                              // The unnamed UniqueFd closes at the end of the statement; what
                              // stays is an empty file under the new name, while a.img still holds
                              // the content.
                              UniqueFd(::open((tree + "a.dcm").c_str(),
                                              O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
                            }},
        InterruptedStepCase{"UnderTheTemporaryName", RenameMethod::kThroughTemporaryName, "a.IMG",
                            [](const std::string& tree) {
                              // The content is under the temporary name alone, so this is the case
                              // where settling must rename and not just remove. The temporary name
                              // is derived from the new name, which is how it can be found again
                              // from the record.
                              ASSERT_EQ(::rename((tree + "a.img").c_str(),
                                                 (tree + TemporaryNameFor("a.IMG")).c_str()),
                                        0);
                            }},
        InterruptedStepCase{"TemporaryNameClaimed", RenameMethod::kThroughTemporaryName, "a.IMG",
                            [](const std::string& tree) {
                              // Here the temporary name is only an empty file and a.img was not
                              // moved yet. Treating it like the case before would aim an empty
                              // file at the name of the real one.
                              UniqueFd(::open((tree + TemporaryNameFor("a.IMG")).c_str(),
                                              O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
                            }}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// The POSIX undo file system with its folders taken for a share's: each says that its calls
// wait, and each rename waits a millisecond first, long enough for others to begin meanwhile.
// With `slow` false, the folders are as they are: the undo keeps to one thread.
class ShareUndoFileSystem : public UndoFileSystem {
 public:
  explicit ShareUndoFileSystem(bool slow) : slow_(slow) {}

  std::unique_ptr<UndoFolder> OpenFolder(const RecordedFolder& folder,
                                         UndoTrouble* trouble) override {
    ++folders_opened_;
    std::unique_ptr<UndoFolder> real = real_.OpenFolder(folder, trouble);
    if (!real) return nullptr;
    const bool local = !local_folder_.empty() && folder.path.ends_with(local_folder_);
    return std::make_unique<ShareFolder>(*this, std::move(real), local);
  }
  // The folder whose path ends with `folder` is a local one, on the share's device all the
  // same: its renames are to be made on the undo's own thread.
  void KeepLocal(const std::string& folder) { local_folder_ = folder; }
  // Whether a rename in the local folder was made on another thread than the undo's.
  bool local_renamed_elsewhere() const { return local_renamed_elsewhere_; }
  int folders_opened() const { return folders_opened_; }
  std::string TakenText() const override { return real_.TakenText(); }
  std::string MissingText() const override { return real_.MissingText(); }

  // The next rename back of the entry `name` is refused, as a read-only share refuses it.
  void RefuseOnce(const std::string& name) { refused_ = name; }
  // The most renames that were under way at one moment.
  int most_renames_at_once() const { return most_renames_at_once_; }

 private:
  class ShareFolder : public testing::ForwardingUndoFolder {
   public:
    ShareFolder(ShareUndoFileSystem& files, std::unique_ptr<UndoFolder> real, bool local)
        : ForwardingUndoFolder(std::move(real)), files_(files), local_(local) {}

    bool ReadyForConcurrentRenames() const override { return files_.slow_ && !local_; }

   private:
    bool Renamed(const std::string& from, std::string* error,
                 const std::function<bool()>& rename) override {
      return files_.Renamed(from, local_, error, rename);
    }

    ShareUndoFileSystem& files_;
    bool local_;
  };

  bool Renamed(const std::string& from, bool local, std::string* error,
               const std::function<bool()>& rename) {
    {
      const std::lock_guard<std::mutex> held(lock_);
      if (local && std::this_thread::get_id() != undo_thread_) local_renamed_elsewhere_ = true;
      if (from == refused_) {
        refused_.clear();
        *error = "refused";
        return false;
      }
      most_renames_at_once_ = std::max(most_renames_at_once_, ++renames_under_way_);
    }
    if (slow_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool renamed = rename();
    const std::lock_guard<std::mutex> held(lock_);
    --renames_under_way_;
    return renamed;
  }

  PosixUndoFileSystem real_;
  bool slow_;
  std::mutex lock_;
  std::string refused_;
  int renames_under_way_ = 0;
  int most_renames_at_once_ = 0;
  std::atomic<int> folders_opened_ = 0;
  std::string local_folder_;
  std::thread::id undo_thread_ = std::this_thread::get_id();
  bool local_renamed_elsewhere_ = false;
};

// The entries of the tree below `root`, each a path relative to it, in order.
Lines TreeBelow(const std::string& root) {
  Lines entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    entries.push_back(entry.path().lexically_relative(root).string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

constexpr int kShareFiles = 40;

std::string ShareFileName(int index, const char* extension) {
  char name[16];
  std::snprintf(name, sizeof name, "f%02d.%s", index, extension);
  return name;
}

struct ShareCase {
  const char* label;
  // Changes the tree after a run renamed f00.img to f39.img, then sub/f00.img and sub/f01.img,
  // to .dcm, then, of a chain that stripped the last extension, c.b to c and c.b.c to the name
  // c.b that was just freed.
  std::function<void(const testing::TempDir&)> meanwhile;
  const char* refused;   // the new name whose rename back is refused once, or null
  const char* not_back;  // the old name that is not given back, or null
  Lines not_restored;
  // The tree after the undo, apart from the .img files, which are back but for `not_back`.
  Lines others;
};

void PrintTo(const ShareCase& test, std::ostream* out) { *out << test.label; }

class UndoOnAShareTest : public UndoTest,
                         public ::testing::WithParamInterface<std::tuple<ShareCase, bool>> {
 protected:
  UndoResult UndoOn(ShareUndoFileSystem& files) {
    PosixJournalStore store(state_);
    return UndoLastRun(store, files, /*dry_run=*/false, view_, report_);
  }
};

// Side by side or one after another, an undo ends the same: the same files back, the same
// ones left alone and said once, in the journal's order, and the same journal.
TEST_P(UndoOnAShareTest, EndsAsTheUndoOnOneThreadEnds) {
  const auto& [test, slow] = GetParam();
  Lines names;
  Lines new_names;
  for (int i = 0; i < kShareFiles; ++i) {
    names.push_back(ShareFileName(i, "img"));
    new_names.push_back(ShareFileName(i, "dcm"));
    dir_.WriteFile("tree/" + names.back(), names.back());
  }
  for (const char* name : {"sub/f00", "sub/f01"}) {
    names.push_back(std::string(name) + ".img");
    new_names.push_back(std::string(name) + ".dcm");
    dir_.WriteFile("tree/" + names.back(), names.back());
  }
  dir_.WriteFile("tree/c.b", "c.b");
  dir_.WriteFile("tree/c.b.c", "c.b.c");
  names.insert(names.end(), {"c.b", "c.b.c"});
  new_names.insert(new_names.end(), {"c", "c.b"});
  Run(names, new_names);
  test.meanwhile(dir_);

  ShareUndoFileSystem files(slow);
  if (test.refused != nullptr) files.RefuseOnce(test.refused);
  const UndoResult result = UndoOn(files);
  EXPECT_EQ(result.outcome, UndoOutcome::kDone);
  EXPECT_EQ(report_.not_restored, test.not_restored);
  Lines restored;
  for (std::size_t i = names.size(); i-- > 0;) {
    const std::string line = new_names[i] + " -> " + names[i];
    if (std::none_of(test.not_restored.begin(), test.not_restored.end(),
                     [&](const std::string& said) { return said.starts_with(line + ":"); })) {
      restored.push_back(line);
    }
  }
  EXPECT_EQ(report_.restored, restored);
  EXPECT_EQ(result.restored, restored.size());
  EXPECT_EQ(result.not_restored, test.not_restored.size());
  EXPECT_EQ(result.left_for_later, test.refused != nullptr ? 1u : 0u);
  ASSERT_EQ(report_.progress.size(), names.size() + 1);
  for (std::size_t i = 0; i < report_.progress.size(); ++i) {
    EXPECT_EQ(report_.progress[i], std::make_pair(std::uint64_t{i}, std::uint64_t{names.size()}));
  }
  Lines tree = test.others;
  tree.insert(tree.end(), names.begin(), names.end() - 2);
  if (test.not_back != nullptr) std::erase(tree, test.not_back);
  std::sort(tree.begin(), tree.end());
  EXPECT_EQ(TreeBelow(tree_), tree);
  if (slow) {
    EXPECT_GT(files.most_renames_at_once(), 1);
  } else {
    EXPECT_EQ(files.most_renames_at_once(), 1);
  }

  if (test.refused == nullptr) {
    EXPECT_EQ(LatestState(), JournalState::kTakenBack);
    return;
  }
  // Only the refused file's record is left: were another tried again, the file now under its
  // new name would be said.
  EXPECT_EQ(LatestState(), JournalState::kComplete);
  dir_.WriteFile("tree/f00.dcm", "another file");
  report_ = RecordingReport(tree_);
  const UndoResult second = UndoOn(files);
  EXPECT_EQ(report_.restored, Lines{std::string(test.refused) + " -> " + test.not_back});
  EXPECT_EQ(report_.not_restored, Lines{});
  EXPECT_EQ(second.left_for_later, 0u);
  EXPECT_EQ(LatestState(), JournalState::kTakenBack);
}

const ShareCase kShareCases[] = {
    {"EveryFileGoesBack",
     [](const testing::TempDir&) {},
     nullptr,
     nullptr,
     {},
     {"c.b", "c.b.c", "sub"}},
    {"AnOldNameTakenMeanwhileIsKept",
     [](const testing::TempDir& dir) { dir.WriteFile("tree/f05.img", "newcomer"); },
     nullptr,
     nullptr,
     {"f05.dcm -> f05.img: File exists"},
     {"c.b", "c.b.c", "sub", "f05.dcm"}},
    {"AnotherFileUnderANewNameIsLeftAlone",
     [](const testing::TempDir& dir) {
       WaitForTheClockToMove();
       std::filesystem::remove(dir / "tree/f07.dcm");
       dir.WriteFile("tree/f07.dcm", "f07.img");
     },
     nullptr,
     "f07.img",
     {"f07.dcm -> f07.img: not the file that was renamed"},
     {"c.b", "c.b.c", "sub", "f07.dcm"}},
    {"ARefusedRenameIsLeftForTheNextUndo",
     [](const testing::TempDir&) {},
     "f20.dcm",
     "f20.img",
     {"f20.dcm -> f20.img: refused"},
     {"c.b", "c.b.c", "sub", "f20.dcm"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, UndoOnAShareTest,
                         ::testing::Combine(::testing::ValuesIn(kShareCases), ::testing::Bool()),
                         [](const auto& test_info) {
                           return std::string(std::get<0>(test_info.param).label) +
                                  (std::get<1>(test_info.param) ? "SideBySide" : "OneAtATime");
                         });

// A run that renamed side by side wrote its records in its folders in turn: the undo opens
// each folder once all the same, and takes every file back.
TEST_F(UndoTest, RecordsOfFoldersInTurnOpenEachFolderOnce) {
  for (const bool slow : {false, true}) {
    SCOPED_TRACE(slow ? "side by side" : "one at a time");
    Lines names;
    Lines new_names;
    for (int i = 0; i < kShareFiles; ++i) {
      const std::string folder = i % 2 == 0 ? "a/" : "b/";
      names.push_back(folder + ShareFileName(i, "img"));
      new_names.push_back(folder + ShareFileName(i, "dcm"));
      dir_.WriteFile("tree/" + names.back(), names.back());
    }
    Run(names, new_names);
    ShareUndoFileSystem files(slow);
    PosixJournalStore store(state_);
    report_ = RecordingReport(tree_);
    const UndoResult result = UndoLastRun(store, files, /*dry_run=*/false, view_, report_);
    EXPECT_EQ(result.restored, names.size());
    EXPECT_EQ(report_.not_restored, Lines{});
    EXPECT_EQ(files.folders_opened(), 2);
    for (const std::string& name : names) EXPECT_EQ(dir_.ReadFile("tree/" + name), name);
    std::filesystem::remove_all(dir_ / "tree/a");
    std::filesystem::remove_all(dir_ / "tree/b");
  }
}

// A local folder met again after the folders of a share keeps to the undo's own thread, though
// the share's folders met since are opened and taken back on the workers.
TEST_F(UndoTest, ALocalFolderMetAgainAfterAShareKeepsToOneThread) {
  Lines names;
  Lines new_names;
  // Taken back last first: local/, then s1/ (opened at once), s2/ (opened by the workers), and
  // local/ again.
  for (const char* folder : {"local/", "s2/", "s1/", "local/"}) {
    for (int i = 0; i < 10; ++i) {
      names.push_back(folder + ShareFileName(static_cast<int>(names.size()), "img"));
      new_names.push_back(folder + ShareFileName(static_cast<int>(new_names.size()), "dcm"));
      dir_.WriteFile("tree/" + names.back(), names.back());
    }
  }
  Run(names, new_names);
  ShareUndoFileSystem files(/*slow=*/true);
  files.KeepLocal("/local/");
  PosixJournalStore store(state_);
  const UndoResult result = UndoLastRun(store, files, /*dry_run=*/false, view_, report_);
  EXPECT_EQ(result.restored, names.size());
  EXPECT_FALSE(files.local_renamed_elsewhere());
}

// A stopped undo ends the renames under way and begins none; the records it did are marked, so
// that the next undo goes on with the rest alone.
TEST_F(UndoTest, AStoppedUndoOnAShareMarksWhatItDid) {
  // Many rounds of renames under way at once, so that the stop comes while some are still to
  // begin, however the threads are scheduled.
  constexpr int kFiles = 8 * kShareFiles;
  Lines names;
  Lines new_names;
  for (int i = 0; i < kFiles; ++i) {
    names.push_back(ShareFileName(i, "img"));
    new_names.push_back(ShareFileName(i, "dcm"));
    dir_.WriteFile("tree/" + names.back());
  }
  Run(names, new_names);
  ShareUndoFileSystem files(/*slow=*/true);
  PosixJournalStore store(state_);
  StoppingView stopping(report_, 3);
  const UndoResult first = UndoLastRun(store, files, /*dry_run=*/false, stopping, report_);
  ASSERT_GE(first.restored, 3u);
  ASSERT_LT(first.restored, names.size());
  EXPECT_EQ(LatestState(), JournalState::kComplete);
  const Lines first_restored = report_.restored;
  // The last file restored gets another under its new name: were its record tried again, that
  // one would be said.
  const std::string last_new_name = new_names[names.size() - first.restored];
  dir_.WriteFile("tree/" + last_new_name, "another file");

  report_ = RecordingReport(tree_);
  const UndoResult second = UndoLastRun(store, files, /*dry_run=*/false, view_, report_);
  EXPECT_EQ(report_.not_restored, Lines{});
  EXPECT_EQ(first.restored + second.restored, names.size());
  EXPECT_EQ(report_.restored.front(), new_names[names.size() - first.restored - 1] + " -> " +
                                          names[names.size() - first.restored - 1]);
  EXPECT_EQ(LatestState(), JournalState::kTakenBack);
  ExpectFiles(names, {});
}

}  // namespace
}  // namespace extchanger
