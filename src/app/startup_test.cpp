/*
 * Drives FormCreate against a fake registry and checks the returned StartMode, the exit code, the
 * fields it fills and the order in which it calls its hooks. The hooks append a line to a shared
 * Recorded object instead of opening boxes or converting files, so one comparison of its events
 * shows both what was called and what was not. The plain tests cover a stored pair, an empty
 * registry and a value of the wrong type. The parameterized test at the end varies paths, hook and
 * stored value to show who gets a settings error.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include "testing/fake_registry.h"

namespace extchanger {
namespace {

using testing::FakeRegistry;

// Filled by the hooks in call order, except run_exit_code, which a test sets before FormCreate and
// the run hook hands back.
struct Recorded {
  std::vector<std::string> events;
  ExtensionFields run_fields;
  int run_exit_code = 0;
};

// The lambdas refer to the caller's object, not to a copy, so `recorded` must outlive the returned
// hooks. command_line_settings_error stays unset here; the parameterized test adds it where a case
// asks for it.
StartupHooks RecordingHooks(Recorded& recorded) {
  StartupHooks hooks;
  hooks.show_error = [&](const ERegistryException& error) {
    recorded.events.push_back("error: " + std::string(error.what()));
  };
  hooks.accept_drops = [&] { recorded.events.push_back("accept drops"); };
  hooks.run = [&](const PathList& paths, const ExtensionFields& fields) {
    recorded.events.push_back("run " + std::to_string(paths.size()));
    recorded.run_fields = fields;
    return recorded.run_exit_code;
  };
  return hooks;
}

TEST(StartupTest, PathsAreConvertedWithTheStoredPairAndNothingIsSaved) {
  FakeRegistry registry;
  // The explicit length of 4 keeps the closing NUL in the stored bytes; the fields are expected
  // without it, as "jpg".
  registry.Set("Input", kRegSz, std::string("jpg\0", 4));
  registry.Set("Output", kRegSz, std::string("png\0", 4));
  Recorded recorded;
  ExtensionFields fields;
  // No test expects -1, so a matching exit code proves that FormCreate wrote it.
  int exit_code = -1;
  EXPECT_EQ(FormCreate(registry, fields, {"a", "b"}, RecordingHooks(recorded), &exit_code),
            StartMode::kCommandLineDone);
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(recorded.events, (std::vector<std::string>{"accept drops", "run 2"}));
  EXPECT_EQ(recorded.run_fields.input, "jpg");
  EXPECT_EQ(recorded.run_fields.output, "png");
  // rfind with position 0 looks at the start only: it gives 0 for a call that begins with "write"
  // and npos for the rest.
  for (const std::string& call : registry.calls) EXPECT_NE(call.rfind("write", 0), 0u) << call;
}

TEST(StartupTest, CommandLineRunGivesItsExitCode) {
  FakeRegistry registry;
  Recorded recorded;
  // 1 differs from the default 0 and from the initial -1, so it can only have come through the run
  // hook.
  recorded.run_exit_code = 1;
  ExtensionFields fields;
  int exit_code = -1;
  EXPECT_EQ(FormCreate(registry, fields, {"a"}, RecordingHooks(recorded), &exit_code),
            StartMode::kCommandLineDone);
  EXPECT_EQ(exit_code, 1);
}

TEST(StartupTest, WithoutPathsTheWindowFollows) {
  FakeRegistry registry;
  Recorded recorded;
  ExtensionFields fields;
  int exit_code = -1;
  EXPECT_EQ(FormCreate(registry, fields, {}, RecordingHooks(recorded), &exit_code),
            StartMode::kWindow);
  EXPECT_EQ(recorded.events, std::vector<std::string>{"accept drops"});
  // With nothing stored the pair is img and dcm, and the empty values below show that it is not
  // written back.
  EXPECT_EQ(fields.input, "img");
  EXPECT_EQ(fields.output, "dcm");
  EXPECT_TRUE(registry.key_exists);  // the first start creates the key, empty
  EXPECT_TRUE(registry.values.empty());
}

TEST(StartupTest, SettingsErrorIsShownAndSkipsDropsAndTheCommandLine) {
  FakeRegistry registry;
  // Four bytes, as a DWORD needs, so it is the type that is wrong for Input and not the size.
  registry.Set("Input", kRegDword, std::string("\1\0\0\0", 4));
  registry.Set("Output", kRegSz, std::string("png\0", 4));
  Recorded recorded;
  ExtensionFields fields;
  int exit_code = -1;
  EXPECT_EQ(FormCreate(registry, fields, {"a"}, RecordingHooks(recorded), &exit_code),
            StartMode::kWindowWithoutDrops);
  EXPECT_EQ(recorded.events, std::vector<std::string>{"error: Invalid data type for 'Input'"});
  // The failure on Input ends the reading: the field keeps img, and the valid png stored for
  // Output does not arrive either.
  EXPECT_EQ(fields.input, "img");
  EXPECT_EQ(fields.output, "dcm");  // never read
}

// Where the platform takes a settings error for the command line itself (Linux), paths given
// never lead to the error box and the window; without paths the window start is as before.
struct SettingsErrorCase {
  const char* label;
  PathList paths;
  bool command_line_hook;  // command_line_settings_error is set
  // Output is stored as a DWORD; otherwise it is not stored at all, which is no error.
  bool stored_value_broken;
  std::vector<std::string> events;
  StartMode mode;
};

// GoogleTest finds this by the argument's namespace and prints the label instead of the object's
// bytes.
void PrintTo(const SettingsErrorCase& test, std::ostream* out) { *out << test.label; }

class StartupSettingsErrorTest : public ::testing::TestWithParam<SettingsErrorCase> {};

TEST_P(StartupSettingsErrorTest, GoesWhereThePlatformSays) {
  const SettingsErrorCase& test = GetParam();
  FakeRegistry registry;
  // Input is valid in every case, so a broken Output fails after Input was read, and the hook sees
  // the half-loaded pair jpg/dcm.
  registry.Set("Input", kRegSz, std::string("jpg\0", 4));
  if (test.stored_value_broken) registry.Set("Output", kRegDword, std::string("\1\0\0\0", 4));
  Recorded recorded;
  StartupHooks hooks = RecordingHooks(recorded);
  if (test.command_line_hook) {
    hooks.command_line_settings_error = [&](const PathList& paths, const ExtensionFields& fields,
                                            const ERegistryException& error) {
      recorded.events.push_back("command line " + std::to_string(paths.size()) + " " +
                                fields.input + "/" + fields.output + ": " + error.what());
      // Distinct from -1 and from the run hook's 0, so the check below can tell whose code came
      // back.
      return 7;
    };
  }
  ExtensionFields fields;
  int exit_code = -1;
  EXPECT_EQ(FormCreate(registry, fields, test.paths, hooks, &exit_code), test.mode);
  EXPECT_EQ(recorded.events, test.events);
  // Only a case with hook, broken value and paths together reaches the hook that returns 7.
  if (test.command_line_hook && test.stored_value_broken && !test.paths.empty()) {
    EXPECT_EQ(exit_code, 7);
  }
}

// The labels become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Startup, StartupSettingsErrorTest,
    ::testing::Values(SettingsErrorCase{"PathsAndTheHook_TheHookDecides",
                                        {"a", "b"},
                                        true,
                                        true,
                                        {"command line 2 jpg/dcm: Invalid data type for 'Output'"},
                                        StartMode::kCommandLineDone},
                      SettingsErrorCase{"NoPaths_TheBoxAndTheWindow",
                                        {},
                                        true,
                                        true,
                                        {"error: Invalid data type for 'Output'"},
                                        StartMode::kWindowWithoutDrops},
                      SettingsErrorCase{"PathsWithoutTheHook_TheBoxAndTheWindow",
                                        {"a"},
                                        false,
                                        true,
                                        {"error: Invalid data type for 'Output'"},
                                        StartMode::kWindowWithoutDrops},
                      SettingsErrorCase{"NoError_TheRun",
                                        {"a"},
                                        true,
                                        false,
                                        {"accept drops", "run 1"},
                                        StartMode::kCommandLineDone}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

}  // namespace
}  // namespace extchanger
