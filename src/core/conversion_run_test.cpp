#include "core/conversion_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>

#include "core/extension.h"
#include "core/run_texts.h"
#include "testing/fake_file_system.h"
#include "testing/fake_run_view.h"

namespace extchanger {
namespace {

using testing::FakeFileSystem;
using testing::FakeRunView;
using Renames = std::vector<std::pair<std::string, std::string>>;
using Names = std::vector<std::string>;

class ConversionRunTest : public ::testing::Test {
 protected:
  void Run(const PathList& paths, const std::string& input = "img",
           const std::string& output = "dcm") {
    run_.Run(paths, ExtensionFields{input, output});
  }

  FakeFileSystem fs_;
  FakeRunView view_;
  PathSyntax syntax_ = PosixPathSyntax();
  // Declared last because it is built on references to the three members above: they are
  // constructed before it and destroyed after it.
  ConversionRun run_{fs_, view_, syntax_};
};

TEST_F(ConversionRunTest, CountsAsksThenRenamesEveryMatchInPlace) {
  fs_.AddFile("d/a.img");
  fs_.AddFile("d/b.IMG");
  fs_.AddFile("d/c.txt");
  fs_.AddFile("d/sub/e.Img");
  Run({"d"});
  // The input extension is shown in upper case with its dot, the output one as typed with a dot.
  // The 3 are a.img, b.IMG and sub/e.Img: case plays no part in matching, and c.txt is left out.
  EXPECT_EQ(view_.confirmations, Names{ConfirmationText(3, ".IMG", ".dcm")});
  EXPECT_TRUE(view_.messages.empty());
  // Here the fake keeps a renamed file at its place in the listing, so the order expected is the
  // order in which the files were added.
  EXPECT_EQ(fs_.Names("d"), (Names{"a.dcm", "b.dcm", "c.txt", "sub"}));
  EXPECT_EQ(fs_.Names("d/sub"), Names{"e.dcm"});
  // The last status shown comes from the apply pass, as count_only tells, and that pass met the
  // same 3 matches as the count.
  EXPECT_EQ(view_.last_status.matches, 3);
  EXPECT_FALSE(view_.last_status.count_only);
  EXPECT_EQ(fs_.SearchesOpenNow(), 0);
}

TEST_F(ConversionRunTest, CancelTouchesNothingAndSaysNothingMore) {
  fs_.AddFile("d/a.img");
  view_.AnswerNext(false);
  Run({"d"});
  EXPECT_EQ(view_.confirmations.size(), 1u);
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_TRUE(fs_.renames().empty());
  EXPECT_EQ(fs_.SearchesOpened("d"), 1);  // the counting pass only
}

TEST_F(ConversionRunTest, NoMatchShowsTheMessageAndAsksNothing) {
  fs_.AddFile("d/a.txt");
  Run({"d"});
  EXPECT_EQ(view_.messages, Names{NoMatchText(".IMG")});
  EXPECT_TRUE(view_.confirmations.empty());
  EXPECT_TRUE(fs_.renames().empty());
}

TEST_F(ConversionRunTest, EmptyListShowsNothingAndLeavesTheBarAlone) {
  // Not even a field that would be refused is looked at: there is nothing to run on.
  EXPECT_EQ(run_.Run({}, ExtensionFields{"a/b", "dcm"}), RunOutcome::kNothingGiven);
  EXPECT_TRUE(view_.positions.empty());
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_TRUE(view_.errors.empty());
}

TEST_F(ConversionRunTest, VisitsDepthFirstInTheListingsOrder) {
  fs_.AddFile("d/a.img");
  fs_.AddFile("d/sub/x.img");
  fs_.AddFile("d/b.img");
  fs_.AddFile("f.img");
  Run({"f.img", "d"});
  // The caller's order comes first, so f.img precedes d. Inside d the walk goes down into sub when
  // it meets it, so x.img comes between a.img and b.img.
  EXPECT_EQ(fs_.renames(), (Renames{{"f.img", "f.dcm"},
                                    {"d/a.img", "d/a.dcm"},
                                    {"d/sub/x.img", "d/sub/x.dcm"},
                                    {"d/b.img", "d/b.dcm"}}));
}

TEST_F(ConversionRunTest, FolderNamedTwiceIsWalkedTwiceInEachPass) {
  fs_.AddFile("d/a.img");
  fs_.AddFile("d/b.img");
  Run({"d", "d"});
  // Two files met by two walks make 4 in the question, although only two files exist.
  EXPECT_EQ(view_.confirmations, Names{ConfirmationText(4, ".IMG", ".dcm")});
  // Two walks in each of the two passes.
  EXPECT_EQ(fs_.SearchesOpened("d"), 4);
  // The second walk of the apply pass finds the files renamed already.
  EXPECT_EQ(fs_.renames().size(), 2u);
  // Of the 4 confirmed, the apply pass matches only 2: its second walk lists a.dcm and b.dcm.
  EXPECT_EQ(view_.last_status.matches, 2);
}

TEST_F(ConversionRunTest, SystemEntriesBelowAGivenFolderAreNeverTouched) {
  fs_.AddFile("d/sys.img", kAttributeSystem | kAttributeArchive);
  fs_.AddFolder("d/sysdir", kAttributeSystem);
  fs_.AddFile("d/sysdir/inner.img");
  fs_.AddFile("d/hidden.img", kAttributeHidden);
  fs_.AddFile("d/readonly.img", kAttributeReadOnly);
  fs_.AddFile("d/temp.img", kAttributeArchive | 0x100);  // other bits play no part
  Run({"d"});
  // Of the attributes used here, only the system one keeps a file out; hidden and read-only files
  // are renamed like others.
  EXPECT_EQ(fs_.renames(), (Renames{{"d/hidden.img", "d/hidden.dcm"},
                                    {"d/readonly.img", "d/readonly.dcm"},
                                    {"d/temp.img", "d/temp.dcm"}}));
  EXPECT_EQ(fs_.SearchesOpened("d/sysdir"), 0);
  // System entries are passed over before the run even asks whether they are folders, so no path
  // tested may contain "sys". Moving that check behind the folder test would fail here.
  for (const std::string& tested : fs_.directory_tests())
    EXPECT_EQ(tested.find("sys"), std::string::npos);
}

// The system attribute counts only for entries met in a listing. A path the caller names is taken
// as the caller's wish, and so are the files below it.
TEST_F(ConversionRunTest, SystemEntriesNamedByTheCallerAreVisited) {
  fs_.AddFile("d/sys.img", kAttributeSystem);
  fs_.AddFolder("sysdir", kAttributeSystem);
  fs_.AddFile("sysdir/a.img");
  Run({"d/sys.img", "sysdir"});
  EXPECT_EQ(fs_.renames(), (Renames{{"d/sys.img", "d/sys.dcm"}, {"sysdir/a.img", "sysdir/a.dcm"}}));
}

TEST_F(ConversionRunTest, ListingThatFailsPartWaySkipsOnlyTheRestOfThatFolder) {
  fs_.AddFile("d/a/1.img");
  fs_.AddFile("d/a/2.img");
  fs_.AddFile("d/a/3.img");
  fs_.AddFile("d/b.img");
  fs_.FailListingAfter("d/a", 3);  // ".", "..", "1.img", then the failure
  Run({"d"});
  // 1.img was listed before the failure, so it is renamed all the same; 2.img and 3.img are never
  // seen. The parent's listing is unaffected and goes on to b.img.
  EXPECT_EQ(fs_.renames(), (Renames{{"d/a/1.img", "d/a/1.dcm"}, {"d/b.img", "d/b.dcm"}}));
  // One close for each pass, though neither listing reached its end.
  EXPECT_EQ(fs_.SearchesClosed("d/a"), 2);
}

TEST_F(ConversionRunTest, SearchesAreClosedOnceEachAndUnopenableFoldersAreSkipped) {
  fs_.AddFolder("d/empty");
  fs_.AddFolder("d/only-system");
  fs_.AddFile("d/only-system/s.img", kAttributeSystem);
  fs_.AddFile("d/locked/x.img");
  fs_.FailOpen("d/locked");
  fs_.AddFile("d/a.img");
  Run({"d"});
  for (const char* folder : {"d", "d/empty", "d/only-system"}) {
    // One search for the counting pass and one for the apply pass, also for folders that yield no
    // match.
    EXPECT_EQ(fs_.SearchesOpened(folder), 2) << folder;
    EXPECT_EQ(fs_.SearchesClosed(folder), 2) << folder;
  }
  // A search that failed to open leaves nothing to close.
  EXPECT_EQ(fs_.SearchesClosed("d/locked"), 0);
  // a.img was added after the locked folder, so its rename shows that the walk goes on past a
  // folder it cannot open.
  EXPECT_EQ(fs_.renames(), (Renames{{"d/a.img", "d/a.dcm"}}));
}

// Where the system cannot tell a missing path from a file (Windows), the path is a file: it is
// counted, and its rename fails and is reported.
TEST_F(ConversionRunTest, MissingPathIsCountedAndItsFailedRenameReported) {
  fs_.AddFile("d/a.img");
  Run({"d", "nowhere/ghost.img"});
  // The ghost counts as one of the 2, because without TellMissingPaths the fake does not tell a
  // missing path from a file.
  EXPECT_EQ(view_.confirmations, Names{ConfirmationText(2, ".IMG", ".dcm")});
  EXPECT_EQ(fs_.renames().back(),
            (std::pair<std::string, std::string>{"nowhere/ghost.img", "nowhere/ghost.dcm"}));
  // A failed rename reaches the view as a failure, not as a message.
  EXPECT_TRUE(view_.messages.empty());
  ASSERT_EQ(view_.failures.size(), 1u);
  EXPECT_EQ(view_.failures[0].path, "nowhere/ghost.img");
  EXPECT_EQ(view_.failures[0].kind, RunFailure::Kind::kRename);
}

TEST_F(ConversionRunTest, FailedRenamesKeepTheFileAndStillCount) {
  fs_.AddFile("d/a.img");
  fs_.AddFile("d/a.dcm", kAttributeArchive);  // the new name is taken
  fs_.AddFile("d/busy.img");
  fs_.RefuseRename("d/busy.img");
  Run({"d"});
  EXPECT_EQ(fs_.Names("d"), (Names{"a.img", "a.dcm", "busy.img"}));
  // A match is counted whether or not its rename succeeds, so both files count here though neither
  // got its new name.
  EXPECT_EQ(view_.last_status.matches, 2);
}

// The folder's own name would match .IMG, so it must be recognised as a folder before its
// extension is looked at.
TEST_F(ConversionRunTest, FolderWithADotInItsNameIsWalkedNotRenamed) {
  fs_.AddFile("scans.img/a.img");
  Run({"scans.img"});
  EXPECT_EQ(fs_.renames(), (Renames{{"scans.img/a.img", "scans.img/a.dcm"}}));
  EXPECT_TRUE(fs_.Exists("scans.img"));
}

TEST_F(ConversionRunTest, EmptyFieldsMatchAndGiveNamesWithoutExtension) {
  fs_.AddFile("d/readme");
  fs_.AddFile("d/a.txt");
  // An empty input field matches names that have no extension: readme becomes readme.txt, while
  // a.txt has one and is not touched.
  Run({"d"}, "", "txt");
  EXPECT_EQ(fs_.Names("d"), (Names{"readme.txt", "a.txt"}));

  fs_.AddFile("e/a.bak");
  Run({"e"}, "bak", "");
  // An empty output field stays empty and does not become a lone dot, so a.bak turns into "a" and
  // not "a.".
  EXPECT_EQ(view_.confirmations.back(), ConfirmationText(1, ".BAK", ""));
  EXPECT_EQ(fs_.Names("e"), Names{"a"});
}

// A listing may report a renamed file again under its new name; if that name matches too, the
// file must not be renamed a second time.
TEST_F(ConversionRunTest, RenamedFileReportedAgainIsNotRenamedAgain) {
  fs_.ReportRenamedAgain();
  for (const char* name : {"d/a.img", "d/b.img", "d/c.txt", "d/d.img"}) fs_.AddFile(name);
  // a.img becomes a.bak.img, which ends in .img and matches again. It is met again twice over:
  // later in the same listing and in the second walk of d. Without the memory of names given, it
  // would go on to a.bak.bak.img.
  Run({"d", "d"}, "img", "bak.img");
  EXPECT_EQ(fs_.Names("d"), (Names{"c.txt", "a.bak.img", "b.bak.img", "d.bak.img"}));
  EXPECT_EQ(fs_.renames().size(), 3u);
}

TEST_F(ConversionRunTest, SameExtensionInAnotherCaseIsRenamedOnce) {
  fs_.ReportRenamedAgain();
  fs_.AddFile("d/a.img");
  fs_.AddFile("d/b.IMG");
  // Matching ignores case but the output field keeps its own, so a.img still has a rename to a.IMG
  // ahead of it, and that new name matches the input again.
  Run({"d"}, "img", "IMG");
  EXPECT_EQ(view_.confirmations.back(), ConfirmationText(2, ".IMG", ".IMG"));
  // With ReportRenamedAgain a renamed file moves to the end of the listing, so a.IMG follows
  // b.IMG, which was not renamed.
  EXPECT_EQ(fs_.Names("d"), (Names{"b.IMG", "a.IMG"}));
  // b.IMG has its new name already: nothing to ask of the file system, and nothing twice.
  EXPECT_EQ(fs_.renames(), (Renames{{"d/a.img", "d/a.IMG"}}));
}

TEST_F(ConversionRunTest, ProgressFillsAndWrapsOnePerFile) {
  // None of these files match, so the run ends after its counting pass and the positions recorded
  // are those of one pass only.
  for (int i = 0; i < 250; ++i) fs_.AddFile("d/f" + std::to_string(i) + ".txt");
  Run({"d"});
  // One call for Max, one per file, one for the reset.
  ASSERT_EQ(view_.positions.size(), 252u);
  EXPECT_EQ(view_.maxima.front(), 100);
  // Index 0 holds the call that sets Max, so index n is the position after the nth file.
  auto after_file = [&](int n) { return view_.positions[static_cast<std::size_t>(n)]; };
  EXPECT_EQ(after_file(1), 1);
  EXPECT_EQ(after_file(100), 100);
  // The bar holds 0 to 100, so it comes round after 101 files: file 101 shows 0, file 202 shows 0
  // again, and file 250 shows 250 - 202 = 48.
  EXPECT_EQ(after_file(101), 0);
  EXPECT_EQ(after_file(102), 1);
  EXPECT_EQ(after_file(201), 100);
  EXPECT_EQ(after_file(202), 0);
  EXPECT_EQ(after_file(250), 48);
  EXPECT_EQ(view_.positions.back(), 0);
  // The next run starts its bar from there: empty.
  Run({"d"});
  // The first run left indices 0 to 251, so 252 is the first call of the second run.
  EXPECT_EQ(view_.positions[252], 0);
}

TEST_F(ConversionRunTest, ApplyPassBarRunsToTheMatchCount) {
  fs_.AddFile("d/a.img");
  fs_.AddFile("d/b.txt");
  fs_.AddFile("d/c.img");
  Run({"d"});
  // Counting pass: Max 100 and three ticks; apply pass: Max 2, ticks 1, 2, then back to 0.
  const std::vector<std::int64_t> positions = {0, 1, 2, 3, 0, 0, 1, 2, 0, 0};
  // Five calls belong to each pass. The Max of the apply pass is the 2 matches confirmed, not the
  // 3 files in the folder.
  const std::vector<std::int64_t> maxima = {100, 100, 100, 100, 100, 2, 2, 2, 2, 2};
  EXPECT_EQ(view_.positions, positions);
  EXPECT_EQ(view_.maxima, maxima);
}

// One row per way a run can leave something undone.
struct FailureCase {
  // Also becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  // Called after d/ok.img has been added, so what it adds to d is listed behind that file.
  std::function<void(FakeFileSystem&)> arrange;
  PathList paths;
  RunFailure expected;
  std::int64_t matched;  // the count confirmed, as the report is given it
};

// GoogleTest finds this by the argument's type and prints the row's name instead of its raw bytes.
void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }

// The fixture is a Test already, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class RunFailureTest : public ConversionRunTest,
                       public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RunFailureTest, IsShownOnceWithTheSystemsWordsAndReportedAtTheEnd) {
  const FailureCase& row = GetParam();
  // Present in each row as the file that nothing is wrong with. It accounts for one of the
  // matches, and it must be renamed whatever else fails.
  fs_.AddFile("d/ok.img");
  row.arrange(fs_);
  Run(row.paths);

  // Stops the test here when the number is wrong, since the next line takes the first element.
  ASSERT_EQ(view_.failures.size(), 1u);
  const RunFailure& failure = view_.failures[0];
  EXPECT_EQ(failure.kind, row.expected.kind);
  EXPECT_EQ(failure.path, row.expected.path);
  EXPECT_EQ(failure.new_path, row.expected.new_path);
  EXPECT_EQ(failure.reason, row.expected.reason);
  ASSERT_EQ(view_.reports.size(), 1u);
  EXPECT_EQ(view_.reports[0].total(), 1u);
  // The report is handed the confirmed count, failed renames included: 2 when a.img fails next to
  // ok.img, but 1 when a folder could not be read and its files were never counted.
  EXPECT_EQ(view_.report_matches[0], row.matched);
  EXPECT_EQ(run_.report().total(), 1u);
  EXPECT_FALSE(fs_.Exists("d/ok.img")) << "the failure stops nothing else";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RunFailureTest,
    ::testing::Values(
        FailureCase{"NewNameTaken",
                    [](FakeFileSystem& fs) {
                      // Only a.img adds to the count: with ok.img that makes the 2 expected below.
                      // a.dcm is there to hold the new name.
                      fs.AddFile("d/a.img");
                      fs.AddFile("d/a.dcm");
                    },
                    {"d"},
                    {RunFailure::Kind::kRename, "d/a.img", "d/a.dcm", FakeFileSystem::kNameTaken},
                    2},
        FailureCase{
            "RenameRefused",
            [](FakeFileSystem& fs) {
              fs.AddFile("d/busy.img");
              fs.RefuseRename("d/busy.img");
            },
            {"d"},
            {RunFailure::Kind::kRename, "d/busy.img", "d/busy.dcm", FakeFileSystem::kRenameRefused},
            2},
        // Both passes meet the folder; it is reported once.
        FailureCase{"FolderCannotBeOpened",
                    [](FakeFileSystem& fs) {
                      // x.img sits in a folder that neither pass can list, so it is not in the
                      // count.
                      fs.AddFile("d/locked/x.img");
                      fs.FailOpen("d/locked");
                    },
                    {"d"},
                    {RunFailure::Kind::kReadFolder, "d/locked", "", FakeFileSystem::kOpenFailed},
                    1},
        FailureCase{"ListingFailsPartWay",
                    [](FakeFileSystem& fs) {
                      // The order matters: ".", ".." and a.txt are the three entries listed before
                      // the failure, so b.img is never met and the count stays at 1.
                      for (const char* name : {"d/sub/a.txt", "d/sub/b.img"}) fs.AddFile(name);
                      fs.FailListingAfter("d/sub", 3);
                    },
                    {"d"},
                    {RunFailure::Kind::kReadFolder, "d/sub", "", FakeFileSystem::kListingFailed},
                    1},
        FailureCase{"NamedFolderCannotBeOpened",
                    [](FakeFileSystem& fs) {
                      // The folder is named as "e/" and reported as "e/": a path the caller gave
                      // is shown as given, while a folder found by the walk appears without a
                      // closing separator.
                      fs.AddFile("e/x.img");
                      fs.FailOpen("e");
                    },
                    {"d", "e/"},
                    {RunFailure::Kind::kReadFolder, "e/", "", FakeFileSystem::kOpenFailed},
                    1},
        // Where the system tells a missing path from a file (Linux), it is not a match.
        FailureCase{
            "NamedPathMissing",
            [](FakeFileSystem& fs) { fs.TellMissingPaths(); },
            {"d", "nowhere/ghost.img"},
            {RunFailure::Kind::kAccess, "nowhere/ghost.img", "", FakeFileSystem::kNoSuchPath},
            1}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ConversionRunTest, FullSuccessReportsNothing) {
  fs_.AddFile("d/a.img");
  fs_.AddFile("d/sub/b.img");
  EXPECT_EQ(run_.Run({"d"}, ExtensionFields{}), RunOutcome::kApplied);
  EXPECT_TRUE(view_.failures.empty());
  EXPECT_TRUE(view_.reports.empty());
  EXPECT_TRUE(run_.report().empty());
}

TEST_F(ConversionRunTest, CancelShowsNoReportEvenWhenAFolderWasNotRead) {
  fs_.AddFile("d/a.img");
  fs_.AddFile("d/locked/b.img");
  fs_.FailOpen("d/locked");
  view_.AnswerNext(false);
  EXPECT_EQ(run_.Run({"d"}, ExtensionFields{}), RunOutcome::kCancelled);
  EXPECT_EQ(view_.failures.size(), 1u);
  EXPECT_TRUE(view_.reports.empty());
}

TEST_F(ConversionRunTest, NoMatchStillReportsWhatCouldNotBeRead) {
  fs_.TellMissingPaths();
  EXPECT_EQ(run_.Run({"gone"}, ExtensionFields{}), RunOutcome::kNoMatch);
  EXPECT_EQ(view_.messages, Names{NoMatchText(".IMG")});
  ASSERT_EQ(view_.reports.size(), 1u);
  EXPECT_EQ(view_.report_matches[0], 0);
}

TEST_F(ConversionRunTest, ReportKeepsTheFirstFailuresWholeAndCountsTheRest) {
  const int files = static_cast<int>(RunReport::kKeptInFull) + 5;
  for (int i = 0; i < files; ++i) {
    const std::string name = "d/f" + std::to_string(i);
    fs_.AddFile(name + ".img");
    fs_.AddFile(name + ".dcm");
  }
  Run({"d"});
  // The view is told of each failure as it happens; the limit applies only to what the report
  // keeps whole.
  EXPECT_EQ(view_.failures.size(), static_cast<std::size_t>(files));
  EXPECT_EQ(run_.report().total(), static_cast<std::uint64_t>(files));
  EXPECT_EQ(run_.report().count(RunFailure::Kind::kRename), static_cast<std::uint64_t>(files));
  ASSERT_EQ(run_.report().kept().size(), RunReport::kKeptInFull);
  // f999 is the thousandth file, counting from f0, so this line also fixes kKeptInFull at 1000 and
  // must change along with it.
  EXPECT_EQ(run_.report().kept().back().path, "d/f999.img");
}

// The second run uses the same run object; the failure of the first must not show up in its
// report.
TEST_F(ConversionRunTest, EachRunStartsWithAnEmptyReport) {
  fs_.AddFile("d/a.img");
  fs_.AddFile("d/a.dcm");
  Run({"d"});
  EXPECT_EQ(run_.report().total(), 1u);
  fs_.AddFile("e/b.img");
  Run({"e"});
  EXPECT_TRUE(run_.report().empty());
}

// Records what the run tells its journal, in one sequence with the renames the file system saw.
class RecordingJournal : public RenameJournal {
 public:
  // Keeps a reference to the file system in order to read its rename count at each event, so the
  // file system must outlive the journal.
  explicit RecordingJournal(const FakeFileSystem& fs) : fs_(fs) {}

  std::string Start(std::string_view input_ext, std::string_view output_ext) override {
    events.push_back("start " + std::string(input_ext) + " " + std::string(output_ext));
    return start_trouble;
  }
  std::uint64_t WillRename(std::string_view dir, std::string_view name, std::string_view new_name,
                           const FileIdentity&, const FileIdentity&) override {
    noted.push_back(std::string(dir) + std::string(name) + " -> " + std::string(new_name));
    return written.size() + noted.size();
  }
  bool WriteAhead(std::string* error) override {
    // Every rename the file system has been asked for must be among the records written before.
    EXPECT_LE(fs_.renames().size(), written.size());
    if (writes_left == 0) {
      *error = "No space left on device";
      events.push_back("write failed after " + std::to_string(fs_.renames().size()) + " renames");
      return false;
    }
    --writes_left;
    written.insert(written.end(), noted.begin(), noted.end());
    noted.clear();
    events.push_back("write " + std::to_string(written.size()) + " after " +
                     std::to_string(fs_.renames().size()) + " renames");
    return true;
  }
  bool WillTakeSteps(std::uint64_t, RenameMethod, std::string*) override { return true; }
  std::string Finish(std::uint64_t renamed) override {
    events.push_back("finish " + std::to_string(renamed));
    return finish_trouble;
  }

  std::vector<std::string> events;
  std::vector<std::string> noted;
  std::vector<std::string> written;
  std::string start_trouble;
  std::string finish_trouble;
  // Writes that succeed before the journal's disk fills up.
  int writes_left = 1000;

 private:
  const FakeFileSystem& fs_;
};

// A folder's matches are written ahead together, before any of them is renamed, and before the
// walk goes down into a sub-folder; a named file is written ahead on its own.
TEST_F(ConversionRunTest, JournalRecordsEachBatchBeforeItsRenames) {
  for (const char* name : {"d/a.img", "d/b.img", "d/sub/c.img", "d/e.img", "f.img"})
    fs_.AddFile(name);
  RecordingJournal journal(fs_);
  // The run keeps only the pointer, so the journal must live until the run made with it has ended.
  run_.set_journal(&journal);
  Run({"d", "f.img"});
  // d's first two go before the walk enters sub; sub's one waits for the rest of d.
  EXPECT_EQ(journal.events,
            (Names{"start .IMG .dcm", "write 2 after 0 renames", "write 4 after 2 renames",
                   "write 5 after 4 renames", "finish 5"}));
  EXPECT_EQ(journal.written, (Names{"d/a.img -> a.dcm", "d/b.img -> b.dcm", "d/sub/c.img -> c.dcm",
                                    "d/e.img -> e.dcm", "f.img -> f.dcm"}));
  EXPECT_EQ(fs_.Names("d"), (Names{"a.dcm", "b.dcm", "sub", "e.dcm"}));
  // The exit code depends on the run's own state as well as on the outcome: kApplied gives 0 here
  // because there was no failure and no journal trouble.
  EXPECT_EQ(CommandLineExitCode(RunOutcome::kApplied, run_), 0);
}

// A wide tree of small folders shares its journal writes: finished folders wait, open, for the
// records of the next ones, a bounded number of them, each record still ahead of its rename.
TEST_F(ConversionRunTest, SmallFoldersShareTheJournalsWrites) {
  // Each folder holds one match and one file that stays, so without sharing there would be a write
  // for each of the 40 folders.
  for (int i = 0; i < 40; ++i) {
    fs_.AddFile("d/" + std::to_string(100 + i) + "/x.img");
    fs_.AddFile("d/" + std::to_string(100 + i) + "/y.txt");
  }
  fs_.AddFile("d/z.img");
  RecordingJournal journal(fs_);
  run_.set_journal(&journal);
  Run({"d"});
  // The first write takes the matches of 33 folders. The other 7 folders and d/z.img make up the
  // second, 33 + 7 + 1 = 41.
  EXPECT_EQ(journal.events, (Names{"start .IMG .dcm", "write 33 after 0 renames",
                                   "write 41 after 33 renames", "finish 41"}));
  EXPECT_EQ(fs_.renames().size(), 41u);
  EXPECT_EQ(fs_.Names("d/139"), (Names{"x.dcm", "y.txt"}));
  // Waiting folders are kept open for their renames, so this shows that those waiting at the end
  // of the walk were closed too.
  EXPECT_EQ(fs_.SearchesOpenNow(), 0);
}

TEST_F(ConversionRunTest, JournalThatCannotBeKeptIsSaidBeforeTheQuestionAndTheRunGoesOn) {
  fs_.AddFile("d/a.img");
  RecordingJournal journal(fs_);
  journal.start_trouble = "cannot keep an undo journal";
  run_.set_journal(&journal);
  Run({"d"});
  EXPECT_EQ(view_.errors, Names{"cannot keep an undo journal"});
  // A journal that did not start is given no records and is not finished either.
  EXPECT_EQ(journal.events, Names{"start .IMG .dcm"});
  EXPECT_EQ(fs_.Names("d"), Names{"a.dcm"});
  // Its trouble came before the question, so the user confirmed knowing of it, and it does not
  // count against the run.
  EXPECT_FALSE(run_.journal_failed());
}

TEST_F(ConversionRunTest, JournalNotCompletedIsSaidAtTheEndAndCountsAsFailure) {
  fs_.AddFile("d/a.img");
  RecordingJournal journal(fs_);
  journal.finish_trouble = "the undo journal could not be completed";
  run_.set_journal(&journal);
  EXPECT_EQ(run_.Run({"d"}, ExtensionFields{}), RunOutcome::kApplied);
  EXPECT_EQ(view_.errors, Names{"the undo journal could not be completed"});
  EXPECT_TRUE(run_.journal_failed());
  EXPECT_EQ(CommandLineExitCode(RunOutcome::kApplied, run_), 1);
}

// Write-ahead means ahead: a batch whose records cannot be written is not renamed, and the run
// stops there, saying how far it got.
TEST_F(ConversionRunTest, JournalThatCannotBeWrittenStopsTheRunBeforeTheUnrecordedRenames) {
  for (const char* name : {"d/a.img", "d/b.img", "d/sub/c.img", "d/sub/d.img", "e/f.img"})
    fs_.AddFile(name);
  RecordingJournal journal(fs_);
  journal.writes_left = 1;
  run_.set_journal(&journal);
  EXPECT_EQ(run_.Run({"d", "e"}, ExtensionFields{}), RunOutcome::kStopped);
  EXPECT_EQ(fs_.renames(), (Renames{{"d/a.img", "d/a.dcm"}, {"d/b.img", "d/b.dcm"}}));
  EXPECT_EQ(journal.events.back(), "finish 2");
  EXPECT_EQ(view_.errors, Names{JournalStoppedText("No space left on device", 2, 5)});
  EXPECT_EQ(CommandLineExitCode(RunOutcome::kStopped, run_), 1);
}

// A stop asked for by the user ends the walk after the rename in hand.
class StoppingView : public FakeRunView {
 public:
  // `renames` is the view's own list of renames made, so the answer turns true with the second one
  // and stays true. It is still empty while counting, so the stop can only come in the apply pass.
  bool StopRequested() override { return renames.size() >= 2; }
};

TEST(ConversionRunStopTest, StopsAfterTheRenameInHandAndTheJournalEndsWithWhatWasMade) {
  FakeFileSystem fs;
  StoppingView view;
  for (const char* name : {"d/a.img", "d/b.img", "d/c.img", "d/sub/e.img"}) fs.AddFile(name);
  RecordingJournal journal(fs);
  const PathSyntax syntax = PosixPathSyntax();
  ConversionRun run(fs, view, syntax);
  run.set_journal(&journal);
  EXPECT_EQ(run.Run({"d"}, ExtensionFields{}), RunOutcome::kInterrupted);
  EXPECT_EQ(fs.Names("d"), (Names{"a.dcm", "b.dcm", "c.img", "sub"}));
  EXPECT_EQ(run.renamed(), 2u);
  EXPECT_EQ(run.matched(), 4);
  EXPECT_EQ(journal.events.back(), "finish 2");
}

// A file that already carries its new name is counted, as the question's number says, and
// otherwise left alone: no rename, no record, no failure, no line in a dry run.
struct SameNameCase {
  const char* name;
  bool dry_run;
};

class SameNameTest : public ConversionRunTest,
                     public ::testing::WithParamInterface<SameNameCase> {};

TEST_P(SameNameTest, FileAlreadyNamedSoIsCountedAndDone) {
  for (const char* name : {"d/a.jpg", "d/b.JPG", "d/c.txt"}) fs_.AddFile(name);
  RecordingJournal journal(fs_);
  run_.set_journal(&journal);
  run_.set_dry_run(GetParam().dry_run);
  const RunOutcome outcome = run_.Run({"d"}, ExtensionFields{"jpg", "jpg"});
  if (GetParam().dry_run) {
    EXPECT_EQ(view_.planned_renames, (Renames{{"d/b.JPG", "d/b.jpg"}}));
  } else {
    EXPECT_EQ(view_.confirmations,
              Names{ConfirmationText(2, NormalizedInputExt("jpg"), NormalizedOutputExt("jpg"))});
    EXPECT_EQ(fs_.renames(), (Renames{{"d/b.JPG", "d/b.jpg"}}));
    EXPECT_EQ(journal.written, Names{"d/b.JPG -> b.jpg"});
  }
  EXPECT_TRUE(view_.failures.empty());
  EXPECT_EQ(CommandLineExitCode(outcome, run_), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SameNameTest,
                         ::testing::Values(SameNameCase{"Run", false},
                                           SameNameCase{"DryRun", true}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(ConversionRunTest, CancelEndsTheJournalWithoutRecords) {
  fs_.AddFile("d/a.img");
  RecordingJournal journal(fs_);
  run_.set_journal(&journal);
  view_.AnswerNext(false);
  Run({"d"});
  // The journal is started before the question, so that trouble with it can be said in time. A
  // cancelled run therefore has to finish it, with 0 renames.
  EXPECT_EQ(journal.events, (Names{"start .IMG .dcm", "finish 0"}));
  EXPECT_TRUE(journal.written.empty());
  EXPECT_TRUE(fs_.renames().empty());
}

// A dry run lists each match, says which new names are taken, asks nothing and renames nothing.
TEST_F(ConversionRunTest, DryRunListsAndRenamesNothing) {
  for (const char* name : {"d/a.img", "d/b.img", "d/b.dcm", "d/c.txt"}) fs_.AddFile(name);
  RecordingJournal journal(fs_);
  run_.set_journal(&journal);
  run_.set_dry_run(true);
  EXPECT_EQ(run_.Run({"d"}, ExtensionFields{}), RunOutcome::kListed);
  EXPECT_EQ(view_.planned_renames, (Renames{{"d/a.img", "d/a.dcm"}}));
  ASSERT_EQ(view_.failures.size(), 1u);
  EXPECT_EQ(view_.failures[0].path, "d/b.img");
  EXPECT_EQ(view_.failures[0].reason, std::strerror(EEXIST));
  EXPECT_TRUE(view_.confirmations.empty());
  EXPECT_TRUE(fs_.renames().empty());
  EXPECT_TRUE(journal.events.empty());
  EXPECT_EQ(CommandLineExitCode(RunOutcome::kListed, run_), 1);
}

// A file named just the extension, with an empty output extension, would be left with no name:
// it is said once, by the pass that would rename it, and the journal never holds a record of
// it (a record without a new name is one the undo must refuse).
struct NoNameLeftCase {
  const char* name;
  PathList paths;
  bool dry_run;
};

void PrintTo(const NoNameLeftCase& row, std::ostream* out) { *out << row.name; }

class NoNameLeftTest : public ConversionRunTest,
                       public ::testing::WithParamInterface<NoNameLeftCase> {};

TEST_P(NoNameLeftTest, IsSaidAndNeverJournaled) {
  fs_.AddFile("d/.img");
  fs_.AddFile("d/a.img");
  RecordingJournal journal(fs_);
  run_.set_journal(&journal);
  run_.set_dry_run(GetParam().dry_run);
  const RunOutcome outcome = run_.Run(GetParam().paths, ExtensionFields{"img", ""});
  ASSERT_EQ(view_.failures.size(), 1u);
  EXPECT_EQ(view_.failures[0].path, "d/.img");
  EXPECT_EQ(view_.failures[0].reason, "no name would be left");
  EXPECT_EQ(CommandLineExitCode(outcome, run_), 1);
  // a.img's record alone.
  EXPECT_EQ(journal.written.size(), GetParam().dry_run ? 0u : 1u);
  EXPECT_EQ(fs_.Names("d"), GetParam().dry_run ? (Names{".img", "a.img"}) : (Names{".img", "a"}));
}

INSTANTIATE_TEST_SUITE_P(Table, NoNameLeftTest,
                         ::testing::Values(NoNameLeftCase{"InAFolder", {"d"}, false},
                                           NoNameLeftCase{"Named", {"d/.img", "d/a.img"}, false},
                                           NoNameLeftCase{"DryRun", {"d"}, true}),
                         [](const ::testing::TestParamInfo<NoNameLeftCase>& tested) {
                           return std::string(tested.param.name);
                         });

TEST_F(ConversionRunTest, RenamesMadeAreShownAsTheyHappen) {
  fs_.AddFile("d/a.img");
  fs_.AddFile("d/b.img");
  fs_.AddFile("d/b.dcm");
  Run({"d"});
  // The view hears of a rename after it has succeeded: b.img, whose new name is taken, shows up as
  // a failure and not here.
  EXPECT_EQ(view_.renames, (Renames{{"d/a.img", "d/a.dcm"}}));
}

}  // namespace

// Stands outside the unnamed namespace because GoogleTest finds it by the namespace of
// PlannedRename; inside, that search would not see it. The test's own row types live in the
// unnamed namespace, and so do their printers.
void PrintTo(const PlannedRename& rename, std::ostream* out) {
  *out << rename.path << " -> " << rename.new_path << (rename.name_taken ? " (taken)" : "");
}

namespace {

// The confirmation can list what OK will do: each rename from the folder holding the path the
// user named, and whose new name another file holds already.
TEST_F(ConversionRunTest, PreviewGathersTheRenamesBeforeTheQuestion) {
  for (const char* name : {"top/photos/a.img", "top/photos/c.img", "top/photos/c.dcm",
                           "top/photos/sub/b.IMG", "top/loose.img", "top/x.txt", "top/y.dcm"}) {
    fs_.AddFile(name);
  }
  RenamePreview preview;
  run_.set_preview(&preview);
  // With Cancel as the answer there is no apply pass, so what the preview holds was gathered while
  // counting.
  view_.AnswerNext(false);
  Run({"top/photos", "top/loose.img", "top/y.dcm"});
  ASSERT_EQ(view_.confirmations.size(), 1u);
  // Paths start at the last part of the path named: top/photos gives "photos/...", and the file
  // top/loose.img gives "loose.img". A rename whose new name is taken is listed as well, only
  // marked.
  EXPECT_EQ(preview.listed, (std::vector<PlannedRename>{
                                {"photos/a.img", "photos/a.dcm", false},
                                {"photos/c.img", "photos/c.dcm", true},
                                {"photos/sub/b.IMG", "photos/sub/b.dcm", false},
                                {"loose.img", "loose.dcm", false},
                            }));
  EXPECT_EQ(preview.unlisted, 0u);
  EXPECT_TRUE(fs_.renames().empty());
}

TEST_F(ConversionRunTest, PreviewKeepsTheFirstRenamesWholeAndCountsTheRest) {
  const std::size_t files = RenamePreview::kListed + 3;
  for (std::size_t i = 0; i < files; ++i) fs_.AddFile("d/" + std::to_string(i) + ".img");
  RenamePreview preview;
  run_.set_preview(&preview);
  Run({"d"});
  EXPECT_EQ(preview.listed.size(), RenamePreview::kListed) << "the renaming pass added none";
  // The three beyond the limit are counted but not listed. The limit binds the preview alone: the
  // next check finds them renamed like the rest.
  EXPECT_EQ(preview.unlisted, 3u);
  EXPECT_EQ(fs_.renames().size(), files);

  // The next run's preview holds its own renames only.
  fs_.AddFile("e/a.img");
  Run({"e"});
  // Filling starts afresh with each run that asks, so the caller can hand over one preview and
  // keep it set.
  EXPECT_EQ(preview.listed, (std::vector<PlannedRename>{{"e/a.img", "e/a.dcm", false}}));
  EXPECT_EQ(preview.unlisted, 0u);
}

TEST(ConversionRunWindowsPathsTest, DriveRootKeepsItsSeparatorAndChildrenGetTwo) {
  FakeFileSystem fs('\\');
  FakeRunView view;
  const PathSyntax syntax = WindowsPathSyntax();
  fs.AddFile("C:\\a.img");
  fs.AddFile("C:\\my.dir\\readme");
  ConversionRun run(fs, view, syntax);
  run.Run({"C:\\"}, ExtensionFields{"img", "dcm"});
  EXPECT_EQ(fs.opened_searches().front(), "C:\\\\");
  EXPECT_EQ(fs.renames(), (Renames{{"C:\\\\a.img", "C:\\\\a.dcm"}}));
}

// Told beforehand to go ahead, a run walks once, renaming as it goes; it must rename, count and
// report exactly what a run that counted first and was answered OK does.
struct OneWalkCase {
  const char* name;
  std::vector<std::string> files;
  PathList paths;
  const char* input;
  const char* output;
  // From here on the fields have defaults, and the rows below fill them by position. A new field
  // belongs at the end, or existing rows would set the wrong one.
  bool report_renamed_again = false;
  // Paths whose rename the file system refuses.
  std::vector<std::string> refused = {};
  bool tell_missing_paths = false;
  // Paths given that overlap: the counting pass met their files twice, the one walk meets the
  // second time the names the first gave. Only the names and renames must then agree, and the
  // walk counts each file once.
  std::optional<std::int64_t> matched_once = std::nullopt;
};

void PrintTo(const OneWalkCase& row, std::ostream* out) { *out << row.name; }

// What a run did, in words that can be compared.
struct RunResult {
  // The questions asked are left out, as they are the one thing in which the two kinds of run must
  // differ; RunOn hands them back separately.
  RunOutcome outcome;
  std::vector<std::vector<std::string>> names;
  std::vector<std::string> failures;
  std::vector<std::string> messages;
  std::vector<std::int64_t> report_matches;
  std::uint64_t renamed;
  std::int64_t matched;
  // Compares each member, so a field added here is checked by the one-walk tests without further
  // work.
  bool operator==(const RunResult&) const = default;
};

RunResult RunOn(const OneWalkCase& row, bool one_walk, std::vector<std::string>* confirmations) {
  FakeFileSystem fs;
  if (row.report_renamed_again) fs.ReportRenamedAgain();
  if (row.tell_missing_paths) fs.TellMissingPaths();
  for (const std::string& file : row.files) fs.AddFile(file);
  for (const std::string& path : row.refused) fs.RefuseRename(path);
  FakeRunView view;
  const PathSyntax syntax = PosixPathSyntax();
  ConversionRun run(fs, view, syntax);
  run.set_one_walk(one_walk);
  RunResult result;
  result.outcome = run.Run(row.paths, ExtensionFields{row.input, row.output});
  std::set<std::string> folders;
  for (const std::string& file : row.files) folders.insert(file.substr(0, file.rfind('/')));
  for (const std::string& folder : folders) result.names.push_back(fs.Names(folder));
  for (const RunFailure& failure : view.failures)
    result.failures.push_back(failure.path + " -> " + failure.new_path + ": " + failure.reason);
  result.messages = view.messages;
  result.report_matches = view.report_matches;
  result.renamed = run.renamed();
  result.matched = run.matched();
  *confirmations = view.confirmations;
  return result;
}

class OneWalkTest : public ::testing::TestWithParam<OneWalkCase> {};

TEST_P(OneWalkTest, DoesWhatCountingFirstAndOkDoes) {
  std::vector<std::string> asked;
  const RunResult counted_first = RunOn(GetParam(), /*one_walk=*/false, &asked);
  std::vector<std::string> asked_in_one_walk;
  const RunResult one_walk = RunOn(GetParam(), /*one_walk=*/true, &asked_in_one_walk);
  EXPECT_TRUE(asked_in_one_walk.empty());
  // Rows without overlapping paths must agree in the whole result, including failures, messages
  // and the counts given to the report.
  if (!GetParam().matched_once) {
    EXPECT_EQ(one_walk, counted_first);
    return;
  }
  EXPECT_EQ(one_walk.names, counted_first.names);
  EXPECT_EQ(one_walk.renamed, counted_first.renamed);
  // With d named twice, the first walk has renamed a.img and sub/b.img when the second comes by,
  // so one walk counts 2 where a separate counting pass meets 4.
  EXPECT_EQ(one_walk.matched, *GetParam().matched_once);
}

// In NewNameMatchesAgain, a.img becomes a.img.img, which matches once more. In
// NamesTakenAndRefused, three files match but only d/b.img gets its new name, so the two runs must
// also agree in their failures.
INSTANTIATE_TEST_SUITE_P(
    Trees, OneWalkTest,
    ::testing::Values(
        OneWalkCase{"Nested",
                    {"d/a.img", "d/sub/b.IMG", "d/sub/deeper/c.img", "d/x.txt", "e/f.img"},
                    {"d", "e"},
                    "img",
                    "dcm"},
        OneWalkCase{"NewNameMatchesAgain",
                    {"d/a.img", "d/b.img", "d/sub/c.img"},
                    {"d"},
                    "img",
                    "img.img",
                    /*report_renamed_again=*/true},
        OneWalkCase{"NamesTakenAndRefused",
                    {"d/a.img", "d/a.dcm", "d/b.img", "d/sub/c.img"},
                    {"d"},
                    "img",
                    "dcm",
                    false,
                    {"d/sub/c.img"}},
        OneWalkCase{"FolderNamedTwice",
                    {"d/a.img", "d/sub/b.img"},
                    {"d", "d"},
                    "img",
                    "dcm",
                    false,
                    {},
                    false,
                    /*matched_once=*/2},
        OneWalkCase{"NothingMatches", {"d/a.txt"}, {"d"}, "img", "dcm"},
        OneWalkCase{"NamedPathMissing",
                    {"d/a.img"},
                    {"d", "gone.img", "d/a.img"},
                    "img",
                    "dcm",
                    false,
                    {},
                    /*tell_missing_paths=*/true,
                    /*matched_once=*/1},
        OneWalkCase{"SomeHaveTheirNewNameAlready", {"d/a.jpg", "d/b.JPG"}, {"d"}, "jpg", "jpg"}),
    [](const auto& row) { return std::string(row.param.name); });

// Renaming as it walks, the run writes each folder's records ahead of their renames too, and
// starts its journal only when a file is to take a new name.
TEST_F(ConversionRunTest, OneWalkWritesAheadAndStartsTheJournalAtTheFirstRename) {
  for (const char* name : {"d/a.img", "d/b.img", "d/sub/c.img", "d/e.img"}) fs_.AddFile(name);
  RecordingJournal journal(fs_);
  run_.set_journal(&journal);
  run_.set_one_walk(true);
  Run({"d"});
  // Only the first and last events are checked: how the records are spread over writes is left
  // open, as long as RecordingJournal finds none behind its rename.
  EXPECT_EQ(journal.events.front(), "start .IMG .dcm");
  EXPECT_EQ(journal.events.back(), "finish 4");
  EXPECT_EQ(journal.written.size(), 4u);
  EXPECT_TRUE(view_.confirmations.empty());

  RecordingJournal unused(fs_);
  run_.set_journal(&unused);
  // The first run left only .dcm files. Without a rename to make, this journal is neither started
  // nor finished.
  Run({"d"});  // nothing matches now
  EXPECT_TRUE(unused.events.empty());
}

TEST_F(ConversionRunTest, OneWalkStoppedByTheJournalStillSaysHowManyWereLeft) {
  for (const char* name : {"d/a.img", "d/b.img", "d/sub/c.img", "d/sub/d.img", "e/f.img"})
    fs_.AddFile(name);
  RecordingJournal journal(fs_);
  journal.writes_left = 1;
  run_.set_journal(&journal);
  run_.set_one_walk(true);
  EXPECT_EQ(run_.Run({"d", "e"}, ExtensionFields{}), RunOutcome::kStopped);
  EXPECT_EQ(fs_.renames().size(), 2u);
  EXPECT_EQ(view_.errors, Names{JournalStoppedText("No space left on device", 2, 5)});
  EXPECT_EQ(journal.events.back(), "finish 2");
}

}  // namespace
}  // namespace extchanger
