// ExtChanger.exe end to end: started with paths, it loads the stored pair, asks in its boxes and
// renames, then ends with exit code 0 without ever showing a window; started without them, its
// window takes the last run back. The helpers play the user. Needs a display (under Wine: run the
// tests under xvfb-run).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/win32/command_line_win32.h"
#include "core/run_texts.h"
#include "core/wide_text_win32.h"
#include "testing/box_helper_win32.h"
#include "testing/dicom_bytes.h"
#include "testing/long_paths_win32.h"
#include "testing/registry_test_support_win32.h"
#include "testing/report_texts.h"
#include "testing/temp_dir.h"
#include "testing/window_test_support_win32.h"
#include "ui/undo_texts.h"

namespace extchanger {
namespace {

using testing::BoxButton;
using testing::BoxContents;
using testing::FolderChain;
using testing::Program;
using testing::ReadSettingsValue;
using testing::Repeated;
using testing::StoredValue;
using testing::TempDir;
using Names = std::vector<std::string>;
using Buttons = std::vector<BoxButton>;

constexpr DWORD kTimeoutMs = 60000;
constexpr const char* kSubKey = "Software\\Morlan";

// The built program, as Wine sees the build tree: drive Z: is the root of the Linux file system.
std::string BuiltProgram() {
  std::string path = std::string("Z:") + EXTCHANGER_EXE;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

Names ListNames(const std::string& folder) {
  Names names;
  WIN32_FIND_DATAW data;
  const std::wstring mask = std::wstring(folder.begin(), folder.end()) + L"\\*";
  HANDLE search = FindFirstFileW(mask.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    // UTF-8, so names outside every legacy code page compare as written in the tests.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, utf8.data(), size, nullptr, nullptr);
    utf8.pop_back();
    names.push_back(utf8);
  } while (FindNextFileW(search, &data));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

void Store(const char* name, DWORD type, const std::string& data) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kSubKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

bool KeyExists() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSubKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool KeyExistsWithoutValues() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSubKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD values = 1;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                   nullptr, nullptr, nullptr);
  RegCloseKey(key);
  return values == 0;
}

const Buttons kOkCancel{{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
const Buttons kOk{{IDOK, "OK"}};

// Creates an empty file; the wide call reaches names outside the test's own code page.
void CreateEmptyFile(const std::string& folder, const std::wstring& name) {
  const std::wstring path = std::wstring(folder.begin(), folder.end()) + L"\\" + name;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

class ExtChangerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, kSubKey);
    UseProgramNamed("ExtChanger.exe");
    // The undo journals of the programs started here go to the test's own folder.
    ASSERT_TRUE(SetEnvironmentVariableA("LOCALAPPDATA", (dir_ / "appdata").c_str()));
  }
  void TearDown() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, kSubKey);
    SetEnvironmentVariableA("LOCALAPPDATA", nullptr);
  }

  // Copies the built program into the temp folder under `name`, whose title the boxes show.
  void UseProgramNamed(const std::string& name) {
    program_ = dir_ / name;
    ASSERT_TRUE(CopyFileA(BuiltProgram().c_str(), program_.c_str(), FALSE))
        << BuiltProgram() << " -> " << program_;
  }

  // Starts the program with `arguments` (written as on a command line) in the temp folder.
  Program& Start(const std::string& arguments) {
    running_.emplace(Quoted(program_) + " " + arguments, dir_.path().string());
    EXPECT_TRUE(running_->started()) << GetLastError();
    return *running_;
  }

  // The next box of the running program, read; fails the test when none comes.
  BoxContents NextBox(HWND* box) {
    *box = running_->WaitForBox(kTimeoutMs);
    EXPECT_NE(*box, nullptr) << "no box appeared";
    return *box != nullptr ? testing::ReadBox(*box) : BoxContents{};
  }

  // Waits for the end, with `exit_code`; a run shows no window but its boxes.
  void ExpectCleanEnd(DWORD exit_code = 0) {
    EXPECT_EQ(running_->WaitForExit(kTimeoutMs), exit_code);
    EXPECT_EQ(running_->windows_seen(), Names{});
  }

  TempDir dir_;
  std::string program_;
  std::optional<Program> running_;
};

// A file whose new name is taken keeps its name; after the run one plain box says so with the
// system's reason and how to take back what was renamed, and the program ends with exit code 1.
TEST_F(ExtChangerTest, FileThatKeepsItsNameIsReportedAndTheExitCodeIsOne) {
  dir_.WriteFile("scans/a.img", "a");
  dir_.WriteFile("scans/a.dcm", "taken");
  dir_.WriteFile("scans/b.img", "b");
  Start(Quoted(dir_ / "scans"));
  HWND box;
  NextBox(&box);
  testing::PressButton(box, IDOK);
  // The report comes once the confirmation is gone; until then that is the box to be found.
  for (int waited = 0; IsWindow(box) && waited < 10000; waited += 20) Sleep(20);
  const BoxContents report = NextBox(&box);
  EXPECT_EQ(report.caption, "Extchanger");
  const std::string first_line = report.text.substr(0, report.text.find('\n'));
  EXPECT_EQ(first_line, testing::KeptNamesLine(1, 2));
  EXPECT_NE(report.text.find("\n" + (dir_ / "scans") + "\\a.img: "), std::string::npos)
      << report.text;
  // The files renamed can be taken back, from the window.
  EXPECT_TRUE(report.text.ends_with("\n\n" + ClosedWindowUndoHint(kStartMenuEntry))) << report.text;
  EXPECT_EQ(report.buttons, kOk);
  EXPECT_EQ(report.icon, nullptr);
  testing::PressButton(box, IDOK);
  ExpectCleanEnd(1);
  EXPECT_EQ(ListNames(dir_ / "scans"), (Names{"a.dcm", "a.img", "b.dcm"}));
  EXPECT_EQ(dir_.ReadFile("scans/a.dcm"), "taken");
}

// A scanner's export given the extension its images lack: the DICOMDIR and the images it lists
// keep their names, the box at the end says so, and keeping them is no failure (exit code 0).
TEST_F(ExtChangerTest, FilesADicomdirListsKeepTheirNamesAndTheBoxSaysSo) {
  Store("Input", REG_SZ, std::string("\0", 1));
  Store("Output", REG_SZ, std::string("dcm\0", 4));
  dir_.WriteFile("CD/IM000001", "image");
  dir_.WriteFile("CD/DICOM/IM000002", "image");
  dir_.WriteFile("CD/NOTES", "text");
  dir_.WriteFile("CD/DICOMDIR", testing::Dicomdir(true, {"IM000001", "DICOM\\IM000002"}, true));
  Start(Quoted(dir_ / "CD"));
  HWND box;
  NextBox(&box);
  testing::PressButton(box, IDOK);
  for (int waited = 0; IsWindow(box) && waited < 10000; waited += 20) Sleep(20);
  const BoxContents report = NextBox(&box);
  EXPECT_TRUE(report.text.starts_with(
      "files that 1 DICOMDIR lists kept their names, so that it finds them still.\n" +
      (dir_ / "CD") + "\\DICOMDIR: kept 2 files that it lists: renaming them would break it"))
      << report.text;
  testing::PressButton(box, IDOK);
  ExpectCleanEnd(0);
  EXPECT_EQ(ListNames(dir_ / "CD"), (Names{"DICOM", "DICOMDIR", "IM000001", "NOTES.dcm"}));
  EXPECT_EQ(ListNames(dir_ / "CD\\DICOM"), Names{"IM000002"});
}

// A start with paths that ends at one box: the settings and the tree before, the command line,
// the box and its answer, the exit code and the names left. The command-line mode never saves:
// the settings are left as they were, and where there were none, loading made the key alone.
struct OneBoxCase {
  const char* name;
  const char* program;  // the program file's name, whose title the boxes show
  std::vector<std::pair<const char*, StoredValue>> stored;
  std::vector<std::string> tree;  // below the temp folder; a folder ends in "/"
  std::string arguments;          // "%T" stands for the temp folder
  BoxContents box;                // its icon compared as none or some
  int press;
  DWORD exit_code;
  std::vector<std::pair<std::string, Names>> names;  // folders below the temp folder
};

void PrintTo(const OneBoxCase& c, std::ostream* out) { *out << c.name; }

class ExtChangerOneBoxTest : public ExtChangerTest,
                             public ::testing::WithParamInterface<OneBoxCase> {};

TEST_P(ExtChangerOneBoxTest, AsksOrSaysOnceAndEndsAsAnswered) {
  const OneBoxCase& c = GetParam();
  UseProgramNamed(c.program);
  for (const auto& [name, value] : c.stored) Store(name, value.type, value.data);
  for (const std::string& entry : c.tree) {
    if (entry.ends_with('/')) {
      dir_.MakeFolder(entry);
    } else {
      dir_.WriteFile(entry);
    }
  }
  std::string arguments = c.arguments;
  for (std::size_t at = arguments.find("%T"); at != std::string::npos; at = arguments.find("%T"))
    arguments.replace(at, 2, dir_.path().string());
  Start(arguments);
  HWND box;
  const BoxContents shown = NextBox(&box);
  EXPECT_EQ(shown.caption, c.box.caption);
  EXPECT_EQ(shown.text, c.box.text);
  EXPECT_EQ(shown.buttons, c.box.buttons);
  EXPECT_EQ(shown.default_id, c.box.default_id);
  EXPECT_EQ(shown.icon != nullptr, c.box.icon != nullptr);
  EXPECT_EQ(shown.text_without_prefix, c.box.text_without_prefix);
  testing::PressButton(box, c.press);
  ExpectCleanEnd(c.exit_code);
  for (const auto& [folder, names] : c.names) {
    EXPECT_EQ(ListNames(dir_ / folder), names) << folder;
  }
  if (c.stored.empty()) {
    EXPECT_TRUE(KeyExistsWithoutValues());
  }
  for (const auto& [name, value] : c.stored) {
    EXPECT_EQ(ReadSettingsValue(name), value) << name;
  }
}

// Stands for "some icon" in a row's box.
const HICON kAnIcon = LoadIcon(nullptr, IDI_QUESTION);

BoxContents Confirmation(const std::string& text) {
  return {"Confirm", text, kOkCancel, IDOK, kAnIcon, true};
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ExtChangerOneBoxTest,
    ::testing::Values(OneBoxCase{"ConvertsAFolderAfterOkWithoutAWindowAndStoresNothing",
                                 "ExtChanger.exe",
                                 {},
                                 {"scans/a.img", "scans/b.IMG", "scans/c.txt"},
                                 R"("%T\scans")",
                                 Confirmation(ConfirmationText(2, ".IMG", ".dcm")),
                                 IDOK,
                                 0,
                                 {{"scans", {"a.dcm", "b.dcm", "c.txt"}}}},
                      // An output extension holding a separator would move files into another
                      // folder: it is refused in the error box before anything is walked.
                      OneBoxCase{"OutputHoldingABackslashIsRefusedAndNothingIsTouched",
                                 "ExtChanger.exe",
                                 {{"Input", {REG_SZ, std::string("img\0", 4)}},
                                  {"Output", {REG_SZ, std::string("x\\y\0", 4)}}},
                                 {"scans/a.img", "scans/a.x/"},
                                 R"("%T\scans")",
                                 {"Extchanger", RefusedExtensionText(true, "x\\y", '\\'), kOk, IDOK,
                                  kAnIcon, true},
                                 IDOK,
                                 2,
                                 {{"scans", {"a.img", "a.x"}}, {"scans\\a.x", {}}}},
                      OneBoxCase{"CancelLeavesEveryFileAndShowsNothingMore",
                                 "ExtChanger.exe",
                                 {},
                                 {"scans/a.img"},
                                 R"("%T\scans")",
                                 Confirmation(ConfirmationText(1, ".IMG", ".dcm")),
                                 IDCANCEL,
                                 0,
                                 {{"scans", {"a.img"}}}},
                      // The title is the program file's name cut at its first ".", with all but the
                      // first character in lower case.
                      OneBoxCase{"NoMatchMessageIsCaptionedWithTheTitle",
                                 "EXTCHANGER.EXE",
                                 {},
                                 {"scans/c.txt"},
                                 R"("%T\scans")",
                                 {"Extchanger", NoMatchText(".IMG"), kOk, IDOK, nullptr, true},
                                 IDOK,
                                 0,
                                 {{"scans", {"c.txt"}}}},
                      // The pair a window-mode start stored is the one the command line uses; the
                      // texts are shown as they are, ampersand included.
                      OneBoxCase{"UsesTheStoredPairAndLeavesItAsItWas",
                                 "ExtChanger.exe",
                                 {{"Input", {REG_SZ, std::string("t&t\0", 4)}},
                                  {"Output", {REG_SZ, std::string("\0", 1)}}},
                                 {"scans/notes.T&T", "scans/keep.img"},
                                 R"("%T\scans")",
                                 Confirmation(ConfirmationText(1, ".T&T", "")),
                                 IDOK,
                                 0,
                                 {{"scans", {"keep.img", "notes"}}}},
                      // Quotes around the whole path or around a part of it give one path without
                      // quotes; the same folder named twice is walked twice; a relative path is
                      // taken from the current folder.
                      OneBoxCase{"CommandLineIsSplitByTheRuntimesRule",
                                 "ExtChanger.exe",
                                 {},
                                 {"My Files/a.img", "rel/b.img"},
                                 R"("%T\My Files" %T\"My Files" rel)",
                                 Confirmation(ConfirmationText(3, ".IMG", ".dcm")),
                                 IDOK,
                                 0,
                                 {{"My Files", {"a.dcm"}}, {"rel", {"b.dcm"}}}}),
    [](const ::testing::TestParamInfo<OneBoxCase>& row) { return std::string(row.param.name); });

// A settings error is shown in the error box and the command line is not run: the window opens
// instead, as no drop target.
TEST_F(ExtChangerTest, SettingsErrorShowsTheErrorBoxThenTheWindowAndConvertsNothing) {
  Store("Input", REG_DWORD, std::string("\x01\0\0\0", 4));
  dir_.WriteFile("scans/a.img");
  Start(Quoted(dir_ / "scans"));
  HWND box;
  const BoxContents error = NextBox(&box);
  EXPECT_EQ(error.caption, "Extchanger");
  EXPECT_EQ(error.text, "Invalid data type for 'Input'");
  EXPECT_EQ(error.buttons, kOk);
  EXPECT_NE(error.icon, nullptr);
  testing::PressButton(box, IDOK);
  HWND window = nullptr;
  for (int tries = 0; tries < 2000 && window == nullptr; ++tries) {
    HWND found = FindWindowA("ExtChangerMainForm", nullptr);
    DWORD owner = 0;
    GetWindowThreadProcessId(found, &owner);
    if (found != nullptr && owner == running_->id() && IsWindowVisible(found))
      window = found;
    else
      Sleep(10);
  }
  ASSERT_NE(window, nullptr) << "the window did not open";
  EXPECT_EQ(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
  PostMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(running_->WaitForExit(kTimeoutMs), 0u);
  EXPECT_EQ(ListNames(dir_ / "scans"), Names{"a.img"});
}

// The program reaches names that no legacy code page holds: its file calls are the wide ones.
TEST_F(ExtChangerTest, NamesOutsideTheLegacyCodePageAreConverted) {
  dir_.MakeFolder("scans");
  for (const wchar_t* name : {L"\x041F\x0440\x0438\x0432\x0435\x0442.img", L"\x65E5\x672C.img"})
    CreateEmptyFile(dir_ / "scans", name);
  Start(Quoted(dir_ / "scans"));
  HWND box;
  const BoxContents confirm = NextBox(&box);
  EXPECT_EQ(confirm.text, ConfirmationText(2, ".IMG", ".dcm"));
  testing::PressButton(box, IDOK);
  ExpectCleanEnd();
  EXPECT_EQ(ListNames(dir_ / "scans"),
            (Names{"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.dcm",
                   "\xE6\x97\xA5\xE6\x9C\xAC.dcm"}));
}

// Where a path of a long-path row comes from on the command line.
enum class Given {
  kTop,            // the absolute path of the row's first folder
  kFile,           // the absolute path of the file itself
  kRelative,       // the first folder's name, from the temp folder where the program starts
  kDriveRelative,  // the temp folder's drive, ":" and that name
};

struct LongPathCase {
  const char* label;
  std::vector<std::string> folders;  // below the temp folder, the first one first
  std::string file;                  // in the last folder
  Given given;
  std::size_t at_least_characters;  // of the file's whole path, as the system counts them
  std::size_t at_least_bytes;       // of the same path in UTF-8
};

void PrintTo(const LongPathCase& c, std::ostream* out) { *out << c.label; }

class ExtChangerLongPathTest : public ExtChangerTest,
                               public ::testing::WithParamInterface<LongPathCase> {};

TEST_P(ExtChangerLongPathTest, ConvertsWhateverTheDepth) {
  const LongPathCase& c = GetParam();
  const std::string base = dir_.path().string();
  std::string folder = base;
  for (const std::string& name : c.folders) {
    folder += "\\" + name;
    ASSERT_TRUE(testing::MakeFolderAt(folder)) << folder;
  }
  const std::string file = folder + "\\" + c.file;
  ASSERT_TRUE(testing::MakeFileAt(file, "deep"));
  ASSERT_GE(WideFromUtf8(file).size(), c.at_least_characters);
  ASSERT_GE(file.size(), c.at_least_bytes);
  std::string given;
  switch (c.given) {
    case Given::kTop:
      given = base + "\\" + c.folders.front();
      break;
    case Given::kFile:
      given = file;
      break;
    case Given::kRelative:
      given = c.folders.front();
      break;
    case Given::kDriveRelative:
      given = base.substr(0, 2) + c.folders.front();
      break;
  }
  Start(Quoted(given));
  HWND box;
  EXPECT_EQ(NextBox(&box).text, ConfirmationText(1, ".IMG", ".dcm"));
  testing::PressButton(box, IDOK);
  ExpectCleanEnd();
  const std::string new_name = c.file.substr(0, c.file.size() - 3) + "dcm";
  EXPECT_EQ(testing::NamesIn(folder), Names{new_name});
  EXPECT_EQ(testing::ReadFileAt(folder + "\\" + new_name), "deep");
  if (!HasFailure()) testing::RemoveBelow(base);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExtChangerLongPathTest,
    ::testing::Values(
        LongPathCase{"tree_600_characters_deep", FolderChain("top", 9, 64), "deep.img", Given::kTop,
                     600, 0},
        LongPathCase{"file_over_300_characters",
                     {"top", std::string(120, 'b')},
                     std::string(100, 'f') + ".img",
                     Given::kFile,
                     300,
                     0},
        // Japanese characters take three bytes in UTF-8, Cyrillic ones two: the path's bytes
        // pass 260, its characters do not. The command line carries them.
        LongPathCase{"japanese_and_cyrillic_names",
                     {Repeated("\xE6\x97\xA5", 40), Repeated("\xD0\x94", 30)},
                     Repeated("\xE6\x9C\xAC", 20) + ".img",
                     Given::kTop,
                     0,
                     261},
        LongPathCase{"relative_path", FolderChain("rel", 4, 64), "deep.img", Given::kRelative, 300,
                     0},
        LongPathCase{"drive_relative_path", FolderChain("rel", 4, 64), "deep.img",
                     Given::kDriveRelative, 300, 0}),
    [](const ::testing::TestParamInfo<LongPathCase>& tested) { return tested.param.label; });

// `text` with every "%F" made `folder`.
std::string WithFolder(std::string text, const std::string& folder) {
  for (std::size_t at = text.find("%F"); at != std::string::npos; at = text.find("%F", at))
    text.replace(at, 2, folder);
  return text;
}

// The arguments of a Send To of many files: `listed` quoted again and again, blanks, then `end`,
// so that the command line of `program` ends at `characters` characters as the system counts
// them; then `beyond`, for the system to cut off. `*times_listed`: how often `listed` is given.
std::string ManyFiles(const std::string& program, const std::string& listed, const std::string& end,
                      std::size_t characters, const std::string& beyond,
                      std::size_t* times_listed) {
  const std::string argument = Quoted(listed) + " ";
  const std::size_t argument_length = WideFromUtf8(argument).size();
  const std::size_t end_length = WideFromUtf8(end).size();
  std::size_t length = WideFromUtf8(Quoted(program) + " ").size();
  std::string arguments;
  *times_listed = 0;
  while (length + argument_length + end_length <= characters) {
    arguments += argument;
    length += argument_length;
    ++*times_listed;
  }
  arguments.append(characters - length - end_length, ' ');
  return arguments + end + beyond;
}

struct LongLineCase {
  const char* label;
  std::string folder;      // below the temp folder, holding listed.img and other.img
  std::size_t characters;  // where the line ends for the program
  std::string end;         // what it ends with; "%F" stands for the folder
  std::string beyond;      // what follows, for the system to cut off; "%F" as in `end`
  bool refused;            // or else asked about as any other line
  int extra_matches;       // the matches beyond the times listed.img is given
};

void PrintTo(const LongLineCase& c, std::ostream* out) { *out << c.label; }

class ExtChangerLongLineTest : public ExtChangerTest,
                               public ::testing::WithParamInterface<LongLineCase> {};

// A Send To of so many files that the system cuts the command line: a cut inside a path would
// name the folder that holds it, or a whole drive, so it is refused with nothing touched, the
// settings included. A line cut between paths, or one long only in bytes, is taken as ever (and
// cancelled here).
TEST_P(ExtChangerLongLineTest, CutInsideAPathIsRefusedAndOtherLinesAreTaken) {
  const LongLineCase& c = GetParam();
  const std::string folder = dir_.path().string() + "\\" + c.folder;
  ASSERT_TRUE(testing::MakeFolderAt(folder));
  ASSERT_TRUE(testing::MakeFileAt(folder + "\\listed.img"));
  ASSERT_TRUE(testing::MakeFileAt(folder + "\\other.img"));
  std::size_t times_listed = 0;
  Start(ManyFiles(program_, folder + "\\listed.img", WithFolder(c.end, folder), c.characters,
                  WithFolder(c.beyond, folder), &times_listed));
  HWND box;
  const BoxContents shown = NextBox(&box);
  if (c.refused) {
    EXPECT_EQ(shown.caption, "Extchanger");
    EXPECT_EQ(shown.text, CutCommandLineText("Extchanger"));
    EXPECT_EQ(shown.buttons, kOk);
    EXPECT_NE(shown.icon, nullptr);
    testing::PressButton(box, IDOK);
    ExpectCleanEnd(2);
    EXPECT_FALSE(KeyExists());
  } else {
    const auto matches = static_cast<std::int64_t>(times_listed) + c.extra_matches;
    EXPECT_EQ(shown.text, ConfirmationText(matches, ".IMG", ".dcm"));
    testing::PressButton(box, IDCANCEL);
    ExpectCleanEnd(0);
  }
  EXPECT_EQ(testing::NamesIn(folder), (Names{"listed.img", "other.img"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExtChangerLongLineTest,
    ::testing::Values(
        // Wine cuts the line at the longest, right after the folder's backslash.
        LongLineCase{"cut_inside_a_path", "scans", kLongestCommandLine, "\"%F\\",
                     "other.img\" \"%F\\listed.img\"", true, 0},
        LongLineCase{"cut_after_a_closing_quote", "scans", kLongestCommandLine,
                     "\"%F\\listed.img\"", " \"%F\\other.img\"", false, 1},
        // Japanese characters: the line's UTF-8 is longer than the longest line, the line itself
        // is not, so its open quote runs to its end and names the folder, as any open quote does.
        LongLineCase{"open_quote_long_only_in_bytes", Repeated("\xE6\x97\xA5", 200), 20000, "\"%F",
                     "", false, 2}),
    testing::CaseLabel);

// A file deep in the tree whose new name is taken: the report names it as the walk formed its
// path from the one given, never in the system's extended form.
TEST_F(ExtChangerTest, ReportShowsADeepPathAsTheWalkFormedIt) {
  ASSERT_TRUE(testing::MakeFolderAt(dir_ / "top"));
  const std::string deep = testing::MakeDeepFolder(dir_ / "top", 600);
  ASSERT_FALSE(deep.empty());
  ASSERT_TRUE(testing::MakeFileAt(deep + "\\x.img", "x"));
  ASSERT_TRUE(testing::MakeFileAt(deep + "\\x.dcm", "taken"));
  Start(Quoted(dir_ / "top"));
  HWND box;
  NextBox(&box);
  testing::PressButton(box, IDOK);
  for (int waited = 0; IsWindow(box) && waited < 10000; waited += 20) Sleep(20);
  const BoxContents report = NextBox(&box);
  EXPECT_EQ(report.text.substr(0, report.text.find('\n')), testing::KeptNamesLine(1, 1));
  EXPECT_NE(report.text.find("\n" + deep + "\\x.img: "), std::string::npos) << report.text;
  EXPECT_EQ(report.text.find("\\\\?\\"), std::string::npos) << report.text;
  testing::PressButton(box, IDOK);
  ExpectCleanEnd(1);
  EXPECT_EQ(testing::NamesIn(deep), (Names{"x.dcm", "x.img"}));
  EXPECT_EQ(testing::ReadFileAt(deep + "\\x.dcm"), "taken");
  if (!HasFailure()) testing::RemoveBelow(dir_.path().string());
}

struct CaseRenameCase {
  const char* label;
  const char* output;  // stored; the input is "img"
  Names files;         // in "scans"
  Names afterwards;
  DWORD exit_code;
  std::string report_line;  // the report's first line; empty when no report may come
};

void PrintTo(const CaseRenameCase& c, std::ostream* out) { *out << c.label; }

class ExtChangerCaseRenameTest : public ExtChangerTest,
                                 public ::testing::WithParamInterface<CaseRenameCase> {};

// Wine's volumes, like FAT and NTFS by default, take names that differ in letter case alone for
// one: a case-only change still gives the file its new letters, a file already so named is
// done, and another file whose name differs in letters only keeps the new name taken.
TEST_P(ExtChangerCaseRenameTest, LettersChangeAndTakenNamesStayTaken) {
  const CaseRenameCase& c = GetParam();
  Store("Input", REG_SZ, std::string("img\0", 4));
  Store("Output", REG_SZ, std::string(c.output) + '\0');
  for (const std::string& name : c.files) dir_.WriteFile("scans/" + name, name);
  Start(Quoted(dir_ / "scans"));
  HWND box;
  EXPECT_EQ(NextBox(&box).caption, "Confirm");
  testing::PressButton(box, IDOK);
  if (!c.report_line.empty()) {
    for (int waited = 0; IsWindow(box) && waited < 10000; waited += 20) Sleep(20);
    const BoxContents report = NextBox(&box);
    EXPECT_EQ(report.text.substr(0, report.text.find('\n')), c.report_line);
    testing::PressButton(box, IDOK);
  }
  ExpectCleanEnd(c.exit_code);
  EXPECT_EQ(ListNames(dir_ / "scans"), c.afterwards);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExtChangerCaseRenameTest,
    ::testing::Values(CaseRenameCase{"case_only_change_and_a_file_already_so_named",
                                     "IMG",
                                     {"a.img", "b.IMG"},
                                     {"a.IMG", "b.IMG"},
                                     0,
                                     ""},
                      CaseRenameCase{"other_file_in_other_letters_is_taken",
                                     "dcm",
                                     {"x.img", "X.DCM"},
                                     {"X.DCM", "x.img"},
                                     1,
                                     testing::KeptNamesLine(1, 1)}),
    [](const ::testing::TestParamInfo<CaseRenameCase>& tested) { return tested.param.label; });

// The main form of the program `process_id`, once it is shown; null when it is not within a minute.
HWND WaitForMainForm(DWORD process_id) {
  for (int tries = 0; tries < 6000; ++tries) {
    HWND found = nullptr;
    while ((found = FindWindowExA(nullptr, found, "ExtChangerMainForm", nullptr)) != nullptr) {
      DWORD owner = 0;
      GetWindowThreadProcessId(found, &owner);
      if (owner == process_id && IsWindowVisible(found)) return found;
    }
    Sleep(10);
  }
  return nullptr;
}

POINT MiddleOf(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

std::size_t CountEndingWith(const Names& names, const std::string& suffix) {
  return static_cast<std::size_t>(std::count_if(
      names.begin(), names.end(), [&](const std::string& name) { return name.ends_with(suffix); }));
}

struct TakeBackCase {
  const char* label;
  int files;
  // The run is ended as the system ends a killed process, once this many files have their new
  // names; 0: it runs to its end.
  std::size_t kill_after;
};

void PrintTo(const TakeBackCase& test, std::ostream* out) { *out << test.label; }

class TakeBackTest : public ExtChangerTest, public ::testing::WithParamInterface<TakeBackCase> {};

// A run of the command line (Explorer's Send To starts the same), finished or killed part way, is
// taken back from the window of a program started afterwards: every file gets its old name.
TEST_P(TakeBackTest, CommandLineRunTakenBackFromTheWindow) {
  const TakeBackCase& test = GetParam();
  const std::string scans = dir_ / "scans";
  dir_.MakeFolder("scans");
  for (int i = 0; i < test.files; ++i) dir_.WriteFile("scans/f" + std::to_string(i) + ".img");
  CreateEmptyFile(scans, L"\x65E5\x672C.img");
  const Names original = ListNames(scans);
  const std::size_t files = original.size();

  Start(Quoted(scans));
  HWND box;
  NextBox(&box);
  testing::PressButton(box, IDOK);
  std::size_t renamed = files;
  if (test.kill_after == 0) {
    ExpectCleanEnd();
    ASSERT_EQ(CountEndingWith(ListNames(scans), ".dcm"), files);
  } else {
    const ULONGLONG deadline = GetTickCount64() + kTimeoutMs;
    while ((renamed = CountEndingWith(ListNames(scans), ".dcm")) < test.kill_after &&
           GetTickCount64() < deadline) {
      Sleep(5);
    }
    ASSERT_TRUE(TerminateProcess(running_->handle(), 9));
    WaitForSingleObject(running_->handle(), kTimeoutMs);
    renamed = CountEndingWith(ListNames(scans), ".dcm");
    ASSERT_GT(renamed, 0u);
    ASSERT_LT(renamed, files) << "the run ended before it was killed; give it more files";
  }

  Start("");
  HWND form = WaitForMainForm(running_->id());
  ASSERT_NE(form, nullptr) << "the window did not open";
  testing::MenuUser menu(0, running_->id());
  testing::RightClickAt(MiddleOf(GetDlgItem(form, 102)));  // the first label
  const BoxContents question = NextBox(&box);
  // Under Wine a menu cannot be read from another process; the window's own tests read it.
  menu.Stop();
  EXPECT_EQ(question.caption, "Confirm");
  const std::size_t digits = question.text.find_first_of("0123456789");
  ASSERT_NE(digits, std::string::npos) << question.text;
  // A killed run's journal counts the renames it wrote ahead, made or not.
  const std::size_t counted = std::stoul(question.text.substr(digits));
  // The question names the run: its files, extensions and folder, then when it was made.
  const std::string which = "Do you REALLY want to take back the conversion of " +
                            std::to_string(counted) + " files from .IMG to .dcm in " + scans +
                            ", made on ";
  EXPECT_EQ(question.text.substr(0, which.size()), which);
  if (test.kill_after == 0) {
    EXPECT_EQ(counted, files);
  } else {
    EXPECT_GE(counted, renamed);
  }
  // One box then says how many went back: the renames never made are passed over. The window
  // stays for more. Each box is gone before the next is looked for.
  const auto answer = [&](HWND answered) {
    testing::PressButton(answered, IDOK);
    const ULONGLONG deadline = GetTickCount64() + kTimeoutMs;
    while (IsWindow(answered) && GetTickCount64() < deadline) Sleep(10);
  };
  answer(box);
  const BoxContents done = NextBox(&box);
  EXPECT_EQ(done.text, UndoDoneText(renamed));
  answer(box);
  EXPECT_EQ(ListNames(scans), original);
  EXPECT_EQ(testing::WaitForBox(running_->id(), 200), nullptr);
  PostMessageA(form, WM_CLOSE, 0, 0);
  EXPECT_EQ(running_->WaitForExit(kTimeoutMs), 0u);
}

INSTANTIATE_TEST_SUITE_P(Runs, TakeBackTest,
                         ::testing::Values(TakeBackCase{"Finished", 3, 0},
                                           TakeBackCase{"KilledPartWay", 3000, 100}),
                         testing::CaseLabel);

}  // namespace
}  // namespace extchanger
