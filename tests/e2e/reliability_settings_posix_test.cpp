// The settings file under damage, modes that stop an ordinary user, failing calls, programs
// saving at once and programs killed while saving. What must hold: a file that can be read is
// read; one that cannot be read or parsed is reported, naming the file (and the line), and never
// overwritten, and the command line goes on only when -i and -o make the stored pair needless,
// never opening a window for it; a save that fails says why and leaves the old file byte for byte
// and nothing beside it; at any moment the file is one whole version, never a torn one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <random>
#include <set>

#include "reliability_support_posix.h"
#include "settings/file_registry_posix.h"
#include "settings/reg_file.h"
#include "settings/settings_store.h"
#include "settings/utf16.h"
#include "testing/unprivileged_posix.h"

namespace extchanger::testing {
namespace {

using namespace std::string_literals;

constexpr char kKey[] = "HKEY_CURRENT_USER\\Software\\Morlan";
const std::string kSettingsFile = "config/Morlan/registry.reg";

std::string Document(const std::string& input, const std::string& output,
                     const std::string& line_end = "\n") {
  return "REGEDIT4" + line_end + line_end + "[" + kKey + "]" + line_end + "\"Input\"=\"" + input +
         "\"" + line_end + "\"Output\"=\"" + output + "\"" + line_end;
}

// The two stored texts of a settings document; nullopt for a damaged one.
std::optional<std::pair<std::string, std::string>> StoredPair(const std::string& text) {
  const RegFile document(text, kKey);
  if (document.damaged()) return std::nullopt;
  const auto TextOf = [&](const char* name) {
    const std::optional<RegValue> value = document.Find(name);
    if (!value) return std::string("<missing>");
    return value->data.substr(0, value->data.find('\0'));
  };
  return std::make_pair(TextOf("Input"), TextOf("Output"));
}

// What the command line says on standard error when the stored pair cannot be read, `reason`
// naming the file, and whether it goes on: with -i and -o it needs no stored pair.
std::string LoadErrorLines(const std::string& reason, bool goes_on) {
  return "extchanger: Failed to get data for 'Input'\nextchanger: " + reason + "\nextchanger: " +
         (goes_on ? "the run goes on with -i and -o, which need no stored pair"
                  : "nothing was converted: the stored pair cannot be read (give both -i and -o "
                    "to convert without it)") +
         "\n";
}

// What the parser finds wrong with `content`, as the program names it for the file at `path`.
std::string ParseFailure(const std::string& path, const std::string& content) {
  const std::optional<RegParseError> error = RegFile(content, kKey).error();
  EXPECT_TRUE(error.has_value());
  if (!error) return "";
  return "cannot parse the settings file '" + path + "', line " + std::to_string(error->line) +
         ": " + error->what;
}

class SettingsFileTest : public ReliabilityTest {
 protected:
  ProgramResult Save(const std::string& input, const std::string& output,
                     const std::string& faults = "", int times = 1) const {
    std::map<std::string, std::string> environment = Environment();
    if (!faults.empty()) {
      environment["LD_PRELOAD"] = EXTCHANGER_PRELOAD;
      environment["EXTCHANGER_FAULTS"] = faults;
    }
    return RunProgram(EXTCHANGER_SETTINGS_DRIVER, {input, output, std::to_string(times)},
                      ProgramInput{ProgramInput::Kind::kDevNull, ""}, environment);
  }

  std::string Stored() const { return dir_.ReadFile(kSettingsFile); }

  // The names in the settings folder: the file alone, or a temporary left beside it.
  std::set<std::string> SettingsFolder() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "config/Morlan")) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
};

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

// A file that is large for a settings file, with CRLF line ends: another program's section of
// 8 MiB before ours.
std::string HugeDocument() {
  const std::string line_end = "\r\n";
  std::string text =
      "REGEDIT4" + line_end + line_end + "[HKEY_CURRENT_USER\\Software\\Other]" + line_end;
  const std::string filler(80, 'x');
  for (int i = 0; text.size() < (8u << 20); ++i) {
    text += "\"v" + std::to_string(i) + "\"=\"" + filler + "\"" + line_end;
  }
  return text + line_end + "[" + kKey + "]" + line_end + "\"Input\"=\"bak\"" + line_end +
         "\"Output\"=\"old\"" + line_end;
}

// What the store makes of a file.
enum class Outcome {
  kDamaged,       // reported at start-up, never overwritten
  kReadable,      // loads as Input "bak", Output "old"; a save keeps every other byte
  kSectionAdded,  // holds no section of ours: defaults; the section goes after every byte there
};

struct DamageCase {
  const char* name;
  // Made when the case runs: some are large, and every start of the test program builds the table.
  std::string (*content)();
  Outcome outcome;
};

// Names the row in test listings, instead of dumping its bytes.
void PrintTo(const DamageCase& row, std::ostream* out) { *out << row.name; }

class SettingsDamageTest : public SettingsFileTest,
                           public ::testing::WithParamInterface<DamageCase> {};

// The program run on d/ (a.img, x.bak) with the file in place, then a save of "new"/"pair".
TEST_P(SettingsDamageTest, HandledByTheStoreRules) {
  const DamageCase& c = GetParam();
  const std::string content = c.content();
  dir_.WriteFile(kSettingsFile, content);
  dir_.WriteFile("d/a.img", "a");
  dir_.WriteFile("d/x.bak", "x");

  const ProgramResult run = Run({dir_ / "d"}, ProgramInput{ProgramInput::Kind::kPipe, "\n"});
  const std::string after_load = Stored();
  const ProgramResult save = Save("new", "pair");

  switch (c.outcome) {
    case Outcome::kDamaged: {
      // Said with the file and the line, and no window is asked for: the run just stops.
      const std::string reason = ParseFailure(dir_ / kSettingsFile, content);
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.err, LoadErrorLines(reason, false));
      EXPECT_EQ(Snapshot(dir_ / "d"), (TreeBytes{{"a.img", "a"}, {"x.bak", "x"}}));
      EXPECT_EQ(save.exit_code, 3) << "the window would stay open for good";
      EXPECT_EQ(save.err, "Failed to set data for 'Input'\n" + reason + "\n");
      EXPECT_TRUE(after_load == content) << "loading changed the file";
      EXPECT_TRUE(Stored() == content) << "the damaged file was overwritten";
      break;
    }
    case Outcome::kReadable: {
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(Snapshot(dir_ / "d"), (TreeBytes{{"a.img", "a"}, {"x.old", "x"}}));
      EXPECT_EQ(save.exit_code, 0) << save.err;
      EXPECT_TRUE(after_load == content) << "loading changed the file";
      std::string expected = content;
      expected.replace(expected.find("\"Input\"=\"bak\""), 13, "\"Input\"=\"new\"");
      expected.replace(expected.find("\"Output\"=\"old\""), 14, "\"Output\"=\"pair\"");
      EXPECT_TRUE(Stored() == expected) << "the save changed more than the two values";
      break;
    }
    case Outcome::kSectionAdded:
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(Snapshot(dir_ / "d"), (TreeBytes{{"a.dcm", "a"}, {"x.bak", "x"}}));
      EXPECT_EQ(save.exit_code, 0) << save.err;
      EXPECT_EQ(after_load.rfind(content, 0), 0u) << "bytes of the file were lost";
      EXPECT_EQ(StoredPair(after_load), std::make_pair("<missing>"s, "<missing>"s));
      EXPECT_EQ(Stored().rfind(content, 0), 0u) << "bytes of the file were lost";
      EXPECT_EQ(StoredPair(Stored()), std::make_pair("new"s, "pair"s));
      break;
  }
  EXPECT_EQ(SettingsFolder(), std::set<std::string>{"registry.reg"});
}

const std::string kGood = Document("bak", "old");

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsDamageTest,
    ::testing::Values(
        DamageCase{"TruncatedInsideAValue_Damaged",
                   [] { return kGood.substr(0, kGood.size() - 5); }, Outcome::kDamaged},
        DamageCase{"TruncatedInsideTheHeader_Damaged", [] { return "REGED"s; }, Outcome::kDamaged},
        DamageCase{"TruncatedAfterAHexContinuation_Damaged",
                   [] { return "REGEDIT4\n\n["s + kKey + "]\n\"Input\"=hex(2):62,61,\\\n"; },
                   Outcome::kDamaged},
        DamageCase{"TruncatedInsideTheSectionName_SectionAdded", [] { return kGood.substr(0, 24); },
                   Outcome::kSectionAdded},
        DamageCase{"TruncatedBeforeTheSection_SectionAdded", [] { return "REGEDIT4\n"s; },
                   Outcome::kSectionAdded},
        DamageCase{"BinaryGarbage_Damaged", [] { return RandomBytes(4096, 7); }, Outcome::kDamaged},
        DamageCase{"HugeBinaryGarbage_Damaged", [] { return RandomBytes(16u << 20, 11); },
                   Outcome::kDamaged},
        DamageCase{"NulAfterAValue_Damaged",
                   [] { return kGood.substr(0, kGood.size() - 1) + "\0\n"s; }, Outcome::kDamaged},
        DamageCase{"MissingHeader_Damaged", [] { return kGood.substr(kGood.find('[')); },
                   Outcome::kDamaged},
        DamageCase{
            "RegeditFiveUtf16Export_Damaged",
            [] { return "\xFF\xFEW\0i\0n\0d\0o\0w\0s\0 \0R\0e\0g\0i\0s\0t\0r\0y\0\r\0\n\0"s; },
            Outcome::kDamaged},
        DamageCase{
            "UnknownDataInOurSection_Damaged",
            [] { return "REGEDIT4\n\n["s + kKey + "]\n\"Other\"=qword:1\n\"Input\"=\"bak\"\n"; },
            Outcome::kDamaged},
        DamageCase{"RegeditFiveUtf16ExportOfAnOddLength_Damaged",
                   [] {
                     return "\xFF\xFE" +
                            Utf8ToUtf16Le("Windows Registry Editor Version 5.00\r\n").value() + "W";
                   },
                   Outcome::kDamaged},
        DamageCase{"RegeditFiveUtf8Export_Readable_SaveKeepsItsHeader",
                   [] {
                     std::string text = Document("bak", "old", "\r\n");
                     return text.replace(0, 8, "Windows Registry Editor Version 5.00");
                   },
                   Outcome::kReadable},
        DamageCase{"RegeditFiveUtf8ExportWithItsMark_Readable_SaveKeepsTheMark",
                   [] {
                     std::string text = Document("bak", "old", "\r\n");
                     return "\xEF\xBB\xBF" +
                            text.replace(0, 8, "Windows Registry Editor Version 5.00");
                   },
                   Outcome::kReadable},
        DamageCase{"CrlfLineEnds_Readable_SaveKeepsThem",
                   [] { return Document("bak", "old", "\r\n"); }, Outcome::kReadable},
        DamageCase{"HugeFile_Readable_SaveKeepsEveryOtherByte", HugeDocument, Outcome::kReadable},
        DamageCase{"GarbageInAnotherSection_NotOurs_Kept",
                   [] {
                     return "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n" +
                            RandomBytes(4096, 5) + "\n\n[" + kKey +
                            "]\n\"Input\"=\"bak\"\n\"Output\"=\"old\"\n";
                   },
                   Outcome::kReadable}),
    [](const ::testing::TestParamInfo<DamageCase>& row) { return row.param.name; });

// What a command-line run does to the settings file, kept in place or, as dotfile managers keep
// it, in another folder behind a link.
struct SettingsRunCase {
  const char* name;
  bool linked;                       // config/Morlan/registry.reg a link to dotfiles/extchanger.reg
  std::vector<std::string> options;  // before the tree's path
  bool renames;                      // d/a.img becomes d/a.dcm
};

// Names the row in test listings, instead of dumping its bytes.
void PrintTo(const SettingsRunCase& row, std::ostream* out) { *out << row.name; }

class SettingsRunTest : public SettingsFileTest,
                        public ::testing::WithParamInterface<SettingsRunCase> {
 protected:
  static struct stat StatOf(const std::string& path, bool follow) {
    struct stat info {};
    EXPECT_EQ(follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info), 0) << path;
    return info;
  }

  static void ExpectSameFile(const struct stat& before, const struct stat& after,
                             const std::string& what) {
    EXPECT_EQ(after.st_ino, before.st_ino) << what << " was replaced";
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << what << " was written";
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << what << " was written";
  }
};

// The file holds another program's section only, mode 0640. The first run adds our empty section
// to the file itself, through the link when there is one, which stays as it was. The second run
// finds nothing to change and writes nothing: the same file, not even touched.
TEST_P(SettingsRunTest, FirstRunAddsTheSectionWhereTheFileLives_SecondWritesNothing) {
  const SettingsRunCase& c = GetParam();
  const std::string others = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"a\"=\"b\"\n";
  const std::string file = c.linked ? "dotfiles/extchanger.reg" : kSettingsFile;
  const std::string link_text = "../../dotfiles/extchanger.reg";
  dir_.WriteFile(file, others);
  ASSERT_EQ(::chmod((dir_ / file).c_str(), 0640), 0);
  if (c.linked) {
    dir_.MakeFolder("config/Morlan");
    ASSERT_EQ(::symlink(link_text.c_str(), (dir_ / kSettingsFile).c_str()), 0);
  }
  const struct stat link_before = StatOf(dir_ / kSettingsFile, false);
  dir_.WriteFile("d/a.img", "a");
  std::vector<std::string> arguments = c.options;
  arguments.push_back(dir_ / "d");

  const ProgramResult first = Run(arguments, ProgramInput{ProgramInput::Kind::kPipe, ""});

  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(dir_.Exists("d/a.dcm"), c.renames);
  EXPECT_EQ(dir_.ReadFile(file), others + "\n[" + kKey + "]\n");
  EXPECT_EQ(StatOf(dir_ / file, true).st_mode & 07777, 0640u);
  EXPECT_EQ(SettingsFolder(), std::set<std::string>{"registry.reg"});
  if (c.linked) {
    ASSERT_TRUE(std::filesystem::is_symlink(dir_ / kSettingsFile));
    EXPECT_EQ(std::filesystem::read_symlink(dir_ / kSettingsFile), link_text);
    ExpectSameFile(link_before, StatOf(dir_ / kSettingsFile, false), "the link");
    EXPECT_EQ(Snapshot(dir_ / "dotfiles").size(), 1u) << "a temporary stayed behind";
  }

  const struct stat file_before = StatOf(dir_ / file, true);
  const ProgramResult second = Run(arguments, ProgramInput{ProgramInput::Kind::kPipe, ""});

  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.err, "");
  ExpectSameFile(file_before, StatOf(dir_ / file, true), "the settings file");
  if (c.linked) ExpectSameFile(link_before, StatOf(dir_ / kSettingsFile, false), "the link");
  EXPECT_EQ(dir_.ReadFile(file), others + "\n[" + kKey + "]\n");
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsRunTest,
                         ::testing::Values(SettingsRunCase{"InPlace_DryRun", false, {"-n"}, false},
                                           SettingsRunCase{"InPlace_Run", false, {"-y"}, true},
                                           SettingsRunCase{"Linked_DryRun", true, {"-n"}, false},
                                           SettingsRunCase{"Linked_Run", true, {"-y"}, true}),
                         [](const ::testing::TestParamInfo<SettingsRunCase>& row) {
                           return row.param.name;
                         });

// What the settings file is as the user finds it (its mode, a link, something in its place),
// with "Input"="img" and "Output"="png" stored where it can be read.
struct SettingsKindCase {
  const char* name;
  void (*make)(const TempDir& dir);
  std::vector<std::string> options;  // before the tree's path
  int exit_code;
  const char* renamed_to;  // what d/a.img is called afterwards
  // All the run says on standard error, and all a save of another pair says (the window's box);
  // {path} stands for the settings file's path and {dir} for the temp folder.
  std::string err;
  int save_exit_code;  // 3: the settings file cannot be written at all, and the window closes
  std::string save_err;
};

void PrintTo(const SettingsKindCase& row, std::ostream* out) { *out << row.name; }

const std::string kStoredPng = Document("img", "png");

void MakeStored(const TempDir& dir, const std::string& relative, mode_t mode) {
  dir.WriteFile(relative, kStoredPng);
  ASSERT_EQ(::chmod((dir / relative).c_str(), mode), 0);
}

void MakeFolderWithMode(const TempDir& dir, const std::string& relative, mode_t mode) {
  dir.MakeFolder(relative);
  ASSERT_EQ(::chmod((dir / relative).c_str(), mode), 0);
}

// The program and the settings driver, copied where the user the tests become can run them:
// the build tree may lie where that user cannot reach.
class SettingsKindTest : public SettingsFileTest,
                         public ::testing::WithParamInterface<SettingsKindCase> {
 protected:
  static void SetUpTestSuite() {
    namespace fs = std::filesystem;
    programs_ = new TempDir;
    fs::copy_file(EXTCHANGER_BINARY, *programs_ / "extchanger");
    fs::copy_file(EXTCHANGER_SETTINGS_DRIVER, *programs_ / "settings_driver");
    fs::permissions(programs_->path(), fs::perms(0755));
  }
  static void TearDownTestSuite() {
    delete programs_;
    programs_ = nullptr;
  }

  // The environment, with the journals in the temp folder, which the user the tests become owns.
  std::map<std::string, std::string> OwnEnvironment() const {
    return Environment({{"XDG_STATE_HOME", dir_ / "state"}});
  }

  std::string Filled(std::string text) const {
    for (const auto& [mark, value] :
         {std::pair<std::string, std::string>{"{path}", dir_ / kSettingsFile},
          {"{dir}", dir_.path().string()}}) {
      for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
        text.replace(at, mark.size(), value);
      }
    }
    return text;
  }

  // The settings' files and folders with their inodes, sizes and times of change: a run or a save
  // that wrote anything there, even a file it then removed, shows here.
  std::string SettingsFingerprint() const {
    std::vector<std::string> entries;
    for (const char* top : {"config", "dotfiles"}) {
      if (!dir_.Exists(top)) continue;
      entries.push_back(Fingerprint(dir_ / top));
      if (!std::filesystem::is_directory(std::filesystem::symlink_status(dir_ / top))) continue;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_ / top)) {
        entries.push_back(Fingerprint(entry.path()));
      }
    }
    std::sort(entries.begin(), entries.end());
    std::string print;
    for (const std::string& entry : entries) print += entry + "\n";
    return print;
  }

  static std::string Fingerprint(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return path + " " + std::to_string(info.st_ino) + " " + std::to_string(info.st_size) + " " +
           std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
  }

  static TempDir* programs_;
};

TempDir* SettingsKindTest::programs_ = nullptr;

// A run with the settings file as the row makes it, then a save of another pair, as an ordinary
// user, whom the modes stop (root reads and writes whatever they say). Neither writes anything
// in the settings' folders.
TEST_P(SettingsKindTest, ReadWhereReadable_OtherwiseSaid_NoWindow) {
  const SettingsKindCase& c = GetParam();
  dir_.WriteFile("d/a.img", "a");
  RunAsOrdinaryUser(dir_.path(), [&] {
    c.make(dir_);
    const std::string settings_before = SettingsFingerprint();
    std::vector<std::string> arguments = c.options;
    arguments.push_back(dir_ / "d");

    const ProgramResult run =
        RunProgram(*programs_ / "extchanger", arguments,
                   ProgramInput{ProgramInput::Kind::kPipe, ""}, OwnEnvironment());
    const ProgramResult save =
        RunProgram(*programs_ / "settings_driver", {"new", "pair"},
                   ProgramInput{ProgramInput::Kind::kDevNull, ""}, OwnEnvironment());

    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.err, Filled(c.err));
    EXPECT_EQ(Snapshot(dir_ / "d"), (TreeBytes{{c.renamed_to, "a"}}));
    EXPECT_EQ(save.exit_code, c.save_exit_code) << save.err;
    EXPECT_EQ(save.err, Filled(c.save_err));
    EXPECT_EQ(SettingsFingerprint(), settings_before);
    EXPECT_FALSE(dir_.Exists("gone"));
    // Lets whoever runs the tests remove the temp folder.
    for (const char* folder : {"config/Morlan", "dotfiles"}) ::chmod((dir_ / folder).c_str(), 0700);
  });
}

const std::string kSaveDenied =
    "Failed to set data for 'Input'\ncannot save the settings file '{path}': Permission denied\n";
const std::string kCannotRead = "cannot read the settings file '{path}': Permission denied";
const std::string kSaveCannotRead = "Failed to set data for 'Input'\n" + kCannotRead + "\n";
const std::string kSaveFolderDenied =
    "Failed to set data for 'Input'\ncannot save the settings file '{path}': cannot make a file in "
    "'{dir}/config/Morlan': Permission denied\n";
const std::string kBadDword =
    "cannot parse the settings file '{path}', line 4: expected 1 to 8 hexadecimal digits after "
    "\"dword:\"";

void MakeUnparseable(const TempDir& dir) {
  dir.WriteFile(kSettingsFile, "REGEDIT4\n\n["s + kKey + "]\n\"Input\"=dword:zz\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsKindTest,
    ::testing::Values(
        SettingsKindCase{"ReadOnlyFile_Read",
                         [](const TempDir& dir) { MakeStored(dir, kSettingsFile, 0444); },
                         {"-y"},
                         0,
                         "a.png",
                         "",
                         3,
                         kSaveDenied},
        SettingsKindCase{"UnreadableFile_Said_NothingConverted",
                         [](const TempDir& dir) { MakeStored(dir, kSettingsFile, 0); },
                         {"-y"},
                         1,
                         "a.img",
                         LoadErrorLines(kCannotRead, false),
                         3,
                         kSaveCannotRead},
        SettingsKindCase{"UnreadableFile_WithInputAndOutput_SaidAndConverted",
                         [](const TempDir& dir) { MakeStored(dir, kSettingsFile, 0); },
                         {"-y", "-i", "img", "-o", "tif"},
                         0,
                         "a.tif",
                         LoadErrorLines(kCannotRead, true),
                         3,
                         kSaveCannotRead},
        SettingsKindCase{"WriteOnlyFile_Said_NothingConverted",
                         [](const TempDir& dir) { MakeStored(dir, kSettingsFile, 0200); },
                         {"-y"},
                         1,
                         "a.img",
                         LoadErrorLines(kCannotRead, false),
                         3,
                         kSaveCannotRead},
        SettingsKindCase{"WriteOnlyFile_OnlyTheInputGiven_NothingConverted",
                         [](const TempDir& dir) { MakeStored(dir, kSettingsFile, 0200); },
                         {"-y", "-i", "img"},
                         1,
                         "a.img",
                         LoadErrorLines(kCannotRead, false),
                         3,
                         kSaveCannotRead},
        SettingsKindCase{"FileInReadOnlyFolder_Read",
                         [](const TempDir& dir) {
                           MakeStored(dir, kSettingsFile, 0644);
                           MakeFolderWithMode(dir, "config/Morlan", 0555);
                         },
                         {"-y"},
                         0,
                         "a.png",
                         "",
                         3,
                         kSaveFolderDenied},
        SettingsKindCase{"NoFileInReadOnlyFolder_Defaults",
                         [](const TempDir& dir) { MakeFolderWithMode(dir, "config/Morlan", 0555); },
                         {"-y"},
                         0,
                         "a.dcm",
                         "",
                         3,
                         kSaveFolderDenied},
        // A dotfile manager's store, read-only as some keep it.
        SettingsKindCase{"LinkIntoAReadOnlyStore_Read",
                         [](const TempDir& dir) {
                           MakeStored(dir, "dotfiles/extchanger.reg", 0444);
                           MakeFolderWithMode(dir, "dotfiles", 0555);
                           dir.MakeFolder("config/Morlan");
                           ASSERT_EQ(::symlink((dir / "dotfiles/extchanger.reg").c_str(),
                                               (dir / kSettingsFile).c_str()),
                                     0);
                         },
                         {"-y"},
                         0,
                         "a.png",
                         "",
                         3,
                         "Failed to set data for 'Input'\ncannot save the settings file '{path}' "
                         "(a link to '{dir}/dotfiles/extchanger.reg'): Permission denied\n"},
        // A file where the settings folder should be: no mode or privilege gets past that.
        SettingsKindCase{"FolderThatCannotBeMade_Defaults",
                         [](const TempDir& dir) { dir.WriteFile("config", "not a folder"); },
                         {"-y"},
                         0,
                         "a.dcm",
                         "",
                         3,
                         "Failed to set data for 'Input'\ncannot save the settings file '{path}': "
                         "cannot make the folder '{dir}/config/Morlan': Not a directory\n"},
        SettingsKindCase{"UnparseableFile_Said_NothingConverted",
                         MakeUnparseable,
                         {"-y"},
                         1,
                         "a.img",
                         LoadErrorLines(kBadDword, false),
                         3,
                         "Failed to set data for 'Input'\n" + kBadDword + "\n"},
        SettingsKindCase{"UnparseableFile_DryRun_Said_NothingListed",
                         MakeUnparseable,
                         {"-n"},
                         1,
                         "a.img",
                         LoadErrorLines(kBadDword, false),
                         3,
                         "Failed to set data for 'Input'\n" + kBadDword + "\n"},
        SettingsKindCase{"UnparseableFile_WithInputAndOutput_SaidAndConverted",
                         MakeUnparseable,
                         {"-y", "--input=img", "--output=tif"},
                         0,
                         "a.tif",
                         LoadErrorLines(kBadDword, true),
                         3,
                         "Failed to set data for 'Input'\n" + kBadDword + "\n"}),
    [](const ::testing::TestParamInfo<SettingsKindCase>& row) { return row.param.name; });

// Windows' own export of the key, as its registry editor writes it (UTF-16LE with its mark,
// CRLF): the run converts with its pair, and a save keeps its header and encoding.
TEST_F(SettingsFileTest, WindowsOwnExport_RunUsesItsPair_SaveKeepsItsFormat) {
  const auto exported = [](const std::string& input, const std::string& output) {
    return "\xFF\xFE" + Utf8ToUtf16Le("Windows Registry Editor Version 5.00\r\n\r\n[" +
                                      std::string(kKey) + "]\r\n\"Input\"=\"" + input +
                                      "\"\r\n\"Output\"=\"" + output + "\"\r\n\r\n")
                            .value();
  };
  dir_.WriteFile(kSettingsFile, exported("tif", "tiff"));
  dir_.WriteFile("d/a.tif", "a");
  const ProgramResult run = Run({"-y", dir_ / "d"}, ProgramInput{ProgramInput::Kind::kPipe, ""});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Snapshot(dir_ / "d"), (TreeBytes{{"a.tiff", "a"}}));
  EXPECT_TRUE(Stored() == exported("tif", "tiff")) << "the run wrote the file";

  const ProgramResult save = Save("j\xC3\xA9pg", "png");
  EXPECT_EQ(save.exit_code, 0) << save.err;
  EXPECT_TRUE(Stored() == exported("j\xC3\xA9pg", "png")) << "the save changed more than the pair";
}

struct SaveFaultCase {
  const char* name;
  const char* faults;
  const char* reason;  // the system's, as the save says it
};

// Names the row in test listings, instead of dumping its bytes.
void PrintTo(const SaveFaultCase& row, std::ostream* out) { *out << row.name; }

class SaveFaultTest : public SettingsFileTest,
                      public ::testing::WithParamInterface<SaveFaultCase> {};

// The save says which file and why; the failure is no settings file that cannot be written at
// all (exit 2, not 3), so the window would stay open for another try.
TEST_P(SaveFaultTest, FailedSave_SaysWhy_OldFileByteIdentical_NoTemporaryLeft) {
  dir_.WriteFile(kSettingsFile, kGood);
  const ProgramResult save = Save("new", "pair", GetParam().faults);
  EXPECT_EQ(save.exit_code, 2);
  EXPECT_EQ(save.err, "Failed to set data for 'Input'\ncannot save the settings file '" +
                          dir_ / kSettingsFile + "': " + GetParam().reason + "\n");
  EXPECT_TRUE(Stored() == kGood);
  EXPECT_EQ(SettingsFolder(), std::set<std::string>{"registry.reg"});
}

// "registry.reg." names the temporary file beside the settings file.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveFaultTest,
    ::testing::Values(
        SaveFaultCase{"DiskFullENOSPC", "write:ENOSPC:1-:registry.reg.", "No space left on device"},
        SaveFaultCase{"QuotaEDQUOT", "write:EDQUOT:1-:registry.reg.", "Disk quota exceeded"},
        SaveFaultCase{"WriteEIO", "write:EIO:1-:registry.reg.", "Input/output error"},
        SaveFaultCase{"ShortWriteThenENOSPC",
                      "write:short:1:registry.reg.;write:ENOSPC:2-:registry.reg.",
                      "No space left on device"},
        SaveFaultCase{"FsyncEIO", "fsync:EIO:1-:registry.reg.", "Input/output error"},
        SaveFaultCase{"CloseEIO", "close:EIO:1-:registry.reg.", "Input/output error"},
        SaveFaultCase{"RenameEIO", "rename:EIO:1-:registry.reg", "Input/output error"},
        SaveFaultCase{"RenameENOSPC", "rename:ENOSPC:1-:registry.reg", "No space left on device"}),
    [](const ::testing::TestParamInfo<SaveFaultCase>& row) { return row.param.name; });

TEST_F(SettingsFileTest, ShortWrites_SaveCompletesWhole) {
  dir_.WriteFile(kSettingsFile, kGood);
  const ProgramResult save = Save("new", "pair", "write:short:1-:registry.reg.");
  EXPECT_EQ(save.exit_code, 0) << save.err;
  EXPECT_TRUE(Stored() == Document("new", "pair"));
  EXPECT_EQ(SettingsFolder(), std::set<std::string>{"registry.reg"});
}

// Two programs save different pairs a few hundred times each while the file is read over and
// over: every read is a whole document holding texts that one of them (or nobody yet) wrote.
// Each save writes its two values one after the other. Programs loading meanwhile, and the file
// the last save leaves, must hold one program's pair, never one's Input beside the other's Output.
TEST_F(SettingsFileTest, TwoProgramsSavingAtOnce_NeverATornOrMixedPair) {
  const std::string a_in(3000, 'a'), a_out(3000, 'A'), b_in(3000, 'b'), b_out(3000, 'B');
  dir_.WriteFile(kSettingsFile, Document("old", "old"));
  using Pair = std::pair<std::string, std::string>;
  const std::set<Pair> whole = {{"old", "old"}, {a_in, a_out}, {b_in, b_out}};
  auto first = std::async(std::launch::async, [&] { return Save(a_in, a_out, "", 300); });
  auto second = std::async(std::launch::async, [&] { return Save(b_in, b_out, "", 300); });
  FileRegistry registry(dir_ / kSettingsFile);
  int loads = 0, torn = 0, mixed = 0;
  while (first.wait_for(std::chrono::seconds(0)) != std::future_status::ready ||
         second.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    ExtensionFields fields{"<unread>", "<unread>"};
    ++loads;
    try {
      LoadSettings(registry, fields);
    } catch (const ERegistryException&) {
      ++torn;
      continue;
    }
    if (whole.count(Pair{fields.input, fields.output}) == 0) ++mixed;
  }
  const ProgramResult a = first.get(), b = second.get();
  EXPECT_EQ(a.exit_code, 0) << a.err;
  EXPECT_EQ(b.exit_code, 0) << b.err;
  EXPECT_EQ(torn, 0) << "of " << loads << " loads";
  EXPECT_EQ(mixed, 0) << "of " << loads << " loads";
  const auto last = StoredPair(Stored());
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(*last == (Pair{a_in, a_out}) || *last == (Pair{b_in, b_out}));
  EXPECT_EQ(SettingsFolder(), std::set<std::string>{"registry.reg"});
}

// A save killed part way leaves its replacement file behind; the next open of the key, which no
// save can be in the middle of, clears it away.
TEST_F(SettingsFileTest, TemporaryOfAKilledSave_RemovedByTheNextSave) {
  dir_.WriteFile(kSettingsFile, Document("old", "old"));
  dir_.WriteFile("config/Morlan/registry.reg.backup", "the user's own file");
  const ProgramResult killed = Save("new", "pair", "write:kill:1:registry.reg.");
  ASSERT_EQ(killed.exit_code, -1) << killed.err;
  ASSERT_EQ(SettingsFolder().size(), 3u);
  const ProgramResult save = Save("next", "pair");
  EXPECT_EQ(save.exit_code, 0) << save.err;
  EXPECT_EQ(SettingsFolder(), (std::set<std::string>{"registry.reg", "registry.reg.backup"}));
  EXPECT_EQ(StoredPair(Stored()), (std::make_pair("next"s, "pair"s)));
}

// Killed at each step of a save: the file is the old one or the new one, whole.
struct KillCase {
  const char* name;
  const char* faults;
  bool input_saved;  // the file holds the new Input afterwards
};

// Names the row in test listings, instead of dumping its bytes.
void PrintTo(const KillCase& row, std::ostream* out) { *out << row.name; }

class KillTest : public SettingsFileTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KillTest, KilledWhileSaving_OldOrNewFileWhole) {
  dir_.WriteFile(kSettingsFile, kGood);
  const ProgramResult save = Save("new", "pair", GetParam().faults);
  EXPECT_EQ(save.exit_code, -1) << "not killed: " << save.err;
  const auto pair = StoredPair(Stored());
  ASSERT_TRUE(pair.has_value()) << Stored();
  EXPECT_EQ(pair->first, GetParam().input_saved ? "new" : "bak");
  EXPECT_EQ(pair->second, "old");
}

INSTANTIATE_TEST_SUITE_P(
    Table, KillTest,
    ::testing::Values(KillCase{"BeforeWritingTheTemporary", "write:kill:1:registry.reg.", false},
                      KillCase{"HalfWayThroughTheTemporary",
                               "write:short:1:registry.reg.;write:kill:2:registry.reg.", false},
                      KillCase{"BeforeFsync", "fsync:kill:1:registry.reg.", false},
                      KillCase{"BeforeClose", "close:kill:1:registry.reg.", false},
                      KillCase{"BeforeRename", "rename:kill:1:registry.reg", false},
                      KillCase{"AfterRenameBeforeFolderSync", "fsync:kill:1:/Morlan$", true},
                      KillCase{"SecondValueBeforeRename", "rename:kill:2:registry.reg", true}),
    [](const ::testing::TestParamInfo<KillCase>& row) { return row.param.name; });

// SIGKILL at moments chosen at random while a program saves in a loop.
TEST_F(SettingsFileTest, KilledAtRandomMoments_FileAlwaysWhole) {
  const std::string timeout = FindTool("timeout");
  if (timeout.empty()) GTEST_SKIP() << "timeout (coreutils) is not installed";
  dir_.WriteFile(kSettingsFile, Document("in0", "out0"));
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> milliseconds(20, 200);
  std::pair<std::string, std::string> previous = {"in0", "out0"};
  for (int round = 1; round <= 20; ++round) {
    const std::string in = "in" + std::to_string(round), out = "out" + std::to_string(round);
    const std::string delay = "0." + std::to_string(1000 + milliseconds(random)).substr(1);
    const ProgramResult killed =
        RunProgram(timeout, {"-s", "KILL", delay, EXTCHANGER_SETTINGS_DRIVER, in, out, "1000000"},
                   ProgramInput{ProgramInput::Kind::kDevNull, ""}, Environment());
    const auto pair = StoredPair(Stored());
    ASSERT_TRUE(pair.has_value()) << "round " << round << " after " << delay << " s: " << Stored();
    EXPECT_TRUE(pair->first == previous.first || pair->first == in) << pair->first;
    EXPECT_TRUE(pair->second == previous.second || pair->second == out) << pair->second;
    previous = *pair;
    // Temporaries of killed saves may stay; they are never read.
    for (const std::string& name : SettingsFolder()) {
      if (name != "registry.reg") std::filesystem::remove(dir_ / ("config/Morlan/" + name));
    }
  }
}

}  // namespace
}  // namespace extchanger::testing
