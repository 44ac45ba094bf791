/*
 * Checks the load and save rules of the settings store against a FakeRegistry in place of a real
 * backend. A typical test plants values or failures in the fake, calls LoadSettings or
 * SaveSettings, then compares the fields, the stored values, the recorded reads and writes and the
 * count of keys left open. The record shows order as well as content: Input comes before Output,
 * and a failure on Input must end the call there. Tables of cases drive the suites for text rules,
 * wrong types and failure reasons.
 */
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "testing/expect_registry_error.h"
#include "testing/fake_registry.h"

namespace extchanger {
namespace {

using namespace std::string_literals;
using Names = std::vector<std::string>;
using testing::ExpectRegistryError;
using testing::FakeRegistry;

TEST(SettingsStoreTest, NothingStoredKeepsDefaultsAndCreatesTheKey) {
  FakeRegistry registry;
  ExtensionFields fields;
  LoadSettings(registry, fields);
  EXPECT_EQ(fields.input, "img");
  EXPECT_EQ(fields.output, "dcm");
  EXPECT_TRUE(registry.key_exists);
  EXPECT_EQ(registry.opened_paths, (Names{"\\Software\\Morlan"}));
  EXPECT_TRUE(registry.values.empty());
  // The record holds reads and writes but not queries: both values were queried, found missing and
  // so never read.
  EXPECT_TRUE(registry.calls.empty());
  EXPECT_EQ(registry.keys_open, 0);
}

// A stored value and the text it must load as. The data is kept as raw bytes, with a NUL only
// where a case includes one.
struct LoadCase {
  const char* label;
  std::uint32_t type;
  std::string data;
  std::string expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LoadCase& test, std::ostream* out) { *out << test.label; }

class SettingsStoreLoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SettingsStoreLoadTest, ReadsTextByTheRules) {
  const LoadCase& test = GetParam();
  // Runs the case once for each value, with a fresh registry each time. The field that has nothing
  // stored must keep its default, which would expose a load that mixed up the two names.
  for (const std::string& name : {"Input"s, "Output"s}) {
    FakeRegistry registry;
    registry.Set(name, test.type, test.data);
    ExtensionFields fields;
    LoadSettings(registry, fields);
    const std::string& loaded = name == "Input" ? fields.input : fields.output;
    const std::string& other = name == "Input" ? fields.output : fields.input;
    EXPECT_EQ(loaded, test.expected) << name;
    EXPECT_EQ(other, name == "Input" ? "dcm" : "img") << name;
    EXPECT_EQ(registry.keys_open, 0);
  }
}

// The s suffix keeps embedded NULs, so "ab\0cd\0"s is six bytes; the plain "abcd" carries no NUL
// at all. The zero-length cases load as empty even for binary and DWORD, because ReadText returns
// on size 0 before it looks at the type.
INSTANTIATE_TEST_SUITE_P(
    SettingsStore, SettingsStoreLoadTest,
    ::testing::Values(LoadCase{"Text", kRegSz, "tif\0"s, "tif"},
                      LoadCase{"EmptyButPresent", kRegSz, "\0"s, ""},
                      LoadCase{"BlanksAndCaseKept", kRegSz, " .Img \0"s, " .Img "},
                      LoadCase{"UpToFirstNul", kRegSz, "ab\0cd\0"s, "ab"},
                      LoadCase{"NoFinalNul", kRegSz, "abcd", "abcd"},
                      LoadCase{"ExpandSzNotExpanded", kRegExpandSz, "%TEMP%\0"s, "%TEMP%"},
                      LoadCase{"ZeroLengthSz", kRegSz, "", ""},
                      LoadCase{"ZeroLengthBinary", kRegBinary, "", ""},
                      LoadCase{"ZeroLengthDword", kRegDword, "", ""}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

TEST(SettingsStoreTest, LoadsBothValues) {
  FakeRegistry registry;
  registry.Set("Input", kRegSz, "jpg\0"s);
  registry.Set("Output", kRegSz, "\0"s);
  // A neighbour the load must not touch; the record below would show a read of it.
  registry.Set("Other", kRegDword, "\1\0\0\0"s);
  ExtensionFields fields;
  LoadSettings(registry, fields);
  EXPECT_EQ(fields.input, "jpg");
  EXPECT_EQ(fields.output, "");
  EXPECT_EQ(registry.calls, (Names{"read Input", "read Output"}));
}

struct TypeCase {
  const char* label;
  std::uint32_t type;
  std::string data;
};

void PrintTo(const TypeCase& test, std::ostream* out) { *out << test.label; }

class SettingsStoreTypeTest : public ::testing::TestWithParam<TypeCase> {};

// The type is known only after the read, so the record holds "read Input". The throw comes before
// the field is assigned and before Output is reached, so both defaults survive.
TEST_P(SettingsStoreTypeTest, InputNotTextStopsTheLoad) {
  FakeRegistry registry;
  registry.Set("Input", GetParam().type, GetParam().data);
  registry.Set("Output", kRegSz, "tif\0"s);
  ExtensionFields fields;
  ExpectRegistryError([&] { LoadSettings(registry, fields); }, "Invalid data type for 'Input'");
  EXPECT_EQ(fields.input, "img");
  EXPECT_EQ(fields.output, "dcm");
  EXPECT_EQ(registry.calls, (Names{"read Input"}));
  EXPECT_EQ(registry.keys_open, 0);
}

// A load is not all or nothing: Input keeps its newly loaded text although the call throws.
TEST_P(SettingsStoreTypeTest, OutputNotTextAfterInputWasRead) {
  FakeRegistry registry;
  registry.Set("Input", kRegSz, "jpg\0"s);
  registry.Set("Output", GetParam().type, GetParam().data);
  ExtensionFields fields;
  ExpectRegistryError([&] { LoadSettings(registry, fields); }, "Invalid data type for 'Output'");
  EXPECT_EQ(fields.input, "jpg");
  EXPECT_EQ(fields.output, "dcm");
  EXPECT_EQ(registry.keys_open, 0);
}

// Every case has at least one byte of data, since an empty value would load as empty text instead
// of being refused. A multi-string is refused although it holds text, as only kRegSz and
// kRegExpandSz are accepted. The type 11 has no enumerator in RegistryType and is given as a
// number.
INSTANTIATE_TEST_SUITE_P(SettingsStore, SettingsStoreTypeTest,
                         ::testing::Values(TypeCase{"Dword", kRegDword, "\1\0\0\0"s},
                                           TypeCase{"Binary", kRegBinary, "img\0"s},
                                           TypeCase{"MultiSz", kRegMultiSz, "img\0\0"s},
                                           TypeCase{"None", kRegNone, "x"},
                                           TypeCase{"Qword", 11, "\1\0\0\0\0\0\0\0"s}),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

// The value exists and its query succeeds; only the read fails, which gives another message than a
// wrong type does.
TEST(SettingsStoreTest, FailedReadRaises) {
  FakeRegistry registry;
  registry.Set("Input", kRegSz, "jpg\0"s);
  registry.Set("Output", kRegSz, "tif\0"s);
  registry.failing_reads.insert("Output");
  ExtensionFields fields;
  ExpectRegistryError([&] { LoadSettings(registry, fields); }, "Failed to get data for 'Output'");
  EXPECT_EQ(fields.input, "jpg");
  EXPECT_EQ(fields.output, "dcm");
  EXPECT_EQ(registry.keys_open, 0);
}

// Output is readable here, so its default shows that the load stopped and did not skip ahead.
TEST(SettingsStoreTest, FailedReadOfInputLeavesOutputUnread) {
  FakeRegistry registry;
  registry.Set("Input", kRegSz, "jpg\0"s);
  registry.Set("Output", kRegSz, "tif\0"s);
  registry.failing_reads.insert("Input");
  ExtensionFields fields;
  ExpectRegistryError([&] { LoadSettings(registry, fields); }, "Failed to get data for 'Input'");
  EXPECT_EQ(registry.calls, (Names{"read Input"}));
  EXPECT_EQ(fields.output, "dcm");
}

TEST(SettingsStoreTest, FailedReadOfEmptyValueIsNotNoticed) {
  // A value with no data is empty text without reading it.
  FakeRegistry registry;
  registry.Set("Input", kRegDword, "");
  registry.failing_reads.insert("Input");
  ExtensionFields fields;
  LoadSettings(registry, fields);
  EXPECT_EQ(fields.input, "");
  EXPECT_TRUE(registry.calls.empty());
}

TEST(SettingsStoreTest, KeyThatCannotBeOpenedChangesNothing) {
  FakeRegistry registry;
  registry.refuse_open = true;
  // Differs from the starting field, so a load that got through to the value would show.
  registry.Set("Input", kRegSz, "jpg\0"s);
  ExtensionFields fields{" a", "b "};
  LoadSettings(registry, fields);
  EXPECT_EQ(fields.input, " a");
  EXPECT_EQ(fields.output, "b ");
  SaveSettings(registry, fields);
  // Two entries, one for the load and one for the save: an attempt is recorded even when it is
  // refused.
  EXPECT_EQ(registry.opened_paths, (Names{"\\Software\\Morlan", "\\Software\\Morlan"}));
  EXPECT_TRUE(registry.calls.empty());
  EXPECT_EQ(registry.values["Input"].data, "jpg\0"s);
  // Still one value, so the refused save added no Output.
  EXPECT_EQ(registry.values.size(), 1u);
  EXPECT_EQ(registry.keys_open, 0);
}

TEST(SettingsStoreTest, SaveWritesBothAsText) {
  FakeRegistry registry;
  registry.Set("Other", kRegDword, "\1\0\0\0"s);
  SaveSettings(registry, ExtensionFields{});
  EXPECT_EQ(registry.calls, (Names{"write Input", "write Output"}));
  EXPECT_EQ(registry.values["Input"].type, kRegSz);
  EXPECT_EQ(registry.values["Input"].data, "img\0"s);
  // Three letters and the NUL that WriteText adds.
  EXPECT_EQ(registry.values["Input"].data.size(), 4u);
  EXPECT_EQ(registry.values["Output"].data, "dcm\0"s);
  EXPECT_EQ(registry.values["Other"].type, kRegDword);
  // Other, Input and Output: the save added two values and removed none.
  EXPECT_EQ(registry.values.size(), 3u);
  EXPECT_EQ(registry.keys_open, 0);
}

TEST(SettingsStoreTest, SaveAndLoadRoundTrip) {
  FakeRegistry registry;
  // Starting from a DWORD, the load below can succeed only if the save replaced the type as well
  // as the data.
  registry.Set("Input", kRegDword, "\1\0\0\0"s);
  SaveSettings(registry, ExtensionFields{" .Img ", ""});
  EXPECT_EQ(registry.values["Input"].type, kRegSz);
  EXPECT_EQ(registry.values["Output"].data, "\0"s);
  ExtensionFields fields;
  LoadSettings(registry, fields);
  EXPECT_EQ(fields.input, " .Img ");
  EXPECT_EQ(fields.output, "");
}

// The throw for Input leaves SaveSettings before Output is tried, so the store stays as it was.
TEST(SettingsStoreTest, FailedWriteOfInputLeavesOutputUnwritten) {
  FakeRegistry registry;
  registry.failing_writes.insert("Input");
  ExpectRegistryError([&] { SaveSettings(registry, ExtensionFields{}); },
                      "Failed to set data for 'Input'");
  EXPECT_EQ(registry.calls, (Names{"write Input"}));
  EXPECT_TRUE(registry.values.empty());
  EXPECT_EQ(registry.keys_open, 0);
}

// The counterpart with Input already written: it stays in the store, since a save does not undo
// its first write when the second fails.
TEST(SettingsStoreTest, FailedWriteOfOutput) {
  FakeRegistry registry;
  registry.failing_writes.insert("Output");
  ExpectRegistryError([&] { SaveSettings(registry, ExtensionFields{}); },
                      "Failed to set data for 'Output'");
  EXPECT_EQ(registry.values["Input"].data, "img\0"s);
  EXPECT_EQ(registry.keys_open, 0);
}

// What the key says of a failure goes with the store's message, and a store that may not be
// written at all is told apart from a write that failed.
struct FailureCase {
  const char* label;
  // Chooses the call under test: SaveSettings when true, LoadSettings when false.
  bool saving;
  // What the fake key gives as its LastFailure.
  KeyFailure failure;
  bool not_writable;  // thrown as ERegistryNotWritable
};

void PrintTo(const FailureCase& test, std::ostream* out) { *out << test.label; }

class SettingsStoreFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SettingsStoreFailureTest, TheKeysReasonGoesWithTheMessage) {
  const FailureCase& test = GetParam();
  FakeRegistry registry;
  // The value needs data: one of zero length would load as empty text without a read, and the
  // planted read failure would never be met.
  registry.Set("Input", kRegSz, "jpg\0"s);
  // Both directions are set to fail, so the same setup serves loads and saves and the case alone
  // decides which is met.
  registry.failing_reads.insert("Input");
  registry.failing_writes.insert("Input");
  registry.failure = test.failure;
  ExtensionFields fields;
  const auto action = [&] {
    if (test.saving) {
      SaveSettings(registry, fields);
    } else {
      LoadSettings(registry, fields);
    }
  };
  ExpectRegistryError(
      action, test.saving ? "Failed to set data for 'Input'" : "Failed to get data for 'Input'",
      test.failure.reason, test.not_writable);
}

// The unwritable store appears in both directions with not_writable set: ReadText passes on only
// the reason, so the load throws the plain exception, while SaveValue tests the flag and throws
// ERegistryNotWritable.
INSTANTIATE_TEST_SUITE_P(
    SettingsStore, SettingsStoreFailureTest,
    ::testing::Values(FailureCase{"LoadWithoutReason", false, {}, false},
                      FailureCase{"LoadWithReason", false, {"line 3: garbage", false}, false},
                      // Reading needs no write access: a load never says the store is unwritable.
                      FailureCase{"LoadOfUnwritableStore", false, {"unreadable", true}, false},
                      FailureCase{"SaveWithReason", true, {"disk full", false}, false},
                      FailureCase{"SaveToUnwritableStore", true, {"read-only", true}, true}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// Without a reason the text is the message alone, with no line break left at its end.
TEST(SettingsStoreTest, ErrorTextPutsTheReasonOnALineOfItsOwn) {
  EXPECT_EQ(SettingsErrorText(ERegistryException("Failed to get data for 'Input'")),
            "Failed to get data for 'Input'");
  EXPECT_EQ(SettingsErrorText(ERegistryException("Failed to get data for 'Input'", "why")),
            "Failed to get data for 'Input'\nwhy");
}

}  // namespace
}  // namespace extchanger
