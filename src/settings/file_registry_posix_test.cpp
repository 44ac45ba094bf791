/*
 * Runs the file-backed registry against real files in a temp folder, largely through LoadSettings
 * and SaveSettings, and then checks the exact bytes, the modes and the names left in the folder. A
 * shared fixture supplies the folder and a registry on it, and tables of cases add stored texts,
 * hand-written files, damaged files and symbolic links. An open key holds an exclusive lock on the
 * settings folder, even against the same process, so a test that keeps a key must release it
 * before it loads or saves through a registry again.
 */
#include "settings/file_registry_posix.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "settings/reg_file.h"
#include "settings/settings_store.h"
#include "testing/expect_registry_error.h"
#include "testing/temp_dir.h"
#include "testing/unprivileged_posix.h"

namespace extchanger {
namespace {

using namespace std::string_literals;
using testing::ExpectRegistryError;

constexpr char kKey[] = "HKEY_CURRENT_USER\\Software\\Morlan";
// The whole file as the first open of the key leaves it. Tests append value lines to it to build
// or to expect a fuller file.
const std::string kFresh = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Morlan]\n";

// Loads into default fields and returns them.
ExtensionFields Load(RegistryRoot& registry) {
  // The defaults are "img" and "dcm"; a field that still holds its default after a load was not
  // replaced by anything stored.
  ExtensionFields fields;
  LoadSettings(registry, fields);
  return fields;
}

// stat follows links, so for a link this is the mode of the file at its end. The mask drops the
// file type and keeps the permission, set-id and sticky bits.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Building the registry only stores the path, so a test can first lay out files, links or
// obstacles under config and then open the key.
class FileRegistryTest : public ::testing::Test {
 protected:
  // Names in a folder of the temp folder, to see that no temporary file stays behind.
  std::set<std::string> Names(const std::string& folder) const {
    // A set, because a directory is listed in no particular order.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / folder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  // Names in the settings folder.
  std::set<std::string> FolderEntries() const { return Names("config/Morlan"); }
  std::string Content() const { return dir_.ReadFile(kRelative); }
  void SetContent(const std::string& content) const { dir_.WriteFile(kRelative, content); }

  static constexpr char kRelative[] = "config/Morlan/registry.reg";
  // Members are initialised in the order declared: path_ is formed from dir_, and registry_ from
  // path_, so these three must stay in this order.
  testing::TempDir dir_;
  std::string path_ = dir_ / kRelative;
  FileRegistry registry_{path_};
};

TEST_F(FileRegistryTest, FirstStartCreatesFileWithEmptySection) {
  // A load is enough to create the file, because opening the key adds a missing section and writes
  // it out.
  const ExtensionFields fields = Load(registry_);
  EXPECT_EQ(fields.input, "img");
  EXPECT_EQ(fields.output, "dcm");
  EXPECT_EQ(Content(), kFresh);
  EXPECT_EQ(ModeOf(dir_ / "config"), 0700u);
  EXPECT_EQ(ModeOf(dir_ / "config/Morlan"), 0700u);
  // The file gets its mode from mkostemp, which creates the replacement private; there is no older
  // file to take a mode from.
  EXPECT_EQ(ModeOf(path_), 0600u);
  EXPECT_EQ(FolderEntries(), std::set<std::string>{"registry.reg"});
}

TEST_F(FileRegistryTest, FirstSaveStoresBothAsText) {
  Load(registry_);
  // Both values are written although they equal the defaults.
  SaveSettings(registry_, ExtensionFields{});
  EXPECT_EQ(Content(), kFresh + "\"Input\"=\"img\"\n\"Output\"=\"dcm\"\n");
  const RegFile file(Content(), kKey);
  EXPECT_EQ(file.Find("Input")->type, kRegSz);
  // Text data includes its closing NUL, so "img" is four bytes. The s suffix keeps that NUL in the
  // expected string.
  EXPECT_EQ(file.Find("Input")->data, "img\0"s);
  EXPECT_EQ(FolderEntries(), std::set<std::string>{"registry.reg"});
}

// An empty file counts as a new one and gets its header, whereas a file with content but no header
// counts as damaged and is left alone.
TEST_F(FileRegistryTest, EmptyFileGetsHeaderAndSection) {
  SetContent("");
  Load(registry_);
  EXPECT_EQ(Content(), kFresh);
}

struct RoundTripCase {
  const char* label;
  std::string text;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RoundTripCase& test, std::ostream* out) { *out << test.label; }

class FileRegistryRoundTripTest : public FileRegistryTest,
                                  public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(FileRegistryRoundTripTest, LoadsWhatWasSaved) {
  // The text is stored bare and also between two letters, so that characters needing an escape are
  // tried at the ends of a value and inside it.
  const ExtensionFields saved{GetParam().text, "x" + GetParam().text + "y"};
  SaveSettings(registry_, saved);
  // A second registry shares nothing with the first but the path, so what it loads must have come
  // from the file.
  FileRegistry other_copy(path_);
  const ExtensionFields loaded = Load(other_copy);
  EXPECT_EQ(loaded.input, saved.input);
  EXPECT_EQ(loaded.output, saved.output);
  // Saving again replaces the lines rather than adding more.
  const std::string once = Content();
  SaveSettings(registry_, saved);
  EXPECT_EQ(Content(), once);
  EXPECT_EQ(FolderEntries(), std::set<std::string>{"registry.reg"});
}

INSTANTIATE_TEST_SUITE_P(
    FileRegistry, FileRegistryRoundTripTest,
    ::testing::Values(RoundTripCase{"Empty", ""}, RoundTripCase{"Blanks", " .Img "},
                      RoundTripCase{"Quotes", "a\"b\""}, RoundTripCase{"Backslashes", "c:\\dir\\"},
                      RoundTripCase{"EscapedQuote", "\\\""},
                      RoundTripCase{"Utf8", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac"},
                      RoundTripCase{"Tab", "a\tb"}, RoundTripCase{"LineBreak", "\r\n"},
                      RoundTripCase{"LikeASection", "[HKEY_CURRENT_USER\\x]"},
                      RoundTripCase{"LikeAComment", "; not a comment"},
                      RoundTripCase{"LikeHex", "=hex:01"},
                      RoundTripCase{"Long", std::string(300, 'e')}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// Value lines as a user or another tool might write them, with the two fields they should load as.
// A value missing from the lines leaves its default.
struct HandWrittenCase {
  const char* label;
  std::string values;
  std::string input;
  std::string output;
};

void PrintTo(const HandWrittenCase& test, std::ostream* out) { *out << test.label; }

class FileRegistryHandWrittenTest : public FileRegistryTest,
                                    public ::testing::WithParamInterface<HandWrittenCase> {};

TEST_P(FileRegistryHandWrittenTest, LoadsByTheRules) {
  SetContent(kFresh + GetParam().values);
  const ExtensionFields fields = Load(registry_);
  EXPECT_EQ(fields.input, GetParam().input);
  EXPECT_EQ(fields.output, GetParam().output);
  // The section is already there, so opening the key has nothing to add and a load leaves the file
  // byte for byte as it was.
  EXPECT_EQ(Content(), kFresh + GetParam().values);
}

// A hex text ends at its first zero byte, so six bytes load as "ab", or at the end of the data
// when there is none. "%TEMP%" is loaded as written, not expanded. A value of zero length loads as
// empty text, which differs from an absent value and its default.
INSTANTIATE_TEST_SUITE_P(
    FileRegistry, FileRegistryHandWrittenTest,
    ::testing::Values(
        HandWrittenCase{"Text", "\"Input\"=\"jpg\"\n\"Output\"=\"\"\n", "jpg", ""},
        HandWrittenCase{"ExpandSz", "\"Output\"=hex(2):25,54,45,4d,50,25,00\n", "img", "%TEMP%"},
        HandWrittenCase{"ZeroLengthBinary", "\"Output\"=hex:\n", "img", ""},
        HandWrittenCase{"TextAsHexUpToNul", "\"Input\"=hex(1):61,62,00,63,64,00\n", "ab", "dcm"},
        HandWrittenCase{"TextAsHexWithoutNul", "\"Input\"=hex(1):61,62,\\\n  63\n", "abc", "dcm"},
        HandWrittenCase{"NamesIgnoreCase", "\"INPUT\"=\"a\"\n\"output\"=\"b\"\n", "a", "b"},
        HandWrittenCase{"LastOccurrenceWins", "\"Input\"=\"a\"\n\"Input\"=\"b\"\n", "b", "dcm"},
        HandWrittenCase{"OtherValuesIgnored", "\"Other\"=dword:00000001\n@=hex:01\n", "img",
                        "dcm"}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// Input is read first and its type raises the error, so Output keeps "dcm" although the file holds
// a good "tif".
TEST_F(FileRegistryTest, DwordInputRaisesAndOutputIsNotRead) {
  SetContent(kFresh + "\"Input\"=dword:00000001\n\"Output\"=\"tif\"\n");
  ExtensionFields fields;
  ExpectRegistryError([&] { LoadSettings(registry_, fields); }, "Invalid data type for 'Input'");
  EXPECT_EQ(fields.input, "img");
  EXPECT_EQ(fields.output, "dcm");
}

struct DamagedCase {
  const char* label;
  std::string content;
};

void PrintTo(const DamagedCase& test, std::ostream* out) { *out << test.label; }

class FileRegistryDamagedTest : public FileRegistryTest,
                                public ::testing::WithParamInterface<DamagedCase> {};

// A damaged file still gives an open key, but no section is added to it. QueryValue reports a
// value with data and ReadValue then fails, so the user gets an error instead of silent defaults.
// WriteText refuses before it makes a replacement file.
TEST_P(FileRegistryDamagedTest, IsNeitherReadNorOverwritten) {
  const std::string& content = GetParam().content;
  SetContent(content);
  ExtensionFields fields;
  ExpectRegistryError([&] { LoadSettings(registry_, fields); }, "Failed to get data for 'Input'");
  EXPECT_EQ(fields.input, "img");
  EXPECT_EQ(fields.output, "dcm");
  ExpectRegistryError(
      [&] {
        SaveSettings(registry_, ExtensionFields{"a", "b"});
      },
      "Failed to set data for 'Input'");
  EXPECT_EQ(Content(), content);
  EXPECT_EQ(FolderEntries(), std::set<std::string>{"registry.reg"});
}

// Damage anywhere in the section spoils all of it: in GarbageLine the Input line itself is good,
// and in TruncatedHex the fault is in Output, yet Input fails in both. MissingHeaderNoSection
// checks that a damaged file lacking the section is not given one. The last case needs the s
// suffix because its content starts with a NUL.
INSTANTIATE_TEST_SUITE_P(
    FileRegistry, FileRegistryDamagedTest,
    ::testing::Values(
        DamagedCase{"MissingHeader", "[HKEY_CURRENT_USER\\Software\\Morlan]\n\"Input\"=\"x\"\n"},
        DamagedCase{"MissingHeaderNoSection", "[HKEY_CURRENT_USER\\Software\\Other]\n"},
        DamagedCase{"GarbageLine", kFresh + "\"Input\"=\"x\"\ngarbage\n"},
        DamagedCase{"TruncatedHex", kFresh + "\"Output\"=hex(2):25,54,\\\n"},
        DamagedCase{"BinaryGarbage", "\0\x01\x02\xff\xfe\n\x7f\x80"s}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

TEST_F(FileRegistryTest, OtherSectionsAndLinesSurviveASave) {
  // A nonsense line in another section is no damage to ours and must be kept. The lone byte \xe9
  // in the comment is not valid UTF-8, so it survives only if lines are copied as bytes.
  const std::string head =
      "\r\nREGEDIT4\r\n"
      "; kept \xe9\r\n"
      "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
      "\"Input\"=\"theirs\"\r\n"
      "\"Blob\"=hex:01,\\\r\n   02\r\n"
      "nonsense in someone else's section\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Morlan]\r\n"
      "; ours\r\n";
  // The subsection has an Output of its own, which must be neither read nor replaced as ours, and
  // its last line has no line break, which must not be added.
  const std::string tail =
      "\"Extra\"=dword:00000002\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Morlan\\Sub]\r\n"
      "\"Output\"=\"sub\"";
  SetContent(head + "\"Input\"=\"img\"\r\n" + tail);
  SaveSettings(registry_, ExtensionFields{"png", "a\tb"});
  // Input is replaced where it stood. Output was absent, so it goes after the section's last value
  // and before the blank line, with the file's own \r\n. Its tab makes it a hex value: 61,09,62,00
  // is "a", tab, "b" and the closing NUL.
  EXPECT_EQ(Content(), head +
                           "\"Input\"=\"png\"\r\n\"Extra\"=dword:00000002\r\n"
                           "\"Output\"=hex(1):61,09,62,00\r\n\r\n"
                           "[HKEY_CURRENT_USER\\Software\\Morlan\\Sub]\r\n\"Output\"=\"sub\"");
  const ExtensionFields fields = Load(registry_);
  EXPECT_EQ(fields.input, "png");
  EXPECT_EQ(fields.output, "a\tb");
}

TEST_F(FileRegistryTest, SectionAddedToFileWithoutIt) {
  const std::string other = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"a\"=\"b\"\n";
  SetContent(other);
  Load(registry_);
  // The new section goes at the end, with a blank line before it.
  EXPECT_EQ(Content(), other + "\n[HKEY_CURRENT_USER\\Software\\Morlan]\n");
}

TEST_F(FileRegistryTest, SaveKeepsTheFileMode) {
  Load(registry_);
  // Differs from the 0600 of a new replacement file, so the check fails unless the save copies the
  // old mode.
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  SaveSettings(registry_, ExtensionFields{});
  EXPECT_EQ(ModeOf(path_), 0640u);
}

// The settings file kept in another folder (a dotfile manager's tree) and linked into the
// settings folder.
struct LinkCase {
  const char* label;
  // The links, first to last: where each is made and what it holds, both relative to the temp
  // folder; a target starting with "/" is taken as inside the temp folder and made absolute.
  std::vector<std::pair<std::string, std::string>> links;
  bool target_exists;  // else the last link dangles, and the first write makes its target
};

void PrintTo(const LinkCase& test, std::ostream* out) { *out << test.label; }

constexpr char kTarget[] = "dotfiles/extchanger.reg";
// A sound file without our section, so that the first load already has to write through the link.
const std::string kOthers = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"a\"=\"b\"\n";

class FileRegistryLinkTest : public FileRegistryTest,
                             public ::testing::WithParamInterface<LinkCase> {
 protected:
  void SetUp() override {
    // With no target only its folder is made, since the registry creates no folders outside its
    // own settings folder. The mode 0640 can be told from the 0600 of a file the program makes.
    if (GetParam().target_exists) {
      dir_.WriteFile(kTarget, kOthers);
      ASSERT_EQ(::chmod((dir_ / kTarget).c_str(), 0640), 0);
    } else {
      dir_.MakeFolder("dotfiles");
    }
    for (const auto& [link, target] : GetParam().links) {
      // symlink does not create folders, so the one that holds the link must exist first.
      dir_.MakeFolder(std::filesystem::path(link).parent_path().string());
      ASSERT_EQ(::symlink(LinkText(target).c_str(), (dir_ / link).c_str()), 0) << link;
    }
  }

  // What a link of the table holds.
  std::string LinkText(const std::string& target) const {
    // "/dotfiles/extchanger.reg" becomes that path inside the temp folder. A relative target stays
    // as it is, because the system resolves it from the link's folder.
    return target.front() == '/' ? dir_ / target.substr(1) : target;
  }

  // Each link still a link, holding what it was made with.
  void ExpectLinksKept() const {
    for (const auto& [link, target] : GetParam().links) {
      // A rename onto the link's own path would put a regular file in its place, and this check
      // would catch it.
      ASSERT_TRUE(std::filesystem::is_symlink(dir_ / link)) << link;
      EXPECT_EQ(std::filesystem::read_symlink(dir_ / link).string(), LinkText(target)) << link;
    }
  }
};

TEST_P(FileRegistryLinkTest, WritesGoToTheFileAtTheEndAndTheLinksStay) {
  // An empty text stands for the missing target, whose first write gives the same content as a new
  // settings file.
  const std::string before = GetParam().target_exists ? kOthers : "";
  const std::string section = before.empty() ? kFresh : before + "\n[" + std::string(kKey) + "]\n";
  const ExtensionFields loaded = Load(registry_);
  EXPECT_EQ(loaded.input, "img");
  ExpectLinksKept();
  EXPECT_EQ(dir_.ReadFile(kTarget), section);

  SaveSettings(registry_, ExtensionFields{"png", "raw"});
  ExpectLinksKept();
  EXPECT_EQ(dir_.ReadFile(kTarget), section + "\"Input\"=\"png\"\n\"Output\"=\"raw\"\n");
  // A mode the user gave the file is kept; one the program made is private.
  EXPECT_EQ(ModeOf(dir_ / kTarget), GetParam().target_exists ? 0640u : 0600u);
  // Replacement files are made beside the target, not beside the link, so this is the folder where
  // one could be left.
  EXPECT_EQ(Names("dotfiles"), std::set<std::string>{"extchanger.reg"});
  FileRegistry other_copy(path_);
  const ExtensionFields reloaded = Load(other_copy);
  EXPECT_EQ(reloaded.input, "png");
  EXPECT_EQ(reloaded.output, "raw");
}

// Relative targets count from the folder of the link that holds them: "../../dotfiles" leads out
// of config/Morlan, and "../dotfiles" leads out of links in the chain.
INSTANTIATE_TEST_SUITE_P(
    FileRegistry, FileRegistryLinkTest,
    ::testing::Values(LinkCase{"AbsoluteLinkToAnotherFolder",
                               {{"config/Morlan/registry.reg", "/dotfiles/extchanger.reg"}},
                               true},
                      LinkCase{"RelativeLinkToAnotherFolder",
                               {{"config/Morlan/registry.reg", "../../dotfiles/extchanger.reg"}},
                               true},
                      LinkCase{"ChainOfTwoLinks",
                               {{"config/Morlan/registry.reg", "/links/current.reg"},
                                {"links/current.reg", "../dotfiles/extchanger.reg"}},
                               true},
                      LinkCase{"DanglingLinkGetsItsTargetMade",
                               {{"config/Morlan/registry.reg", "../../dotfiles/extchanger.reg"}},
                               false}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// A save killed part way leaves its replacement beside the file it was to replace, so that is
// where the next open of the key looks for it.
TEST_F(FileRegistryTest, TemporaryLeftBesideALinksTargetIsRemoved) {
  dir_.WriteFile(kTarget, kFresh);
  // The name has the form of a replacement file: the target's name, ".saving-" and six characters.
  // The backup below lacks that form and must stay.
  dir_.WriteFile("dotfiles/extchanger.reg.saving-Ab3xYz", "half a save");
  dir_.WriteFile("dotfiles/extchanger.reg.backup", "the user's own file");
  dir_.MakeFolder("config/Morlan");
  ASSERT_EQ(::symlink((dir_ / kTarget).c_str(), path_.c_str()), 0);
  // Opening the key does the clearing, once it has the folder's lock; no save is needed. The key
  // is dropped at the end of this statement, which frees the lock.
  ASSERT_NE(registry_.OpenKeyWithCreate(SettingsKey), nullptr);
  EXPECT_EQ(Names("dotfiles"),
            (std::set<std::string>{"extchanger.reg", "extchanger.reg.backup"}));
}

TEST_F(FileRegistryTest, SaveKeepsTheOwnerOfTheFileALinkLeadsTo) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNoGroup = 65534;
  dir_.WriteFile(kTarget, kFresh);
  // An owner other than the saving process makes the save hand its replacement file over. Without
  // that step the file would end up owned by root.
  ASSERT_EQ(::chown((dir_ / kTarget).c_str(), kNobody, kNoGroup), 0);
  ASSERT_EQ(::chmod((dir_ / kTarget).c_str(), 0604), 0);
  dir_.MakeFolder("config/Morlan");
  ASSERT_EQ(::symlink((dir_ / kTarget).c_str(), path_.c_str()), 0);
  SaveSettings(registry_, ExtensionFields{"png", "raw"});
  struct stat info {};
  ASSERT_EQ(::lstat((dir_ / kTarget).c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNoGroup);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(dir_.ReadFile(kTarget), kFresh + "\"Input\"=\"png\"\n\"Output\"=\"raw\"\n");
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
}

struct LinkNowhereCase {
  const char* label;
  std::string target;  // what config/Morlan/registry.reg holds, relative to the temp folder
};

void PrintTo(const LinkNowhereCase& test, std::ostream* out) { *out << test.label; }

class FileRegistryLinkNowhereTest : public FileRegistryTest,
                                    public ::testing::WithParamInterface<LinkNowhereCase> {};

// A link the file cannot be written through is a key that cannot be opened, like a folder the
// program may not write: the defaults, no message, nothing stored. Folders outside the settings
// folder are the user's; none is made.
TEST_P(FileRegistryLinkNowhereTest, IsAKeyNotOpened) {
  dir_.MakeFolder("config/Morlan");
  const std::string text = dir_ / GetParam().target;
  ASSERT_EQ(::symlink(text.c_str(), path_.c_str()), 0);
  EXPECT_EQ(registry_.OpenKeyWithCreate(SettingsKey), nullptr);
  const ExtensionFields fields = Load(registry_);
  EXPECT_EQ(fields.input, "img");
  EXPECT_EQ(fields.output, "dcm");
  // With no key to open, the save returns without an error and changes nothing.
  SaveSettings(registry_, ExtensionFields{"a", "b"});
  EXPECT_EQ(std::filesystem::read_symlink(path_).string(), text);
  EXPECT_FALSE(dir_.Exists("gone"));
  EXPECT_EQ(FolderEntries(), std::set<std::string>{"registry.reg"});
}

INSTANTIATE_TEST_SUITE_P(
    FileRegistry, FileRegistryLinkNowhereTest,
    ::testing::Values(LinkNowhereCase{"IntoAMissingFolder", "gone/extchanger.reg"},
                      LinkNowhereCase{"ToItself", "config/Morlan/registry.reg"}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

TEST_F(FileRegistryTest, FileRemovedWhileOpenIsWrittenAnew) {
  std::unique_ptr<RegistryKey> key = registry_.OpenKeyWithCreate(SettingsKey);
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  // The key keeps no copy of the file, so a removed file reads as one without values, not as an
  // error.
  EXPECT_FALSE(key->QueryValue("Input").has_value());
  // The write starts from an empty document, so the header and the section are made again along
  // with the value.
  ASSERT_TRUE(key->WriteText("Input", "jpg"));
  EXPECT_EQ(Content(), kFresh + "\"Input\"=\"jpg\"\n");
}

TEST_F(FileRegistryTest, FileUnreadableWhileOpenReadsAsError) {
  std::unique_ptr<RegistryKey> key = registry_.OpenKeyWithCreate(SettingsKey);
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  // A folder can be opened for reading, but the check for a regular file refuses it. That is not
  // the "not found" error that reads as empty, so the calls below must fail.
  dir_.MakeFolder(kRelative);
  const std::optional<ValueInfo> info = key->QueryValue("Input");
  ASSERT_TRUE(info.has_value());
  // Some data must be reported, so that the caller goes on to ReadValue and meets the failure
  // there.
  EXPECT_GE(info->size, 1u);
  std::uint32_t type = kRegNone;
  std::string data;
  EXPECT_FALSE(key->ReadValue("Input", &type, &data));
  EXPECT_FALSE(key->WriteText("Input", "jpg"));
  EXPECT_TRUE(std::filesystem::is_directory(path_));
}

// A save writes its values one by one; another copy of the program must not slip in between.
TEST_F(FileRegistryTest, OpenKeyHoldsOtherCopiesBackUntilItCloses) {
  std::unique_ptr<RegistryKey> key = registry_.OpenKeyWithCreate(SettingsKey);
  ASSERT_NE(key, nullptr);
  std::atomic<bool> saved{false};
  std::thread other_copy([&] {
    // This registry opens the settings folder for itself. flock locks belong to the open, not to
    // the process, so two threads stand in for two running copies.
    FileRegistry registry(path_);
    SaveSettings(registry, ExtensionFields{"tif", "bmp"});
    saved = true;
  });
  // Time for the save to finish if the lock did not hold it back.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(saved);
  EXPECT_FALSE(key->QueryValue("Output").has_value());
  // Closing the key frees the lock. It must come before the join, because the other thread cannot
  // finish while the key is open.
  key.reset();
  other_copy.join();
  ExtensionFields loaded;
  LoadSettings(registry_, loaded);
  // Both values come from the one save that waited, not a mix of two.
  EXPECT_EQ(loaded.input, "tif");
  EXPECT_EQ(loaded.output, "bmp");
}

TEST_F(FileRegistryTest, FailedWriteLeavesOldFileAndNoTemporary) {
  // A file size limit makes the write of the temporary fail, even for root.
  SetContent(kFresh + "\"Input\"=\"old\"\n");
  const std::string before = Content();
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write returns an error instead.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  // Only the soft limit is lowered, so it can be raised again without privilege. The new text
  // replaces 3 characters with 200, so the file grows by 197 bytes, far beyond the 8 allowed.
  limit.rlim_cur = before.size() + 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  ExtensionFields fields{std::string(200, 'n'), "dcm"};
  ExpectRegistryError([&] { SaveSettings(registry_, fields); }, "Failed to set data for 'Input'");
  // The limit goes back before the signal's handler does, so that no write in between can end the
  // process.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(Content(), before);
  EXPECT_EQ(FolderEntries(), std::set<std::string>{"registry.reg"});
}

// Root writes a file of mode 0444 and into a folder of mode 0555 anyway: these run as nobody.
TEST_F(FileRegistryTest, UnwritableFileIsAKeyNotOpened) {
  const std::string content = kFresh + "\"Input\"=\"jpg\"\n";
  SetContent(content);
  testing::RunAsOrdinaryUser(dir_.path(), [&] {
    ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
    EXPECT_EQ(registry_.OpenKeyWithCreate(SettingsKey), nullptr);
    const ExtensionFields fields = Load(registry_);
    // Not "jpg", although the file can still be read: a key opens for both reading and writing or
    // not at all.
    EXPECT_EQ(fields.input, "img");
    SaveSettings(registry_, ExtensionFields{"a", "b"});
    EXPECT_EQ(Content(), content);
  });
}

TEST_F(FileRegistryTest, UnwritableFolderIsAKeyNotOpened) {
  const std::string content = kFresh + "\"Input\"=\"jpg\"\n";
  SetContent(content);
  const std::string folder = dir_ / "config/Morlan";
  testing::RunAsOrdinaryUser(dir_.path(), [&] {
    // The file itself still opens for writing, but a save must create its replacement in this
    // folder, so the open checks the folder as well.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    EXPECT_EQ(registry_.OpenKeyWithCreate(SettingsKey), nullptr);
    SaveSettings(registry_, ExtensionFields{"a", "b"});
    // Removing a folder's entries needs write permission on it, so that is given back before the
    // test ends.
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    EXPECT_EQ(Content(), content);
    EXPECT_EQ(FolderEntries(), std::set<std::string>{"registry.reg"});
  });
}

TEST_F(FileRegistryTest, FolderThatCannotBeMadeIsAKeyNotOpened) {
  // A file where the settings folder should be: no mode or privilege gets past that.
  dir_.WriteFile("config", "not a folder");
  EXPECT_EQ(registry_.OpenKeyWithCreate(SettingsKey), nullptr);
  const ExtensionFields fields = Load(registry_);
  EXPECT_EQ(fields.input, "img");
  EXPECT_EQ(fields.output, "dcm");
  SaveSettings(registry_, ExtensionFields{"a", "b"});
  EXPECT_EQ(dir_.ReadFile("config"), "not a folder");
}

TEST_F(FileRegistryTest, FolderInPlaceOfTheFileIsAKeyNotOpened) {
  // Opening a folder for writing fails with an error other than "not found", so the open stops
  // there and does not treat the file as one to be made.
  dir_.MakeFolder(kRelative);
  EXPECT_EQ(registry_.OpenKeyWithCreate(SettingsKey), nullptr);
  SaveSettings(registry_, ExtensionFields{"a", "b"});
  EXPECT_TRUE(std::filesystem::is_empty(path_));
}

TEST_F(FileRegistryTest, OnlyAbsoluteKeyPathsOpen) {
  EXPECT_EQ(registry_.OpenKeyWithCreate("Software\\Morlan"), nullptr);
  EXPECT_EQ(registry_.OpenKeyWithCreate(""), nullptr);
  // Checked before the next open, which creates the file. The two refused paths must be turned
  // away before any folder or file is made.
  EXPECT_FALSE(dir_.Exists(kRelative));
  // The path is joined to the root name as it stands, so another key gets a section of its own in
  // the same file.
  EXPECT_NE(registry_.OpenKeyWithCreate("\\Software\\Other"), nullptr);
  EXPECT_EQ(Content(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n");
}

TEST(FileRegistryPathTest, FollowsTheBaseDirectoryRules) {
  struct Case {
    const char* xdg;
    const char* home;
    std::string expected;
  };
  // An XDG_CONFIG_HOME that is empty or relative counts as unset and HOME is used. When neither
  // gives a folder the path is empty, and a registry with an empty path opens no key.
  const Case cases[] = {
      {"/x/conf", "/home/u", "/x/conf/Morlan/registry.reg"},
      {nullptr, "/home/u", "/home/u/.config/Morlan/registry.reg"},
      {"", "/home/u", "/home/u/.config/Morlan/registry.reg"},
      {"relative/conf", "/home/u", "/home/u/.config/Morlan/registry.reg"},
      {"/x/conf", nullptr, "/x/conf/Morlan/registry.reg"},
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
  };
  // Copied into a string, because the pointer getenv returns may not survive a later setenv or
  // unsetenv. nullopt keeps "unset" apart from "set but empty".
  const auto saved = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  const auto put = [](const char* name, const char* value) {
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  };
  const std::optional<std::string> xdg = saved("XDG_CONFIG_HOME");
  const std::optional<std::string> home = saved("HOME");
  for (const Case& test : cases) {
    put("XDG_CONFIG_HOME", test.xdg);
    put("HOME", test.home);
    EXPECT_EQ(DefaultRegistryFilePath(), test.expected)
        << (test.xdg ? test.xdg : "(unset)") << " " << (test.home ? test.home : "(unset)");
  }
  // The environment belongs to the whole process, so later tests would see the last case's values
  // if these were not put back.
  put("XDG_CONFIG_HOME", xdg ? xdg->c_str() : nullptr);
  put("HOME", home ? home->c_str() : nullptr);
}

}  // namespace
}  // namespace extchanger
