/*
 * Checks RegFile through its public methods, with whole registry documents written as string
 * literals and compared byte for byte. Tables of cases drive parameterized tests for reading
 * values, reporting damage and editing. A value that was set is also looked up in a second RegFile
 * built from the resulting text, so writer and reader are checked against each other. The later
 * tests put the same content through three encodings of Windows' own format, where text in hex is
 * UTF-16LE but results are still given in UTF-8. Literals with embedded NUL bytes need the s
 * suffix, since a plain literal would end at its first NUL.
 */
#include "settings/reg_file.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "settings/registry.h"
#include "settings/utf16.h"

namespace extchanger {
namespace {

using namespace std::string_literals;

constexpr char kKey[] = "HKEY_CURRENT_USER\\Software\\Morlan";

// A document with the header and the key's section holding `values` lines.
std::string Document(const std::string& values) {
  // Besides saving repetition, this prefix is exactly what RegFile writes into a blank document,
  // which the CreateDocument row relies on. Adding or removing a line here also shifts the line
  // numbers expected by the damage rows that use it.
  return "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Morlan]\n" + values;
}

// One lookup and its exact result. For text types the expected data includes the terminating NUL,
// so "img" is four bytes.
struct ParseCase {
  const char* label;
  std::string values;  // lines of the section
  std::string name;
  std::uint32_t type;
  std::string data;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ParseCase& test, std::ostream* out) { *out << test.label; }

class RegFileParseTest : public ::testing::TestWithParam<ParseCase> {};

// The two ASSERT checks stop the test early: a damaged document has no meaningful values, and
// reading through an empty optional would be undefined.
TEST_P(RegFileParseTest, ReadsValue) {
  const ParseCase& test = GetParam();
  const RegFile file(Document(test.values), kKey);
  ASSERT_FALSE(file.damaged());
  const std::optional<RegValue> value = file.Find(test.name);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->type, test.type);
  EXPECT_EQ(value->data, test.data);
}

// Numbers are stored low byte first, so dword:0000abcd gives cd ab 00 00 and dword:1 gives 01 00
// 00 00. Quoted text gains a NUL, while hex data is taken as written: "abcd" from the continued
// lines has none, and hex(1) data keeps the bytes after an inner NUL. In SectionRepeated the key's
// section comes twice, in different letter case, and the value from the later one wins over both
// the first and the one in [Other]. The lambda's labels become test names, so they must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    RegFile, RegFileParseTest,
    ::testing::Values(
        ParseCase{"Text", "\"Input\"=\"img\"\n", "Input", kRegSz, "img\0"s},
        ParseCase{"EmptyText", "\"Input\"=\"\"\n", "Input", kRegSz, "\0"s},
        ParseCase{"Escapes", R"("In\\p\"ut"="a\\b\"c")"s + "\n", "In\\p\"ut", kRegSz, "a\\b\"c\0"s},
        ParseCase{"TextEndingInBackslash", R"("Input"="c:\\")"s + "\n", "Input", kRegSz, "c:\\\0"s},
        ParseCase{"HighBytesInText", "\"Input\"=\"\xc3\xa9t\xe9\"\n", "Input", kRegSz,
                  "\xc3\xa9t\xe9\0"s},
        ParseCase{"BlanksAroundEquals", "  \"Input\" = \" x \"  \n", "Input", kRegSz, " x \0"s},
        ParseCase{"ExpandSz", "\"Output\"=hex(2):25,54,45,4d,50,25,00\n", "Output", kRegExpandSz,
                  "%TEMP%\0"s},
        ParseCase{"Dword", "\"Input\"=dword:0000abcd\n", "Input", kRegDword, "\xcd\xab\0\0"s},
        ParseCase{"ShortDword", "\"Input\"=dword:1\n", "Input", kRegDword, "\x01\0\0\0"s},
        ParseCase{"Binary", "\"Input\"=hex:00,ff,7F\n", "Input", kRegBinary, "\0\xff\x7f"s},
        ParseCase{"EmptyBinary", "\"Output\"=hex:\n", "Output", kRegBinary, ""},
        ParseCase{"MultiSz", "\"Input\"=hex(7):61,00,62,00,00\n", "Input", kRegMultiSz,
                  "a\0b\0\0"s},
        ParseCase{"OtherType", "\"Input\"=hex(b):01,02\n", "Input", 0xbu, "\x01\x02"s},
        ParseCase{"TextAsHex", "\"Input\"=hex(1):61,62,00,63,64,00\n", "Input", kRegSz,
                  "ab\0cd\0"s},
        ParseCase{"Continuation", "\"Input\"=hex:61,62,\\\n  63,\\\n\t64\n", "Input", kRegBinary,
                  "abcd"},
        ParseCase{"Default", "@=\"d\"\n", "", kRegSz, "d\0"s},
        ParseCase{"NameCase", "\"INPUT\"=\"img\"\n", "input", kRegSz, "img\0"s},
        ParseCase{"LastOccurrenceWins", "\"Input\"=\"a\"\n\"input\"=\"b\"\n", "Input", kRegSz,
                  "b\0"s},
        ParseCase{
            "SectionRepeated",
            "\"Input\"=\"a\"\n[Other]\n\"Input\"=\"x\"\n[hkey_current_user\\software\\MORLAN]\n"
            "\"Input\"=\"b\"\n",
            "Input", kRegSz, "b\0"s},
        ParseCase{"CommentsAndBlanks", "; note\n\n   ;indented\n\"Input\"=\"img\"\n", "Input",
                  kRegSz, "img\0"s},
        ParseCase{"Crlf", "\"Input\"=\"img\"\r\n\"Output\"=hex:61,\\\r\n  62\r\n", "Output",
                  kRegBinary, "ab"},
        ParseCase{"NoFinalLineEnd", "\"Input\"=\"img\"", "Input", kRegSz, "img\0"s}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

TEST(RegFileTest, ValuesOfOtherSectionsAreNotOurs) {
  // The second section's name begins with the whole of kKey, so this fails if sections are matched
  // by prefix instead of by full name.
  const RegFile file(
      "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Other]\n\"Input\"=\"x\"\n"
      "[HKEY_CURRENT_USER\\Software\\Morlan\\Sub]\n\"Output\"=\"y\"\n"
      "[HKEY_CURRENT_USER\\Software\\Morlan]\n",
      kKey);
  ASSERT_FALSE(file.damaged());
  // The key's section is the last line and holds no values; it must count as present all the same.
  EXPECT_TRUE(file.has_section());
  EXPECT_FALSE(file.Find("Input").has_value());
  EXPECT_FALSE(file.Find("Output").has_value());
}

TEST(RegFileTest, LinesOfOtherSectionsAreNeverInterpreted) {
  // Under the key's own section these lines would be damage: one is no value, one has bad hex
  // digits, and the last continues past the end of the file. Under [Other] they must pass, because
  // another program's data is only carried along.
  const RegFile file("REGEDIT4\n[Other]\nnonsense \x01\x02\n\"x\"=hex:zz\n\"y\"=hex:01,\\\n", kKey);
  EXPECT_FALSE(file.damaged());
  EXPECT_FALSE(file.has_section());
}

// Unlike ParseCase, a row holds the complete document, so that it can also break the header, the
// encoding or the file's end.
struct DamagedCase {
  const char* label;
  std::string text;
  RegParseError error;  // the line, counted from 1, and what is said of it
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of its type.
void PrintTo(const DamagedCase& test, std::ostream* out) { *out << test.label; }

class RegFileDamagedTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(RegFileDamagedTest, SaysWhichLineAndWhatIsWrong) {
  const RegFile file(GetParam().text, kKey);
  EXPECT_TRUE(file.damaged());
  // Compares the line and the wording together, so rewording a message in the parser means
  // changing it here too. An empty optional simply compares unequal, so the check above need not
  // stop the test.
  EXPECT_EQ(file.error(), GetParam().error);
}

// Document() puts the section's first line on line 4.
const std::string kNoHeader =
    "expected the header \"REGEDIT4\" or \"Windows Registry Editor Version 5.00\"";
const std::string kNotAValue = "expected a value (\"Name\"=data or @=data), a section or a comment";
const std::string kBadEscape = "a backslash in quotes must be followed by \\ or \"";
// Also expected for "Input"=-, the form that deletes a value on import: it is reported as damage,
// not read as a missing value.
const std::string kBadForm = "expected the data as \"text\", dword:, hex: or hex(type):";
const std::string kBadDword = "expected 1 to 8 hexadecimal digits after \"dword:\"";
// One message for half a byte, a trailing comma and a non-hex digit. The line reported is the one
// holding the bad byte, which may be a continuation line.
const std::string kBadHex =
    "expected hex data as two hexadecimal digits a byte, separated by commas";
const std::string kBadHexType = "expected hex(type) with a type of 1 to 8 hexadecimal digits";
// Reported at the line that ends in the backslash, with or without a line end after it.
const std::string kPastTheEnd = "the data goes on (\"\\\" ends the line) past the end of the file";

INSTANTIATE_TEST_SUITE_P(
    RegFile, RegFileDamagedTest,
    ::testing::Values(
        DamagedCase{"NoHeader",
                    "[HKEY_CURRENT_USER\\Software\\Morlan]\n\"Input\"=\"img\"\n",
                    {1, kNoHeader}},
        DamagedCase{"HeaderAfterBlankLines", "\n \r\nREGEDIT 4\n", {3, kNoHeader}},
        DamagedCase{"CommentBeforeHeader", "; settings\nREGEDIT4\n", {1, kNoHeader}},
        DamagedCase{"BinaryGarbage",
                    "\x7f"
                    "ELF\x02\x01\x01\0\0\0\n\xff\xfe"s,
                    {1, kNoHeader}},
        DamagedCase{"Utf16WithoutItsMark",
                    "R\0E\0G\0E\0D\0I\0T\0"
                    "4\0\n\0"s,
                    {1, kNoHeader}},
        DamagedCase{"Utf16CutInHalfACharacter",
                    "\xff\xfeR\0E\0G\0E\0D\0I\0T\0"
                    "4\0\n\0\n"s,
                    {2, "the file ends in the middle of a UTF-16 character"}},
        DamagedCase{"GarbageLine", Document("\"Input\"=\"img\"\nwhat is this\n"), {5, kNotAValue}},
        DamagedCase{"UnterminatedSection",
                    Document("[HKEY_CURRENT_USER\n"),
                    {4, "the section's name has no closing \"]\""}},
        DamagedCase{
            "UnclosedQuote", Document("\"Input\"=\"img\n"), {4, "the text has no closing quote"}},
        DamagedCase{"UnclosedName",
                    Document("\"Input=\"img\"\n"),
                    {4, "expected \"=\" after the value's name"}},
        DamagedCase{
            "NameWithoutEnd", Document("\"Input\n"), {4, "the value's name has no closing quote"}},
        DamagedCase{"UnknownEscape", Document("\"Input\"=\"a\\nb\"\n"), {4, kBadEscape}},
        DamagedCase{"EscapeInTheName", Document("\"In\\put\"=\"a\"\n"), {4, kBadEscape}},
        DamagedCase{"TextAfterString",
                    Document("\"Input\"=\"img\" x\n"),
                    {4, "expected nothing after the text's closing quote"}},
        DamagedCase{"NoEquals",
                    Document("\"Input\" \"img\"\n"),
                    {4, "expected \"=\" after the value's name"}},
        DamagedCase{"Deletion", Document("\"Input\"=-\n"), {4, kBadForm}},
        DamagedCase{"UnknownForm", Document("\"Input\"=qword:1\n"), {4, kBadForm}},
        DamagedCase{"DwordTooLong", Document("\"Input\"=dword:123456789\n"), {4, kBadDword}},
        DamagedCase{"DwordNotHex", Document("\"Input\"=dword:12g4\n"), {4, kBadDword}},
        DamagedCase{"DwordEmpty", Document("\"Input\"=dword:\n"), {4, kBadDword}},
        DamagedCase{"HexHalfByte", Document("\"Input\"=hex:01,0\n"), {4, kBadHex}},
        DamagedCase{"HexTrailingComma", Document("\"Input\"=hex:01,02,\n"), {4, kBadHex}},
        DamagedCase{"HexBadByteOnAContinuationLine",
                    Document("; c\n\"Input\"=hex:01,\\\n  02,\\\n  0g\n"),
                    {7, kBadHex}},
        DamagedCase{"HexContinuationAtEnd", Document("\"Input\"=hex:01,02,\\\n"), {4, kPastTheEnd}},
        DamagedCase{"HexContinuedByNothing", Document("\"Input\"=hex:01,02\\"), {4, kPastTheEnd}},
        DamagedCase{"HexContinuedBySection",
                    Document("\"Input\"=hex:01,\\\n[HKEY_CURRENT_USER\\Other]\n"),
                    {5, kBadHex}},
        DamagedCase{"HexNotHex", Document("\"Input\"=hex:0x\n"), {4, kBadHex}},
        DamagedCase{"HexTypeUnclosed", Document("\"Input\"=hex(2:00\n"), {4, kBadHexType}},
        DamagedCase{"HexTypeNotHex", Document("\"Input\"=hex(z):00\n"), {4, kBadHexType}},
        DamagedCase{"HexNoColon", Document("\"Input\"=hex 00\n"), {4, "expected \":\" after hex"}},
        DamagedCase{"NulInLine",
                    Document("\"Input\"=\"img\"\0\n"s),
                    {4, "expected nothing after the text's closing quote"}},
        DamagedCase{"Version5TextInHexOfOddLength",
                    "Windows Registry Editor Version 5.00\r\n\r\n"
                    "[HKEY_CURRENT_USER\\Software\\Morlan]\r\n\"Input\"=hex(2):70,00,6e\r\n",
                    {4,
                     "text in hex is UTF-16 here, two bytes a character, and this has an odd "
                     "number of bytes"}}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// A blank document has no header either, but it must stay editable so that a new file can be
// started from it. A line holding just a space counts as blank.
TEST(RegFileTest, BlankDocumentIsNotDamaged) {
  for (const std::string& text : {""s, "\n\n"s, " \r\n"s}) {
    const RegFile file(text, kKey);
    EXPECT_FALSE(file.damaged()) << text;
    EXPECT_FALSE(file.has_section()) << text;
  }
}

TEST(RegFileTest, AddSectionToEmptyDocumentWritesHeader) {
  RegFile file("", kKey);
  file.AddSection();
  EXPECT_EQ(file.Text(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Morlan]\n");
  EXPECT_TRUE(RegFile(file.Text(), kKey).has_section());
}

// The text ends without a line end, so the first added \r\n completes its last line and the second
// makes the blank line before the section. Both follow the document's first line, which ends in
// CRLF.
TEST(RegFileTest, AddSectionKeepsEverythingAndUsesTheLineEnds) {
  const std::string text = "REGEDIT4\r\n\r\n[Other]\r\n\"a\"=\"b\"";
  RegFile file(text, kKey);
  file.AddSection();
  EXPECT_EQ(file.Text(), text + "\r\n\r\n[HKEY_CURRENT_USER\\Software\\Morlan]\r\n");
}

TEST(RegFileTest, AddSectionWhenPresentChangesNothing) {
  const std::string text = Document("; x\n");
  RegFile file(text, kKey);
  file.AddSection();
  EXPECT_EQ(file.Text(), text);
}

// The before and after fields are whole documents, so a stray change anywhere outside the edited
// value shows up.
struct EditCase {
  const char* label;
  std::string before;
  std::string name;
  std::string text;
  std::string after;
};

void PrintTo(const EditCase& test, std::ostream* out) { *out << test.label; }

class RegFileEditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(RegFileEditTest, KeepsEveryOtherLine) {
  const EditCase& test = GetParam();
  RegFile file(test.before, kKey);
  ASSERT_FALSE(file.damaged());
  ASSERT_TRUE(file.SetText(test.name, test.text));
  EXPECT_EQ(file.Text(), test.after);
  // Matching the expected text proves the layout; reading it back proves that the parser gets the
  // same value out of it, escapes and hex included.
  const RegFile reread(file.Text(), kKey);
  ASSERT_FALSE(reread.damaged());
  const std::optional<RegValue> value = reread.Find(test.name);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->type, kRegSz);
  // Adds the character '\0', which appends one byte; the string literal "\0" would append nothing.
  EXPECT_EQ(value->data, test.text + '\0');
}

// Holds lines that an edit could easily spoil: a byte that is not valid UTF-8, odd spacing with a
// trailing tab, a continued hex value and a value with the same name as ours. It ends in a blank
// line, so a section added after it gets no second one.
const std::string kOthers =
    "REGEDIT4\n"
    "; hand-written \xe9 note\n"
    "[HKEY_CURRENT_USER\\Software\\Other]\n"
    "\"Input\"=\"theirs\"\n"
    "\"Blob\"=hex:01,02,\\\n"
    "      03\n"
    "  odd   line  \t\n"
    "\n";

// ReplaceLastAndDropEarlier sets "Input" where it occurs twice: the line \"Input\"=\"a\" goes, the
// later \"INPUT\"=dword:1 becomes \"Input\"=\"b\" in its place, spelled as the caller gave it, and
// the comments stay. A new value goes right after the last value, ahead of trailing comments and
// blank lines. In LongHexWraps the text makes 31 bytes with its NUL; the first line has 15
// characters of name and type, 21 bytes at 3 characters each and the backslash, 79 in all, so one
// more byte would pass 80.
INSTANTIATE_TEST_SUITE_P(
    RegFile, RegFileEditTest,
    ::testing::Values(
        EditCase{"ReplaceInPlace",
                 kOthers + "[HKEY_CURRENT_USER\\Software\\Morlan]\n\"Input\"=\"img\"\n"
                           "\"Output\"=\"dcm\"\n\n[Last]\n",
                 "Input", "tif",
                 kOthers + "[HKEY_CURRENT_USER\\Software\\Morlan]\n\"Input\"=\"tif\"\n"
                           "\"Output\"=\"dcm\"\n\n[Last]\n"},
        EditCase{"AppendAtEndOfSection",
                 kOthers + "[HKEY_CURRENT_USER\\Software\\Morlan]\n\"Input\"=\"img\"\n; c\n\n"
                           "[Last]\n\"z\"=\"1\"\n",
                 "Output", "dcm",
                 kOthers + "[HKEY_CURRENT_USER\\Software\\Morlan]\n\"Input\"=\"img\"\n"
                           "\"Output\"=\"dcm\"\n; c\n\n[Last]\n\"z\"=\"1\"\n"},
        EditCase{"AppendAfterHeaderOfEmptySection",
                 "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Morlan]\n\n[Last]\n", "Input", "img",
                 "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Morlan]\n\"Input\"=\"img\"\n\n"
                 "[Last]\n"},
        EditCase{"AppendAfterLastLineWithoutLineEnd",
                 "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Morlan]\r\n\"Input\"=\"img\"", "Output",
                 "",
                 "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Morlan]\r\n\"Input\"=\"img\"\r\n"
                 "\"Output\"=\"\"\r\n"},
        EditCase{"ReplaceKeepsCrlf",
                 "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Morlan]\r\n\"Input\"=\"img\"\r\n"
                 "\"Output\"=\"dcm\"",
                 "Output", "x",
                 "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Morlan]\r\n\"Input\"=\"img\"\r\n"
                 "\"Output\"=\"x\""},
        EditCase{"ReplaceMultiLineValue",
                 Document("\"Input\"=hex(2):25,54,45,\\\n  4d,50,25,00\n\"Output\"=\"dcm\"\n"),
                 "input", "img", Document("\"input\"=\"img\"\n\"Output\"=\"dcm\"\n")},
        EditCase{"ReplaceLastAndDropEarlier",
                 Document("\"Input\"=\"a\"\n; keep\n\"Output\"=\"o\"\n\"INPUT\"=dword:1\n; end\n"),
                 "Input", "b", Document("; keep\n\"Output\"=\"o\"\n\"Input\"=\"b\"\n; end\n")},
        EditCase{"AddSectionWhenMissing", kOthers, "Input", "img",
                 kOthers + "[HKEY_CURRENT_USER\\Software\\Morlan]\n\"Input\"=\"img\"\n"},
        EditCase{"CreateDocument", "", "Input", "img", Document("\"Input\"=\"img\"\n")},
        EditCase{"Escapes", Document(""), "Input", "a\\\"b\"",
                 Document("\"Input\"=\"a\\\\\\\"b\\\"\"\n")},
        EditCase{"HighBytesStayText", Document(""), "Input", "\xc3\xa9\xff",
                 Document("\"Input\"=\"\xc3\xa9\xff\"\n")},
        EditCase{"DefaultValue", Document(""), "", "d", Document("@=\"d\"\n")},
        EditCase{"TabAsHex", Document(""), "Input", "a\tb",
                 Document("\"Input\"=hex(1):61,09,62,00\n")},
        EditCase{"NulAsHex", Document(""), "Input", "ab\0cd"s,
                 Document("\"Input\"=hex(1):61,62,00,63,64,00\n")},
        EditCase{"DelAsHex", Document(""), "Output", "\x7f", Document("\"Output\"=hex(1):7f,00\n")},
        EditCase{"LongHexWraps", Document(""), "Input", std::string(30, '\n'),
                 Document("\"Input\"=hex(1):0a,0a,0a,0a,0a,0a,0a,0a,0a,0a,0a,0a,0a,0a,0a,0a,0a,"
                          "0a,0a,0a,0a,\\\n"
                          "  0a,0a,0a,0a,0a,0a,0a,0a,0a,00\n")}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// 500 control characters force the hex form with 501 bytes, enough for many continuation lines.
TEST(RegFileTest, WrappedHexLinesStayWithinWidth) {
  RegFile file(Document(""), kKey);
  const std::string text(500, '\x01');
  ASSERT_TRUE(file.SetText("Input", text));
  const std::string out = file.Text();
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    // The width counts the closing backslash but not the line end. The loop relies on the
    // document's last line ending in \n, as it does here.
    EXPECT_LE(end - start, 80u);
    start = end + 1;
  }
  // Looks the value up in another letter case than it was written in, after joining the wrapped
  // lines again.
  EXPECT_EQ(RegFile(out, kKey).Find("input")->data, text + '\0');
}

// How a file in Windows' own format holds its characters.
enum class Version5Encoding { kUtf16LeWithBom, kUtf8WithBom, kUtf8 };

struct Version5Case {
  const char* label;
  Version5Encoding encoding;
};

void PrintTo(const Version5Case& test, std::ostream* out) { *out << test.label; }

// Runs its tests on the same content in different encodings, so a test body writes UTF-8 and
// leaves the conversion to Encoded().
class RegFileVersion5Test : public ::testing::TestWithParam<Version5Case> {
 protected:
  // `text` (UTF-8) as a file of the row's encoding.
  std::string Encoded(const std::string& text) const {
    switch (GetParam().encoding) {
      case Version5Encoding::kUtf16LeWithBom:
        // The mark has to be there: UTF-16 without it is taken as plain bytes and fails the header
        // check, as the Utf16WithoutItsMark row shows.
        return "\xff\xfe" + Utf8ToUtf16Le(text).value();
      case Version5Encoding::kUtf8WithBom:
        return "\xef\xbb\xbf" + text;
      case Version5Encoding::kUtf8:
        return text;
    }
    // Reached just for a value outside the enumeration; it gives the function a return on all
    // paths.
    return text;
  }
};

// As Windows' registry editor exports the key: CRLF, text values quoted, text of the other
// string types in hex as UTF-16LE, another program's section with characters beyond ASCII.
std::string Version5Export(const std::string& input_line) {
  // The input line is passed without a line end, which is added behind it. "Output" is "tif" and a
  // NUL in UTF-16LE, eight bytes, and stays so in the UTF-8 variants, because the header and not
  // the file's encoding decides how text in hex is read. The other section's last character lies
  // beyond U+FFFF, so in UTF-16 it takes a surrogate pair.
  return "Windows Registry Editor Version 5.00\r\n\r\n"
         "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
         "\"Caf\xc3\xa9\"=\"\xe2\x82\xac \xf0\x9f\x93\xb7\"\r\n\r\n"
         "[HKEY_CURRENT_USER\\Software\\Morlan]\r\n" +
         input_line +
         "\r\n\"Output\"=hex(2):74,00,69,00,66,00,00,00\r\n"
         "\"Size\"=dword:00000010\r\n\r\n";
}

TEST_P(RegFileVersion5Test, ReadsTheValuesAsUtf8) {
  const std::string text = Encoded(Version5Export("\"Input\"=\"\xc3\xa9t\xc3\xa9\""));
  const RegFile file(text, kKey);
  ASSERT_FALSE(file.damaged()) << file.error()->line << ": " << file.error()->what;
  // With no edit made, the text must come back unchanged, mark and line ends included.
  EXPECT_EQ(file.Text(), text);
  ASSERT_TRUE(file.Find("Input").has_value());
  EXPECT_EQ(file.Find("Input")->type, kRegSz);
  EXPECT_EQ(file.Find("Input")->data, "\xc3\xa9t\xc3\xa9\0"s);
  ASSERT_TRUE(file.Find("Output").has_value());
  EXPECT_EQ(file.Find("Output")->type, kRegExpandSz);
  // The eight UTF-16LE bytes come back as four in UTF-8, the NUL included.
  EXPECT_EQ(file.Find("Output")->data, "tif\0"s);
  EXPECT_EQ(file.Find("Size")->data, "\x10\0\0\0"s);
}

// The second SetText works on the lines left by the first, so this also covers repeated edits of
// one object.
TEST_P(RegFileVersion5Test, AnEditKeepsTheHeaderTheEncodingAndEveryOtherByte) {
  RegFile file(Encoded(Version5Export("\"Input\"=\"img\"")), kKey);
  ASSERT_TRUE(file.SetText("Input", "j\xc3\xa9pg"));
  EXPECT_EQ(file.Text(), Encoded(Version5Export("\"Input\"=\"j\xc3\xa9pg\"")));
  // Text that needs hex goes in as UTF-16LE, as the registry editor would write it.
  ASSERT_TRUE(file.SetText("Input", "a\t\xc3\xa9"));
  // Two bytes for each character: a is 61,00, the tab 09,00, é e9,00 and the NUL 00,00. The tab is
  // what rules out the quoted form.
  EXPECT_EQ(file.Text(), Encoded(Version5Export("\"Input\"=hex(1):61,00,09,00,e9,00,00,00")));
  const RegFile reread(file.Text(), kKey);
  EXPECT_EQ(reread.Find("Input")->data, "a\t\xc3\xa9\0"s);
}

TEST_P(RegFileVersion5Test, TextThatIsNotUtf8IsRefusedAndNothingChanges) {
  const std::string text = Encoded(Version5Export("\"Input\"=\"img\""));
  RegFile file(text, kKey);
  // A byte that UTF-8 does not use, a lead byte with nothing after it, and an encoded surrogate. A
  // REGEDIT4 document does accept such bytes, as the HighBytesStayText row shows.
  for (const std::string& refused : {"\xff"s, "a\xc3"s, "\xed\xa0\x80"s /* a lone surrogate */}) {
    EXPECT_FALSE(file.SetText("Input", refused));
    // A name the section does not hold yet: the refusal must come before a line is added.
    EXPECT_FALSE(file.SetText("New", refused));
    EXPECT_EQ(file.Text(), text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    RegFile, RegFileVersion5Test,
    ::testing::Values(Version5Case{"Utf16LeWithBom", Version5Encoding::kUtf16LeWithBom},
                      Version5Case{"Utf8WithBom", Version5Encoding::kUtf8WithBom},
                      Version5Case{"Utf8", Version5Encoding::kUtf8}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// Windows lets a name hold a surrogate without its partner; such a line of another program is
// carried along byte for byte through an edit.
TEST(RegFileTest, ALoneSurrogateInAUtf16FileIsKeptThroughAnEdit) {
  // UTF-16LE puts the low byte first, hence 00 d8. It is spliced in between two converted pieces
  // because valid UTF-8 cannot express a lone surrogate.
  const std::string lone = "\x00\xd8"s;  // U+D800, alone
  const std::string text =
      "\xff\xfe" +
      Utf8ToUtf16Le("Windows Registry Editor Version 5.00\r\n\r\n[Other]\r\n\"").value() + lone +
      Utf8ToUtf16Le("\"=\"x\"\r\n").value();
  RegFile file(text, kKey);
  ASSERT_FALSE(file.damaged());
  ASSERT_TRUE(file.SetText("Input", "png"));
  // What is added is a blank line, the section and the value, all with the document's CRLF; the
  // bytes before them must equal the input, the surrogate too.
  EXPECT_EQ(
      file.Text(),
      text + Utf8ToUtf16Le("\r\n[HKEY_CURRENT_USER\\Software\\Morlan]\r\n\"Input\"=\"png\"\r\n")
                 .value());
}

TEST(RegFileTest, ABlankFileWithAByteOrderMarkGetsWindowsOwnHeader) {
  // The document is nothing but the mark, so it counts as blank, yet its encoding is already fixed
  // as UTF-16. That is why the header written is Windows' own and not REGEDIT4, and with no first
  // line to follow, the line ends are \n.
  RegFile file("\xff\xfe", kKey);
  ASSERT_TRUE(file.SetText("Input", "png"));
  EXPECT_EQ(file.Text(), "\xff\xfe" + Utf8ToUtf16Le("Windows Registry Editor Version 5.00\n\n"
                                                    "[HKEY_CURRENT_USER\\Software\\Morlan]\n"
                                                    "\"Input\"=\"png\"\n")
                                          .value());
}

}  // namespace
}  // namespace extchanger
