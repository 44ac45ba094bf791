#include "undo/undo_posix.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/files_posix.h"
#include "testing/fake_run_view.h"
#include "testing/recording_undo_report.h"
#include "testing/temp_dir.h"
#include "undo/journal_files_posix.h"
#include "undo/journal_format.h"
#include "undo/journal_writer_posix.h"

namespace extchanger {
namespace {

using Lines = std::vector<std::string>;

using RecordingReport = testing::RecordingUndoReport;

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
  std::uint64_t record_;
};

// Says stop once `after` files have been restored, as a Ctrl-C does.
class StoppingView : public testing::FakeRunView {
 public:
  StoppingView(const RecordingReport& report, std::size_t after) : report_(report), after_(after) {}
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
      const std::uint64_t record = writer.WillRename(dir, name, new_name, IdentityOf(dir + name), FileIdentity{});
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
    const std::uint64_t record = writer.WillRename(tree_, name, new_name, IdentityOf(tree_ + name), FileIdentity{});
    std::string error;
    ASSERT_TRUE(writer.WriteAhead(&error)) << error;
    ASSERT_TRUE(writer.WillTakeSteps(record, method, &error)) << error;
  }

  std::string LatestJournalPath() {
    const std::optional<std::vector<JournalName>> journals = ListJournals(state_);
    EXPECT_TRUE(journals && !journals->empty());
    return state_ + "/" + journals->back().FileName();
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
  for (const std::string& name : names) EXPECT_EQ(dir_.ReadFile("tree/" + name), name);
  EXPECT_EQ(LatestState(), JournalState::kTakenBack);

  EXPECT_EQ(Undo().outcome, UndoOutcome::kNothingToUndo);
  EXPECT_EQ(view_.confirmations.size(), 1u);
}

// A name may hold a backslash on Linux, and a folder named on the command line may hold "..":
// the run writes both as they are, and the undo must take them as they are.
TEST_F(UndoTest, TakesBackBackslashNamesAndFoldersReachedThroughDotDot) {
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

TEST_F(UndoTest, NothingToUndoWithoutAnyJournal) {
  EXPECT_EQ(Undo().outcome, UndoOutcome::kNothingToUndo);
  EXPECT_TRUE(view_.confirmations.empty());
}

TEST_F(UndoTest, CancelledUndoChangesNothingAndKeepsTheJournal) {
  dir_.WriteFile("tree/a.img");
  Run({"a.img"}, {"a.dcm"});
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
  dir_.WriteFile("tree/b.img", "newcomer");
  const UndoResult result = Undo(/*dry_run=*/true);
  EXPECT_EQ(result.outcome, UndoOutcome::kDone);
  EXPECT_EQ(report_.restored, Lines{"a.dcm -> a.img"});
  EXPECT_EQ(report_.not_restored, Lines{"b.dcm -> b.img: File exists"});
  EXPECT_TRUE(view_.confirmations.empty());
  ExpectFiles({"a.dcm", "b.dcm"}, {"a.img"});
  EXPECT_EQ(LatestState(), JournalState::kComplete);
}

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
  Lines not_restored;
  Lines present;
};

void PrintTo(const ConflictCase& test, std::ostream* out) { *out << test.label; }

class UndoConflictTest : public UndoTest, public ::testing::WithParamInterface<ConflictCase> {};

TEST_P(UndoConflictTest, RestoresTheRestAndLeavesTheConflictAlone) {
  const ConflictCase& test = GetParam();
  const Lines names = {"a.img", "sub/b.img", "c.img"};
  for (const std::string& name : names) dir_.WriteFile("tree/" + name, name);
  Run(names, {"a.dcm", "sub/b.dcm", "c.dcm"});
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
                                     std::filesystem::rename(dir / "tree/sub/other",
                                                             dir / "tree/sub/b.dcm");
                                   },
                                   {"sub/b.dcm -> sub/b.img: not the file that was renamed"},
                                   {"sub/b.dcm"}},
                      ConflictCase{"FileGone",
                                   [](const testing::TempDir& dir) {
                                     std::filesystem::remove(dir / "tree/sub/b.dcm");
                                   },
                                   {"sub/b.dcm -> sub/b.img: No such file or directory"},
                                   {}},
                      ConflictCase{"FolderGone",
                                   [](const testing::TempDir& dir) {
                                     std::filesystem::rename(dir / "tree/sub", dir / "moved");
                                   },
                                   {"sub/b.dcm -> sub/b.img: No such file or directory"},
                                   {}}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

TEST_F(UndoTest, DamagedJournalRestoresOnlyRecordsThatCheckAndIsKept) {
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
  EXPECT_EQ(result.error, "the undo journal '" + path +
                              "' is damaged: 1 of 4 records could not be read; the files they "
                              "renamed keep their new names");
  ExpectFiles({"a.img", "b.dcm", "c.img", "d.img"}, {"b.img", "v.dcm", "v.img"});
  EXPECT_EQ(LatestState(), JournalState::kComplete) << "kept for a second look";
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
  EXPECT_EQ(LatestState(), JournalState::kComplete);
}

TEST_F(UndoTest, RunStillGoingIsNeverPassedOverForTheOneBefore) {
  dir_.WriteFile("tree/a.img");
  dir_.WriteFile("tree/b.img");
  Run({"a.img"}, {"a.dcm"});
  UndoJournalWriter going(state_);
  ASSERT_EQ(going.Start(".IMG", ".dcm"), "");
  going.WillRename(tree_, "b.img", "b.dcm", IdentityOf(tree_ + "b.img"), FileIdentity{});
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
  StoppingView stopping(report_, 1);
  const UndoResult stopped = UndoLastRun(state_, false, stopping, report_);
  EXPECT_EQ(stopped.restored, 1u);
  ExpectFiles({"a.dcm", "b.dcm", "c.img"}, {"c.dcm"});
  EXPECT_EQ(LatestState(), JournalState::kComplete);

  const UndoResult rest = Undo();
  EXPECT_EQ(rest.restored, 2u);
  EXPECT_EQ(rest.not_restored, 0u);
  ExpectFiles(names, {"a.dcm", "b.dcm", "c.dcm"});
  EXPECT_EQ(LatestState(), JournalState::kTakenBack);
}

TEST_F(UndoTest, CraftedNamesThatLeaveTheirFolderAreNeverUsed) {
  dir_.WriteFile("tree/a.dcm");
  std::string bytes(kJournalMagic);
  AppendPairRecord(".IMG", ".dcm", &bytes);
  const std::uint64_t folder = bytes.size();
  AppendFolderRecord(tree_, &bytes);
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
  const std::optional<std::vector<JournalName>> journals = ListJournals(state_);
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
                              UniqueFd(::open((tree + "a.dcm").c_str(),
                                              O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
                            }},
        InterruptedStepCase{"UnderTheTemporaryName", RenameMethod::kThroughTemporaryName, "a.IMG",
                            [](const std::string& tree) {
                              ASSERT_EQ(::rename((tree + "a.img").c_str(),
                                                 (tree + TemporaryNameFor("a.IMG")).c_str()),
                                        0);
                            }},
        InterruptedStepCase{"TemporaryNameClaimed", RenameMethod::kThroughTemporaryName, "a.IMG",
                            [](const std::string& tree) {
                              UniqueFd(::open((tree + TemporaryNameFor("a.IMG")).c_str(),
                                              O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
                            }}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

}  // namespace
}  // namespace extchanger
