// The Linux program under injected faults: a rename that the file system cannot do without
// replacing, listings that break off, folders that cannot be opened, descriptors running out.
// Every case compares the whole tree on the disk afterwards with what it must be, and what the
// program said on standard error with what it could not do.
#include <gtest/gtest.h>

#include "failure_lines_posix.h"
#include "reliability_support_posix.h"

namespace extchanger::testing {
namespace {

using Renames = std::map<std::string, std::string>;

class FaultTest : public ReliabilityTest {
 protected:
  static ProgramInput Ok() { return ProgramInput{ProgramInput::Kind::kPipe, "\n"}; }
};

struct RenameFaultCase {
  const char* name;
  const char* faults;
  // Relative to the temp folder; "d" is the tree, its files may be named one by one.
  std::vector<std::string> arguments;
  int count;  // in the confirmation
  Renames renames;
  // Each file that keeps its name (relative to "d") and the system's words for why.
  std::map<std::string, std::string> kept;
};

// Names the row in test listings, instead of dumping its bytes.
void PrintTo(const RenameFaultCase& row, std::ostream* out) { *out << row.name; }

class RenameFaultTest : public FaultTest, public ::testing::WithParamInterface<RenameFaultCase> {};

// The tree: a.img, b.img beside a b.dcm that must survive, sub/c.img. Three matches.
TEST_P(RenameFaultTest, NeverReplacesAndRenamesOnlyWhatItCan) {
  const RenameFaultCase& c = GetParam();
  dir_.WriteFile("d/a.img", "A");
  dir_.WriteFile("d/b.img", "B");
  dir_.WriteFile("d/b.dcm", "precious");
  dir_.WriteFile("d/sub/c.img", "C");
  const TreeBytes before = Snapshot(dir_ / "d");
  std::vector<std::string> arguments;
  for (const std::string& argument : c.arguments) arguments.push_back(dir_ / argument);

  const ProgramResult result = RunWithFaults(c.faults, arguments, Ok());

  std::string expected_err;
  for (const auto& [file, reason] : c.kept) {
    const std::string stem = file.substr(0, file.size() - 4);
    expected_err += CannotRename(dir_ / ("d/" + file), dir_ / ("d/" + stem + ".dcm"), reason);
  }
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_EQ(SortedLines(result.err), SortedLines(expected_err));
  EXPECT_NE(result.out.find("convert " + std::to_string(c.count) + " files"), std::string::npos)
      << result.out;
  EXPECT_EQ(Snapshot(dir_ / "d"), WithRenames(before, c.renames));
}

const Renames kAllButTheTaken = {{"a.img", "a.dcm"}, {"sub/c.img", "sub/c.dcm"}};
const std::map<std::string, std::string> kTakenKept = {{"b.img", "File exists"}};

// Every match keeps its name, for the same reason.
std::map<std::string, std::string> AllKept(const std::string& reason, bool with_sub = true) {
  std::map<std::string, std::string> kept = {{"a.img", reason}, {"b.img", reason}};
  if (with_sub) kept["sub/c.img"] = reason;
  return kept;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RenameFaultTest,
    ::testing::Values(
        RenameFaultCase{"NoReplaceFlagRefusedEINVAL_LinkFallbackRenames_TakenNameKept",
                        "renameat2:EINVAL:1-:/d/",
                        {"d"},
                        3,
                        kAllButTheTaken,
                        kTakenKept},
        // A refusal holds for the file system: the refused call is not made again (a second
        // renameat2 in the folder would kill the program).
        RenameFaultCase{"NoReplaceFlagRefusedOnce_NotAskedAgain_LinkFallbackRenames",
                        "renameat2:EINVAL:1:/d/;renameat2:kill:2-:/d/",
                        {"d"},
                        3,
                        kAllButTheTaken,
                        kTakenKept},
        RenameFaultCase{"NoRenameat2ENOSYS_LinkFallbackRenames_TakenNameKept",
                        "renameat2:ENOSYS:1-:/d/",
                        {"d"},
                        3,
                        kAllButTheTaken,
                        kTakenKept},
        RenameFaultCase{"NoReplaceFlagEOPNOTSUPP_LinkFallbackRenames_TakenNameKept",
                        "renameat2:EOPNOTSUPP:1-:/d/",
                        {"d"},
                        3,
                        kAllButTheTaken,
                        kTakenKept},
        RenameFaultCase{"GivenFilesEINVAL_LinkFallbackRenames_TakenNameKept",
                        "renameat2:EINVAL:1-:/d/",
                        {"d/a.img", "d/b.img"},
                        2,
                        {{"a.img", "a.dcm"}},
                        kTakenKept},
        // FAT and exFAT through FUSE: neither the flag nor hard links.
        RenameFaultCase{"NoHardLinksEitherEPERM_PlaceholderFallbackRenames_TakenNameKept",
                        "renameat2:EINVAL:1-:/d/;linkat:EPERM:1-:/d/",
                        {"d"},
                        3,
                        kAllButTheTaken,
                        kTakenKept},
        // A mount that fails every link with EIO (rclone), and a server that refuses links to
        // another user's files (protected hard links) but renames them, as mv does.
        RenameFaultCase{"LinkFailsEIO_PlaceholderFallbackRenames_TakenNameKept",
                        "renameat2:EINVAL:1-:/d/;linkat:EIO:1-:/d/",
                        {"d"},
                        3,
                        kAllButTheTaken,
                        kTakenKept},
        RenameFaultCase{"LinkRefusedEACCES_PlaceholderFallbackRenames_TakenNameKept",
                        "renameat2:EINVAL:1-:/d/;linkat:EACCES:1-:/d/",
                        {"d"},
                        3,
                        kAllButTheTaken,
                        kTakenKept},
        RenameFaultCase{"GivenFilesNoHardLinksEither_PlaceholderFallbackRenames",
                        "renameat2:ENOSYS:1-:/d/;linkat:EPERM:1-:/d/",
                        {"d/a.img", "d/b.img"},
                        2,
                        {{"a.img", "a.dcm"}},
                        kTakenKept},
        RenameFaultCase{"NoLinksNoPlaceholderEither_NothingRenamed",
                        "renameat2:EINVAL:1-:/d/;linkat:EPERM:1-:/d/;openat:EACCES:1-:.dcm",
                        {"d"},
                        3,
                        {},
                        AllKept("Permission denied")},
        // The reason is the unlink's, not that of the removal of the new link that undoes it.
        RenameFaultCase{"OldNameCannotBeRemoved_NewLinkUndone_FileKeepsItsName",
                        "renameat2:ENOSYS:1-:/d/;unlinkat:EPERM:1:/a.img",
                        {"d"},
                        3,
                        {{"sub/c.img", "sub/c.dcm"}},
                        {{"a.img", "Operation not permitted"}, {"b.img", "File exists"}}},
        RenameFaultCase{"OtherRenameErrorEIO_NoFallback_NothingRenamed",
                        "renameat2:EIO:1-:/d/",
                        {"d"},
                        3,
                        {},
                        AllKept("Input/output error")},
        RenameFaultCase{"ReadOnlyFileSystemEROFS_NothingRenamed",
                        "renameat2:EROFS:1-:/d/",
                        {"d"},
                        3,
                        {},
                        AllKept("Read-only file system")}),
    [](const ::testing::TestParamInfo<RenameFaultCase>& row) { return row.param.name; });

// Each getdents64 call gives two entries, so a listing can break off after a known number.
const std::map<std::string, std::string> kTwoEntriesPerListingCall = {
    {"EXTCHANGER_FAULT_DENTS_MAX", "2"}};

// top/ holds r1.img, r2.img, big/ (f0.img ... f9.img) and z/z.img.
void MakeTreeWithBigFolder(const TempDir& dir) {
  dir.WriteFile("top/r1.img", "r1");
  dir.WriteFile("top/r2.img", "r2");
  for (int i = 0; i < 10; ++i)
    dir.WriteFile("top/big/f" + std::to_string(i) + ".img", "f" + std::to_string(i));
  dir.WriteFile("top/z/z1.img", "z1");
}

// How many files below `folder` of `tree` end in `suffix`.
int CountBelow(const TreeBytes& tree, const std::string& folder, const std::string& suffix) {
  int count = 0;
  for (const auto& [path, bytes] : tree) {
    if (path.rfind(folder, 0) == 0 && path.size() >= suffix.size() &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
      ++count;
    }
  }
  return count;
}

TEST_F(FaultTest, ListingFailsAfterTwoEntries_OnlyTheRestOfThatFolderIsSkipped) {
  MakeTreeWithBigFolder(dir_);
  // big's second listing call fails in each pass (its calls 2 and 4).
  const ProgramResult result =
      RunWithFaults("getdents64:EIO:2,4:/top/big", {dir_ / "top"}, Ok(), kTwoEntriesPerListingCall);
  EXPECT_EQ(result.exit_code, 1);
  // Both passes meet the folder; it is reported once.
  EXPECT_EQ(result.err, CannotReadFolder(dir_ / "top/big", "Input/output error"));
  EXPECT_NE(result.out.find("convert 5 files"), std::string::npos) << result.out;
  const TreeBytes after = Snapshot(dir_ / "top");
  EXPECT_EQ(after.at("r1.dcm"), "r1");
  EXPECT_EQ(after.at("r2.dcm"), "r2");
  EXPECT_EQ(after.at("z/z1.dcm"), "z1");
  EXPECT_EQ(CountBelow(after, "big/", ".dcm"), 2);
  EXPECT_EQ(CountBelow(after, "big/", ".img"), 8);
  // Every file of big is still there with its own bytes, under one name or the other.
  for (int i = 0; i < 10; ++i) {
    const std::string stem = "big/f" + std::to_string(i);
    const std::string bytes = "f" + std::to_string(i);
    EXPECT_TRUE((after.count(stem + ".img") != 0) != (after.count(stem + ".dcm") != 0)) << stem;
    EXPECT_EQ(after.count(stem + ".img") ? after.at(stem + ".img") : after.at(stem + ".dcm"),
              bytes);
  }
}

TEST_F(FaultTest, ListingFailsAtOnce_FolderContributesNothing_SiblingsRenamed) {
  MakeTreeWithBigFolder(dir_);
  const TreeBytes before = Snapshot(dir_ / "top");
  const ProgramResult result =
      RunWithFaults("getdents64:EIO:1-:/top/big", {dir_ / "top"}, Ok(), kTwoEntriesPerListingCall);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, CannotReadFolder(dir_ / "top/big", "Input/output error"));
  EXPECT_NE(result.out.find("convert 3 files"), std::string::npos) << result.out;
  EXPECT_EQ(
      Snapshot(dir_ / "top"),
      WithRenames(before, {{"r1.img", "r1.dcm"}, {"r2.img", "r2.dcm"}, {"z/z1.img", "z/z1.dcm"}}));
}

TEST_F(FaultTest, GivenFolderListingFails_NextGivenPathStillConverted) {
  dir_.WriteFile("one/a.img", "a");
  dir_.WriteFile("one/b.img", "b");
  dir_.WriteFile("one/c.img", "c");
  dir_.WriteFile("two/d.img", "d");
  // one's first call gives two entries, the second fails: one of its files stays as it is.
  const ProgramResult result = RunWithFaults(
      "getdents64:EIO:2,4:/one", {dir_ / "one", dir_ / "two"}, Ok(), kTwoEntriesPerListingCall);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, CannotReadFolder(dir_ / "one", "Input/output error"));
  EXPECT_NE(result.out.find("convert 3 files"), std::string::npos) << result.out;
  const TreeBytes after = Snapshot(dir_ / "one");
  EXPECT_EQ(CountBelow(after, "", ".dcm"), 2);
  EXPECT_EQ(CountBelow(after, "", ".img"), 1);
  EXPECT_EQ(dir_.ReadFile("two/d.dcm"), "d");
}

struct OpenFaultCase {
  const char* name;
  const char* faults;
  // The folder (relative to "d") reported as not read and the system's words, or empty.
  std::string unread_folder;
  std::string reason;
  Renames renames;
};

// Names the row in test listings, instead of dumping its bytes.
void PrintTo(const OpenFaultCase& row, std::ostream* out) { *out << row.name; }

class OpenFaultTest : public FaultTest, public ::testing::WithParamInterface<OpenFaultCase> {};

// d/ holds a.img, s1/b.img, s1/s2/c.img, s1/s2/s3/e.img and z/z.img.
TEST_P(OpenFaultTest, FolderThatCannotBeOpened) {
  const OpenFaultCase& c = GetParam();
  dir_.WriteFile("d/a.img", "a");
  dir_.WriteFile("d/s1/b.img", "b");
  dir_.WriteFile("d/s1/s2/c.img", "c");
  dir_.WriteFile("d/s1/s2/s3/e.img", "e");
  dir_.WriteFile("d/z/z.img", "z");
  const TreeBytes before = Snapshot(dir_ / "d");
  const ProgramResult result = RunWithFaults(c.faults, {dir_ / "d"}, Ok());
  if (c.unread_folder.empty()) {
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
  } else {
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, CannotReadFolder(dir_ / ("d/" + c.unread_folder), c.reason));
  }
  EXPECT_NE(result.out.find("convert " + std::to_string(c.renames.size()) + " files"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(Snapshot(dir_ / "d"), WithRenames(before, c.renames));
}

const Renames kAllFive = {{"a.img", "a.dcm"},
                          {"s1/b.img", "s1/b.dcm"},
                          {"s1/s2/c.img", "s1/s2/c.dcm"},
                          {"s1/s2/s3/e.img", "s1/s2/s3/e.dcm"},
                          {"z/z.img", "z/z.dcm"}};
const Renames kAllButS3 = {{"a.img", "a.dcm"},
                           {"s1/b.img", "s1/b.dcm"},
                           {"s1/s2/c.img", "s1/s2/c.dcm"},
                           {"z/z.img", "z/z.dcm"}};
const Renames kAllButS2 = {{"a.img", "a.dcm"}, {"s1/b.img", "s1/b.dcm"}, {"z/z.img", "z/z.dcm"}};

INSTANTIATE_TEST_SUITE_P(
    Table, OpenFaultTest,
    ::testing::Values(OpenFaultCase{"AccessRefusedEACCES_Reported_SiblingsRenamed",
                                    "openat:EACCES:1-:/s1/s2", "s1/s2", "Permission denied",
                                    kAllButS2},
                      OpenFaultCase{"DescriptorsOutOnceEMFILE_ShallowFolderGivesOneUp_AllRenamed",
                                    "openat:EMFILE:1,2:/s3", "", "", kAllFive},
                      OpenFaultCase{"SystemTableFullOnceENFILE_ShallowFolderGivesOneUp_AllRenamed",
                                    "openat:ENFILE:1,2:/s3", "", "", kAllFive},
                      OpenFaultCase{"DescriptorsNeverComeBack_SaysSo_RestRenamed",
                                    "openat:EMFILE:1-:/s3", "s1/s2/s3", "Too many open files",
                                    kAllButS3}),
    [](const ::testing::TestParamInfo<OpenFaultCase>& row) { return row.param.name; });

// Each file of `before` is in `after` once, under its name or its new name, with its bytes, and
// nothing else is there.
void ExpectEachFileKeptOrRenamed(const TreeBytes& before, const TreeBytes& after,
                                 const Renames& renames) {
  TreeBytes expected_rest = after;
  for (const auto& [path, bytes] : before) {
    const auto renamed = renames.find(path);
    const bool kept = after.count(path) != 0;
    const bool moved = renamed != renames.end() && after.count(renamed->second) != 0;
    EXPECT_NE(kept, moved) << path;
    const std::string& now = moved ? renamed->second : path;
    if (after.count(now) != 0) {
      EXPECT_EQ(after.at(now), bytes) << now;
    }
    expected_rest.erase(now);
  }
  EXPECT_TRUE(expected_rest.empty()) << expected_rest.begin()->first;
}

// The given folder gave up its descriptor and cannot have it back: the walk says so once and
// loses nothing; each pass opens the folder anew and fails.
TEST_F(FaultTest, GivenUpFolderCannotBeResumed_SaysSo_NothingLost) {
  dir_.WriteFile("d/a.img", "a");
  dir_.WriteFile("d/s1/b.img", "b");
  dir_.WriteFile("d/s1/s2/c.img", "c");
  dir_.WriteFile("d/s1/s2/s3/e.img", "e");
  dir_.WriteFile("d/z/z.img", "z");
  const TreeBytes before = Snapshot(dir_ / "d");
  const ProgramResult result =
      RunWithFaults("openat:EMFILE:1,2:/s3;openat:EMFILE:2-:/d/$", {dir_ / "d"}, Ok(),
                    {{"EXTCHANGER_FAULT_DENTS_MAX", "1"}});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, CannotReadFolder(dir_ / "d", "Too many open files"));
  ExpectEachFileKeptOrRenamed(before, Snapshot(dir_ / "d"), kAllFive);
}

// No injector here: the system's own limit, held below the depth of the tree, so that the walk
// must give up descriptors of shallow folders and take them back on its way up.
TEST_F(FaultTest, DeeperThanTheDescriptorLimit_EveryFileRenamedOnce) {
  const std::string prlimit = FindTool("prlimit");
  if (prlimit.empty()) GTEST_SKIP() << "prlimit (util-linux) is not installed";
  constexpr int kDepth = 150;
  std::string relative = "deep";
  Renames renames;
  std::string inside;
  for (int level = 0; level < kDepth; ++level) {
    dir_.WriteFile(relative + "/f" + std::to_string(level) + ".img", std::to_string(level));
    dir_.WriteFile(relative + "/keep" + std::to_string(level) + ".txt", "k");
    renames[inside + "f" + std::to_string(level) + ".img"] =
        inside + "f" + std::to_string(level) + ".dcm";
    relative += "/s";
    inside += "s/";
  }
  const TreeBytes before = Snapshot(dir_ / "deep");
  const ProgramResult result = RunProgram(
      prlimit, {"--nofile=32:32", EXTCHANGER_BINARY, dir_ / "deep"}, Ok(), Environment());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("convert 150 files"), std::string::npos) << result.out;
  EXPECT_EQ(Snapshot(dir_ / "deep"), WithRenames(before, renames));
}

struct UndoFaultCase {
  const char* name;
  const char* faults;  // for the undo alone
};

// Names the row in test listings, instead of dumping its bytes.
void PrintTo(const UndoFaultCase& row, std::ostream* out) { *out << row.name; }

class UndoFaultTest : public FaultTest, public ::testing::WithParamInterface<UndoFaultCase> {};

// The undo on mounts that refuse the no-replace flag, and hard links too: a file given one of
// the old names since the run stays, as on any file system; the rest go back. The undo looks at
// an old name only through its rename back, so on these mounts the fallback's own refusal of a
// taken name is what keeps that file.
TEST_P(UndoFaultTest, FileThatTookAnOldNameStays_TheRestGoBack) {
  const UndoFaultCase& c = GetParam();
  dir_.WriteFile("d/a.img", "A");
  dir_.WriteFile("d/b.img", "B");
  dir_.WriteFile("d/sub/c.img", "C");
  const ProgramResult run = Run({"-y", dir_ / "d"}, ProgramInput{});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  dir_.WriteFile("d/b.img", "newcomer");

  const ProgramResult undo = RunWithFaults(c.faults, {"--undo", "-y"}, ProgramInput{});

  EXPECT_EQ(undo.exit_code, 1) << undo.err;
  EXPECT_EQ(undo.err, "extchanger: cannot restore " + PlainQuoted(dir_ / "d/b.dcm") + " to " +
                          PlainQuoted(dir_ / "d/b.img") + ": File exists\n");
  EXPECT_EQ(Snapshot(dir_ / "d"), (TreeBytes{{"a.img", "A"},
                                             {"b.dcm", "B"},
                                             {"b.img", "newcomer"},
                                             {"sub", "<folder>"},
                                             {"sub/c.img", "C"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UndoFaultTest,
    ::testing::Values(UndoFaultCase{"NoReplaceFlag_LinkRefusesTheTakenName",
                                    "renameat2:EINVAL:1-:/d/"},
                      // What the file system refused is not asked again, in the folder or in the
                      // next one (a second renameat2 below d/ would kill the program).
                      UndoFaultCase{"NoReplaceFlagRefusedOnce_NotAskedAgain",
                                    "renameat2:EINVAL:1:/d/;renameat2:kill:2-:/d/"},
                      // FAT and exFAT through FUSE; rclone, whose links fail with EIO.
                      UndoFaultCase{"NoHardLinksEither_ClaimRefusesTheTakenName",
                                    "renameat2:EINVAL:1-:/d/;linkat:EPERM:1-:/d/"},
                      UndoFaultCase{"LinksFailEIO_ClaimRefusesTheTakenName",
                                    "renameat2:EINVAL:1-:/d/;linkat:EIO:1-:/d/"}));

}  // namespace
}  // namespace extchanger::testing
