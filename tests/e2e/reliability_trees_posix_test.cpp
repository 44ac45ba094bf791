// The Linux program on hostile trees: links that loop or lead out, a bind mount that brings a
// folder back into itself, strange names, a very deep tree, a very big folder on the disk, and
// a tree that changes between the two passes. The bytes on the disk are checked afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "failure_lines_posix.h"
#include "reliability_support_posix.h"
#include "testing/deep_tree_posix.h"

namespace extchanger::testing {
namespace {

using Renames = std::map<std::string, std::string>;

ProgramInput Ok() { return ProgramInput{ProgramInput::Kind::kPipe, "\n"}; }

class TreeTest : public ReliabilityTest {
 protected:
  void StorePair(const std::string& input, const std::string& output) const {
    dir_.WriteFile("config/Morlan/registry.reg",
                   "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Morlan]\n\"Input\"=\"" + input +
                       "\"\n\"Output\"=\"" + output + "\"\n");
  }
};

TEST_F(TreeTest, LinkLoopsAndLinkToRoot_NeverEntered_OnlyTheTreeRenamed) {
  dir_.WriteFile("t/a.img", "a");
  dir_.WriteFile("t/sub/b.img", "b");
  dir_.WriteFile("outside/o.img", "o");
  dir_.WriteFile("outside/x.img", "x");
  const std::pair<const char*, const char*> links[] = {
      {"t/loop", "."},
      {"t/up", ".."},
      {"t/root", "/"},
      {"t/sub/back", "../.."},
      {"t/sub/self", "../sub"},
      {"t/l.img", "../outside/o.img"},  // a link is an entry like a file: it is renamed
      {"t/dangling.img", "nowhere"}};
  for (const auto& [link, target] : links) {
    ASSERT_EQ(symlink(target, (dir_ / link).c_str()), 0) << link;
  }
  TreeBytes before = Snapshot(dir_.path().string());
  before.erase("config");

  const ProgramResult result = Run({dir_ / "t"}, Ok());

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("convert 4 files"), std::string::npos) << result.out;
  TreeBytes after = Snapshot(dir_.path().string());
  for (auto entry = after.begin(); entry != after.end();) {
    entry = entry->first.rfind("config", 0) == 0 ? after.erase(entry) : std::next(entry);
  }
  EXPECT_EQ(after, WithRenames(before, {{"t/a.img", "t/a.dcm"},
                                        {"t/sub/b.img", "t/sub/b.dcm"},
                                        {"t/l.img", "t/l.dcm"},
                                        {"t/dangling.img", "t/dangling.dcm"}}));
}

struct BindLoopCase {
  const char* name;
  const char* source;       // the folder mounted, below the tree "b"
  const char* mount_point;  // the folder inside it that shows it again
};

// Names the row in test listings.
void PrintTo(const BindLoopCase& row, std::ostream* out) { *out << row.name; }

class BindLoopTest : public TreeTest, public ::testing::WithParamInterface<BindLoopCase> {};

// A bind mount of a folder onto a folder inside it: without the loop guard its files would be
// met twice (and counted twice). The walk enters folders of one local mount without checking
// them, so the mount point is where an ancestor can come back: the given folder itself, or one
// the walk entered unchecked. Mounting needs a private mount namespace.
TEST_P(BindLoopTest, PassedOver_EachFileRenamedOnce) {
  const BindLoopCase& c = GetParam();
  const std::string unshare = FindTool("unshare");
  if (unshare.empty()) GTEST_SKIP() << "unshare (util-linux) is not installed";
  dir_.WriteFile("b/x.img", "x");
  dir_.WriteFile("b/inner/y.img", "y");
  dir_.WriteFile("b/inner/deeper/z.img", "z");
  dir_.MakeFolder(std::string("b/") + c.mount_point);
  const std::vector<std::string> in_namespace = {
      "-m",
      "--propagation",
      "private",
      "/bin/sh",
      "-c",
      "mount --bind \"$1\" \"$2\" || exit 97; shift 2; exec \"$@\"",
      "sh",
      dir_ / c.source,
      dir_ / ("b/" + std::string(c.mount_point))};
  std::vector<std::string> probe = in_namespace;
  probe.push_back("/bin/true");
  const ProgramResult allowed = RunProgram(unshare, probe, Ok(), Environment());
  if (allowed.exit_code != 0) {
    GTEST_SKIP() << "mounting is not permitted here: " << allowed.err;
  }
  const TreeBytes before = Snapshot(dir_ / "b");
  std::vector<std::string> arguments = in_namespace;
  arguments.push_back(EXTCHANGER_BINARY);
  arguments.push_back(dir_ / "b");

  const ProgramResult result = RunProgram(unshare, arguments, Ok(), Environment());

  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("convert 3 files"), std::string::npos) << result.out;
  EXPECT_EQ(Snapshot(dir_ / "b"),
            WithRenames(before, {{"x.img", "x.dcm"},
                                 {"inner/y.img", "inner/y.dcm"},
                                 {"inner/deeper/z.img", "inner/deeper/z.dcm"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BindLoopTest,
    ::testing::Values(BindLoopCase{"GivenFolderShownInside", "b", "inner/loop"},
                      BindLoopCase{"EnteredFolderShownInside", "b/inner", "inner/deeper/loop"},
                      BindLoopCase{"EnteredFolderShownInItself", "b/inner", "inner/loop"}),
    [](const ::testing::TestParamInfo<BindLoopCase>& row) { return row.param.name; });

struct NameCase {
  const char* name;
  std::string file;
  const char* output;
  std::string renamed;            // the name it is to take
  const char* refused = nullptr;  // the system's words when it keeps its name
};

// Names the row in test listings, instead of dumping its bytes.
void PrintTo(const NameCase& row, std::ostream* out) { *out << row.name; }

class NameTest : public TreeTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameTest, StrangeName) {
  const NameCase& c = GetParam();
  StorePair("img", c.output);
  dir_.WriteFile("n/" + c.file, "bytes of " + c.file);
  dir_.WriteFile("n/other.txt", "other");
  const TreeBytes before = Snapshot(dir_ / "n");

  const ProgramResult result = Run({dir_ / "n"}, Ok());

  if (c.refused == nullptr) {
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Snapshot(dir_ / "n"), WithRenames(before, {{c.file, c.renamed}}));
  } else {
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              CannotRename(dir_ / ("n/" + c.file), dir_ / ("n/" + c.renamed), c.refused));
    EXPECT_EQ(Snapshot(dir_ / "n"), before);
  }
  EXPECT_NE(result.out.find("convert 1 file "), std::string::npos) << result.out;
}

const std::string kLongStem(251, 'n');  // with ".img", a name of 255 bytes, the most ext4 allows

INSTANTIATE_TEST_SUITE_P(
    Table, NameTest,
    ::testing::Values(
        NameCase{"Name255Bytes_Renamed", kLongStem + ".img", "dcm", kLongStem + ".dcm"},
        NameCase{"Name255BytesNewNameTooLong_KeepsItsName_Reported", kLongStem + ".img", "jpeg",
                 kLongStem + ".jpeg", "File name too long"},
        NameCase{"Newline_Renamed", "a\nb.img", "dcm", "a\nb.dcm"},
        NameCase{"NewlineBeforeDot_Renamed", "a\n.img", "dcm", "a\n.dcm"},
        NameCase{"Tab_Renamed", "a\tb.img", "dcm", "a\tb.dcm"},
        NameCase{"CarriageReturn_Renamed", "a\r.img", "dcm", "a\r.dcm"},
        NameCase{"LeadingDash_Renamed", "-n.img", "dcm", "-n.dcm"},
        NameCase{"TwoLeadingDashes_Renamed", "--help.img", "dcm", "--help.dcm"},
        NameCase{"InvalidUtf8_Renamed", "\xff\xfe\x80.img", "dcm", "\xff\xfe\x80.dcm"},
        NameCase{"Latin1Byte_Renamed", "caf\xe9.img", "dcm", "caf\xe9.dcm"},
        NameCase{"InvalidUtf8InNewExtension_Renamed", "a.img", "d\xff", "a.d\xff"},
        NameCase{"Backslash_IsAnOrdinaryByte_Renamed", "a\\b.img", "dcm", "a\\b.dcm"},
        NameCase{"BackslashBetweenDots_LastDotCounts_Renamed", "a.im\\g.img", "dcm", "a.im\\g.dcm"},
        NameCase{"ColonIsAnOrdinaryByte_Renamed", "c:a.img", "dcm", "c:a.dcm"},
        NameCase{"WholeNameIsTheExtension_Renamed", ".img", "dcm", ".dcm"},
        NameCase{"UpperCaseExtension_Renamed", "A.IMG", "dcm", "A.dcm"},
        NameCase{"Blanks_Renamed", " a b .img", "dcm", " a b .dcm"}),
    [](const ::testing::TestParamInfo<NameCase>& row) { return row.param.name; });

// After "--", paths named on the command line that look like options are paths all the same: one
// that does not exist is reported as it was given, not read as an option.
TEST_F(TreeTest, GivenPathsWithLeadingDashesAfterDoubleDash_AreFiles) {
  const std::string env = FindTool("env");
  if (env.empty()) GTEST_SKIP() << "env (coreutils) is not installed";
  dir_.WriteFile("c/-n.img", "n");
  dir_.WriteFile("c/--help.img", "h");
  dir_.WriteFile("c/-", "dash");
  const TreeBytes before = Snapshot(dir_ / "c");
  const ProgramResult result =
      RunProgram(env, {"-C", dir_ / "c", EXTCHANGER_BINARY, "--", "-n.img", "--help.img", "--help", "-"},
                 Ok(), Environment());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, CannotAccess("--help", "No such file or directory"));
  EXPECT_NE(result.out.find("convert 2 files"), std::string::npos) << result.out;
  EXPECT_EQ(Snapshot(dir_ / "c"),
            WithRenames(before, {{"-n.img", "-n.dcm"}, {"--help.img", "--help.dcm"}}));
}

// The deep tree is made and removed with calls relative to folder descriptors: its paths are
// far longer than PATH_MAX.
constexpr int kDeepLevels = 100000;

// A hundred thousand levels, walked twice. The descriptor limit is held at 1024 where prlimit
// exists, so that the walk must give up and take back descriptors of shallow folders all the
// way down and up again, whatever limit the machine has.
TEST_F(TreeTest, HundredThousandFoldersDeep_WalkedToTheBottom_EveryMatchRenamed) {
  const std::string top = dir_ / "deep";
  dir_.MakeFolder("deep");
  MakeDeepTree(top, kDeepLevels,
               {{0, "top.img"}, {kDeepLevels / 2, "middle.img"}, {kDeepLevels, "bottom.img"}});
  const std::string prlimit = FindTool("prlimit");
  std::vector<std::string> arguments = {top};
  std::string program = EXTCHANGER_BINARY;
  if (!prlimit.empty()) {
    arguments = {"--nofile=1024:1024", EXTCHANGER_BINARY, top};
    program = prlimit;
  }

  const ProgramResult result = RunProgram(program, arguments, Ok(), Environment());

  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("convert 3 files"), std::string::npos) << result.out;
  const std::map<int, std::vector<std::string>> expected = {
      {0, {"top.dcm"}}, {kDeepLevels / 2, {"middle.dcm"}}, {kDeepLevels, {"bottom.dcm"}}};
  EXPECT_EQ(FilesInDeepTree(top), expected);
  RemoveDeepTree(top);
}

// A folder for a test on the disk itself: the temp folder, or /var/tmp when that is in memory.
class DiskFolder {
 public:
  DiskFolder() {
    namespace fs = std::filesystem;
    fs::path base = fs::temp_directory_path();
    struct statfs info {};
    if (statfs(base.c_str(), &info) == 0 && info.f_type == TMPFS_MAGIC) base = "/var/tmp";
    if (statfs(base.c_str(), &info) == 0) file_system_type_ = info.f_type;
    path_ = base / ("extchanger-big-" + std::to_string(std::random_device()()));
    fs::create_directories(path_);
  }
  ~DiskFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string path() const { return path_.string(); }
  bool InMemory() const { return file_system_type_ == TMPFS_MAGIC; }

 private:
  std::filesystem::path path_;
  long file_system_type_ = 0;
};

// On ext4 a listing of this size reports many renamed files a second time under their new
// names; with the output "bak.img" each would match again. Every file must be renamed once.
TEST_F(TreeTest, FiftyThousandEntriesOnDisk_EachRenamedExactlyOnce) {
  constexpr int kFiles = 50000;
  DiskFolder disk;
  if (disk.InMemory())
    std::printf("note: no disk-backed temp folder; %s is in memory\n", disk.path().c_str());
  StorePair("img", "bak.img");
  const std::string folder = disk.path() + "/many";
  std::filesystem::create_directory(folder);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  char name[32];
  for (int i = 0; i < kFiles; ++i) {
    std::snprintf(name, sizeof name, "f%05d.img", i);
    const int file_fd = openat(fd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file_fd, 0);
    ASSERT_EQ(write(file_fd, name, 6), 6);  // the file's number as its bytes
    close(file_fd);
  }
  close(fd);

  const ProgramResult result = Run({folder}, Ok());

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("convert 50000 files changing the extension .IMG to have the "
                            "extension .bak.img"),
            std::string::npos)
      << result.out;
  TreeBytes expected;
  for (int i = 0; i < kFiles; ++i) {
    std::snprintf(name, sizeof name, "f%05d.bak.img", i);
    expected[name] = std::string(name, 6);
  }
  const TreeBytes after = Snapshot(folder);
  EXPECT_EQ(after.size(), expected.size());
  int wrong = 0;
  for (const auto& [path, bytes] : after) {
    const auto found = expected.find(path);
    if ((found == expected.end() || found->second != bytes) && ++wrong <= 5) {
      ADD_FAILURE() << "unexpected " << path;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The confirmation is answered only after the tree has changed: the apply pass renames what
// matches then, never enters what became a link, and never replaces a name taken meanwhile. The
// name taken and the named file gone are reported.
TEST_F(TreeTest, TreeChangesBetweenThePasses_ApplyPassRenamesWhatIsThere) {
  dir_.WriteFile("p/gone.img", "gone");
  dir_.WriteFile("p/stays.img", "stays");
  dir_.WriteFile("p/taken.img", "taken");
  dir_.WriteFile("p/dir/x.img", "x");
  dir_.WriteFile("p/becomes-folder.img", "f");
  dir_.WriteFile("given.img", "given");
  dir_.WriteFile("outside/o.img", "o");
  ProgramInput input = Ok();
  input.before_answer = [&] {
    namespace fs = std::filesystem;
    fs::remove(dir_ / "p/gone.img");
    fs::remove(dir_ / "given.img");
    dir_.WriteFile("p/new.img", "new");
    dir_.WriteFile("p/newdir/y.img", "y");
    dir_.WriteFile("p/taken.dcm", "someone else's");
    fs::remove_all(dir_ / "p/dir");
    fs::create_directory_symlink("../outside", dir_ / "p/dir");
    fs::remove(dir_ / "p/becomes-folder.img");
    dir_.WriteFile("p/becomes-folder.img/z.img", "z");
  };

  const ProgramResult result = Run({dir_ / "p", dir_ / "given.img"}, input);

  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, CannotRename(dir_ / "p/taken.img", dir_ / "p/taken.dcm", "File exists") +
                            CannotRename(dir_ / "given.img", dir_ / "given.dcm",
                                         "No such file or directory"));
  EXPECT_NE(result.out.find("convert 6 files"), std::string::npos) << result.out;
  const TreeBytes expected = {{"dir", "-> ../outside"},
                              {"becomes-folder.img", "<folder>"},
                              {"becomes-folder.img/z.dcm", "z"},
                              {"new.dcm", "new"},
                              {"newdir", "<folder>"},
                              {"newdir/y.dcm", "y"},
                              {"stays.dcm", "stays"},
                              {"taken.dcm", "someone else's"},
                              {"taken.img", "taken"}};
  EXPECT_EQ(Snapshot(dir_ / "p"), expected);
  EXPECT_EQ(Snapshot(dir_ / "outside"), (TreeBytes{{"o.img", "o"}}));
  EXPECT_FALSE(dir_.Exists("given.dcm"));
}

}  // namespace
}  // namespace extchanger::testing
