// The Linux program's options through the real binary: how the arguments are read, the dry
// run, the extensions given for one run, and what -v and -y change.
#include <gtest/gtest.h>

#include "cli_support_posix.h"
#include "core/run_texts.h"

namespace extchanger::testing {
namespace {

using Renames = std::map<std::string, std::string>;

constexpr char kHint[] = "\nTry 'extchanger --help' for more information.\n";

struct ParsingCase {
  const char* name;
  std::vector<std::string> arguments;  // given in the tree's folder
  int exit_code;
  std::string out_begins;
  std::string err;
  Renames renames;  // relative to the tree
};

// Names the row in test listings, instead of dumping its bytes.
void PrintTo(const ParsingCase& row, std::ostream* out) { *out << row.name; }

class ParsingTest : public CommandLineTest, public ::testing::WithParamInterface<ParsingCase> {};

// The tree: a.img, -x.img (a name that looks like options), sub/b.IMG and c.txt. Nobody answers
// a question: a run that asks is cancelled.
TEST_P(ParsingTest, ArgumentsReadAsGnuToolsReadThem) {
  const ParsingCase& c = GetParam();
  dir_.WriteFile("d/a.img", "a");
  dir_.WriteFile("d/-x.img", "x");
  dir_.WriteFile("d/sub/b.IMG", "b");
  dir_.WriteFile("d/c.txt", "c");
  const TreeBytes before = Snapshot(dir_ / "d");

  const ProgramResult result = RunIn("d", c.arguments, Answer(""));

  EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
  EXPECT_EQ(result.out.substr(0, c.out_begins.size()), c.out_begins) << result.out;
  if (c.out_begins.empty()) {
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(Snapshot(dir_ / "d"), WithRenames(before, c.renames));
}

const Renames kAllRenamed = {{"a.img", "a.dcm"}, {"-x.img", "-x.dcm"}, {"sub/b.IMG", "sub/b.dcm"}};

INSTANTIATE_TEST_SUITE_P(
    Table, ParsingTest,
    ::testing::Values(
        ParsingCase{"Help_OnStandardOutput",
                    {"--help"},
                    0,
                    "Usage: extchanger [OPTION]... [PATH]...\n",
                    "",
                    {}},
        ParsingCase{
            "HelpAmongPaths_NothingRenamed", {"-y", ".", "-h"}, 0, "Usage: extchanger ", "", {}},
        ParsingCase{"Version", {"--version"}, 0, "extchanger 1.0.0\n", "", {}},
        ParsingCase{
            "VersionShort_NothingRenamed", {"-y", "-V", "."}, 0, "extchanger 1.0.0\n", "", {}},
        ParsingCase{"UnknownLongOption_NothingRenamed",
                    {"-y", "--frob", "."},
                    2,
                    "",
                    std::string("extchanger: unrecognized option '--frob'") + kHint,
                    {}},
        ParsingCase{"UnknownShortOptionInABundle_NothingRenamed",
                    {"-yq", "."},
                    2,
                    "",
                    std::string("extchanger: invalid option -- 'q'") + kHint,
                    {}},
        ParsingCase{"DashNameWithoutDoubleDash_IsOptions",
                    {"-y", "-x.img"},
                    2,
                    "",
                    std::string("extchanger: invalid option -- 'x'") + kHint,
                    {}},
        ParsingCase{"MissingValueOfShortOption",
                    {"-y", ".", "-o"},
                    2,
                    "",
                    std::string("extchanger: option requires an argument -- 'o'") + kHint,
                    {}},
        ParsingCase{"MissingValueOfLongOption",
                    {"-y", ".", "--input"},
                    2,
                    "",
                    std::string("extchanger: option '--input' requires an argument") + kHint,
                    {}},
        ParsingCase{"OptionsWithoutPath",
                    {"-y", "-v", "-o", "raw"},
                    2,
                    "",
                    std::string("extchanger: no PATH given") + kHint,
                    {}},
        ParsingCase{
            "OnlyDoubleDash", {"--"}, 2, "", std::string("extchanger: no PATH given") + kHint, {}},
        ParsingCase{"OptionAfterPath", {".", "-y"}, 0, "", "", kAllRenamed},
        ParsingCase{"OptionsAndPathsMixed",
                    {"a.img", "--input=img", "sub", "-y", "--out", "dcm"},
                    0,
                    "",
                    "",
                    {{"a.img", "a.dcm"}, {"sub/b.IMG", "sub/b.dcm"}}},
        ParsingCase{
            "DoubleDashEndsOptions", {"-y", "--", "-x.img"}, 0, "", "", {{"-x.img", "-x.dcm"}}},
        ParsingCase{"DotSlashDashName", {"./-x.img", "-y"}, 0, "", "", {{"-x.img", "-x.dcm"}}}));

struct DryRunCase {
  const char* name;
  bool name_taken;  // t.img's new name
};

// Names the row in test listings, instead of dumping its bytes.
void PrintTo(const DryRunCase& row, std::ostream* out) { *out << row.name; }

class DryRunTest : public CommandLineTest, public ::testing::WithParamInterface<DryRunCase> {};

// A dry run with an answer ready that would confirm: it lists each match and each name taken
// now, asks nothing, renames nothing and keeps no journal.
TEST_P(DryRunTest, ListsExactlyTheMatches_RenamesNothing_AsksNothing) {
  const bool name_taken = GetParam().name_taken;
  dir_.WriteFile("d/a.img", "a");
  dir_.WriteFile("d/b.IMG", "b");
  dir_.WriteFile("d/sub/c.img", "c");
  dir_.WriteFile("d/t.img", "t");
  dir_.WriteFile("d/x.txt", "x");
  dir_.WriteFile("d/a.img.bak", "decoy");
  if (name_taken) dir_.WriteFile("d/t.dcm", "taken");
  const TreeBytes before = Snapshot(dir_ / "d");

  const ProgramResult result = RunIn(".", {"-n", "d"}, Answer("\n"));

  std::vector<std::string> listed = {"would rename 'd/a.img' -> 'd/a.dcm'",
                                     "would rename 'd/b.IMG' -> 'd/b.dcm'",
                                     "would rename 'd/sub/c.img' -> 'd/sub/c.dcm'"};
  if (!name_taken) listed.push_back("would rename 'd/t.img' -> 'd/t.dcm'");
  EXPECT_EQ(SortedLines(result.out), SortedLines([&] {
              std::string lines;
              for (const std::string& line : listed) lines += line + "\n";
              return lines;
            }()));
  EXPECT_EQ(result.err,
            name_taken ? "extchanger: cannot rename 'd/t.img' to 'd/t.dcm': File exists\n" : "");
  EXPECT_EQ(result.exit_code, name_taken ? 1 : 0);
  EXPECT_EQ(Snapshot(dir_ / "d"), before);
  EXPECT_EQ(Journals(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Table, DryRunTest,
                         ::testing::Values(DryRunCase{"NameTaken_ExitOne", true},
                                           DryRunCase{"AllFree_ExitZero", false}));

// Names that would steer the terminal (U+009B, the one-character ESC [) or turn the rest of the
// line around on the screen (U+202E) reach it escaped, in the listing on standard output and in
// the failure lines on standard error alike.
TEST_F(CommandLineTest, DryRun_NamesWithC1OrBidiControls_PrintedEscaped) {
  const std::string override_name = "\xe2\x80\xaegpj.img";  // shows as "gmi.jpg" unescaped
  const std::string csi_name = "\302\2332J.img";            // would clear the screen
  dir_.WriteFile("d/" + override_name, "o");
  dir_.WriteFile("d/" + csi_name, "c");
  dir_.WriteFile("d/\302\2332J.dcm", "taken");
  const TreeBytes before = Snapshot(dir_ / "d");

  const ProgramResult result = RunIn(".", {"-n", "d"}, Answer("\n"));

  EXPECT_EQ(result.out,
            "would rename 'd/'$'\\342\\200\\256''gpj.img' -> 'd/'$'\\342\\200\\256''gpj.dcm'\n");
  EXPECT_EQ(result.err,
            "extchanger: cannot rename 'd/'$'\\302\\233''2J.img' to 'd/'$'\\302\\233''2J.dcm': "
            "File exists\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(Snapshot(dir_ / "d"), before);
}

constexpr char kStoredPair[] =
    "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Morlan]\n\"Input\"=\"bak\"\n\"Output\"=\"old\"\n";

struct ExtensionCase {
  const char* name;
  std::vector<std::string> options;  // before the tree's path
  int exit_code;
  Renames renames;
  std::string err;
};

// Names the row in test listings, instead of dumping its bytes.
void PrintTo(const ExtensionCase& row, std::ostream* out) { *out << row.name; }

class ExtensionOptionTest : public CommandLineTest,
                            public ::testing::WithParamInterface<ExtensionCase> {};

// The stored pair is bak to old; -i and -o hold for the run and are never stored: the settings
// file keeps its bytes, and no file appears beside it.
TEST_P(ExtensionOptionTest, UsedForTheRun_SettingsFileByteIdentical) {
  const ExtensionCase& c = GetParam();
  dir_.WriteFile("config/Morlan/registry.reg", kStoredPair);
  dir_.WriteFile("d/a.img", "a");
  dir_.WriteFile("d/b.bak", "b");
  const TreeBytes settings = Snapshot(dir_ / "config");
  const TreeBytes before = Snapshot(dir_ / "d");
  std::vector<std::string> arguments = c.options;
  arguments.push_back(dir_ / "d");

  const ProgramResult result = Run(arguments, Answer(""));

  EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(Snapshot(dir_ / "d"), WithRenames(before, c.renames));
  EXPECT_EQ(Snapshot(dir_ / "config"), settings);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExtensionOptionTest,
    ::testing::Values(
        ExtensionCase{"StoredPair", {"-y"}, 0, {{"b.bak", "b.old"}}, ""},
        ExtensionCase{"BothGiven", {"-y", "-i", "img", "-o", "dcm"}, 0, {{"a.img", "a.dcm"}}, ""},
        ExtensionCase{
            "OutputGiven_StoredInput", {"-y", "--output=raw"}, 0, {{"b.bak", "b.raw"}}, ""},
        ExtensionCase{"DotsStrippedAsInTheWindow",
                      {"-y", "-i", ".IMG", "-o", ".dcm"},
                      0,
                      {{"a.img", "a.dcm"}},
                      ""},
        ExtensionCase{"EmptyOutputRemovesTheExtension",
                      {"-y", "-i", "img", "-o", ""},
                      0,
                      {{"a.img", "a"}},
                      ""},
        ExtensionCase{
            "EmptyOutputAfterEquals", {"-y", "-iimg", "--output="}, 0, {{"a.img", "a"}}, ""},
        ExtensionCase{"SlashInOutput_Refused",
                      {"-y", "-i", "img", "-o", "x/y"},
                      2,
                      {},
                      "extchanger: The output extension \"x/y\" cannot contain \"/\".\n"},
        ExtensionCase{"SlashInInput_Refused",
                      {"-y", "-i", "a/img"},
                      2,
                      {},
                      "extchanger: The input extension \"a/img\" cannot contain \"/\".\n"}));

struct ConversionOutputCase {
  const char* name;
  std::vector<std::string> options;
  ProgramInput::Kind input;  // a pipe holds an empty line: OK
  bool asks;
  bool verbose;
};

// Names the row in test listings, instead of dumping its bytes.
void PrintTo(const ConversionOutputCase& row, std::ostream* out) { *out << row.name; }

class ConversionOutputTest : public CommandLineTest,
                             public ::testing::WithParamInterface<ConversionOutputCase> {};

// The tree: a.img, sub/b.IMG, and t.img whose new name is taken. Standard output holds the
// question unless -y, then with -v one line per rename; the taken name only on standard error.
TEST_P(ConversionOutputTest, QuestionAndRenamesOnStandardOutput) {
  const ConversionOutputCase& c = GetParam();
  dir_.WriteFile("d/a.img", "a");
  dir_.WriteFile("d/sub/b.IMG", "b");
  dir_.WriteFile("d/t.img", "t");
  dir_.WriteFile("d/t.dcm", "taken");
  const TreeBytes before = Snapshot(dir_ / "d");
  std::vector<std::string> arguments = c.options;
  arguments.push_back("d");

  const ProgramResult result = RunIn(".", arguments, ProgramInput{c.input, "\n"});

  std::string expected;
  if (c.asks) {
    expected += ConfirmationText(3, ".IMG", ".dcm") + "\n";
  }
  if (c.verbose) {
    expected +=
        "renamed 'd/a.img' -> 'd/a.dcm'\n"
        "renamed 'd/sub/b.IMG' -> 'd/sub/b.dcm'\n";
  }
  EXPECT_EQ(SortedLines(result.out), SortedLines(expected));
  if (c.asks) {
    EXPECT_EQ(result.out.rfind(ConfirmationText(3, ".IMG", ".dcm") + "\n", 0), 0u) << result.out;
  }
  EXPECT_EQ(result.err, "extchanger: cannot rename 'd/t.img' to 'd/t.dcm': File exists\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(Snapshot(dir_ / "d"),
            WithRenames(before, {{"a.img", "a.dcm"}, {"sub/b.IMG", "sub/b.dcm"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConversionOutputTest,
    ::testing::Values(
        ConversionOutputCase{"Answered", {}, ProgramInput::Kind::kPipe, true, false},
        ConversionOutputCase{"Verbose", {"-v"}, ProgramInput::Kind::kPipe, true, true},
        ConversionOutputCase{
            "YesWithNobodyToAsk", {"-y"}, ProgramInput::Kind::kDevNull, false, false},
        ConversionOutputCase{
            "YesVerbose", {"--yes", "--verb"}, ProgramInput::Kind::kDevNull, false, true}));

}  // namespace
}  // namespace extchanger::testing
