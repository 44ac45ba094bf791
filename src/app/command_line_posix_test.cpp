/*
 * Checks the argument parser and the help, version and usage error texts. A table pairs each
 * argument list with the CommandLine it must give; one parameterized test runs the rows through
 * Parse, which builds the argc and argv the parser takes. Results are compared whole, so a row
 * also checks that the fields it leaves out keep their defaults. The help tests read the option
 * lines of HelpText and put their spellings through the same Parse, which ties what the help says
 * to what the parser accepts.
 */
#include "app/command_line_posix.h"

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace extchanger {

// GoogleTest finds this overload by argument-dependent lookup, which searches the namespace of
// CommandLine but not an unnamed namespace inside it. It must therefore stand here, above the
// unnamed namespace; below it, a failed comparison would no longer print through this function.
void PrintTo(const CommandLine& line, std::ostream* out) {
  *out << "{action " << static_cast<int>(line.action);
  // Tests whether a value was given, not whether it holds text: an output given as empty prints as
  // "output ''", while an unset one prints nothing. The parser keeps the two apart, so a failure
  // message must too.
  if (line.input) *out << ", input '" << *line.input << "'";
  if (line.output) *out << ", output '" << *line.output << "'";
  // Flags are named only when set, which keeps a failure short: a default CommandLine prints as
  // "{action 0}", kWindow being the first enumerator.
  if (line.dry_run) *out << ", dry run";
  if (line.yes) *out << ", yes";
  if (line.verbose) *out << ", verbose";
  // kAuto is the default and is left out, like an unset flag.
  if (line.ask == CommandLine::Ask::kWindow) *out << ", ask in a window";
  // Paths come out in their stored order, each in quotes, so that an empty path or one with a
  // blank, such as '/b c', can be told from its neighbours.
  for (const std::string& path : line.paths) *out << ", path '" << path << "'";
  if (!line.error.empty()) *out << ", error \"" << line.error << "\"";
  *out << "}";
}

namespace {

using Action = CommandLine::Action;
using Ask = CommandLine::Ask;

// One row of the table: what is typed and the complete result.
struct ParseCase {
  // Becomes the last part of the test's name, so GoogleTest needs it to be unique in the table and
  // made of letters and digits only, without blanks or dashes.
  std::string name;
  // Owned strings: Parse hands out pointers into them, and the row outlives the call.
  std::vector<std::string> arguments;  // after the program
  // Compared by the defaulted operator==, so each field counts, the ones a row does not mention
  // included.
  CommandLine expected;
};

// ParseCase lives in the unnamed namespace, so its overload has to be here to be found. The name
// is enough, because a failed comparison prints both CommandLine values itself.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

// The expected result of a conversion with no options: input and output stay unset and the flags
// false. Rows that also expect an option spell out the initializer instead. The order of paths
// matters, since vectors compare element by element.
CommandLine Convert(std::vector<std::string> paths) {
  return {.action = Action::kConvert, .paths = std::move(paths)};
}

// Sets nothing but the action and the message, so an error row also demands that whatever was read
// before the error is dropped. For {"-nyx", "scans"} the parser passes n and y before it fails at
// x, yet dry_run and yes must be false in the result. The help and version rows ask the same:
// {"scans", "-y", "--help"} expects neither the path nor yes.
CommandLine UsageError(std::string error) {
  return {.action = Action::kUsageError, .error = std::move(error)};
}

// Lays the arguments out as main receives them. The pointers in argv borrow from `arguments`,
// which must stay unchanged during the call; the returned CommandLine holds strings of its own and
// may outlive both.
CommandLine Parse(const std::vector<std::string>& arguments) {
  // Argument 0 is skipped by the parser. Without this entry the first real argument would be lost.
  std::vector<const char*> argv = {"extchanger"};
  // The loop variable has to be a reference: with a copy, c_str() would point into a string
  // destroyed at the end of each turn.
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);  // as the system passes it
  // The closing null is not counted in argc. {"-i", "raw", "s"} makes five entries in argv and an
  // argc of 4.
  return ParseCommandLine(static_cast<int>(argv.size() - 1), argv.data());
}

// Empty, because the parser is a pure function and needs no preparation. The rows run as the suite
// Table/ParseCommandLineTest, so the plain TEST further down can use the bare name without sharing
// this fixture.
class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

// The only body for the whole table; a new rule of the parser needs a new row, not a new test.
TEST_P(ParseCommandLineTest, GivesTheActionAndItsValues) {
  EXPECT_EQ(Parse(GetParam().arguments), GetParam().expected);
}

// Some rows pin when a decision falls. An unknown option or a missing value is an error at once,
// but an --undo that conflicts with a path is judged after the last argument: {"--undo", "scans",
// "--help"} is still the help, while {"--frob", "--help"} is the error. Others pin how far a word
// reaches: in "-in" the i takes the rest, so the input is "n" and dry_run stays false. Prefixes
// depend on the full set of options: "--as" is enough for --ask, but "--a" also fits --append, so
// a new option can make a prefix here ambiguous.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseCommandLineTest,
    ::testing::Values(
        // Nothing at all is the window; any argument is the command line.
        ParseCase{"Nothing", {}, CommandLine{}},
        ParseCase{"OnePath", {"scans"}, Convert({"scans"})},
        // Help and version, in any company; the first of them (or of an error) decides.
        ParseCase{"Help", {"--help"}, {.action = Action::kHelp}},
        ParseCase{"HelpShort", {"-h"}, {.action = Action::kHelp}},
        ParseCase{"HelpAmongPathsAndOptions", {"scans", "-y", "--help"}, {.action = Action::kHelp}},
        ParseCase{"HelpInBundle", {"-nh"}, {.action = Action::kHelp}},
        ParseCase{"HelpPrefix", {"--he"}, {.action = Action::kHelp}},
        ParseCase{"HelpBeforeUnknown", {"--help", "--frob"}, {.action = Action::kHelp}},
        ParseCase{
            "UnknownBeforeHelp", {"--frob", "--help"}, UsageError("unrecognized option '--frob'")},
        ParseCase{"Version", {"--version"}, {.action = Action::kVersion}},
        ParseCase{"VersionShort", {"-V", "scans"}, {.action = Action::kVersion}},
        ParseCase{"VersionPrefix", {"--vers"}, {.action = Action::kVersion}},
        ParseCase{"VersionBeforeHelp", {"--version", "--help"}, {.action = Action::kVersion}},
        ParseCase{"HelpAfterDoubleDashIsAPath", {"--", "--help"}, Convert({"--help"})},
        ParseCase{"HelpAsAValueIsAValue",
                  {"-i", "--help", "scans"},
                  {.action = Action::kConvert, .input = "--help", .paths = {"scans"}}},
        // Unknown options.
        ParseCase{"UnknownLong", {"--frob", "scans"}, UsageError("unrecognized option '--frob'")},
        ParseCase{
            "UnknownLongWithValue", {"--frob=1"}, UsageError("unrecognized option '--frob=1'")},
        ParseCase{"UnknownShort", {"-x", "scans"}, UsageError("invalid option -- 'x'")},
        ParseCase{"UnknownShortInBundle", {"-nyx", "scans"}, UsageError("invalid option -- 'x'")},
        ParseCase{"UpperCaseIsAnotherOption", {"-Y", "scans"}, UsageError("invalid option -- 'Y'")},
        ParseCase{
            "AmbiguousPrefix",
            {"--ver", "scans"},
            UsageError("option '--ver' is ambiguous; possibilities: '--verbose' '--version'")},
        ParseCase{"ValueForAFlag",
                  {"--yes=1", "scans"},
                  UsageError("option '--yes' doesn't allow an argument")},
        ParseCase{"ValueForAShortenedFlag",
                  {"--dry=no", "scans"},
                  UsageError("option '--dry-run' doesn't allow an argument")},
        // Missing values.
        ParseCase{
            "MissingShortValue", {"scans", "-i"}, UsageError("option requires an argument -- 'i'")},
        ParseCase{"MissingValueInBundle",
                  {"scans", "-yo"},
                  UsageError("option requires an argument -- 'o'")},
        ParseCase{"MissingLongValue",
                  {"scans", "--output"},
                  UsageError("option '--output' requires an argument")},
        ParseCase{"MissingShortenedLongValue",
                  {"scans", "--in"},
                  UsageError("option '--input' requires an argument")},
        // "--" ends the options, once.
        ParseCase{"DoubleDashThenDashedName", {"--", "-x"}, Convert({"-x"})},
        ParseCase{"DoubleDashTwice", {"--", "--", "a"}, Convert({"--", "a"})},
        ParseCase{"OptionsBeforeDoubleDashOnly",
                  {"-y", "--", "-n"},
                  {.action = Action::kConvert, .yes = true, .paths = {"-n"}}},
        ParseCase{"DoubleDashAlone", {"--"}, UsageError("no PATH given")},
        // Options and paths mix; paths keep their order, duplicates included.
        ParseCase{"MixedOrder",
                  {"b", "-y", "a", "--output=x", "b", "-v"},
                  {.action = Action::kConvert,
                   .output = "x",
                   .yes = true,
                   .verbose = true,
                   .paths = {"b", "a", "b"}}},
        // Bundles of short options.
        ParseCase{"BundleOfFlags",
                  {"-nyv", "scans"},
                  {.action = Action::kConvert,
                   .dry_run = true,
                   .yes = true,
                   .verbose = true,
                   .paths = {"scans"}}},
        ParseCase{
            "BundleEndingInValue",
            {"-niimg", "scans"},
            {.action = Action::kConvert, .input = "img", .dry_run = true, .paths = {"scans"}}},
        ParseCase{
            "BundleValueInNextWord",
            {"-ni", "img", "scans"},
            {.action = Action::kConvert, .input = "img", .dry_run = true, .paths = {"scans"}}},
        ParseCase{"ValueOptionSwallowsTheBundle",
                  {"-in", "scans"},
                  {.action = Action::kConvert, .input = "n", .paths = {"scans"}}},
        // Values in the same word or the next.
        ParseCase{"ShortAttachedValue",
                  {"-iraw", "s"},
                  {.action = Action::kConvert, .input = "raw", .paths = {"s"}}},
        ParseCase{"ShortSeparateValue",
                  {"-i", "raw", "s"},
                  {.action = Action::kConvert, .input = "raw", .paths = {"s"}}},
        ParseCase{"LongEqualsValue",
                  {"--input=raw", "s"},
                  {.action = Action::kConvert, .input = "raw", .paths = {"s"}}},
        ParseCase{"LongSeparateValue",
                  {"--input", "raw", "s"},
                  {.action = Action::kConvert, .input = "raw", .paths = {"s"}}},
        ParseCase{"ShortenedLongValue",
                  {"--out=tif", "s"},
                  {.action = Action::kConvert, .output = "tif", .paths = {"s"}}},
        ParseCase{"ValueStartingWithDash",
                  {"-o", "-x", "s"},
                  {.action = Action::kConvert, .output = "-x", .paths = {"s"}}},
        ParseCase{"DoubleDashAsValue",
                  {"--output", "--", "-n", "s"},
                  {.action = Action::kConvert, .output = "--", .dry_run = true, .paths = {"s"}}},
        ParseCase{"ValueHoldingEquals",
                  {"--output=a=b", "s"},
                  {.action = Action::kConvert, .output = "a=b", .paths = {"s"}}},
        ParseCase{"ValueAsTyped",
                  {"-i", ".IMG", "-o", "a/b", "s"},
                  {.action = Action::kConvert, .input = ".IMG", .output = "a/b", .paths = {"s"}}},
        ParseCase{"LastValueWins",
                  {"-i", "a", "s", "--input=b"},
                  {.action = Action::kConvert, .input = "b", .paths = {"s"}}},
        // An empty output is a value (it removes the extension), not a missing one.
        ParseCase{"EmptyOutputSeparate",
                  {"-o", "", "s"},
                  {.action = Action::kConvert, .output = "", .paths = {"s"}}},
        ParseCase{"EmptyOutputEquals",
                  {"--output=", "s"},
                  {.action = Action::kConvert, .output = "", .paths = {"s"}}},
        ParseCase{"EmptyOutputLongSeparate",
                  {"--output", "", "s"},
                  {.action = Action::kConvert, .output = "", .paths = {"s"}}},
        ParseCase{"EmptyInput",
                  {"-i", "", "s"},
                  {.action = Action::kConvert, .input = "", .paths = {"s"}}},
        // Options without any path.
        ParseCase{"FlagWithoutPath", {"-y"}, UsageError("no PATH given")},
        ParseCase{"ValuesWithoutPath", {"-i", "img", "--output=dcm"}, UsageError("no PATH given")},
        ParseCase{"DryRunWithoutPath", {"-n"}, UsageError("no PATH given")},
        // Words that look like options but are paths.
        ParseCase{"DashAlone", {"-"}, Convert({"-"})},
        ParseCase{"DashAloneAfterOption",
                  {"-y", "-"},
                  {.action = Action::kConvert, .yes = true, .paths = {"-"}}},
        ParseCase{"DotSlashDash", {"./-x"}, Convert({"./-x"})},
        ParseCase{"EmptyPath", {""}, Convert({""})},
        // The undo: with -y, -n and -v, never with a path or extensions.
        ParseCase{"Undo", {"--undo"}, {.action = Action::kUndo}},
        ParseCase{"UndoPrefix", {"--un"}, {.action = Action::kUndo}},
        ParseCase{"UndoTwice", {"--undo", "--undo"}, {.action = Action::kUndo}},
        ParseCase{"UndoWithFlags",
                  {"-y", "--undo", "-nv"},
                  {.action = Action::kUndo, .dry_run = true, .yes = true, .verbose = true}},
        ParseCase{"UndoWithPath", {"--undo", "scans"}, UsageError("--undo takes no PATH")},
        ParseCase{"UndoWithPathAfterDoubleDash",
                  {"--undo", "--", "-x"},
                  UsageError("--undo takes no PATH")},
        ParseCase{"UndoWithInput",
                  {"--undo", "-i", "img"},
                  UsageError("--undo takes no --input or --output")},
        ParseCase{"UndoWithEmptyOutput",
                  {"--output=", "--undo"},
                  UsageError("--undo takes no --input or --output")},
        ParseCase{"UndoThenHelp", {"--undo", "scans", "--help"}, {.action = Action::kHelp}},
        ParseCase{"UndoWithUnknown", {"--undo", "-x"}, UsageError("invalid option -- 'x'")},
        // --ask: a launcher's "extchanger --ask=window %F" with files or without any.
        ParseCase{"AskWindow",
                  {"--ask=window", "/a", "/b c"},
                  {.action = Action::kConvert, .ask = Ask::kWindow, .paths = {"/a", "/b c"}}},
        ParseCase{"AskWindowAloneIsTheWindow", {"--ask=window"}, {.ask = Ask::kWindow}},
        ParseCase{
            "AskWindowTwiceIsTheWindow", {"--ask", "window", "--as=window"}, {.ask = Ask::kWindow}},
        ParseCase{"AskAuto", {"--ask=auto", "s"}, Convert({"s"})},
        ParseCase{"LastAskWins",
                  {"--ask=auto", "s", "--ask=window"},
                  {.action = Action::kConvert, .ask = Ask::kWindow, .paths = {"s"}}},
        ParseCase{"AskWindowWithUndo",
                  {"--undo", "--ask=window"},
                  {.action = Action::kUndo, .ask = Ask::kWindow}},
        // Only --ask=window alone opens the window: a script's empty list of files never does.
        ParseCase{"AskAutoAlone", {"--ask=auto"}, UsageError("no PATH given")},
        ParseCase{"AskWindowAndDoubleDash", {"--ask=window", "--"}, UsageError("no PATH given")},
        ParseCase{"AskWindowAndFlag", {"-y", "--ask=window"}, UsageError("no PATH given")},
        ParseCase{"AskWindowAndValue", {"--ask=window", "-i", "x"}, UsageError("no PATH given")},
        ParseCase{"AskSomethingElse",
                  {"--ask=terminal", "s"},
                  UsageError("invalid argument 'terminal' for '--ask'\nValid arguments are:\n"
                             "  - 'auto'\n  - 'window'")},
        ParseCase{"AskEmpty",
                  {"--ask=", "s"},
                  UsageError("invalid argument '' for '--ask'\nValid arguments are:\n"
                             "  - 'auto'\n  - 'window'")},
        ParseCase{"AskCaseMatters",
                  {"--ask=Window", "s"},
                  UsageError("invalid argument 'Window' for '--ask'\nValid arguments are:\n"
                             "  - 'auto'\n  - 'window'")},
        ParseCase{
            "AskWithoutValue", {"s", "--ask"}, UsageError("option '--ask' requires an argument")},
        // A scanner's export: every file, only DICOM ones, the extension added to the name.
        ParseCase{"ScannerExport",
                  {"--only=dicom", "--append", "-i", "*", "-o", "dcm", "CD"},
                  {.action = Action::kConvert,
                   .input = "*",
                   .output = "dcm",
                   .append = true,
                   .only_dicom = true,
                   .paths = {"CD"}}},
        ParseCase{"OnlySeparateValueAndPrefixes",
                  {"--on", "dicom", "--app", "s"},
                  {.action = Action::kConvert, .append = true, .only_dicom = true, .paths = {"s"}}},
        ParseCase{"OnlySomethingElse",
                  {"--only=DICOM", "s"},
                  UsageError("invalid argument 'DICOM' for '--only'\nValid arguments are:\n"
                             "  - 'dicom'")},
        ParseCase{"OnlyWithoutValue",
                  {"s", "--only"},
                  UsageError("option '--only' requires an argument")},
        ParseCase{"AppendTakesNoValue",
                  {"--append=dcm", "s"},
                  UsageError("option '--append' doesn't allow an argument")},
        ParseCase{"AskOrAppend",
                  {"--a", "s"},
                  UsageError("option '--a' is ambiguous; possibilities: '--ask' '--append'")},
        ParseCase{"UndoWithAppend",
                  {"--undo", "--append"},
                  UsageError("--undo takes no --append or --only")},
        ParseCase{"UndoWithOnly",
                  {"--only=dicom", "--undo"},
                  UsageError("--undo takes no --append or --only")}),
    [](const ::testing::TestParamInfo<ParseCase>& row) { return row.param.name; });

// A process can be started with an empty argument list, so skipping the program's name must not
// step past the end. Parse cannot produce this case, because it puts a name in front.
TEST(ParseCommandLineTest, NoArgumentZeroIsTheWindow) {
  // A real argv still has its closing null when argc is 0, and it is the only entry.
  const char* const argv[] = {nullptr};
  EXPECT_EQ(ParseCommandLine(0, argv), CommandLine{});
}

// Splits a text at its newlines and drops them. A final newline adds no empty line: "a\nb\n" gives
// "a" and "b". An empty text gives no lines at all, so a caller that takes front() needs a text
// with at least one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Works in both directions: each option line found in the help is tried on the parser, and the
// list gathered on the way must equal the one written at the end. An option added to the help
// therefore has to be added there as well.
TEST(HelpTextTest, ListsExactlyTheOptionsTheParserTakes) {
  const std::string help = HelpText("extchanger");
  // An assertion that ends the test, since there is little sense in searching a help text that
  // does not even start as expected.
  ASSERT_EQ(Lines(help).front(), "Usage: extchanger [OPTION]... [PATH]...");
  // Looks at the raw text, because Lines no longer shows whether the last line was ended.
  EXPECT_EQ(help.back(), '\n');
  // Each option line: its forms, then at least two blanks and what it does.
  const std::regex option_line(R"(  (-\w, |    )(--[a-z-]+)(=EXT|=HOW|=KIND)?  +\S.*)");
  // Kept in the order of the help, so the comparison at the end checks the order of the options
  // too.
  std::vector<std::string> listed;
  for (const std::string& line : Lines(help)) {
    std::smatch match;
    // The expression has to fit the whole line. Headings and continuation lines do not and are
    // passed over; so is an option line in another layout, which then shows up as a gap in the
    // final list.
    if (!std::regex_match(line, match, option_line)) continue;
    listed.push_back(match[1].str() + match[2].str() + match[3].str());
    // The help's spelling is what the parser takes.
    std::vector<std::string> arguments = {match[2].str()};
    // The value goes in as the next word. --ask and --only accept fixed words only, hence "window"
    // and "dicom"; --input and --output take any text, and "img" will do.
    if (match[3].matched)
      arguments.push_back(match[3] == "=HOW" ? "window" : match[3] == "=KIND" ? "dicom" : "img");
    // No path is added, so that --help, --version and --undo can go through the same call as the
    // other options.
    const CommandLine parsed = Parse(arguments);
    // A flag such as --yes alone is understood and then refused for want of a path, which is what
    // "no PATH given" shows. An option the parser does not know, or a value it does not accept,
    // gives another message and fails here.
    EXPECT_TRUE(parsed.action != Action::kUsageError || parsed.error == "no PATH given")
        << line << ": " << parsed.error;
  }
  // Options without a short form keep the four blanks the expression captured, as in "
  // --append", so the alignment of the long forms is checked as well.
  EXPECT_EQ(listed, (std::vector<std::string>{"-i, --input=EXT", "-o, --output=EXT", "    --append",
                                              "    --only=KIND", "-n, --dry-run", "-y, --yes",
                                              "-v, --verbose", "    --ask=HOW", "    --undo",
                                              "-h, --help", "-V, --version"}));
}

// The width includes the program's name where the help repeats it, so the result holds for a name
// as long as "extchanger"; a longer one may run over.
TEST(HelpTextTest, FitsAnEightyColumnTerminal) {
  for (const std::string& line : Lines(HelpText("extchanger"))) {
    // size() counts bytes, which equals columns as long as the text is plain ASCII. A line of
    // exactly 80 passes.
    EXPECT_LE(line.size(), 80u) << line;
  }
}

// The name is used as given, with its folder, so the usage line can be copied as the command that
// was run.
TEST(HelpTextTest, NamesTheProgramAsCalled) {
  EXPECT_EQ(Lines(HelpText("/usr/bin/extchanger")).front(),
            "Usage: /usr/bin/extchanger [OPTION]... [PATH]...");
}

// Checks the form and not the number, so a new version needs no change here. The match covers the
// whole first line: "extchanger 1.2.3" passes, while anything after the third number fails.
TEST(VersionTextTest, FirstLineIsNameAndVersion) {
  const std::string text = VersionText();
  EXPECT_TRUE(std::regex_match(Lines(text).front(), std::regex(R"(extchanger \d+\.\d+\.\d+)")))
      << text;
  // Checked on the raw text, since splitting it into lines removes the newline.
  EXPECT_EQ(text.back(), '\n');
}

// The name appears twice, before the error and inside the hint, and both must be the one passed
// in. The error comes without a newline of its own; the function adds the one after it and the one
// after the hint.
TEST(UsageErrorTextTest, SaysWhatIsWrongAndPointsToHelp) {
  EXPECT_EQ(UsageErrorText("extchanger", "no PATH given"),
            "extchanger: no PATH given\nTry 'extchanger --help' for more information.\n");
}

}  // namespace
}  // namespace extchanger
