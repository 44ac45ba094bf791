#include "app/win32/command_line_win32.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "core/wide_text_win32.h"
#include "testing/long_paths_win32.h"
#include "testing/window_test_support_win32.h"

namespace extchanger {
namespace {

using std::string_literals::operator""s;
using testing::Repeated;

struct SplitCase {
  std::string line;
  PathList expected;
};

// Names the case by its line, with every byte a test name may not hold made "_".
void PrintTo(const SplitCase& c, std::ostream* out) {
  std::string name = c.line.substr(0, 40);
  for (char& byte : name) {
    if (!std::isalnum(static_cast<unsigned char>(byte))) byte = '_';
  }
  *out << name;
}

class CommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommandLineTest, SplitsByTheRuntimesRule) {
  EXPECT_EQ(CommandLineArguments(GetParam().line), GetParam().expected) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineTest,
    ::testing::Values(
        // Argument 0 is the program, quoted or not, and never a path.
        SplitCase{"", {}}, SplitCase{"ExtChanger.exe", {}},
        SplitCase{"\"C:\\Program Files\\ExtChanger.exe\"", {}},
        SplitCase{"\"C:\\Program Files\\ExtChanger.exe\" C:\\scans", {"C:\\scans"}},
        SplitCase{"ExtChanger.exe a b  c", {"a", "b", "c"}},
        // Every byte from 0x01 to 0x20 separates; 0x21 and bytes above 0x7F do not.
        SplitCase{"x a\tb\r\nc\x01" "d\x1F" "e\x20" "f", {"a", "b", "c", "d", "e", "f"}},
        SplitCase{"x !\x7F\x80\xFF", {"!\x7F\x80\xFF"}},
        SplitCase{"x   a   ", {"a"}},
        // Quotes switch quoting on and off anywhere and are dropped.
        SplitCase{"x \"C:\\My Files\"", {"C:\\My Files"}},
        SplitCase{"x C:\\\"My Files\"", {"C:\\My Files"}},
        SplitCase{"x C:\\\"My Files\"\\a.img b", {"C:\\My Files\\a.img", "b"}},
        SplitCase{"x a\"\"b", {"ab"}},
        SplitCase{"x \"a\tb\"", {"a\tb"}},
        // No escape character: a backslash before a quote is an ordinary byte.
        SplitCase{"x \"C:\\dir\\\" next", {"C:\\dir\\", "next"}},
        SplitCase{"x a\\\"b c\"", {"a\\b c"}},
        // Pairs of quotes at the start of an argument are skipped, so "" is no argument.
        SplitCase{"x \"\" a", {"a"}}, SplitCase{"x \"\"\"\" a", {"a"}},
        SplitCase{"x \"\" \"\" a", {"a"}}, SplitCase{"x \"\"a", {"a"}},
        SplitCase{"x \"\"\"a b\"", {"a b"}}, SplitCase{"x a \"\"", {"a"}},
        // An unterminated quote runs to the end of the line.
        SplitCase{"x \"a b", {"a b"}}, SplitCase{"x a\"b  c", {"ab  c"}},
        // An argument that comes out empty ends the list.
        SplitCase{"x a \"", {"a"}}, SplitCase{"x \"\"\"", {}},
        // The program's own name may be quoted and split like any other argument.
        SplitCase{"\"\"x a", {"a"}}, SplitCase{"\"x\"y a", {"a"}},
        // A NUL ends the line as it ends the system's string.
        SplitCase{"x a\0b"s, {"a"}},
        // No length limit of its own.
        SplitCase{"x " + std::string(5000, 'p'), {std::string(5000, 'p')}}));

// The characters of `text` as the system counts them: UTF-16 units.
std::size_t Characters(const std::string& text) { return WideFromUtf8(text).size(); }

// A command line as Explorer's Send To forms it, ending at `characters` characters: the
// program, `path` quoted again and again, as many blanks as the rest needs, and `end`, where the
// system's cut falls.
std::string SendToLine(const std::string& path, const std::string& end, std::size_t characters) {
  std::string line = "\"C:\\Program Files\\ExtChanger\\ExtChanger.exe\"";
  const std::string argument = " \"" + path + "\"";
  std::size_t length = Characters(line);
  const std::size_t end_length = Characters(end);
  while (length + Characters(argument) + end_length <= characters) {
    line += argument;
    length += Characters(argument);
  }
  line.append(characters - length - end_length, ' ');
  return line + end;
}

struct CutCase {
  const char* label;
  std::string line;
  bool cut_short;
  std::string last_path;  // of a line taken as it is
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.label; }

class CommandLineCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CommandLineCutTest, OnlyALongestLineEndingInsideQuotesIsCutShort) {
  const CutCase& c = GetParam();
  EXPECT_EQ(CommandLineCutShort(c.line, Characters(c.line)), c.cut_short);
  if (!c.cut_short) {
    EXPECT_EQ(CommandLineArguments(c.line).back(), c.last_path);
  }
}

// Japanese characters take three bytes in UTF-8, one character in the system's count.
const std::string kJapaneseFolder = "C:\\" + Repeated("\xE6\x97\xA5", 30);

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineCutTest,
    ::testing::Values(
        // One character short of the longest, the line is whole: its open quote runs to the end.
        CutCase{"open_quote_below_the_longest",
                SendToLine("C:\\scans\\a.img", " \"C:\\My Files", kLongestCommandLine - 1), false,
                "C:\\My Files"},
        // Wine cuts a longer line to the longest; Windows would not have started the program.
        CutCase{"open_quote_at_the_longest",
                SendToLine("C:\\scans\\a.img", " \"C:\\", kLongestCommandLine), true, ""},
        CutCase{"open_quote_beyond_the_longest", SendToLine("C:\\scans\\a.img", " \"C:\\sc", 40000),
                true, ""},
        // The quote opened for the next path, which the cut left out.
        CutCase{"quote_opened_for_a_path_cut_to_nothing",
                SendToLine("C:\\scans\\a.img", " \"", kLongestCommandLine), true, ""},
        // A cut right after a closing quote cannot be told from a whole line.
        CutCase{"closed_quotes_at_the_longest",
                SendToLine("C:\\scans\\a.img", " \"C:\\scans\\b.img\"", kLongestCommandLine), false,
                "C:\\scans\\b.img"},
        CutCase{"skipped_quotes_at_the_longest",
                SendToLine("C:\\scans\\a.img", " \"\"C:\\b", kLongestCommandLine), false, "C:\\b"},
        // Counted in characters: its UTF-8 (about 48,000 bytes) is longer than the longest line,
        // the line itself is not.
        CutCase{"open_quote_of_names_beyond_ascii",
                SendToLine(kJapaneseFolder + "\\a.img", " \"" + kJapaneseFolder, 20000), false,
                kJapaneseFolder}),
    testing::CaseLabel);

}  // namespace
}  // namespace extchanger
