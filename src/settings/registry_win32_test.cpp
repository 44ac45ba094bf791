// The settings store on the real registry (under Wine, the prefix's own HKEY_CURRENT_USER).
#include "settings/registry_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "settings/settings_store.h"
#include "testing/registry_test_support_win32.h"

namespace extchanger {
namespace {

using testing::PrivateCurrentUser;
using testing::ReadSettingsValue;
using testing::StoredValue;

// The key SettingsKey names, without its leading backslash: the raw calls take a path relative to
// HKEY_CURRENT_USER, and Win32Registry strips that backslash itself.
constexpr const char* kSubKey = "Software\\Morlan";

// A value as the test stores it with RegSetValueExA.
struct Stored {
  DWORD type;
  // Raw bytes, nothing added: a NUL counts only where the case spells it out, so "jpg\0"s is four
  // bytes.
  std::string data;
};

// Deletes the settings key before and after each test, so a test starts without it even when an
// earlier run was cut short. The deletion's result is ignored because a missing key is the
// ordinary case in SetUp.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, kSubKey); }
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, kSubKey); }

  // Plants a value with the system's calls rather than through Win32Registry, so a load is not
  // tested against the program's own writing. A failed ASSERT leaves only this helper; the calling
  // test goes on.
  static void Store(const std::string& name, const Stored& value) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kSubKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, value.type,
                             reinterpret_cast<const BYTE*>(value.data.data()),
                             static_cast<DWORD>(value.data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // Opens without creating, so that asking does not bring the key into being.
  static bool KeyExists() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSubKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(key);
    return true;
  }

  // Gives 0 for a missing key as well as for one without values; a test that must tell the two
  // apart also asks KeyExists.
  static DWORD ValueCount() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSubKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD values = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return values;
  }

  Win32Registry registry_;
};

using std::string_literals::operator""s;

struct LoadCase {
  const char* label;
  // For both values, nullopt means that nothing is stored under that name, which differs from a
  // stored value of zero length.
  std::optional<Stored> input;
  std::optional<Stored> output;
  // Checked after an error too, so it also tells how far a load got before it threw.
  ExtensionFields expected;
  const char* error;  // the ERegistryException's message, or null
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.label; }

class RegistryLoadTest : public RegistryTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(RegistryLoadTest, ReadsStoredValuesByTheTextRules) {
  const LoadCase& c = GetParam();
  if (c.input) Store("Input", *c.input);
  if (c.output) Store("Output", *c.output);
  ExtensionFields fields;
  // Other exception types are not caught here and so fail the test.
  if (c.error != nullptr) {
    try {
      LoadSettings(registry_, fields);
      ADD_FAILURE() << "no error raised";
    } catch (const ERegistryException& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  } else {
    LoadSettings(registry_, fields);
  }
  EXPECT_EQ(fields.input, c.expected.input);
  EXPECT_EQ(fields.output, c.expected.output);
}

// The fields start as "img" and "dcm", so those texts in the expected column mean an untouched
// field. Input is read first: a DWORD there throws before the valid "png" of Output is looked at,
// while a multi-string in Output throws after Input has already become "jpg". Binary data is
// refused only when there is some; with zero length the type is not examined and the field becomes
// empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryLoadTest,
    ::testing::Values(
        LoadCase{"NothingStored", {}, {}, {"img", "dcm"}, nullptr},
        LoadCase{"BothStored",
                 Stored{REG_SZ, "jpg\0"s},
                 Stored{REG_SZ, "png\0"s},
                 {"jpg", "png"},
                 nullptr},
        LoadCase{"BlanksAndCaseKept", Stored{REG_SZ, " .Img \0"s}, {}, {" .Img ", "dcm"}, nullptr},
        LoadCase{"TextEndsAtTheFirstNul", Stored{REG_SZ, "ab\0cd\0"s}, {}, {"ab", "dcm"}, nullptr},
        LoadCase{"TextWithoutFinalNul", Stored{REG_SZ, "abc"s}, {}, {"abc", "dcm"}, nullptr},
        LoadCase{"EmptyTextEmptiesTheField", Stored{REG_SZ, "\0"s}, {}, {"", "dcm"}, nullptr},
        LoadCase{"ExpandStringNotExpanded",
                 {},
                 Stored{REG_EXPAND_SZ, "%TEMP%\0"s},
                 {"img", "%TEMP%"},
                 nullptr},
        LoadCase{
            "ZeroLengthBinaryEmptiesTheField", {}, Stored{REG_BINARY, ""s}, {"img", ""}, nullptr},
        LoadCase{"ZeroLengthTextEmptiesTheField", Stored{REG_SZ, ""s}, {}, {"", "dcm"}, nullptr},
        LoadCase{"DwordInputStopsBeforeOutput",
                 Stored{REG_DWORD, "\x01\0\0\0"s},
                 Stored{REG_SZ, "png\0"s},
                 {"img", "dcm"},
                 "Invalid data type for 'Input'"},
        LoadCase{"MultiStringOutput",
                 Stored{REG_SZ, "jpg\0"s},
                 Stored{REG_MULTI_SZ, "a\0b\0\0"s},
                 {"jpg", "dcm"},
                 "Invalid data type for 'Output'"},
        LoadCase{"BinaryWithData",
                 Stored{REG_BINARY, "img"s},
                 {},
                 {"img", "dcm"},
                 "Invalid data type for 'Input'"}),
    [](const ::testing::TestParamInfo<LoadCase>& param) { return std::string(param.param.label); });

// A load opens the key through RegCreateKeyExW, which creates it when missing; absent values are
// left absent, no defaults are written for them.
TEST_F(RegistryTest, FirstLoadCreatesTheKeyWithoutValues) {
  ASSERT_FALSE(KeyExists());
  ExtensionFields fields;
  LoadSettings(registry_, fields);
  EXPECT_TRUE(KeyExists());
  EXPECT_EQ(ValueCount(), 0u);
}

// An empty text is still written, as a lone NUL. Were it skipped, the next load would find no
// Output and keep "dcm" instead of the empty text.
TEST_F(RegistryTest, SaveWritesBothTextsAsStringsWithTheirNul) {
  SaveSettings(registry_, ExtensionFields{"img", ""});
  EXPECT_EQ(ReadSettingsValue("Input"), (StoredValue{REG_SZ, "img\0"s}));
  EXPECT_EQ(ReadSettingsValue("Output"), (StoredValue{REG_SZ, "\0"s}));
  EXPECT_EQ(ValueCount(), 2u);
}

// The fields start as "x" and "y", neither defaults nor saved texts, so a load that did nothing
// could not pass.
TEST_F(RegistryTest, SavedTextsLoadBackExactly) {
  SaveSettings(registry_, ExtensionFields{" .Img ", "tar.GZ"});
  ExtensionFields fields{"x", "y"};
  LoadSettings(registry_, fields);
  EXPECT_EQ(fields.input, " .Img ");
  EXPECT_EQ(fields.output, "tar.GZ");
}

// Texts in any script, whatever the system's code page: stored as their UTF-16, so that another
// program (regedit) reads them as typed, and loaded back the same. A value written by another
// program through the wide call loads as its text.
TEST_F(RegistryTest, TextsBeyondTheCodePageAreStoredAsThemselvesAndLoadBack) {
  // One text in both encodings: the UTF-8 the program holds and the UTF-16 the registry must hold.
  // Escapes keep the cases independent of the source file's encoding.
  struct Case {
    const char* label;
    std::string utf8;
    std::wstring stored;
  };
  // The last character lies above U+FFFF: four bytes in UTF-8 and a surrogate pair, two wchar_t,
  // in UTF-16. Its stored size is therefore (2 + 1) * 2 = 6 bytes.
  const Case cases[] = {
      {"Cyrillic", "\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE", L"\u0444\u043e\u0442\u043e"},
      {"Japanese", "\xE5\x86\x99\xE7\x9C\x9F", L"\u5199\u771f"},
      {"Greek", ".\xCF\x86\xCF\x89", L".\u03c6\u03c9"},
      {"beyond the basic plane", "\xF0\x9F\x93\xB7", L"\U0001F4F7"},
  };
  for (const Case& c : cases) {
    SaveSettings(registry_, ExtensionFields{c.utf8, "dcm"});
    wchar_t stored[64] = {};
    DWORD size = sizeof stored;
    // RRF_RT_REG_SZ makes the call fail for a value of another type, so success also proves the
    // type. The size goes in and comes back in bytes, not characters.
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Morlan", L"Input", RRF_RT_REG_SZ, nullptr,
                           stored, &size),
              ERROR_SUCCESS)
        << c.label;
    EXPECT_EQ(std::wstring(stored), c.stored) << c.label;
    EXPECT_EQ(size, (c.stored.size() + 1) * sizeof(wchar_t)) << c.label << ": text and its NUL";
    ExtensionFields fields;
    LoadSettings(registry_, fields);
    EXPECT_EQ(fields.input, c.utf8) << c.label;

    // The other direction: Output is written by the wide call directly, without WriteText. The
    // save at the top of each round has set it back to "dcm", so a text left from the previous
    // case cannot satisfy the check.
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Morlan", 0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"Output", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.stored.c_str()),
                   static_cast<DWORD>((c.stored.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    LoadSettings(registry_, fields);
    EXPECT_EQ(fields.output, c.utf8) << c.label;
  }
}

// Input begins as a DWORD to show that a save replaces the type along with the data, while the
// unrelated value keeps both.
TEST_F(RegistryTest, SaveLeavesOtherValuesAlone) {
  Store("Other", Stored{REG_DWORD, "\x07\0\0\0"s});
  Store("Input", Stored{REG_DWORD, "\x01\0\0\0"s});
  SaveSettings(registry_, ExtensionFields{"img", "dcm"});
  EXPECT_EQ(ReadSettingsValue("Other"), (StoredValue{REG_DWORD, "\x07\0\0\0"s}));
  EXPECT_EQ(ReadSettingsValue("Input"), (StoredValue{REG_SZ, "img\0"s}));
}

// HKEY_CURRENT_USER of this process is, while a test runs, a volatile key of its own holding a
// volatile "Software": the system refuses to create the non-volatile "Software\Morlan" below it,
// so the settings key can be neither opened nor created through the real calls.
class UnopenableKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests do not go on against
    // the user's real branch.
    ASSERT_TRUE(current_user_.overridden());
    // The open the program makes fails here, or these tests would prove nothing.
    HKEY key;
    // The exact error is required: a refusal for some other reason would mean that the setup is
    // not the one described above.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_CHILD_MUST_BE_VOLATILE);
  }

  // Keys and values below the private root's "Software", which starts empty.
  DWORD EntriesUnderSoftware() const {
    HKEY software;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &software) != ERROR_SUCCESS) {
      return 0;
    }
    DWORD keys = 0;
    DWORD values = 0;
    RegQueryInfoKeyA(software, nullptr, nullptr, nullptr, &keys, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    RegCloseKey(software);
    return keys + values;
  }

  // A member, so it is constructed before SetUp runs and the calls made there already meet the
  // private root.
  PrivateCurrentUser current_user_{REG_OPTION_VOLATILE};
  Win32Registry registry_;
};

TEST_F(UnopenableKeyTest, OpenGivesNoKey) {
  EXPECT_EQ(registry_.OpenKeyWithCreate(SettingsKey), nullptr);
}

TEST_F(UnopenableKeyTest, LoadLeavesTheFieldsAsTheyAreAndRaisesNothing) {
  // The second start differs from the defaults, so a load that reset the fields instead of leaving
  // them alone would be noticed.
  for (const ExtensionFields& start : {ExtensionFields{"img", "dcm"}, ExtensionFields{"jpg", ""}}) {
    ExtensionFields fields = start;
    EXPECT_NO_THROW(LoadSettings(registry_, fields));
    EXPECT_EQ(fields.input, start.input);
    EXPECT_EQ(fields.output, start.output);
  }
  EXPECT_EQ(EntriesUnderSoftware(), 0u);
}

// SaveSettings returns early on a null key, so the caller gets no sign that nothing was stored.
TEST_F(UnopenableKeyTest, SaveWritesNothingAndRaisesNothing) {
  EXPECT_NO_THROW(SaveSettings(registry_, ExtensionFields{"jpg", "png"}));
  EXPECT_EQ(EntriesUnderSoftware(), 0u);
  HKEY key;
  // ERROR_FILE_NOT_FOUND says that the key is absent, not merely closed to reading.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kSubKey, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace extchanger
