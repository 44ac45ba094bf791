/*
 * Checks QuotedName from two sides over one table of names. The first test compares the quoted
 * text with an exact expected string; the second lets bash read the quoted text and compares what
 * it prints with the original bytes. A new row is picked up by both tests. The rows cover
 * characters that must leave the quotes as well as their close neighbours that must stay inside.
 */
#include "ui/quoted_name.h"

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

// A hex escape takes in all hex digits that follow it, so U+009B before "31m" is spelled \302\233:
// an octal escape ends after three digits. In 'a'$'\r\n''' one $'...' holds the whole run, and the
// last two quotes are the pair reopened after it and closed at the end of the name.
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
    // U+202E turns the rest of the line around on the screen: "gpj.exe" would show as "exe.jpg".
    {"right-to-left override U+202E", "a\xe2\x80\xaegpj.exe", "'a'$'\\342\\200\\256''gpj.exe'"},
    // U+009B is the one-byte form of ESC [ for a terminal that reads UTF-8.
    {"C1 control U+009B", "\302\23331mred", "''$'\\302\\233''31mred'"},
    {"first and last C1 controls", "\xc2\x80-\xc2\x9f", "''$'\\302\\200''-'$'\\302\\237'''"},
    {"U+00A0 just past the C1 controls kept", "a\302\240b", "'a\302\240b'"},
    {"every control of text direction, in one run",
     "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8"
     "\xe2\x81\xa9\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c",
     "''$'\\342\\200\\252\\342\\200\\253\\342\\200\\254\\342\\200\\255\\342\\201\\246"
     "\\342\\201\\247\\342\\201\\250\\342\\201\\251\\342\\200\\216\\342\\200\\217\\330\\234'''"},
    {"a control byte and a control of text direction together", "\n\xe2\x81\xa6x",
     "''$'\\n\\342\\201\\246''x'"},
    {"neighbours of the controls of text direction kept",
     "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x80\x8d\xd8\x9b",
     "'\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x80\x8d\xd8\x9b'"},
    {"broken UTF-8 around C1 bytes kept", "\233\302A\342\200", "'\233\302A\342\200'"},
};

TEST(QuotedNameTest, QuotesAsAShellWouldReadIt) {
  for (const QuotedCase& c : kCases) EXPECT_EQ(QuotedName(c.bytes), c.quoted) << c.name;
}

// The quoting's promise: a shell that reads the quoted text gets the name's bytes back.
TEST(QuotedNameTest, BashReadsEachNameBackByteForByte) {
  if (std::system("bash -c true >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
  TempDir dir;
  for (const QuotedCase& c : kCases) {
    // printf %s adds no newline of its own, so the output can be compared with the name byte for
    // byte.
    dir.WriteFile("say.sh", "printf %s " + QuotedName(c.bytes) + "\n");
    std::FILE* shell = popen(("bash " + (dir / "say.sh")).c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string said;
    // An int keeps byte 0xff, which one row holds, apart from EOF.
    for (int byte; (byte = std::fgetc(shell)) != EOF;) said += static_cast<char>(byte);
    EXPECT_EQ(pclose(shell), 0) << c.name;
    EXPECT_EQ(said, c.bytes) << c.name;
  }
}

}  // namespace
}  // namespace extchanger
