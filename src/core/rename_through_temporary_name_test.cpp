#include "core/rename_through_temporary_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace extchanger {
namespace {

const std::string kOld = "photo.JPG";
const std::string kTemporary = "photo.jpg.extchanger-renaming";
const std::string kNew = "photo.jpg";

// A file that a case-insensitive folder holds under one name at a time.
struct FakeFile {
  std::string name = kOld;
  // Each name the file has gone by, in turn.
  std::vector<std::string> names{kOld};
  // The name the file had when the steps were announced; empty when they were not.
  std::string name_when_announced;
};

struct TemporaryNameCase {
  const char* name;
  // Why the announcement is refused; nullopt when it is heard.
  std::optional<std::string> refusal;
  // Which of the renames asked for fail (the first is 1), each with "step N failed".
  std::set<int> failing_renames;
  std::optional<std::string> reason;
  std::vector<std::string> names;  // as FakeFile::names ends
};

void PrintTo(const TemporaryNameCase& row, std::ostream* out) { *out << row.name; }

class RenameThroughTemporaryNameTest : public ::testing::TestWithParam<TemporaryNameCase> {};

TEST_P(RenameThroughTemporaryNameTest, EndsUnderTheNewNameOrTheOld) {
  const TemporaryNameCase& row = GetParam();
  FakeFile file;
  int renames = 0;
  const std::optional<std::string> reason = RenameThroughTemporaryName(
      kOld, kTemporary, kNew,
      [&] {
        file.name_when_announced = file.name;
        return row.refusal;
      },
      [&](const std::string& from, const std::string& to) -> std::optional<std::string> {
        ++renames;
        EXPECT_EQ(from, file.name);
        if (row.failing_renames.count(renames) != 0) {
          return "step " + std::to_string(renames) + " failed";
        }
        file.name = to;
        file.names.push_back(to);
        return std::nullopt;
      });
  EXPECT_EQ(reason, row.reason);
  EXPECT_EQ(file.names, row.names);
  // Announced before the file left its old name.
  EXPECT_EQ(file.name_when_announced, kOld);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RenameThroughTemporaryNameTest,
    ::testing::Values(
        TemporaryNameCase{
            "BothStepsSucceed", std::nullopt, {}, std::nullopt, {kOld, kTemporary, kNew}},
        TemporaryNameCase{"FirstStepFails", std::nullopt, {1}, "step 1 failed", {kOld}},
        TemporaryNameCase{"SecondStepFailsAndTheNameGoesBack",
                          std::nullopt,
                          {2},
                          "step 2 failed",
                          {kOld, kTemporary, kOld}},
        // The file stays under the temporary name, where an undo finds it; the reason told is
        // still the one that stopped the rename.
        TemporaryNameCase{"SecondStepAndTheWayBackFail",
                          std::nullopt,
                          {2, 3},
                          "step 2 failed",
                          {kOld, kTemporary}},
        TemporaryNameCase{
            "AnnouncementRefused", "the journal is full", {}, "the journal is full", {kOld}}),
    [](const ::testing::TestParamInfo<TemporaryNameCase>& row) { return row.param.name; });

}  // namespace
}  // namespace extchanger
