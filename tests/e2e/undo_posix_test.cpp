// The Linux program's undo through the real binary: runs taken back one after the other, files
// and folders changed between the run and its undo, a run killed part way, names only bytes can
// hold, a tree deeper than a path may be long, journals that cannot be kept, are damaged or are
// not the user's own, and renames back the system refuses. Every case compares the whole tree
// on the disk.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "cli_support_posix.h"
#include "core/files_posix.h"
#include "core/run_texts.h"
#include "testing/deep_tree_posix.h"
#include "testing/format2_journal.h"
#include "undo/undo.h"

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
  EXPECT_EQ(undo.out, UndoConfirmationText(3, ".IMG") + "\n");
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

enum class Meddling { kOldNameTaken, kNewNameHeldByAnotherFile, kFileGone, kFileMadeAnew };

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
    case Meddling::kFileMadeAnew:
      // A step of the clock that stamps births after the run, as anyone but a program racing
      // it is; ext4 gives the new file the number of the deleted one.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::filesystem::remove(dir_ / "d/a.dcm");
      dir_.WriteFile("d/a.dcm", "a");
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
                      MeddlingCase{"FileGone", Meddling::kFileGone, "No such file or directory"},
                      MeddlingCase{"FileDeletedAndAnotherMadeUnderItsName", Meddling::kFileMadeAnew,
                                   "not the file that was renamed"}));

// The run's folder swapped for a link to a folder holding a hard link of the file: the undo
// reaches the folder the run recorded, or none, and renames nothing through the link.
TEST_F(UndoTest, FolderSwappedForALink_NothingRenamedThroughIt_ExitOne) {
  MakeTree();
  Convert({});
  std::filesystem::rename(dir_ / "d/sub", dir_ / "moved");
  dir_.MakeFolder("elsewhere");
  ASSERT_EQ(::link((dir_ / "moved/c.dcm").c_str(), (dir_ / "elsewhere/c.dcm").c_str()), 0);
  std::filesystem::create_directory_symlink(dir_ / "elsewhere", dir_ / "d/sub");
  const TreeBytes elsewhere = Snapshot(dir_ / "elsewhere");

  const ProgramResult undo = Undo();

  EXPECT_EQ(undo.exit_code, 1);
  EXPECT_EQ(undo.err, "extchanger: cannot restore '" + dir_ / "d/sub/c.dcm" + "' to '" +
                          dir_ / "d/sub/c.img" +
                          "': its folder is not the one it was renamed in\n");
  EXPECT_EQ(Snapshot(dir_ / "elsewhere"), elsewhere);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "d/a.img"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "d/b.IMG"));
}

// Forty folders of 200-byte names: the run's paths are twice as long as a path may be, and the
// undo reaches every folder the run reached, one name at a time.
TEST_F(UndoTest, TreeDeeperThanAPathMayBeLong_EveryFileBack) {
  const std::string folder_name(200, 'f');
  constexpr int kLevels = 40;
  std::map<int, std::string> files;
  for (int level = 0; level <= kLevels; ++level)
    files[level] = "x" + std::to_string(level) + ".img";
  dir_.MakeFolder("deep");
  MakeDeepTree(dir_ / "deep", kLevels, files, folder_name);
  std::map<int, std::vector<std::string>> before;
  for (const auto& [level, name] : files) before[level] = {name};

  const ProgramResult run = Run({"-y", dir_ / "deep"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(FilesInDeepTree(dir_ / "deep", folder_name).at(kLevels),
            std::vector<std::string>{"x40.dcm"});
  const ProgramResult undo = Undo();

  EXPECT_EQ(undo.exit_code, 0) << undo.err;
  EXPECT_EQ(undo.err, "");
  EXPECT_EQ(FilesInDeepTree(dir_ / "deep", folder_name), before);
  EXPECT_EQ(Undo().err, kNothingToUndo);
  RemoveDeepTree(dir_ / "deep");
}

// The newest journal damaged: said once, with its name; the next undo takes back the run before.
TEST_F(UndoTest, DamagedJournal_SaidOnce_TheRunBeforeIsTakenBackNext) {
  MakeTree();
  const TreeBytes before = Snapshot(dir_ / "d");
  Convert({});
  const TreeBytes converted = Snapshot(dir_ / "d");
  Convert({"-i", "dcm", "-o", "raw"});
  std::vector<std::string> journals = Journals();
  std::sort(journals.begin(), journals.end());
  const std::string journal = "state/extchanger/" + journals.back();
  std::string bytes = dir_.ReadFile(journal);
  bytes[bytes.find("a.raw")] = 'v';
  dir_.WriteFile(journal, bytes);

  const ProgramResult damaged = Undo();
  EXPECT_EQ(damaged.exit_code, 1);
  EXPECT_THAT(damaged.err, ::testing::StartsWith("extchanger: the undo journal '" + dir_ / journal +
                                                 "' is damaged: 1 of 3 records could not be read"));
  EXPECT_EQ(Snapshot(dir_ / "d"), WithRenames(converted, {{"a.dcm", "a.raw"}}));

  const ProgramResult next = Undo();
  EXPECT_EQ(next.exit_code, 1) << "a.raw kept its name, so a.dcm is not there to go back";
  EXPECT_EQ(next.err, "extchanger: cannot restore '" + dir_ / "d/a.dcm" + "' to '" +
                          dir_ / "d/a.img" + "': No such file or directory\n");
  EXPECT_EQ(Snapshot(dir_ / "d"), WithRenames(before, {{"a.img", "a.raw"}}));
  EXPECT_EQ(Undo().err, kNothingToUndo);
}

// Renames back that the system refuses (a read-only mount): the journal keeps those files, and
// the next undo takes back those and only those.
TEST_F(UndoTest, RestoresRefused_TheJournalKeepsThem_TheNextUndoTriesThemAlone) {
  MakeTree();
  const TreeBytes before = Snapshot(dir_ / "d");
  Convert({});

  const ProgramResult refused = RunWithFaults("renameat2:EROFS:1-:/d/sub/", {"--undo", "-y"});

  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(
      refused.err,
      "extchanger: cannot restore '" + dir_ / "d/sub/c.dcm" + "' to '" + dir_ / "d/sub/c.img" +
          "': Read-only file system\n"
          "extchanger: 1 files could not go back now; 'extchanger --undo' tries them again\n");
  EXPECT_EQ(Snapshot(dir_ / "d"), WithRenames(before, {{"sub/c.img", "sub/c.dcm"}}));

  const ProgramResult again = Run({"--undo", "-v"}, Answer("\n"));
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, UndoConfirmationText(1, ".IMG") + "\nrestored '" + dir_ / "d/sub/c.dcm" +
                           "' -> '" + dir_ / "d/sub/c.img" + "'\n");
  EXPECT_EQ(Snapshot(dir_ / "d"), before);
  EXPECT_EQ(Undo().err, kNothingToUndo);
}

// Root with another user's state folder (sudo -E), in which that user planted a journal whose
// undo would rename root's own file: the folder is never used, by an undo or a run.
TEST_F(UndoTest, StateFolderOfAnotherUser_NeverUsed_ExitOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to be made";
  constexpr uid_t kNobody = 65534;
  dir_.WriteFile("victim/passwd", "root:x:0:0");
  const std::string victim = dir_ / "victim/";
  // In the format that earlier versions wrote, which the program still reads.
  Format2Journal journal(".IMG", "");
  journal.Rename(journal.Folder(victim), *IdentityAt(AT_FDCWD, (victim + "passwd").c_str()),
                 "passwd.IMG", "passwd");
  journal.End(1);
  dir_.WriteFile("state/extchanger/29990101-000000.000000001-1.done", journal.bytes());
  for (const char* path :
       {"state", "state/extchanger", "state/extchanger/29990101-000000.000000001-1.done"}) {
    ASSERT_EQ(::chown((dir_ / path).c_str(), kNobody, kNobody), 0) << path;
  }
  ::chmod((dir_ / "state/extchanger").c_str(), 0700);
  const std::string refused =
      "'" + dir_ / "state/extchanger" + "': it belongs to another user (uid 65534)";

  const ProgramResult undo = Undo();
  EXPECT_EQ(undo.exit_code, 1);
  EXPECT_EQ(undo.err, "extchanger: cannot use the undo journals in " + refused + "\n");
  EXPECT_EQ(dir_.ReadFile("victim/passwd"), "root:x:0:0");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "victim/passwd.IMG"));

  MakeTree();
  const TreeBytes before = Snapshot(dir_ / "d");
  const ProgramResult run = RunJoined({dir_ / "d"}, Answer("\n"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "extchanger: cannot keep an undo journal in " + refused +
                         "; this run cannot be undone\n" + ConfirmationText(3, ".IMG", ".dcm") +
                         "\n");
  EXPECT_EQ(Snapshot(dir_ / "d"), WithRenames(before, ToDcm()));
  EXPECT_EQ(Journals(), std::vector<std::string>{"29990101-000000.000000001-1.done"});
}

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
            "extchanger: " + message + "\n" + ConfirmationText(3, ".IMG", ".dcm") + "\n");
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

void PrintTo(const JournalStopCase& row, std::ostream* out) { *out << row.name; }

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
            ConfirmationText(3, ".IMG", ".dcm") + "\nextchanger: " +
                JournalStoppedText("No space left on device", static_cast<std::uint64_t>(renamed),
                                   3) +
                "\n");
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

// Killed right after any one name-changing call, on a file system that takes each way of
// renaming without replacing: --undo gives back exactly the tree before, and a new run instead
// converts everything, with no file left under two names, a placeholder or a temporary name.
struct CrashCase {
  const char* name;
  const char* faults;  // what makes the file system lack a call; the kill rule is added
};

void PrintTo(const CrashCase& row, std::ostream* out) { *out << row.name; }

class CrashEveryStepTest : public UndoTest, public ::testing::WithParamInterface<CrashCase> {
 protected:
  // The run on a fresh tree, killed right after its `step`-th name-changing call in the tree;
  // false when the run ended before it.
  bool RunKilledAfter(int step) {
    std::filesystem::remove_all(dir_ / "d");
    std::filesystem::remove_all(dir_ / "state");
    MakeTree();
    std::string faults = GetParam().faults;
    if (!faults.empty()) faults += ";";
    faults += "change:killafter:" + std::to_string(step) + ":" + (dir_ / "d/");
    const ProgramResult result = RunWithFaults(faults, {"-y", dir_ / "d"});
    return result.exit_code == -1;
  }
};

TEST_P(CrashEveryStepTest, UndoGivesBackTheTreeBefore_ANewRunConvertsAll) {
  MakeTree();
  const TreeBytes before = Snapshot(dir_ / "d");
  const TreeBytes converted = WithRenames(before, ToDcm());
  int step = 1;
  for (; RunKilledAfter(step); ++step) {
    const ProgramResult undo = Undo();
    EXPECT_EQ(Snapshot(dir_ / "d"), before) << "killed after step " << step << "\n" << undo.err;

    ASSERT_TRUE(RunKilledAfter(step));
    const ProgramResult next = Run({"-y", dir_ / "d"});
    EXPECT_EQ(next.exit_code, 0) << "killed after step " << step << "\n" << next.err;
    EXPECT_EQ(Snapshot(dir_ / "d"), converted) << "killed after step " << step;
  }
  // Every rename took at least one call; each of those was a place to be killed.
  EXPECT_GE(step, 4);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CrashEveryStepTest,
    ::testing::Values(CrashCase{"NoReplaceRename", ""},
                      CrashCase{"ThroughLink", "renameat2:EINVAL:1-:/d/"},
                      CrashCase{"OverPlaceholder", "renameat2:EINVAL:1-:/d/;linkat:EPERM:1-:/d/"}),
    [](const auto& row) { return std::string(row.param.name); });

// A Ctrl-C, a SIGTERM or a logout in the middle of renaming: the rename in hand ends, the run
// stops, says how far it came, and exits as a shell reports the signal; every file has one
// name, and --undo takes back all that was renamed.
struct InterruptCase {
  const char* name;
  const char* signal;
  int exit_code;
  bool assume_yes;  // -y: the run renames as it walks, so it does not know yet how many match
  const char* said;
};

void PrintTo(const InterruptCase& row, std::ostream* out) { *out << row.name; }

class InterruptTest : public UndoTest, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(InterruptTest, StopsAfterTheRenameInHand) {
  const InterruptCase& c = GetParam();
  for (int i = 0; i < 12; ++i) dir_.WriteFile("d/f" + std::to_string(i) + ".img", "f");
  const TreeBytes before = Snapshot(dir_ / "d");

  const std::vector<std::string> arguments =
      c.assume_yes ? std::vector<std::string>{"-y", dir_ / "d"} : std::vector<std::string>{dir_ / "d"};
  const ProgramResult run = RunWithFaults(
      std::string("renameat2:") + c.signal + ":3:" + (dir_ / "d/"), arguments, Answer("\n"));

  EXPECT_EQ(run.exit_code, c.exit_code);
  EXPECT_EQ(run.err, std::string("extchanger: ") + c.said +
                         "; 'extchanger --undo' takes them back\n");
  const TreeBytes after = Snapshot(dir_ / "d");
  EXPECT_EQ(after.size(), before.size()) << "one name per file";
  int renamed = 0;
  for (const auto& [name, bytes] : after) renamed += name.ends_with(".dcm");
  EXPECT_EQ(renamed, 3);

  const ProgramResult undo = Undo();
  EXPECT_EQ(undo.exit_code, 0) << undo.err;
  EXPECT_EQ(Snapshot(dir_ / "d"), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InterruptTest,
    ::testing::Values(
        InterruptCase{"CtrlC", "SIGINT", 130, false, "interrupted after 3 of 12 renames"},
        InterruptCase{"CtrlCWithYes", "SIGINT", 130, true, "interrupted after 3 renames"},
        InterruptCase{"Terminated", "SIGTERM", 143, true, "interrupted after 3 renames"},
        InterruptCase{"HungUp", "SIGHUP", 129, false, "interrupted after 3 of 12 renames"}),
    [](const auto& row) { return std::string(row.param.name); });

// A run in which every rename failed changed nothing: --undo reaches past it to the run before.
TEST_F(UndoTest, RunThatRenamedNothing_UndoTakesBackTheRunBefore) {
  MakeTree();
  const TreeBytes before = Snapshot(dir_ / "d");
  Convert({});
  dir_.WriteFile("d/a.raw", "taken");
  dir_.WriteFile("d/b.raw", "taken");
  dir_.WriteFile("d/sub/c.raw", "taken");
  const ProgramResult failed = Run({"-y", "-i", "dcm", "-o", "raw", dir_ / "d"});
  ASSERT_EQ(failed.exit_code, 1);
  for (const char* taken : {"d/a.raw", "d/b.raw", "d/sub/c.raw"}) std::filesystem::remove(dir_ / taken);

  const ProgramResult undo = Undo();
  EXPECT_EQ(undo.exit_code, 0) << undo.err;
  EXPECT_EQ(Snapshot(dir_ / "d"), before);
}

// Outside input in the state folder: a FIFO named like a journal neither hangs a run nor an
// undo (the program would wait forever on opening it for reading).
TEST_F(UndoTest, FifoNamedLikeAJournal_NoHang) {
  MakeTree();
  const TreeBytes before = Snapshot(dir_ / "d");
  std::filesystem::create_directories(dir_ / "state/extchanger");
  ASSERT_EQ(::mkfifo((dir_ / "state/extchanger/20990101-000000.000000001-1.open").c_str(), 0600),
            0);
  ASSERT_EQ(::mkfifo((dir_ / "state/extchanger/20990101-000000.000000002-1.done").c_str(), 0600),
            0);
  const std::vector<std::vector<std::string>> commands = {
      {"-n", dir_ / "d"}, {"-y", dir_ / "d"}, {"--undo", "-y"}};
  for (const std::vector<std::string>& command : commands) {
    std::vector<std::string> arguments = {"10", EXTCHANGER_BINARY};
    arguments.insert(arguments.end(), command.begin(), command.end());
    const ProgramResult result =
        RunProgram("/usr/bin/timeout", arguments, ProgramInput{}, Environment(StateEnvironment()));
    EXPECT_NE(result.exit_code, 124) << "hung: " << command.front();
  }
  EXPECT_EQ(Snapshot(dir_ / "d"), before) << "the run was taken back";
}

}  // namespace
}  // namespace extchanger::testing
