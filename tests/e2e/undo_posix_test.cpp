// The Linux program's undo through the real binary: runs taken back one after the other, files
// changed between the run and its undo, a run killed part way, names only bytes can hold, and a
// journal that cannot be kept. Every case compares the whole tree on the disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "cli_support_posix.h"

namespace extchanger::testing {
namespace {

using Renames = std::map<std::string, std::string>;

constexpr char kNothingToUndo[] = "extchanger: nothing to undo\n";
constexpr char kInterrupted[] = "extchanger: a run was interrupted";

class UndoTest : public CommandLineTest {
 protected:
  // a.img, b.IMG, sub/c.img and x.txt in d.
  void MakeTree() const {
    dir_.WriteFile("d/a.img", "a");
    dir_.WriteFile("d/b.IMG", "b");
    dir_.WriteFile("d/sub/c.img", "c");
    dir_.WriteFile("d/x.txt", "x");
  }

  static Renames ToDcm() {
    return {{"a.img", "a.dcm"}, {"b.IMG", "b.dcm"}, {"sub/c.img", "sub/c.dcm"}};
  }

  // Converts d with -y and the given options, and checks that it went through.
  void Convert(const std::vector<std::string>& options) const {
    std::vector<std::string> arguments = {"-y"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(dir_ / "d");
    const ProgramResult result = Run(arguments);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    ASSERT_EQ(result.err, "");
  }

  ProgramResult Undo(const std::vector<std::string>& options = {"-y"}) const {
    std::vector<std::string> arguments = {"--undo"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return Run(arguments);
  }
};

TEST_F(UndoTest, RunThenUndo_EveryNameBack) {
  MakeTree();
  const TreeBytes before = Snapshot(dir_ / "d");
  Convert({});
  ASSERT_EQ(Snapshot(dir_ / "d"), WithRenames(before, ToDcm()));

  const ProgramResult undo = Run({"--undo"}, Answer("\n"));

  EXPECT_EQ(undo.exit_code, 0) << undo.err;
  EXPECT_EQ(undo.out,
            "Do you REALLY want to take back the conversion of 3 files, giving them back the "
            "extension .IMG?\n");
  EXPECT_EQ(undo.err, "");
  EXPECT_EQ(Snapshot(dir_ / "d"), before);
}

TEST_F(UndoTest, TwoRunsTwoUndos_TakenBackInOrder_ThenNothingToUndo) {
  MakeTree();
  const TreeBytes before = Snapshot(dir_ / "d");
  Convert({});
  const TreeBytes after_first = Snapshot(dir_ / "d");
  Convert({"-i", "dcm", "-o", "raw"});
  ASSERT_EQ(Snapshot(dir_ / "d"),
            WithRenames(after_first,
                        {{"a.dcm", "a.raw"}, {"b.dcm", "b.raw"}, {"sub/c.dcm", "sub/c.raw"}}));

  const ProgramResult first = Undo();
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(Snapshot(dir_ / "d"), after_first);
  const ProgramResult second = Undo({"-y", "-v"});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(
      SortedLines(second.out),
      SortedLines("restored '" + dir_ / "d/a.dcm" + "' -> '" + dir_ / "d/a.img" + "'\n" +
                  "restored '" + dir_ / "d/b.dcm" + "' -> '" + dir_ / "d/b.IMG" + "'\n" +
                  "restored '" + dir_ / "d/sub/c.dcm" + "' -> '" + dir_ / "d/sub/c.img" + "'\n"));
  EXPECT_EQ(Snapshot(dir_ / "d"), before);

  const ProgramResult third = Undo();
  EXPECT_EQ(third.exit_code, 0);
  EXPECT_EQ(third.out, "");
  EXPECT_EQ(third.err, kNothingToUndo);
  EXPECT_EQ(Snapshot(dir_ / "d"), before);
}

TEST_F(UndoTest, DryUndo_ListsWhatWouldGoBack_ChangesNothing) {
  MakeTree();
  const TreeBytes before = Snapshot(dir_ / "d");
  Convert({});
  const TreeBytes converted = Snapshot(dir_ / "d");

  const ProgramResult dry = Undo({"-n"});

  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_EQ(SortedLines(dry.out),
            SortedLines("would restore '" + dir_ / "d/a.dcm" + "' -> '" + dir_ / "d/a.img" + "'\n" +
                        "would restore '" + dir_ / "d/b.dcm" + "' -> '" + dir_ / "d/b.IMG" + "'\n" +
                        "would restore '" + dir_ / "d/sub/c.dcm" + "' -> '" + dir_ / "d/sub/c.img" +
                        "'\n"));
  EXPECT_EQ(dry.err, "");
  EXPECT_EQ(Snapshot(dir_ / "d"), converted);
  const ProgramResult undo = Undo();
  EXPECT_EQ(undo.exit_code, 0) << undo.err;
  EXPECT_EQ(Snapshot(dir_ / "d"), before);
}

TEST_F(UndoTest, CancelledUndo_ChangesNothing_JournalKept) {
  MakeTree();
  const TreeBytes before = Snapshot(dir_ / "d");
  Convert({});
  const TreeBytes converted = Snapshot(dir_ / "d");

  const ProgramResult cancelled = Run({"--undo"}, Answer("c\n"));

  EXPECT_EQ(cancelled.exit_code, 0) << cancelled.err;
  EXPECT_EQ(cancelled.err, "");
  EXPECT_EQ(Snapshot(dir_ / "d"), converted);
  const ProgramResult undo = Undo();
  EXPECT_EQ(undo.exit_code, 0) << undo.err;
  EXPECT_EQ(Snapshot(dir_ / "d"), before);
}

enum class Meddling { kOldNameTaken, kNewNameHeldByAnotherFile, kFileGone };

struct MeddlingCase {
  const char* name;
  Meddling meddling;
  std::string reason;
};

// Names the row in test listings, instead of dumping its bytes.
void PrintTo(const MeddlingCase& row, std::ostream* out) { *out << row.name; }

class MeddlingTest : public UndoTest, public ::testing::WithParamInterface<MeddlingCase> {};

// Between the run and its undo, something happened to a.img's file or names. The undo leaves
// that one alone and says why, restores the rest and exits with 1; the journal is taken back
// all the same, so the next undo has nothing left.
TEST_P(MeddlingTest, ThatFileLeftAlone_RestRestored_ExitOne) {
  const MeddlingCase& c = GetParam();
  MakeTree();
  const TreeBytes before = Snapshot(dir_ / "d");
  Convert({});
  switch (c.meddling) {
    case Meddling::kOldNameTaken:
      dir_.WriteFile("d/a.img", "newcomer");
      break;
    case Meddling::kNewNameHeldByAnotherFile:
      // Written beside it first, so that it cannot get the inode number of the file it replaces.
      dir_.WriteFile("d/other", "another file");
      std::filesystem::rename(dir_ / "d/other", dir_ / "d/a.dcm");
      break;
    case Meddling::kFileGone:
      std::filesystem::remove(dir_ / "d/a.dcm");
      break;
  }
  const TreeBytes meddled = Snapshot(dir_ / "d");

  const ProgramResult undo = Undo();

  EXPECT_EQ(undo.exit_code, 1);
  EXPECT_EQ(undo.err, "extchanger: cannot restore '" + dir_ / "d/a.dcm" + "' to '" +
                          dir_ / "d/a.img" + "': " + c.reason + "\n");
  TreeBytes expected = before;
  expected.erase("a.img");
  for (const auto& [name, bytes] : meddled) {
    if (name.starts_with("a.")) expected[name] = bytes;
  }
  EXPECT_EQ(Snapshot(dir_ / "d"), expected);
  EXPECT_EQ(Undo().err, kNothingToUndo);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MeddlingTest,
    ::testing::Values(MeddlingCase{"OldNameTakenMeanwhile", Meddling::kOldNameTaken, "File exists"},
                      MeddlingCase{"NewNameHeldByAnotherFile", Meddling::kNewNameHeldByAnotherFile,
                                   "not the file that was renamed"},
                      MeddlingCase{"FileGone", Meddling::kFileGone, "No such file or directory"}));

// Killed by SIGKILL at its 5th rename of a file: the records of whole batches were written
// ahead, four files were renamed. The next run says once that a run was interrupted; the undo
// restores exactly those four and passes over the records of renames that never happened.
TEST_F(UndoTest, RunKilledPartWay_UndoRestoresExactlyWhatWasRenamed) {
  for (int i = 0; i < 12; ++i) dir_.WriteFile("d/f" + std::to_string(i) + ".img", "f");
  for (int i = 0; i < 3; ++i) dir_.WriteFile("d/sub/s" + std::to_string(i) + ".img", "s");
  const TreeBytes before = Snapshot(dir_ / "d");

  const ProgramResult killed = RunWithFaults("renameat2:kill:5:.img", {"-y", dir_ / "d"});

  ASSERT_EQ(killed.exit_code, -1) << killed.err;
  int renamed = 0;
  for (const auto& [name, bytes] : Snapshot(dir_ / "d")) renamed += name.ends_with(".dcm");
  ASSERT_EQ(renamed, 4);

  const ProgramResult next = Run({"-n", dir_ / "d"});
  EXPECT_EQ(next.err.find(kInterrupted), 0u) << next.err;
  EXPECT_EQ(next.err.find(kInterrupted, 1), std::string::npos) << next.err;
  const ProgramResult after_next = Run({"-n", dir_ / "d"});
  EXPECT_EQ(after_next.err.find(kInterrupted), std::string::npos) << after_next.err;

  const ProgramResult undo = Run({"--undo"}, Answer("\n"));
  EXPECT_EQ(undo.exit_code, 0) << undo.err;
  EXPECT_EQ(undo.err, "");
  EXPECT_EQ(Snapshot(dir_ / "d"), before);
  EXPECT_EQ(Undo().err, kNothingToUndo);
}

// A newline, bytes that are not UTF-8, a quote, and a name of 255 bytes whose new name is as
// long: the journal holds names as bytes, and -v quotes them so that each rename is one line.
TEST_F(UndoTest, OddNames_RoundTrip) {
  const std::vector<std::string> names = {"new\nline.img", "\xff\xfe.img", "it's.img",
                                          std::string(251, 'n') + ".img"};
  for (const std::string& name : names) dir_.WriteFile("d/" + name, name);
  const TreeBytes before = Snapshot(dir_ / "d");
  Renames renames;
  for (const std::string& name : names) renames[name] = name.substr(0, name.size() - 4) + ".dcm";

  const ProgramResult run = Run({"-y", "-v", dir_ / "d"});

  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(static_cast<std::size_t>(std::count(run.out.begin(), run.out.end(), '\n')),
            names.size())
      << run.out;
  EXPECT_NE(run.out.find("$'\\n'"), std::string::npos) << run.out;
  EXPECT_EQ(Snapshot(dir_ / "d"), WithRenames(before, renames));
  const ProgramResult undo = Undo();
  EXPECT_EQ(undo.exit_code, 0) << undo.err;
  EXPECT_EQ(Snapshot(dir_ / "d"), before);
}

struct UnwritableStateCase {
  const char* name;
  // Made in the temp folder before the run; XDG_STATE_HOME is its "state".
  void (*prepare)(const TempDir& dir);
  std::string message;  // with "STATE" for the state folder's path
};

// Names the row in test listings, instead of dumping its bytes.
void PrintTo(const UnwritableStateCase& row, std::ostream* out) { *out << row.name; }

class UnwritableStateTest : public UndoTest,
                            public ::testing::WithParamInterface<UnwritableStateCase> {};

// No journal can be kept: said before the question, so the user can still cancel; the run then
// goes on without one and ends as it would with one.
TEST_P(UnwritableStateTest, ConvertsAll_SaidBeforeTheQuestion_ExitZero) {
  const UnwritableStateCase& c = GetParam();
  MakeTree();
  c.prepare(dir_);
  const TreeBytes before = Snapshot(dir_ / "d");

  const ProgramResult result = RunJoined({dir_ / "d"}, Answer("\n"));

  std::string message = c.message;
  message.replace(message.find("STATE"), 5, dir_ / "state");
  EXPECT_EQ(result.out,
            "extchanger: " + message +
                "\nDo you REALLY want to convert 3 files changing the extension .IMG to have the "
                "extension .dcm?\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(Snapshot(dir_ / "d"), WithRenames(before, ToDcm()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnwritableStateTest,
    ::testing::Values(
        UnwritableStateCase{
            "StateHomeIsAFile", [](const TempDir& dir) { dir.WriteFile("state", "a file"); },
            "cannot keep an undo journal in 'STATE/extchanger': Not a directory; this run "
            "cannot be undone"},
        UnwritableStateCase{
            "JournalFolderIsAFile",
            [](const TempDir& dir) { dir.WriteFile("state/extchanger", "a file"); },
            "cannot keep an undo journal in 'STATE/extchanger': Not a directory; this run "
            "cannot be undone"}));

// The journal cannot be written part way, after the user confirmed: no rename is made that the
// journal does not hold, so the run stops there, says how far it came, and exits 1; what was
// renamed can be taken back.
struct JournalStopCase {
  const char* name;
  const char* faults;  // the journal's header is its first write, made before the question
  // Files renamed before the stop: the first batch is d's files met before sub, in listing order.
  int least_renamed;
  int most_renamed;
};

class JournalStopTest : public UndoTest, public ::testing::WithParamInterface<JournalStopCase> {};

TEST_P(JournalStopTest, NoRenameOutrunsTheJournal) {
  const JournalStopCase& c = GetParam();
  MakeTree();
  const TreeBytes before = Snapshot(dir_ / "d");
  const ProgramResult result = RunJoined(
      {dir_ / "d"}, Answer("\n"),
      {std::string("LD_PRELOAD=") + EXTCHANGER_PRELOAD, std::string("EXTCHANGER_FAULTS=") + c.faults});

  int renamed = 0;
  for (const auto& [name, content] : Snapshot(dir_ / "d")) renamed += name.ends_with(".dcm");
  EXPECT_GE(renamed, c.least_renamed);
  EXPECT_LE(renamed, c.most_renamed);
  EXPECT_EQ(result.out,
            "Do you REALLY want to convert 3 files changing the extension .IMG to have the "
            "extension .dcm?\n"
            "extchanger: stopped: the undo journal cannot be written (No space left on device); " +
                std::to_string(renamed) + (renamed == 1 ? " file" : " files") + " renamed, " +
                std::to_string(3 - renamed) + " left as they were\n");
  EXPECT_EQ(result.exit_code, 1);

  const ProgramResult undo = Undo();
  EXPECT_EQ(Snapshot(dir_ / "d"), before) << undo.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, JournalStopTest,
    ::testing::Values(JournalStopCase{"AtTheFirstBatch", "write:ENOSPC:2-:/state/extchanger/", 0, 0},
                      JournalStopCase{"AtTheSecondBatch", "write:ENOSPC:3-:/state/extchanger/", 1,
                                      2}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace extchanger::testing
