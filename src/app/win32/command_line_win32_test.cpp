#include "app/win32/command_line_win32.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace extchanger {
namespace {

using std::string_literals::operator""s;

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

}  // namespace
}  // namespace extchanger
