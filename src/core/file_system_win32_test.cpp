// The walk on the real ANSI calls, on real folders (under Wine on Linux).
#include "core/file_system_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/conversion_run.h"
#include "core/path_syntax.h"
#include "testing/fake_run_view.h"
#include "testing/temp_dir.h"

namespace extchanger {
namespace {

using testing::FakeRunView;
using testing::TempDir;
using Names = std::vector<std::string>;

// The wide form of an ASCII path. The wide calls have no 259-character limit, so tests build and
// clear trees the ANSI calls cannot reach.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Calls `visit` for every entry below `folder`, children before their folder.
template <typename Visit>
void ForEachBelow(const std::wstring& folder, const Visit& visit) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) ForEachBelow(path, visit);
    visit(path, data.dwFileAttributes);
  } while (FindNextFileW(search, &data));
  FindClose(search);
}

// Takes away the attributes a test gave, so the temp folder can be removed (a read-only file
// cannot be deleted).
void ClearAttributes(const std::string& folder) {
  ForEachBelow(Wide(folder), [](const std::wstring& path, DWORD) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  });
}

// Removes everything below `folder`, however long its paths.
void RemoveBelow(const std::string& folder) {
  ForEachBelow(Wide(folder), [](const std::wstring& path, DWORD attributes) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      RemoveDirectoryW(path.c_str());
    } else {
      DeleteFileW(path.c_str());
    }
  });
}

bool MakeFolder(const std::string& path) { return CreateDirectoryW(Wide(path).c_str(), nullptr); }

bool MakeFile(const std::string& path) {
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Names in a folder as the ANSI search reports them, "." and ".." left out, sorted.
Names ListNames(const std::string& folder) {
  Names names;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((folder + "\\*.*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = data.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &data));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

void SetAttributes(const std::string& path, DWORD attributes) {
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), attributes)) << path;
}

class Win32WalkTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearAttributes(dir_.path().string()); }

  void Run(const PathList& paths, const std::string& input = "img",
           const std::string& output = "dcm") {
    ConversionRun run(file_system_, view_, NativePathSyntax());
    run.ProcessStringList(paths, ExtensionFields{input, output});
    match_count_ = run.state().MatchCount;
  }

  // The text the confirmation shows for `count` matches of the default pair.
  static std::string Asked(int count) {
    return "Do you REALLY want to convert " + std::to_string(count) + " file" +
           (count > 1 ? "s" : "") + " changing the extension .IMG to have the extension .dcm?";
  }

  TempDir dir_;
  Win32FileSystem file_system_;
  FakeRunView view_;
  std::int64_t match_count_ = -1;
};

TEST_F(Win32WalkTest, RenamesEveryMatchBelowTheFolderInPlace) {
  dir_.WriteFile("d/a.img");
  dir_.WriteFile("d/b.IMG");
  dir_.WriteFile("d/c.txt");
  dir_.WriteFile("d/report.final.img");
  dir_.WriteFile("d/a.img.bak");
  dir_.WriteFile("d/sub/e.Img");
  dir_.WriteFile("d/scans.img/f.img");
  Run({dir_ / "d"});
  EXPECT_EQ(view_.confirmations, Names{Asked(5)});
  EXPECT_EQ(ListNames(dir_ / "d"), (Names{"a.dcm", "a.img.bak", "b.dcm", "c.txt",
                                          "report.final.dcm", "scans.img", "sub"}));
  EXPECT_EQ(ListNames(dir_ / "d\\sub"), Names{"e.dcm"});
  EXPECT_EQ(ListNames(dir_ / "d\\scans.img"), Names{"f.dcm"});
}

TEST_F(Win32WalkTest, CancelLeavesEveryFile) {
  dir_.WriteFile("d/a.img");
  view_.AnswerNext(false);
  Run({dir_ / "d"});
  EXPECT_EQ(view_.confirmations, Names{Asked(1)});
  EXPECT_EQ(ListNames(dir_ / "d"), Names{"a.img"});
}

TEST_F(Win32WalkTest, NoMatchSaysSo) {
  dir_.WriteFile("d/a.txt");
  Run({dir_ / "d"});
  EXPECT_TRUE(view_.confirmations.empty());
  EXPECT_EQ(view_.messages, Names{"Unable to find any files with the extension .IMG"});
}

// The search passes over system entries below a given folder, a system folder's whole sub-tree
// with it; what the caller names directly is visited whatever its attributes.
TEST_F(Win32WalkTest, SystemEntriesBelowAGivenFolderAreNeverTouched) {
  dir_.WriteFile("d/plain.img");
  dir_.WriteFile("d/system.img");
  dir_.WriteFile("d/sysdir/inner.img");
  dir_.WriteFile("d/both.img");
  SetAttributes(dir_ / "d\\system.img", FILE_ATTRIBUTE_SYSTEM);
  SetAttributes(dir_ / "d\\sysdir", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM);
  SetAttributes(dir_ / "d\\both.img", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
  Run({dir_ / "d"});
  EXPECT_EQ(view_.confirmations, Names{Asked(1)});
  EXPECT_EQ(ListNames(dir_ / "d"), (Names{"both.img", "plain.dcm", "sysdir", "system.img"}));
  EXPECT_EQ(ListNames(dir_ / "d\\sysdir"), Names{"inner.img"});
}

TEST_F(Win32WalkTest, SystemFileOrFolderNamedByTheCallerIsVisited) {
  dir_.WriteFile("system.img");
  dir_.WriteFile("sysdir/inner.img");
  SetAttributes(dir_ / "system.img", FILE_ATTRIBUTE_SYSTEM);
  SetAttributes(dir_ / "sysdir", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM);
  Run({dir_ / "system.img", dir_ / "sysdir"});
  EXPECT_EQ(view_.confirmations, Names{Asked(2)});
  EXPECT_EQ(ListNames(dir_.path().string()), (Names{"sysdir", "system.dcm"}));
  EXPECT_EQ(ListNames(dir_ / "sysdir"), Names{"inner.dcm"});
}

TEST_F(Win32WalkTest, FolderWithOnlySystemEntriesContributesNothing) {
  dir_.WriteFile("d/hidden-away.img");
  SetAttributes(dir_ / "d\\hidden-away.img", FILE_ATTRIBUTE_SYSTEM);
  Run({dir_ / "d"});
  EXPECT_EQ(view_.messages, Names{"Unable to find any files with the extension .IMG"});
}

TEST_F(Win32WalkTest, HiddenAndReadOnlyFilesAreRenamedLikeAnyOther) {
  dir_.WriteFile("d/hidden.img");
  dir_.WriteFile("d/readonly.img");
  dir_.WriteFile("d/hiddendir/inner.img");
  SetAttributes(dir_ / "d\\hidden.img", FILE_ATTRIBUTE_HIDDEN);
  SetAttributes(dir_ / "d\\readonly.img", FILE_ATTRIBUTE_READONLY);
  SetAttributes(dir_ / "d\\hiddendir", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
  Run({dir_ / "d"});
  EXPECT_EQ(view_.confirmations, Names{Asked(3)});
  EXPECT_EQ(ListNames(dir_ / "d"), (Names{"hidden.dcm", "hiddendir", "readonly.dcm"}));
  EXPECT_EQ(ListNames(dir_ / "d\\hiddendir"), Names{"inner.dcm"});
  EXPECT_NE(GetFileAttributesA((dir_ / "d\\readonly.dcm").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(Win32WalkTest, ExistingTargetIsNeverReplaced) {
  dir_.WriteFile("d/a.img", "image");
  dir_.WriteFile("d/a.dcm", "keep me");
  dir_.MakeFolder("d/b.dcm");
  dir_.WriteFile("d/b.img", "image");
  Run({dir_ / "d"});
  EXPECT_EQ(view_.confirmations, Names{Asked(2)});
  EXPECT_EQ(match_count_, 2);
  EXPECT_EQ(ListNames(dir_ / "d"), (Names{"a.dcm", "a.img", "b.dcm", "b.img"}));
  EXPECT_EQ(dir_.ReadFile("d/a.dcm"), "keep me");
  EXPECT_EQ(dir_.ReadFile("d/a.img"), "image");
}

TEST_F(Win32WalkTest, MissingPathWithMatchingExtensionIsCountedAndLeftAlone) {
  Run({dir_ / "nothing-here.img"});
  EXPECT_EQ(view_.confirmations, Names{Asked(1)});
  EXPECT_EQ(match_count_, 1);
  EXPECT_TRUE(ListNames(dir_.path().string()).empty());
}

TEST_F(Win32WalkTest, FileWhoseWholeNameIsTheExtension) {
  dir_.WriteFile("d/.img");
  dir_.WriteFile("e/.img");
  Run({dir_ / "d"});
  EXPECT_EQ(ListNames(dir_ / "d"), Names{".dcm"});
  // Without an output extension the new name is the folder itself, so the rename fails.
  Run({dir_ / "e"}, "img", "");
  EXPECT_EQ(view_.confirmations.back(),
            "Do you REALLY want to convert 1 file REMOVING the extension .IMG?");
  EXPECT_EQ(ListNames(dir_ / "e"), Names{".img"});
}

// Renamed files a listing may report again under their new name are not renamed twice, even
// when the new name matches once more.
TEST_F(Win32WalkTest, EveryFileIsRenamedOncePerPass) {
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) dir_.WriteFile("d/" + std::to_string(i) + ".img");
  Run({dir_ / "d"}, "img", "bak.img");
  const Names names = ListNames(dir_ / "d");
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kFiles));
  for (const std::string& name : names) {
    EXPECT_EQ(name.substr(name.find('.')), ".bak.img") << name;
  }
}

TEST_F(Win32WalkTest, SameFolderTwiceIsWalkedTwice) {
  dir_.WriteFile("d/a.img");
  dir_.WriteFile("d/b.img");
  Run({dir_ / "d", dir_ / "d"});
  EXPECT_EQ(view_.confirmations, Names{Asked(4)});
  EXPECT_EQ(ListNames(dir_ / "d"), (Names{"a.dcm", "b.dcm"}));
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
    EXPECT_TRUE(MakeFolder(path)) << path;
  }
  return path;
}

// The ANSI calls take at most 259 characters. A folder whose own path is longer fails the
// directory test and is visited as a file (counted when it matches, never renamed); its files
// are never reached.
TEST_F(Win32WalkTest, FolderPathOverTheAnsiLimitIsVisitedAsAFile) {
  const std::string parent = MakeFolderChain(dir_.path().string(), 250);
  const std::string deep = parent + "\\deep-folder.img";  // 266 characters
  const std::string long_file = parent + "\\long-file-name.img";
  ASSERT_TRUE(MakeFolder(deep));
  ASSERT_TRUE(MakeFolder(deep + "\\x"));
  ASSERT_TRUE(MakeFile(deep + "\\x\\inner.img"));
  ASSERT_TRUE(MakeFile(long_file));
  ASSERT_GT(deep.size(), 259u);
  Run({dir_.path().string()});
  EXPECT_EQ(view_.confirmations, Names{Asked(2)});
  EXPECT_TRUE(Exists(deep + "\\x\\inner.img"));
  EXPECT_TRUE(Exists(long_file));
  if (!HasFailure()) RemoveBelow(dir_.path().string());
}

// A folder that passes the directory test but whose search mask ("\*.*" added) would pass the
// limit cannot be listed: nothing in it is counted.
TEST_F(Win32WalkTest, FolderWhoseSearchMaskIsOverTheLimitIsPassedOver) {
  const std::string folder = MakeFolderChain(dir_.path().string(), 257);
  ASSERT_TRUE(MakeFile(folder + "\\a.img"));
  std::string error;
  ASSERT_EQ(file_system_.KindOf(folder, &error), PathKind::kFolder);
  Run({dir_.path().string()});
  EXPECT_EQ(view_.messages, Names{"Unable to find any files with the extension .IMG"});
  if (!HasFailure()) RemoveBelow(dir_.path().string());
}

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
  for (const auto& [from, to] : {std::pair{dir / "a.img", dir / "taken.dcm"},
                                 std::pair{dir / "a.img", dir / "sub.img"},
                                 std::pair{dir / "missing.img", dir / "b.dcm"}}) {
    error.clear();
    EXPECT_FALSE(file_system.Rename(from, to, nullptr, &error)) << to;
    EXPECT_NE(error, "") << to;
    EXPECT_EQ(error.find_first_of("\r\n"), std::string::npos) << error;
  }
  EXPECT_EQ(dir.ReadFile("taken.dcm"), "taken");
  EXPECT_TRUE(file_system.Rename(dir / "a.img", dir / "a.dcm", nullptr, &error));
  EXPECT_EQ(dir.ReadFile("a.dcm"), "a");
}

// An entry's directory test comes from the attributes its search reported, up to the ANSI limit:
// a folder whose path has MAX_PATH characters or more is no folder, as the test by path has it.
TEST(Win32FileSystemTest, EntryIsAFolderByItsSearchUpToTheAnsiLimit) {
  TempDir dir;
  const std::string parent = MakeFolderChain(dir.path().string(), 250);
  struct Entry {
    const char* label;
    std::string name;
    bool folder;
    bool is_folder;  // by the directory test
  };
  const std::vector<Entry> table = {
      {"folder_of_259_characters", std::string(8, 'f'), true, true},
      {"folder_of_260_characters", std::string(9, 'g'), true, false},
      {"file_of_259_characters", std::string(8, 'h'), false, false},
  };
  for (const Entry& entry : table) {
    const std::string path = parent + "\\" + entry.name;
    ASSERT_TRUE(entry.folder ? MakeFolder(path) : MakeFile(path)) << entry.label;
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
    EXPECT_EQ(tested[entry.name], entry.is_folder) << entry.label;
  }
  if (!::testing::Test::HasFailure()) RemoveBelow(dir.path().string());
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
  ASSERT_TRUE(MakeFile("R:\\a.img"));
  ASSERT_TRUE(MakeFolder("R:\\sub"));
  ASSERT_TRUE(MakeFile("R:\\sub\\b.IMG"));

  Win32FileSystem file_system;
  FakeRunView view;
  ConversionRun run(file_system, view, NativePathSyntax());
  run.ProcessStringList({root}, ExtensionFields{"img", "dcm"});
  EXPECT_EQ(view.confirmations,
            Names{"Do you REALLY want to convert 2 files changing the extension .IMG to have the "
                  "extension .dcm?"});
  EXPECT_EQ(ListNames("R:"), (Names{"a.dcm", "sub"}));
  EXPECT_EQ(ListNames("R:\\sub"), Names{"b.dcm"});
  RemoveBelow("R:");
}

// Without double-byte support (the code pages of Western Windows) no byte is a lead byte.
TEST(NativePathSyntaxTest, FollowsTheSystemsDoubleByteSupport) {
  const PathSyntax& syntax = NativePathSyntax();
  EXPECT_EQ(syntax.separator, '\\');
  const bool any_lead_byte = std::any_of(syntax.lead_bytes.begin(), syntax.lead_bytes.end(),
                                         [](bool lead) { return lead; });
  EXPECT_EQ(any_lead_byte, GetSystemMetrics(SM_DBCSENABLED) != 0 && GetACP() != CP_UTF8);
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
  void TearDown() override { ClearAttributes(dir_.path().string()); }

  TempDir dir_;
};

TEST_F(CodePage932Test, LeadBytesComeFromTheCodePage) {
  const PathSyntax& syntax = NativePathSyntax();
  for (unsigned byte : {0x81u, 0x83u, 0x9Fu, 0xE0u, 0xFCu}) {
    EXPECT_TRUE(syntax.lead_bytes[byte]) << std::hex << byte;
  }
  for (unsigned byte : {0x00u, 0x2Eu, 0x41u, 0x5Cu, 0x80u, 0xA0u, 0xDFu, 0xFDu}) {
    EXPECT_FALSE(syntax.lead_bytes[byte]) << std::hex << byte;
  }
}

// "a.\x83\x5C" is a file "a." followed by one katakana character; its extension is that
// character, although its last byte is "\".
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
  run.ProcessStringList({folder}, ExtensionFields{"\x83\x5C", "dcm"});
  EXPECT_EQ(view.confirmations,
            Names{"Do you REALLY want to convert 2 files changing the extension .\x83\x5C to have "
                  "the extension .dcm?"});
  EXPECT_EQ(ListNames(folder), (Names{"a.dcm", "b.dcm", "c\x83\x5C", "d.txt"}));
}

}  // namespace
}  // namespace extchanger
