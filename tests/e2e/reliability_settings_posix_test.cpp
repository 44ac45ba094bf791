// The settings file under damage, failing calls, programs saving at once and programs killed
// while saving. What must hold: a file that cannot be parsed is reported and never overwritten;
// a save that fails leaves the old file byte for byte and nothing beside it; at any moment the
// file is one whole version, never a torn one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <random>
#include <set>

#include "reliability_support_posix.h"
#include "settings/file_registry_posix.h"
#include "settings/reg_file.h"
#include "settings/settings_store.h"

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
    case Outcome::kDamaged:
      EXPECT_NE(run.exit_code, 0);
      EXPECT_EQ(run.err.rfind("extchanger: Failed to get data for 'Input'\n", 0), 0u) << run.err;
      EXPECT_EQ(Snapshot(dir_ / "d"), (TreeBytes{{"a.img", "a"}, {"x.bak", "x"}}));
      EXPECT_EQ(save.exit_code, 2);
      EXPECT_EQ(save.err, "Failed to set data for 'Input'\n");
      EXPECT_TRUE(after_load == content) << "loading changed the file";
      EXPECT_TRUE(Stored() == content) << "the damaged file was overwritten";
      break;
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

struct SaveFaultCase {
  const char* name;
  const char* faults;
};

// Names the row in test listings, instead of dumping its bytes.
void PrintTo(const SaveFaultCase& row, std::ostream* out) { *out << row.name; }

class SaveFaultTest : public SettingsFileTest,
                      public ::testing::WithParamInterface<SaveFaultCase> {};

TEST_P(SaveFaultTest, FailedSave_OldFileByteIdentical_NoTemporaryLeft) {
  dir_.WriteFile(kSettingsFile, kGood);
  const ProgramResult save = Save("new", "pair", GetParam().faults);
  EXPECT_EQ(save.exit_code, 2);
  EXPECT_EQ(save.err, "Failed to set data for 'Input'\n");
  EXPECT_TRUE(Stored() == kGood);
  EXPECT_EQ(SettingsFolder(), std::set<std::string>{"registry.reg"});
}

// "registry.reg." names the temporary file beside the settings file.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveFaultTest,
    ::testing::Values(SaveFaultCase{"DiskFullENOSPC", "write:ENOSPC:1-:registry.reg."},
                      SaveFaultCase{"QuotaEDQUOT", "write:EDQUOT:1-:registry.reg."},
                      SaveFaultCase{"WriteEIO", "write:EIO:1-:registry.reg."},
                      SaveFaultCase{"ShortWriteThenENOSPC",
                                    "write:short:1:registry.reg.;write:ENOSPC:2-:registry.reg."},
                      SaveFaultCase{"FsyncEIO", "fsync:EIO:1-:registry.reg."},
                      SaveFaultCase{"CloseEIO", "close:EIO:1-:registry.reg."},
                      SaveFaultCase{"RenameEIO", "rename:EIO:1-:registry.reg"},
                      SaveFaultCase{"RenameENOSPC", "rename:ENOSPC:1-:registry.reg"}),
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
