/*
 * Checks which start-up steps run, and in what order, for each way start-up can end. Each test
 * fills a fake registry, passes hooks that log into a `Recorded`, then compares the returned mode,
 * the log and the fields.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include "testing/fake_registry.h"

namespace extchanger {
namespace {

using testing::FakeRegistry;

struct Recorded {
  std::vector<std::string> events;
  ExtensionFields run_fields;
  int run_exit_code = 0;
};

// The hooks hold `recorded` by reference, so it must outlive them; `run_exit_code` is read only
// when `run` is called, the rest is written.
StartupHooks RecordingHooks(Recorded& recorded) {
  StartupHooks hooks;
  hooks.show_error = [&](const std::string& message) {
    recorded.events.push_back("error: " + message);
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
  // The explicit length 4 keeps the closing NUL in the stored data; the loaded field is "jpg"
  // without it.
  registry.Set("Input", kRegSz, std::string("jpg\0", 4));
  registry.Set("Output", kRegSz, std::string("png\0", 4));
  Recorded recorded;
  ExtensionFields fields;
  int exit_code = -1;
  EXPECT_EQ(FormCreate(registry, fields, {"a", "b"}, RecordingHooks(recorded), &exit_code),
            StartMode::kCommandLineDone);
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(recorded.events, (std::vector<std::string>{"accept drops", "run 2"}));
  EXPECT_EQ(recorded.run_fields.input, "jpg");
  EXPECT_EQ(recorded.run_fields.output, "png");
  // `rfind` from position 0 gives 0 only for a call that begins with "write", so any logged write
  // fails the test.
  for (const std::string& call : registry.calls) EXPECT_NE(call.rfind("write", 0), 0u) << call;
}

TEST(StartupTest, CommandLineRunGivesItsExitCode) {
  FakeRegistry registry;
  Recorded recorded;
  recorded.run_exit_code = 1;
  ExtensionFields fields;
  // Starting from -1 shows that the 1 checked below was written by `FormCreate`.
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
  EXPECT_EQ(fields.input, "img");
  EXPECT_EQ(fields.output, "dcm");
  EXPECT_TRUE(registry.key_exists);  // the first start creates the key, empty
  EXPECT_TRUE(registry.values.empty());
}

TEST(StartupTest, SettingsErrorIsShownAndSkipsDropsAndTheCommandLine) {
  FakeRegistry registry;
  // The type is what fails here: `Input` is expected to be text, and its error ends loading before
  // `Output` is reached, so "png" never replaces "dcm".
  registry.Set("Input", kRegDword, std::string("\1\0\0\0", 4));
  registry.Set("Output", kRegSz, std::string("png\0", 4));
  Recorded recorded;
  ExtensionFields fields;
  int exit_code = -1;
  EXPECT_EQ(FormCreate(registry, fields, {"a"}, RecordingHooks(recorded), &exit_code),
            StartMode::kWindowWithoutDrops);
  // The whole log is compared, so a drop or run event after the error would fail too.
  EXPECT_EQ(recorded.events, std::vector<std::string>{"error: Invalid data type for 'Input'"});
  EXPECT_EQ(fields.input, "img");
  EXPECT_EQ(fields.output, "dcm");  // never read
}

}  // namespace
}  // namespace extchanger
