/*
 * Runs one table of names through QuotedName twice: against the exact expected text, then through
 * bash, whose output must equal the original bytes. The first test pins the spelling, the second
 * shows that the spelling means the same name to a shell.
 */
#include "ui/terminal/quoted_name.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/temp_dir.h"

namespace extchanger {
namespace {

using testing::TempDir;

struct QuotedCase {
  const char* name;
  std::string bytes;
  std::string quoted;
};

// For a quote then a newline, the opening quote is followed by '\'' for the quote, '$'\n'' for the
// newline and the final quote, which together give ''\'''$'\n'''.
const QuotedCase kCases[] = {
    {"plain", "d/a.img", "'d/a.img'"},
    {"empty", "", "''"},
    {"blanks and a dash", "-a b.img", "'-a b.img'"},
    {"a quote", "it's.img", "'it'\\''s.img'"},
    {"a newline", "a\nb.img", "'a'$'\\n''b.img'"},
    {"an escape sequence", "\x1b[31mred.img", "''$'\\033''[31mred.img'"},
    {"a tab", "a\tb", "'a'$'\\t''b'"},
    {"a carriage return and newline together", "a\r\n", "'a'$'\\r\\n'''"},
    {"a quote then a newline", "'\n", "''\\'''$'\\n'''"},
    {"invalid UTF-8 kept", "\xff\xfe\x80.img", "'\xff\xfe\x80.img'"},
    {"UTF-8 kept", "caf\xc3\xa9", "'caf\xc3\xa9'"},
    {"delete byte 0x7f", "a\x7f", "'a'$'\\177'''"},
    {"a byte 0x01", std::string("a\x01", 2), "'a'$'\\001'''"},
};

TEST(QuotedNameTest, QuotesAsAShellWouldReadIt) {
  for (const QuotedCase& c : kCases) EXPECT_EQ(QuotedName(c.bytes), c.quoted) << c.name;
}

// The quoting's promise: a shell that reads the quoted text gets the name's bytes back.
TEST(QuotedNameTest, BashReadsEachNameBackByteForByte) {
  // Without bash the read-back cannot be tried, so the test is skipped, not failed.
  if (std::system("bash -c true >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
  TempDir dir;
  for (const QuotedCase& c : kCases) {
    dir.WriteFile("say.sh", "printf %s " + QuotedName(c.bytes) + "\n");
    std::FILE* shell = popen(("bash " + (dir / "say.sh")).c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string said;
    for (int byte; (byte = std::fgetc(shell)) != EOF;) said += static_cast<char>(byte);
    // pclose waits for the shell and returns its status, so a script bash cannot parse shows up
    // here.
    EXPECT_EQ(pclose(shell), 0) << c.name;
    EXPECT_EQ(said, c.bytes) << c.name;
  }
}

}  // namespace
}  // namespace extchanger
