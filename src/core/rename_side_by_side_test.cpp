// Renames made side by side, in folders whose calls wait: the run must end as the one-thread
// run ends, with every record written ahead of its rename and every failure said once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/conversion_run.h"
#include "testing/fake_file_system.h"
#include "testing/fake_run_view.h"

namespace extchanger {
namespace {

using testing::FakeFileSystem;
using testing::FakeRunView;
using Names = std::vector<std::string>;

// A journal that the file system's renames, made on other threads, can ask whether their
// record was written.
class WrittenRecords : public RenameJournal {
 public:
  std::string Start(std::string_view, std::string_view) override { return std::string(); }
  std::uint64_t WillRename(std::string_view dir, std::string_view name, std::string_view,
                           const FileIdentity&, const FileIdentity&) override {
    const std::lock_guard<std::mutex> held(lock_);
    noted_.push_back(std::string(dir) + std::string(name));
    return ++records_;
  }
  bool WriteAhead(std::string* error) override {
    const std::lock_guard<std::mutex> held(lock_);
    if (writes_left_ == 0) {
      *error = "disk full";
      return false;
    }
    --writes_left_;
    written_.insert(noted_.begin(), noted_.end());
    noted_.clear();
    return true;
  }
  // The writes after the next `writes` fail, as on a full disk.
  void FailAfter(std::size_t writes) { writes_left_ = writes; }
  bool WillTakeSteps(std::uint64_t, RenameMethod, std::string*) override { return true; }
  std::string Finish(std::uint64_t renamed) override {
    finished_with = renamed;
    return std::string();
  }
  bool Written(const std::string& path) {
    const std::lock_guard<std::mutex> held(lock_);
    return written_.count(path) != 0;
  }

  std::uint64_t finished_with = 0;

 private:
  std::mutex lock_;
  std::uint64_t records_ = 0;
  std::size_t writes_left_ = SIZE_MAX;
  Names noted_;
  std::set<std::string> written_;
};

// Stops the run once it has shown `after` renames.
class StoppingView : public FakeRunView {
 public:
  explicit StoppingView(std::size_t after) : after_(after) {}
  bool StopRequested() override { return renames.size() >= after_; }

 private:
  std::size_t after_;
};

struct Tree {
  const char* name;
  Names files;
  Names taken = {};    // files whose new names are taken: they exist already
  Names refused = {};  // files whose renames fail
  const char* output = "dcm";
  bool one_walk = false;
  std::size_t stop_after = SIZE_MAX;
  Names in_steps = {};  // files whose renames take several calls
};

void PrintTo(const Tree& tree, std::ostream* out) { *out << tree.name; }

// What a run did, in an order that does not depend on which rename ended first.
struct Outcome {
  RunOutcome outcome;
  int exit_code;
  std::uint64_t renamed;
  std::int64_t matched;
  std::uint64_t journal_finished_with;
  Names shown_renames;
  Names failures;
  Names left;  // every file, sorted
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  out << "outcome " << static_cast<int>(outcome.outcome) << ", exit " << outcome.exit_code
      << ", renamed " << outcome.renamed << ", matched " << outcome.matched << ", failures";
  for (const std::string& failure : outcome.failures) out << " [" << failure << "]";
  return out;
}

Names Files(const FakeFileSystem& fs, const std::string& folder) {
  Names files;
  for (const std::string& name : fs.Names(folder)) {
    const std::string path = folder + "/" + name;
    if ((fs.AttributesOf(path) & kAttributeDirectory) == 0) {
      files.push_back(path);
    } else {
      const Names below = Files(fs, path);
      files.insert(files.end(), below.begin(), below.end());
    }
  }
  return files;
}

// How many renames were under way at one moment, in all folders and in the busiest one.
struct AtOnce {
  int in_all = 0;
  int in_a_folder = 0;
};

Outcome RunTree(const Tree& tree, bool calls_wait, AtOnce* at_once = nullptr) {
  FakeFileSystem fs;
  for (const std::string& file : tree.files) fs.AddFile(file);
  for (const std::string& file : tree.taken) fs.AddFile(file);
  for (const std::string& file : tree.refused) fs.RefuseRename(file);
  for (const std::string& file : tree.in_steps) fs.RenameInSteps(file);
  if (calls_wait) fs.MakeCallsWait();
  WrittenRecords journal;
  fs.OnRename([&](const std::string& path) {
    EXPECT_TRUE(journal.Written(path)) << path << " renamed before its record was written";
  });
  StoppingView view(tree.stop_after);
  const PathSyntax syntax = PosixPathSyntax();
  ConversionRun run(fs, view, syntax);
  run.set_journal(&journal);
  run.set_one_walk(tree.one_walk);
  Outcome outcome{};
  outcome.outcome = run.Run({"d"}, ExtensionFields{"img", tree.output});
  outcome.exit_code = CommandLineExitCode(outcome.outcome, run);
  outcome.renamed = run.renamed();
  outcome.matched = run.matched();
  outcome.journal_finished_with = journal.finished_with;
  for (const auto& [path, new_path] : view.renames)
    outcome.shown_renames.push_back(path + " -> " + new_path);
  for (const RunFailure& failure : view.failures)
    outcome.failures.push_back(failure.path + " -> " + failure.new_path + ": " + failure.reason);
  outcome.left = Files(fs, "d");
  std::sort(outcome.shown_renames.begin(), outcome.shown_renames.end());
  std::sort(outcome.failures.begin(), outcome.failures.end());
  std::sort(outcome.left.begin(), outcome.left.end());
  if (at_once != nullptr) {
    *at_once = AtOnce{fs.most_renames_at_once(), fs.most_renames_at_once_in_a_folder()};
  }
  return outcome;
}

// `count` files "d/<folder>/<i>.img", every third of them "*.IMG".
Names Folder(const std::string& folder, int count) {
  Names files;
  for (int i = 0; i < count; ++i)
    files.push_back("d/" + folder + "/" + std::to_string(100 + i) + (i % 3 == 0 ? ".IMG" : ".img"));
  return files;
}

Names Joined(std::initializer_list<Names> parts) {
  Names all;
  for (const Names& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class SideBySideTest : public ::testing::TestWithParam<Tree> {};

TEST_P(SideBySideTest, EndsAsTheOneThreadRunEnds) {
  const Outcome one_thread = RunTree(GetParam(), /*calls_wait=*/false);
  AtOnce at_once;
  const Outcome side_by_side = RunTree(GetParam(), /*calls_wait=*/true, &at_once);
  EXPECT_EQ(side_by_side, one_thread);
  EXPECT_EQ(side_by_side.journal_finished_with, side_by_side.renamed);
  EXPECT_GT(at_once.in_all, 1) << "the renames were made one at a time";
  // The system locks a folder for each rename: more at once there would only wait.
  EXPECT_EQ(at_once.in_a_folder, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, SideBySideTest,
    ::testing::Values(
        Tree{"Nested", Joined({Folder("a", 40), Folder("a/b", 30), Folder("c", 5)})},
        Tree{"OneWalk",
             Joined({Folder("a", 40), Folder("a/b", 30), Folder("c", 5)}),
             {},
             {},
             "dcm",
             /*one_walk=*/true},
        // Taken names are kept, and each is said once, wherever it falls in its batch.
        Tree{"NamesTaken",
             Joined({Folder("a", 40), Folder("b", 20), Folder("c", 20)}),
             {"d/a/100.dcm", "d/a/117.dcm", "d/a/139.dcm", "d/b/101.dcm"},
             {},
             "dcm"},
        Tree{"RefusedInTheMiddleOfABatch",
             Joined({Folder("a", 40), Folder("b", 20), Folder("c", 20)}),
             {},
             {"d/a/120.img", "d/c/110.img"}},
        Tree{"NewNamesMatchAgain",
             Joined({Folder("a", 40), Folder("b", 20), Folder("c", 20)}),
             {},
             {},
             "img.img"},
        Tree{"ManyFoldersShareABatch", Joined({Folder("a", 3), Folder("b", 3), Folder("c", 3),
                                               Folder("e", 3), Folder("f", 3), Folder("g", 3)})}),
    [](const auto& row) { return std::string(row.param.name); });

// Two files whose new names are one: exactly one takes it, the other keeps its name and is
// said once, as the one-thread run does (which one may differ).
TEST(SideBySideTakenNameTest, OneOfTwoFilesGivenOneNameTakesItAndTheOtherIsKept) {
  Names files;
  for (int i = 0; i < 20; ++i) {
    files.push_back("d/" + std::to_string(100 + i) + ".img");
    files.push_back("d/" + std::to_string(100 + i) + ".IMG");
  }
  const Tree tree{"Pairs", files};
  const Outcome one_thread = RunTree(tree, /*calls_wait=*/false);
  const Outcome side_by_side = RunTree(tree, /*calls_wait=*/true);
  EXPECT_EQ(side_by_side.renamed, 20u);
  EXPECT_EQ(side_by_side.failures.size(), 20u);
  EXPECT_EQ(side_by_side.exit_code, one_thread.exit_code);
  EXPECT_EQ(side_by_side.left.size(), one_thread.left.size());
  for (int i = 0; i < 20; ++i) {
    const std::string stem = "d/" + std::to_string(100 + i);
    EXPECT_EQ(std::count(side_by_side.left.begin(), side_by_side.left.end(), stem + ".dcm"), 1);
    const bool kept_lower =
        std::count(side_by_side.left.begin(), side_by_side.left.end(), stem + ".img") == 1;
    const bool kept_upper =
        std::count(side_by_side.left.begin(), side_by_side.left.end(), stem + ".IMG") == 1;
    EXPECT_NE(kept_lower, kept_upper) << stem;
  }
}

// An undo finds the rename of several calls that a kill may have cut short in a folder by that
// folder's last steps record: such renames are made one at a time in a folder, while those of
// other folders go on beside them.
TEST(SideBySideStepsTest, RenamesOfSeveralCallsAreMadeOneAtATimeInAFolder) {
  Tree tree{"InSteps", Joined({Folder("a", 10), Folder("b", 10), Folder("c", 10), Folder("e", 10),
                               Folder("f", 10), Folder("g", 10)})};
  for (std::size_t i = 0; i < tree.files.size(); i += 2) tree.in_steps.push_back(tree.files[i]);
  FakeFileSystem fs;
  for (const std::string& file : tree.files) fs.AddFile(file);
  for (const std::string& file : tree.in_steps) fs.RenameInSteps(file);
  fs.MakeCallsWait();
  WrittenRecords journal;
  FakeRunView view;
  const PathSyntax syntax = PosixPathSyntax();
  ConversionRun run(fs, view, syntax);
  run.set_journal(&journal);
  EXPECT_EQ(run.Run({"d"}, ExtensionFields{"img", "dcm"}), RunOutcome::kApplied);
  EXPECT_EQ(run.renamed(), 60u);
  EXPECT_EQ(fs.most_renames_at_once_in_a_folder(), 1);
  EXPECT_GT(fs.most_renames_in_steps_at_once(), 1);
  EXPECT_EQ(RunTree(tree, /*calls_wait=*/true), RunTree(tree, /*calls_wait=*/false));
}

// A journal that can no longer be written stops the run: the renames whose records were
// written end, no other begins, and the stop is said once, with what was renamed.
TEST(SideBySideJournalTest, AJournalThatFailsStopsTheRunAndIsSaidOnce) {
  for (const bool one_walk : {false, true}) {
    SCOPED_TRACE(one_walk ? "one walk" : "counted first");
    FakeFileSystem fs;
    for (const std::string& file : Joined({Folder("a", 100), Folder("b", 100), Folder("c", 100)}))
      fs.AddFile(file);
    fs.MakeCallsWait();
    WrittenRecords journal;
    journal.FailAfter(20);
    FakeRunView view;
    const PathSyntax syntax = PosixPathSyntax();
    ConversionRun run(fs, view, syntax);
    run.set_journal(&journal);
    run.set_one_walk(one_walk);
    EXPECT_EQ(run.Run({"d"}, ExtensionFields{"img", "dcm"}), RunOutcome::kStopped);
    EXPECT_TRUE(run.journal_failed());
    ASSERT_EQ(view.errors.size(), 1u);
    const std::string said = "; " + std::to_string(run.renamed()) +
                             (run.renamed() == 1 ? " file" : " files") + " renamed, " +
                             std::to_string(300 - run.renamed()) + " left";
    EXPECT_NE(view.errors[0].find(said), std::string::npos) << view.errors[0];
    std::size_t renamed = 0;
    for (const std::string& file : Files(fs, "d")) renamed += file.ends_with(".dcm") ? 1 : 0;
    EXPECT_EQ(renamed, run.renamed());
    EXPECT_LE(run.renamed(), 20u);
  }
}

// A stop asked for while renames are under way lets them end, begins no other, and counts what
// was made: the journal ends with the same number.
TEST(SideBySideStopTest, StopsAfterTheRenamesUnderWayAndCountsWhatWasMade) {
  for (const bool one_walk : {false, true}) {
    Tree tree{"Stopped", Joined({Folder("a", 200), Folder("b", 50)})};
    tree.one_walk = one_walk;
    tree.stop_after = 5;
    const Outcome outcome = RunTree(tree, /*calls_wait=*/true);
    EXPECT_EQ(outcome.outcome, RunOutcome::kInterrupted);
    EXPECT_GE(outcome.renamed, 5u);
    EXPECT_LT(outcome.renamed, 200u);
    EXPECT_EQ(outcome.shown_renames.size(), outcome.renamed);
    EXPECT_EQ(outcome.journal_finished_with, outcome.renamed);
    const auto still_img = std::count_if(outcome.left.begin(), outcome.left.end(), [](auto& f) {
      return f.ends_with(".img") || f.ends_with(".IMG");
    });
    EXPECT_EQ(static_cast<std::uint64_t>(still_img), 250u - outcome.renamed);
    const Outcome one_thread = RunTree(tree, /*calls_wait=*/false);
    EXPECT_EQ(outcome.exit_code, one_thread.exit_code);
    EXPECT_EQ(outcome.matched, one_thread.matched);
  }
}

}  // namespace
}  // namespace extchanger
