// The walk on the real wide calls, on real folders (under Wine on Linux).
#include "core/file_system_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/conversion_run.h"
#include "core/path_syntax.h"
#include "core/run_texts.h"
#include "core/wide_text_win32.h"
#include "testing/fake_run_view.h"
#include "testing/long_paths_win32.h"
#include "testing/run_scenarios.h"
#include "testing/temp_dir.h"

namespace extchanger {
namespace {

using testing::FakeRunView;
using testing::TempDir;
using Names = std::vector<std::string>;

using testing::ClearAttributesBelow;
using testing::FolderChain;
using testing::MakeFileAt;
using testing::MakeFolderAt;
using testing::NamesIn;
using testing::RemoveBelow;
using testing::Repeated;

void SetAttributes(const std::string& path, DWORD attributes) {
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), attributes)) << path;
}

class Win32WalkTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearAttributesBelow(dir_.path().string()); }

  void Run(const PathList& paths, const std::string& input = "img",
           const std::string& output = "dcm") {
    ConversionRun run(file_system_, view_, NativePathSyntax());
    run.Run(paths, ExtensionFields{input, output});
    match_count_ = view_.last_status.matches;
  }

  // The text the confirmation shows for `count` matches of the default pair.
  static std::string Asked(std::int64_t count) { return ConfirmationText(count, ".IMG", ".dcm"); }

  TempDir dir_;
  Win32FileSystem file_system_;
  FakeRunView view_;
  std::int64_t match_count_ = -1;
};

// The ground of the real calls: a temp folder.
class Win32ScenarioGround : public testing::ScenarioGround {
 public:
  ~Win32ScenarioGround() override { ClearAttributesBelow(dir_.path().string()); }

  FileSystem& file_system() override { return file_system_; }
  const PathSyntax& syntax() const override { return NativePathSyntax(); }
  std::string PathOf(const std::string& relative) const override {
    if (relative.empty()) return dir_.path().string();
    std::string path = relative;
    std::replace(path.begin(), path.end(), '/', '\\');
    return dir_ / path;
  }
  void Add(const std::string& relative, bool folder, std::uint32_t attributes) override {
    if (folder) {
      dir_.MakeFolder(relative);
    } else {
      dir_.WriteFile(relative);
    }
    if (attributes != 0) {
      SetAttributes(PathOf(relative), attributes | (folder ? FILE_ATTRIBUTE_DIRECTORY : 0));
    }
  }
  Names Tree() override {
    Names tree;
    TreeBelow("", &tree);
    std::sort(tree.begin(), tree.end());
    return tree;
  }

 private:
  void TreeBelow(const std::string& folder, Names* tree) const {
    for (const std::string& name : NamesIn(PathOf(folder))) {
      const std::string path = folder.empty() ? name : folder + "/" + name;
      const DWORD attributes = GetFileAttributesA(PathOf(path).c_str());
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        tree->push_back(path + "/");
        TreeBelow(path, tree);
      } else {
        tree->push_back(path + ((attributes & FILE_ATTRIBUTE_READONLY) != 0 ? " (read-only)" : ""));
      }
    }
  }

  TempDir dir_;
  Win32FileSystem file_system_;
};

// The runs the core's tests make on the fake file system (run_scenarios_test.cpp), on the real
// calls: the walk ends as the fake says, and the fake behaves like Windows.
class Win32RunScenarioTest : public ::testing::TestWithParam<testing::RunScenario> {};

TEST_P(Win32RunScenarioTest, EndsAsTheScenarioSays) {
  Win32ScenarioGround ground;
  testing::CheckScenario(GetParam(), ground);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Win32RunScenarioTest,
                         ::testing::ValuesIn(testing::RunScenarios()), testing::ScenarioName);

TEST_F(Win32WalkTest, ExistingTargetIsNeverReplaced) {
  dir_.WriteFile("d/a.img", "image");
  dir_.WriteFile("d/a.dcm", "keep me");
  dir_.MakeFolder("d/b.dcm");
  dir_.WriteFile("d/b.img", "image");
  Run({dir_ / "d"});
  EXPECT_EQ(view_.confirmations, Names{Asked(2)});
  EXPECT_EQ(match_count_, 2);
  EXPECT_EQ(NamesIn(dir_ / "d"), (Names{"a.dcm", "a.img", "b.dcm", "b.img"}));
  EXPECT_EQ(dir_.ReadFile("d/a.dcm"), "keep me");
  EXPECT_EQ(dir_.ReadFile("d/a.img"), "image");
}

// Renamed files a listing may report again under their new name are not renamed twice, even
// when the new name matches once more.
TEST_F(Win32WalkTest, EveryFileIsRenamedOncePerPass) {
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) dir_.WriteFile("d/" + std::to_string(i) + ".img");
  Run({dir_ / "d"}, "img", "bak.img");
  const Names names = NamesIn(dir_ / "d");
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kFiles));
  for (const std::string& name : names) {
    EXPECT_EQ(name.substr(name.find('.')), ".bak.img") << name;
  }
}

// Without the \\?\ prefix the system dropped a new name's final dots and blanks (an output
// extension typed with a blank after it); they are dropped still, rather than making a name that
// other programs cannot open.
TEST_F(Win32WalkTest, NewNameLosesItsFinalDotsAndBlanksAsBefore) {
  dir_.WriteFile("d/a.img", "a");
  dir_.WriteFile("b.img", "b");
  Run({dir_ / "d", dir_ / "b.img"}, "img", "dcm. ");
  EXPECT_TRUE(view_.failures.empty());
  EXPECT_EQ(NamesIn(dir_ / "d"), Names{"a.dcm"});
  EXPECT_EQ(NamesIn(dir_.path().string()), (Names{"b.dcm", "d"}));
}

// Links to folders are followed, as Windows' own walks follow them, except one that leads back
// to a folder the walk is in: without a length limit it would be walked round and round.
TEST_F(Win32WalkTest, LinkBackToAFolderBeingWalkedIsPassedOver) {
  dir_.WriteFile("d/a.img");
  dir_.WriteFile("d/sub/b.img");
  dir_.WriteFile("e/c.img");
  const testing::FolderLink back(dir_ / "d\\sub\\back", dir_ / "d");
  const testing::FolderLink out(dir_ / "d\\sub\\out", dir_ / "e");
  if (!back.made() || !out.made()) GTEST_SKIP() << "no folder link can be made here";
  Run({dir_ / "d"});
  EXPECT_EQ(view_.confirmations, Names{Asked(3)});
  EXPECT_TRUE(view_.failures.empty());
  EXPECT_EQ(NamesIn(dir_ / "d"), (Names{"a.dcm", "sub"}));
  EXPECT_EQ(NamesIn(dir_ / "d\\sub"), (Names{"b.dcm", "back", "out"}));
  EXPECT_EQ(NamesIn(dir_ / "e"), Names{"c.dcm"});
}

// A chain of folders below `base` whose last folder's path has exactly `length` characters.
std::string MakeFolderChain(const std::string& base, std::size_t length) {
  EXPECT_LE(base.size() + 2, length);
  std::string path = base;
  while (path.size() < length) {
    const std::size_t room = length - path.size() - 1;  // after the separator
    // Never leave room for a separator alone.
    const std::size_t name_length = room <= 100 ? room : std::min<std::size_t>(100, room - 2);
    path += "\\" + std::string(name_length, 'd');
    EXPECT_TRUE(MakeFolderAt(path)) << path;
  }
  return path;
}

// The 8-bit calls stopped at 259 characters, so a folder with a longer path was taken for a
// file. It is walked like any other now: its files are renamed, and it is neither counted nor
// renamed itself, whatever its name.
TEST_F(Win32WalkTest, FolderPathOverTheOldLimitIsWalkedLikeAnyOther) {
  const std::string parent = MakeFolderChain(dir_.path().string(), 250);
  const std::string deep = parent + "\\deep-folder.img";  // 266 characters
  const std::string long_file = parent + "\\long-file-name.img";
  ASSERT_TRUE(MakeFolderAt(deep));
  ASSERT_TRUE(MakeFolderAt(deep + "\\x"));
  ASSERT_TRUE(MakeFileAt(deep + "\\x\\inner.img"));
  ASSERT_TRUE(MakeFileAt(long_file));
  ASSERT_GT(deep.size(), 259u);
  Run({dir_.path().string()});
  EXPECT_EQ(view_.confirmations, Names{Asked(2)});
  EXPECT_EQ(NamesIn(parent), (Names{"deep-folder.img", "long-file-name.dcm"}));
  EXPECT_EQ(NamesIn(deep + "\\x"), Names{"inner.dcm"});
  EXPECT_TRUE(view_.failures.empty());
  if (!HasFailure()) RemoveBelow(dir_.path().string());
}

// A folder whose search mask ("\*" added) passes 259 characters is listed like any other.
TEST_F(Win32WalkTest, FolderWhoseSearchMaskPassesTheOldLimitIsListed) {
  const std::string folder = MakeFolderChain(dir_.path().string(), 257);
  ASSERT_TRUE(MakeFileAt(folder + "\\a.img"));
  std::string error;
  ASSERT_EQ(file_system_.KindOf(folder, &error), PathKind::kFolder);
  Run({dir_.path().string()});
  EXPECT_EQ(view_.confirmations, Names{Asked(1)});
  EXPECT_EQ(NamesIn(folder), Names{"a.dcm"});
  if (!HasFailure()) RemoveBelow(dir_.path().string());
}

// How a path of a long-path row is handed to the run.
enum class Given {
  kTop,            // the absolute path of the row's first folder
  kFile,           // the absolute path of the file itself
  kRelative,       // the first folder's name, from the temp folder as the current folder
  kDriveRelative,  // "C:" and that name: from the current folder of the temp folder's drive
};

struct LongPathCase {
  const char* label;
  // Folders below the temp folder, the first one first; the file lies in the last.
  std::vector<std::string> folders;
  std::string file;
  Given given;
  // The file's whole path has at least this many characters (UTF-16 units, as the system
  // counts them), and less than `under_characters` where that is not 0.
  std::size_t at_least_characters;
  std::size_t under_characters = 0;
  // ... and at least this many UTF-8 bytes.
  std::size_t at_least_bytes = 0;
};

void PrintTo(const LongPathCase& c, std::ostream* out) { *out << c.label; }

class Win32LongPathTest : public Win32WalkTest, public ::testing::WithParamInterface<LongPathCase> {
 protected:
  void SetUp() override {
    Win32WalkTest::SetUp();
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    saved_current_.resize(length);
    saved_current_.resize(GetCurrentDirectoryW(length, saved_current_.data()));
  }
  void TearDown() override {
    SetCurrentDirectoryW(saved_current_.c_str());
    Win32WalkTest::TearDown();
  }

  std::wstring saved_current_;
};

// The whole chain is walked from the path given, the file deep in it renamed, nothing reported;
// the walk shows the paths as it formed them from the one given.
TEST_P(Win32LongPathTest, ConvertsTheFileDeepInTheTree) {
  const LongPathCase& c = GetParam();
  const std::string base = dir_.path().string();
  std::string folder = base;
  for (const std::string& name : c.folders) {
    folder += "\\" + name;
    ASSERT_TRUE(MakeFolderAt(folder)) << folder;
  }
  // A row without a name pads the file's name to the row's length exactly.
  std::string name = c.file;
  if (name.empty()) {
    ASSERT_LT(folder.size() + 6, c.at_least_characters);
    name = std::string(c.at_least_characters - folder.size() - 5, 'f') + ".img";
  }
  const std::string file = folder + "\\" + name;
  ASSERT_TRUE(MakeFileAt(file, "deep"));
  ASSERT_GE(WideFromUtf8(file).size(), c.at_least_characters);
  if (c.under_characters != 0) {
    ASSERT_LT(WideFromUtf8(file).size(), c.under_characters);
  }
  ASSERT_GE(file.size(), c.at_least_bytes);

  std::string given = base + "\\" + c.folders.front();
  switch (c.given) {
    case Given::kTop:
      break;
    case Given::kFile:
      given = file;
      break;
    case Given::kRelative:
      ASSERT_TRUE(SetCurrentDirectoryW(WideFromUtf8(base).c_str()));
      given = c.folders.front();
      break;
    case Given::kDriveRelative:
      ASSERT_EQ(base[1], ':');
      ASSERT_TRUE(SetCurrentDirectoryW(WideFromUtf8(base).c_str()));
      given = base.substr(0, 2) + c.folders.front();
      break;
  }
  const std::string shown = c.given == Given::kFile
                                ? file
                                : given + file.substr(base.size() + 1 + c.folders.front().size());
  const std::string new_name = name.substr(0, name.size() - 3) + "dcm";

  Run({given});
  EXPECT_EQ(view_.confirmations, Names{Asked(1)});
  EXPECT_TRUE(view_.failures.empty());
  EXPECT_EQ(view_.renames, (std::vector<std::pair<std::string, std::string>>{
                               {shown, shown.substr(0, shown.size() - 3) + "dcm"}}));
  EXPECT_EQ(NamesIn(folder), Names{new_name});
  EXPECT_EQ(testing::ReadFileAt(folder + "\\" + new_name), "deep");
  if (!HasFailure()) RemoveBelow(base);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Win32LongPathTest,
    ::testing::Values(LongPathCase{"tree_600_characters_deep", FolderChain("top", 9, 64),
                                   "deep.img", Given::kTop, 600},
                      LongPathCase{"file_path_of_300_characters", FolderChain("top", 1, 64), "",
                                   Given::kFile, 300, 301},
                      // UTF-8 takes three bytes for each of these characters and two for each
                      // Cyrillic one: the bytes pass 260, the characters do not.
                      LongPathCase{"japanese_names",
                                   {"top", Repeated("\xE6\x97\xA5", 40)},
                                   Repeated("\xE6\x9C\xAC", 30) + ".img",
                                   Given::kTop,
                                   0,
                                   260,
                                   261},
                      LongPathCase{"cyrillic_names",
                                   {"top", Repeated("\xD0\x94", 45)},
                                   Repeated("\xD0\xB6", 40) + ".img",
                                   Given::kTop,
                                   0,
                                   260,
                                   261},
                      LongPathCase{"relative_path", FolderChain("rel", 4, 64), "deep.img",
                                   Given::kRelative, 300},
                      LongPathCase{"drive_relative_path", FolderChain("rel", 4, 64), "deep.img",
                                   Given::kDriveRelative, 300}),
    [](const ::testing::TestParamInfo<LongPathCase>& tested) { return tested.param.label; });

// Notes the identity of each file the run will rename, as the undo journal does, and holds
// every record as written.
class IdentityJournal : public RenameJournal {
 public:
  std::string Start(std::string_view, std::string_view) override { return std::string(); }
  std::uint64_t WillRename(std::string_view, std::string_view name, std::string_view,
                           const FileIdentity& identity, const FileIdentity&) override {
    identities.emplace_back(std::string(name), identity.inode);
    return identities.size();
  }
  bool WriteAhead(std::string*) override { return true; }
  bool WillTakeSteps(std::uint64_t, RenameMethod, std::string*) override { return true; }
  std::string Finish(std::uint64_t) override { return std::string(); }

  std::vector<std::pair<std::string, std::uint64_t>> identities;
};

struct JournalledRenameCase {
  const char* label;
  std::vector<std::pair<const char*, DWORD>> files;  // in "d", with the attributes they get
  std::vector<const char*> folders;                  // in "d"
  const char* output;
  Names afterwards;   // in "d"
  Names not_renamed;  // file names whose renames were reported as failed
};

void PrintTo(const JournalledRenameCase& c, std::ostream* out) { *out << c.label; }

class Win32JournalledRenameTest
    : public Win32WalkTest,
      public ::testing::WithParamInterface<std::tuple<JournalledRenameCase, bool>> {};

// With the journal, a file is opened when its identity is taken and renamed through that handle;
// without, renamed by its path. Either way the same names come out and the same ones stay.
TEST_P(Win32JournalledRenameTest, SameRenamesWithAndWithoutTheJournal) {
  const auto& [c, journalled] = GetParam();
  for (const auto& [name, attributes] : c.files) {
    dir_.WriteFile(std::string("d/") + name, name);
    if (attributes != 0) SetAttributes(dir_ / (std::string("d\\") + name), attributes);
  }
  for (const char* folder : c.folders) dir_.MakeFolder(std::string("d/") + folder);
  IdentityJournal journal;
  ConversionRun run(file_system_, view_, NativePathSyntax());
  if (journalled) run.set_journal(&journal);
  run.Run({dir_ / "d"}, ExtensionFields{"img", c.output});
  EXPECT_EQ(NamesIn(dir_ / "d"), c.afterwards);
  Names failed;
  for (const RunFailure& failure : view_.failures) {
    failed.push_back(failure.path.substr(failure.path.rfind('\\') + 1));
    EXPECT_NE(failure.reason, "") << failure.path;
  }
  EXPECT_EQ(failed, c.not_renamed);
  if (!journalled) return;
  // One record for each file whose extension matches.
  const auto matching = std::count_if(c.files.begin(), c.files.end(), [](const auto& file) {
    const std::string_view name = file.first;
    return name.size() >= 4 && _strnicmp(name.data() + name.size() - 4, ".img", 4) == 0;
  });
  EXPECT_EQ(journal.identities.size(), static_cast<std::size_t>(matching));
  for (std::size_t i = 0; i < journal.identities.size(); ++i) {
    EXPECT_NE(journal.identities[i].second, 0u) << journal.identities[i].first;
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_NE(journal.identities[i].second, journal.identities[j].second);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Win32JournalledRenameTest,
    ::testing::Combine(
        ::testing::Values(
            JournalledRenameCase{
                "renamed", {{"a.img", 0}, {"b.IMG", 0}}, {}, "dcm", {"a.dcm", "b.dcm"}, {}},
            JournalledRenameCase{"taken_by_a_file_or_a_folder",
                                 {{"a.img", 0}, {"a.dcm", 0}, {"b.img", 0}},
                                 {"b.dcm"},
                                 "dcm",
                                 {"a.dcm", "a.img", "b.dcm", "b.img"},
                                 {"a.img", "b.img"}},
            JournalledRenameCase{
                "read_only_and_hidden",
                {{"r.img", FILE_ATTRIBUTE_READONLY}, {"h.img", FILE_ATTRIBUTE_HIDDEN}},
                {},
                "dcm",
                {"h.dcm", "r.dcm"},
                {}},
            JournalledRenameCase{
                "final_dots_and_blanks_dropped", {{"a.img", 0}}, {}, "dcm. ", {"a.dcm"}, {}},
            JournalledRenameCase{"case_only_change", {{"a.img", 0}}, {}, "IMG", {"a.IMG"}, {}}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<JournalledRenameCase, bool>>& tested) {
      return std::string(std::get<0>(tested.param).label) +
             (std::get<1>(tested.param) ? "_journalled" : "_by_path");
    });

TEST(Win32FileSystemTest, SearchReportsEveryEntryWithItsAttributes) {
  TempDir dir;
  dir.WriteFile("d/a.img");
  dir.WriteFile("d/s.txt");
  dir.MakeFolder("d/sub");
  SetAttributes(dir / "d\\s.txt", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
  Win32FileSystem file_system;
  std::string error;
  std::unique_ptr<Folder> folder = file_system.OpenFolder(dir / "d\\", &error);
  ASSERT_NE(folder, nullptr);
  std::vector<std::pair<std::string, std::uint32_t>> entries;
  DirEntry entry;
  while (folder->Next(&entry)) {
    // Wine adds the archive bit to every file; the bits that matter to the walk are compared.
    entries.emplace_back(
        std::string(entry.name),
        entry.attributes & (kAttributeHidden | kAttributeSystem | kAttributeDirectory));
  }
  EXPECT_FALSE(folder->Next(&entry));  // stays at its end
  EXPECT_EQ(folder->ListingError(), "");
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::uint32_t>>{
                         {".", FILE_ATTRIBUTE_DIRECTORY},
                         {"..", FILE_ATTRIBUTE_DIRECTORY},
                         {"a.img", 0},
                         {"s.txt", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN},
                         {"sub", FILE_ATTRIBUTE_DIRECTORY}}));
  folder.reset();
  SetAttributes(dir / "d\\s.txt", FILE_ATTRIBUTE_NORMAL);
}

TEST(Win32FileSystemTest, DirectoryTestAndRename) {
  TempDir dir;
  dir.WriteFile("a.img", "a");
  dir.WriteFile("taken.dcm", "taken");
  dir.MakeFolder("sub.img");
  Win32FileSystem file_system;
  std::string error;
  EXPECT_EQ(file_system.KindOf(dir / "sub.img", &error), PathKind::kFolder);
  EXPECT_EQ(file_system.KindOf(dir / "sub.img\\", &error), PathKind::kFolder);
  EXPECT_EQ(file_system.KindOf(dir / "a.img", &error), PathKind::kNotFolder);
  // A path that cannot be examined is a file, whose rename then fails and says why.
  EXPECT_EQ(file_system.KindOf(dir / "missing", &error), PathKind::kNotFolder);
  EXPECT_EQ(file_system.KindOf("", &error), PathKind::kNotFolder);
  EXPECT_TRUE(file_system.Exists(dir / "a.img"));
  EXPECT_FALSE(file_system.Exists(dir / "missing"));
  EXPECT_EQ(file_system.OpenFolder(dir / "missing\\", &error), nullptr);
  EXPECT_NE(error, "") << "a folder that is not there cannot be listed, and says so";

  // Each refusal carries the system's words, without the line break FormatMessage ends with.
  for (const auto& [from, to] :
       {std::pair{dir / "a.img", dir / "taken.dcm"}, std::pair{dir / "a.img", dir / "sub.img"},
        std::pair{dir / "missing.img", dir / "b.dcm"}}) {
    error.clear();
    EXPECT_FALSE(file_system.Rename(from, to, nullptr, nullptr, &error)) << to;
    EXPECT_NE(error, "") << to;
    EXPECT_EQ(error.find_first_of("\r\n"), std::string::npos) << error;
  }
  EXPECT_EQ(dir.ReadFile("taken.dcm"), "taken");
  EXPECT_TRUE(file_system.Rename(dir / "a.img", dir / "a.dcm", nullptr, nullptr, &error));
  EXPECT_EQ(dir.ReadFile("a.dcm"), "a");
}

// The directory test, of an entry by its search and of a path the caller names, at the lengths
// where the 8-bit calls stopped (259 characters) and beyond: a folder is a folder at any length.
TEST(Win32FileSystemTest, DirectoryTestHoldsAtAnyLength) {
  TempDir dir;
  const std::string parent = MakeFolderChain(dir.path().string(), 250);
  struct Entry {
    const char* label;
    std::string name;
    bool folder;
  };
  const std::vector<Entry> table = {
      {"folder_of_259_characters", std::string(8, 'f'), true},
      {"folder_of_260_characters", std::string(9, 'g'), true},
      {"folder_of_300_characters", std::string(49, 'i'), true},
      {"file_of_259_characters", std::string(8, 'h'), false},
      {"file_of_300_characters", std::string(49, 'j'), false},
  };
  for (const Entry& entry : table) {
    const std::string path = parent + "\\" + entry.name;
    ASSERT_TRUE(entry.folder ? MakeFolderAt(path) : MakeFileAt(path)) << entry.label;
  }
  Win32FileSystem file_system;
  std::string error;
  std::unique_ptr<Folder> folder = file_system.OpenFolder(parent + "\\", &error);
  ASSERT_NE(folder, nullptr) << error;
  std::map<std::string, bool> tested;
  DirEntry reported;
  while (folder->Next(&reported)) {
    const std::string name(reported.name);
    tested[name] = folder->IsFolder(reported, parent + "\\" + name);
  }
  folder.reset();
  for (const Entry& entry : table) {
    ASSERT_EQ(tested.count(entry.name), 1u) << entry.label;
    EXPECT_EQ(tested[entry.name], entry.folder) << entry.label;
    EXPECT_EQ(file_system.KindOf(parent + "\\" + entry.name, &error),
              entry.folder ? PathKind::kFolder : PathKind::kNotFolder)
        << entry.label;
  }
  if (!::testing::Test::HasFailure()) RemoveBelow(dir.path().string());
}

struct ExtendedPathCase {
  const char* label;
  // "{cwd}" stands for the current folder, "{drive}" for its drive letter.
  std::string path;
  std::string expected;
};

void PrintTo(const ExtendedPathCase& c, std::ostream* out) { *out << c.label; }

class ExtendedLengthPathTest : public ::testing::TestWithParam<ExtendedPathCase> {};

// The system's own resolution (relative parts, "/", a drive's current folder), then the prefix
// the wide calls need to pass 259 characters; paths already in the system's namespaces as they
// are.
TEST_P(ExtendedLengthPathTest, IsAbsoluteAndPrefixed) {
  std::wstring current(GetCurrentDirectoryW(0, nullptr), L'\0');
  current.resize(GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data()));
  const std::string cwd = Utf8FromWide(current);
  ASSERT_EQ(cwd[1], ':') << cwd;
  const auto filled = [&](std::string text) {
    for (const auto& [mark, value] :
         {std::pair<std::string, std::string>{"{cwd}", cwd}, {"{drive}", cwd.substr(0, 1)}}) {
      for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
        text.replace(at, mark.size(), value);
    }
    return text;
  };
  EXPECT_EQ(Utf8FromWide(ExtendedLengthPath(filled(GetParam().path))), filled(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExtendedLengthPathTest,
    ::testing::Values(
        ExtendedPathCase{"drive_path", "C:\\scans\\a.img", "\\\\?\\C:\\scans\\a.img"},
        ExtendedPathCase{"slashes_and_dots", "C:/scans/./old/../a.img", "\\\\?\\C:\\scans\\a.img"},
        ExtendedPathCase{"final_separator_kept", "C:\\scans\\", "\\\\?\\C:\\scans\\"},
        ExtendedPathCase{"network_share", "\\\\server\\share\\scans\\a.img",
                         "\\\\?\\UNC\\server\\share\\scans\\a.img"},
        ExtendedPathCase{"network_share_with_slashes", "//server/share/a.img",
                         "\\\\?\\UNC\\server\\share\\a.img"},
        ExtendedPathCase{"relative", "scans\\a.img", "\\\\?\\{cwd}\\scans\\a.img"},
        ExtendedPathCase{"drive_relative", "{drive}:scans", "\\\\?\\{cwd}\\scans"},
        ExtendedPathCase{"rooted_on_the_current_drive", "\\scans", "\\\\?\\{drive}:\\scans"},
        ExtendedPathCase{"utf8_name", "C:\\\xE6\x97\xA5\xE6\x9C\xAC.img",
                         "\\\\?\\C:\\\xE6\x97\xA5\xE6\x9C\xAC.img"},
        // Written by the user in the system's own namespaces: taken literally.
        ExtendedPathCase{"already_extended", "\\\\?\\C:\\scans\\..\\a.img",
                         "\\\\?\\C:\\scans\\..\\a.img"},
        ExtendedPathCase{"device_namespace", "\\\\.\\C:\\scans", "\\\\.\\C:\\scans"}),
    [](const ::testing::TestParamInfo<ExtendedPathCase>& tested) { return tested.param.label; });

// A rename between names that differ in letter case alone, on a volume that takes them for one
// (Wine's, like FAT and NTFS by default).
struct CaseRenameCase {
  const char* label;
  Names files;  // in the folder "d"; each holds its own name
  std::string input;
  std::string output;
  bool name_each_file;  // the files given one by one rather than their folder
  // Each name in the folder afterwards, with what the file holds (its name before).
  std::vector<std::pair<std::string, std::string>> afterwards;
  Names not_renamed;  // names whose rename was reported as failed
};

void PrintTo(const CaseRenameCase& c, std::ostream* out) { *out << c.label; }

class Win32CaseRenameTest : public Win32WalkTest,
                            public ::testing::WithParamInterface<CaseRenameCase> {};

TEST_P(Win32CaseRenameTest, TheListingShowsTheNewSpelling) {
  const CaseRenameCase& c = GetParam();
  PathList given;
  for (const std::string& name : c.files) {
    dir_.WriteFile("d/" + name, name);
    given.push_back(dir_ / ("d\\" + name));
  }
  if (!c.name_each_file) given = {dir_ / "d"};
  Run(given, c.input, c.output);
  EXPECT_EQ(view_.confirmations.size(), 1u);
  Names names;
  for (const auto& [name, content] : c.afterwards) {
    names.push_back(name);
    EXPECT_EQ(testing::ReadFileAt(dir_ / ("d\\" + name)), content) << name;
  }
  EXPECT_EQ(NamesIn(dir_ / "d"), names);
  Names failed;
  for (const RunFailure& failure : view_.failures) {
    failed.push_back(failure.path.substr(failure.path.rfind('\\') + 1));
    EXPECT_NE(failure.reason, "") << failure.path;
  }
  EXPECT_EQ(failed, c.not_renamed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Win32CaseRenameTest,
    ::testing::Values(
        CaseRenameCase{
            "case_only_change_renames", {"a.img"}, "img", "IMG", false, {{"a.IMG", "a.img"}}, {}},
        CaseRenameCase{"case_only_change_of_a_named_file",
                       {"a.img"},
                       "img",
                       "IMG",
                       true,
                       {{"a.IMG", "a.img"}},
                       {}},
        // A file that already carries its new name: nothing to do and nothing to report.
        CaseRenameCase{"already_so_named",
                       {"a.IMG", "b.img"},
                       "img",
                       "IMG",
                       false,
                       {{"a.IMG", "a.IMG"}, {"b.IMG", "b.img"}},
                       {}},
        // The new name is another file's, in other letters: it stays taken.
        CaseRenameCase{"other_file_in_other_letters_is_taken",
                       {"x.img", "X.DCM"},
                       "img",
                       "dcm",
                       false,
                       {{"X.DCM", "X.DCM"}, {"x.img", "x.img"}},
                       {"x.img"}},
        CaseRenameCase{"other_named_file_in_other_letters_is_taken",
                       {"x.img", "X.DCM"},
                       "img",
                       "dcm",
                       true,
                       {{"X.DCM", "X.DCM"}, {"x.img", "x.img"}},
                       {"x.img"}},
        // The temporary name is taken: the file keeps its name, and says so.
        CaseRenameCase{
            "temporary_name_taken",
            {"a.img", "a.IMG.extchanger-renaming"},
            "img",
            "IMG",
            false,
            {{"a.IMG.extchanger-renaming", "a.IMG.extchanger-renaming"}, {"a.img", "a.img"}},
            {"a.img"}}),
    [](const ::testing::TestParamInfo<CaseRenameCase>& tested) { return tested.param.label; });

// Wine's volumes take two spellings for one file; what a dry run asks before it calls a new name
// taken. Another file is never the same entry.
TEST(Win32FileSystemTest, OneEntryUnderBothSpellings) {
  TempDir dir;
  dir.WriteFile("d/a.img");
  dir.WriteFile("d/b.img");
  Win32FileSystem file_system;
  EXPECT_TRUE(file_system.IsOneEntryUnderBothSpellings(dir / "d\\a.img", dir / "d\\A.IMG"));
  EXPECT_FALSE(file_system.IsOneEntryUnderBothSpellings(dir / "d\\a.img", dir / "d\\b.img"));
  std::string error;
  std::unique_ptr<Folder> folder = file_system.OpenFolder(dir / "d\\", &error);
  ASSERT_NE(folder, nullptr) << error;
  EXPECT_TRUE(folder->IsOneEntryUnderBothSpellings("a.img", "a.IMG"));
  EXPECT_FALSE(folder->IsOneEntryUnderBothSpellings("a.img", "b.img"));
}

// The root folder of a drive, given with its final separator: the walk adds one more, so the
// children's paths carry two separators after "R:", and the system takes them as they are.
// cmake/wine-run.sh maps R: to a folder of the build tree.
TEST(Win32DriveRootTest, RootGivenWithItsSeparatorIsWalked) {
  const std::string root = "R:\\";
  if (GetFileAttributesA(root.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "drive R: is not mapped; cmake/wine-run.sh maps it when it makes the prefix";
  }
  RemoveBelow("R:");
  ASSERT_TRUE(MakeFileAt("R:\\a.img"));
  ASSERT_TRUE(MakeFolderAt("R:\\sub"));
  ASSERT_TRUE(MakeFileAt("R:\\sub\\b.IMG"));

  Win32FileSystem file_system;
  FakeRunView view;
  ConversionRun run(file_system, view, NativePathSyntax());
  run.Run({root}, ExtensionFields{"img", "dcm"});
  EXPECT_EQ(view.confirmations, Names{ConfirmationText(2, ".IMG", ".dcm")});
  EXPECT_EQ(NamesIn("R:"), (Names{"a.dcm", "sub"}));
  EXPECT_EQ(NamesIn("R:\\sub"), Names{"b.dcm"});
  RemoveBelow("R:");
}

TEST(NativePathSyntaxTest, BackslashSeparates) {
  EXPECT_EQ(NativePathSyntax().separator, '\\');
}

// Code page 932 (Japanese): "\" (0x5C) is the trail byte of many characters, such as 0x83 0x5C.
// CTest runs these a second time with LC_ALL=ja_JP.UTF-8, which gives Wine that code page.
class CodePage932Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (GetACP() != 932 || GetSystemMetrics(SM_DBCSENABLED) == 0) {
      GTEST_SKIP() << "needs code page 932 with double-byte support (this process has code page "
                   << GetACP() << "); CTest runs it under Wine with LC_ALL=ja_JP.UTF-8";
    }
  }
  void TearDown() override { ClearAttributesBelow(dir_.path().string()); }

  TempDir dir_;
};

// "a.\x83\x5C" in this code page is a file "a." followed by one katakana character (U+30BD),
// whose last byte is "\". The walk meets the name in UTF-8, where no byte of it is "\", and its
// extension is that character.
TEST_F(CodePage932Test, TrailByte5CDoesNotEndTheExtension) {
  const std::string folder = dir_ / "d";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  for (const std::string name : {"a.\x83\x5C", "b.\x83\x5C", "c\x83\x5C", "d.txt"}) {
    const std::string path = folder + "\\" + name;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    CloseHandle(file);
  }
  FakeRunView view;
  Win32FileSystem file_system;
  ConversionRun run(file_system, view, NativePathSyntax());
  run.Run({folder}, ExtensionFields{"\xE3\x82\xBD", "dcm"});
  EXPECT_EQ(view.confirmations, Names{ConfirmationText(2, ".\xE3\x82\xBD", ".dcm")});
  EXPECT_EQ(NamesIn(folder), (Names{"a.dcm", "b.dcm", "c\xE3\x82\xBD", "d.txt"}));
}

}  // namespace
}  // namespace extchanger
