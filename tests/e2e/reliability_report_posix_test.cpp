// What the Linux program says when it could not do everything, and the exit code a script reads:
// 0 when everything asked was done (or the user cancelled), 1 when something was left undone,
// 2 when an extension was refused before anything was walked.
#include <gtest/gtest.h>

#include <functional>

#include "core/run_texts.h"
#include "failure_lines_posix.h"
#include "reliability_support_posix.h"

namespace extchanger::testing {
namespace {

using Renames = std::map<std::string, std::string>;

struct ReportCase {
  const char* name;
  // The stored pair.
  const char* input;
  const char* output;
  // The tree "d": each file's path below it and its bytes.
  TreeBytes files;
  // Relative to the temp folder.
  std::vector<std::string> arguments;
  const char* answer;
  int exit_code;
  std::string out;
  // Standard error, whole: it names paths inside the temp folder.
  std::function<std::string(const TempDir&)> err;
  // Below "d"; every other file keeps its name and bytes.
  Renames renames;
};

// Names the row in test listings, instead of dumping its bytes.
void PrintTo(const ReportCase& row, std::ostream* out) { *out << row.name; }

class ReportTest : public ReliabilityTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportTest, SaysWhatWasNotDoneAndEndsWithItsCode) {
  const ReportCase& c = GetParam();
  dir_.WriteFile("config/Morlan/registry.reg",
                 std::string("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Morlan]\n\"Input\"=\"") +
                     c.input + "\"\n\"Output\"=\"" + c.output + "\"\n");
  for (const auto& [path, bytes] : c.files) dir_.WriteFile("d/" + path, bytes);
  const TreeBytes before = Snapshot(dir_ / "d");
  std::vector<std::string> arguments;
  for (const std::string& argument : c.arguments) arguments.push_back(dir_ / argument);

  const ProgramResult result = Run(arguments, ProgramInput{ProgramInput::Kind::kPipe, c.answer});

  EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.err(dir_));
  EXPECT_EQ(Snapshot(dir_ / "d"), WithRenames(before, c.renames));
}

std::string Confirmation(std::int64_t count) {
  return ConfirmationText(count, ".IMG", ".dcm") + "\n";
}

std::string NothingSaid(const TempDir&) { return ""; }

std::string MissingPathSaid(const TempDir& dir) {
  return CannotAccess(dir / "missing.img", "No such file or directory");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReportTest,
    ::testing::Values(
        ReportCase{"EverythingRenamed_NothingSaid_Zero",
                   "img",
                   "dcm",
                   {{"a.img", "a"}, {"sub/b.IMG", "b"}, {"c.txt", "c"}},
                   {"d"},
                   "\n",
                   0,
                   Confirmation(2),
                   NothingSaid,
                   {{"a.img", "a.dcm"}, {"sub/b.IMG", "sub/b.dcm"}}},
        ReportCase{"NewNameTaken_BothFilesKept_Said_One",
                   "img",
                   "dcm",
                   {{"a.img", "a"}, {"a.dcm", "precious"}, {"b.img", "b"}},
                   {"d"},
                   "\n",
                   1,
                   Confirmation(2),
                   [](const TempDir& dir) {
                     return CannotRename(dir / "d/a.img", dir / "d/a.dcm", "File exists");
                   },
                   {{"b.img", "b.dcm"}}},
        ReportCase{"MissingPath_SaidAndNotCounted_OtherPathsConverted_One",
                   "img",
                   "dcm",
                   {{"a.img", "a"}, {"sub/b.img", "b"}},
                   {"d/a.img", "missing.img", "d/sub"},
                   "\n",
                   1,
                   Confirmation(2),
                   MissingPathSaid,
                   {{"a.img", "a.dcm"}, {"sub/b.img", "sub/b.dcm"}}},
        ReportCase{"OnlyAMissingPath_NoMatch_Said_One",
                   "img",
                   "dcm",
                   {{"a.img", "a"}},
                   {"missing.img"},
                   "\n",
                   1,
                   NoMatchText(".IMG") + "\n",
                   MissingPathSaid,
                   {}},
        // A file named with a final "/" cannot be reached as a folder; the message must name
        // the path as given, not the file without its "/", which can be reached. Fails while
        // ConversionRun::ReportUnread strips the final separator of a named path.
        ReportCase{
            "FileNamedWithAFinalSlash_SaidAsGiven_One",
            "img",
            "dcm",
            {{"a.img", "a"}},
            {"d/a.img/"},
            "\n",
            1,
            NoMatchText(".IMG") + "\n",
            [](const TempDir& dir) { return CannotAccess(dir / "d/a.img/", "Not a directory"); },
            {}},
        // What the user decides is done: the failure met while counting was said, and Cancel
        // leaves nothing undone that was asked for.
        ReportCase{"CancelAfterAFailureWhileCounting_Zero",
                   "img",
                   "dcm",
                   {{"a.img", "a"}},
                   {"d", "missing.img"},
                   "no\n",
                   0,
                   ConfirmationText(1, ".IMG", ".dcm") + "\n",
                   MissingPathSaid,
                   {}},
        // a.x is a folder: a rename to "a.x/y" would move the file into it.
        ReportCase{"SlashInTheOutput_NothingWalkedNorTouched_Two",
                   "img",
                   "x/y",
                   {{"a.img", "a"}, {"a.x/other", "o"}},
                   {"d"},
                   "\n",
                   2,
                   "",
                   [](const TempDir&) {
                     return std::string(
                         "extchanger: The output extension \"x/y\" cannot contain \"/\".\n");
                   },
                   {}},
        ReportCase{"SlashInTheInput_NothingWalkedNorTouched_Two",
                   "i/mg",
                   "dcm",
                   {{"a.img", "a"}},
                   {"d"},
                   "\n",
                   2,
                   "",
                   [](const TempDir&) {
                     return std::string(
                         "extchanger: The input extension \"i/mg\" cannot contain \"/\".\n");
                   },
                   {}}),
    [](const ::testing::TestParamInfo<ReportCase>& row) { return row.param.name; });

}  // namespace
}  // namespace extchanger::testing
