/*
 * Checks how RegFile reads and edits REGEDIT4 text held in memory, looking at the section of one
 * key. Three tables drive the bulk of it: the first parses a section and looks a value up, the
 * second expects the document to count as damaged, the third sets a text, compares the whole
 * output byte for byte and parses it again. Single tests cover foreign sections, blank documents,
 * adding the section and the width of wrapped hex lines.
 */
#include "settings/reg_file.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "settings/registry.h"

namespace extchanger {
namespace {

using namespace std::string_literals;

constexpr char kKey[] = "HKEY_CURRENT_USER\\Software\\Morlan";

// A document with the header and the key's section holding `values` lines.
std::string Document(const std::string& values) {
  // `values` goes in unchanged, so a case can leave its last line unterminated, as NoFinalLineEnd
  // does, or open further sections, as SectionRepeated does.
  return "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Morlan]\n" + values;
}

struct ParseCase {
  const char* label;
  std::string values;  // lines of the section
  // Name as given to Find, without escapes. Its case may differ from the document's, and empty
  // asks for the default value, written as @.
  std::string name;
  std::uint32_t type;
  // Raw bytes of the value: quoted text gains a closing NUL, and a dword is four bytes with the
  // low one first, so dword:0000abcd gives cd ab 00 00.
  std::string data;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ParseCase& test, std::ostream* out) { *out << test.label; }

class RegFileParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RegFileParseTest, ReadsValue) {
  const ParseCase& test = GetParam();
  const RegFile file(Document(test.values), kKey);
  ASSERT_FALSE(file.damaged());
  const std::optional<RegValue> value = file.Find(test.name);
  // Must stop the test here, since the next lines dereference the optional.
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->type, test.type);
  EXPECT_EQ(value->data, test.data);
}

// The s suffix matters: "img\0"s is four bytes, while a string made from the plain literal would
// end before the NUL. Hex data is taken byte for byte and gains no NUL, and hex(1) yields the same
// type as quoted text. In Continuation a closing backslash joins the next line and its leading
// blanks are dropped, so 61,62, then 63, then 64 give "abcd". When a name occurs twice the later
// one wins, also across two sections of the same key.
INSTANTIATE_TEST_SUITE_P(
    RegFile, RegFileParseTest,
    ::testing::Values(
        ParseCase{"Text", "\"Input\"=\"img\"\n", "Input", kRegSz, "img\0"s},
        ParseCase{"EmptyText", "\"Input\"=\"\"\n", "Input", kRegSz, "\0"s},
        ParseCase{"Escapes", R"("In\\p\"ut"="a\\b\"c")"s + "\n", "In\\p\"ut", kRegSz,
                  "a\\b\"c\0"s},
        ParseCase{"TextEndingInBackslash", R"("Input"="c:\\")"s + "\n", "Input", kRegSz,
                  "c:\\\0"s},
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
        ParseCase{"SectionRepeated",
                  "\"Input\"=\"a\"\n[Other]\n\"Input\"=\"x\"\n[hkey_current_user\\software\\MORLAN]\n"
                  "\"Input\"=\"b\"\n",
                  "Input", kRegSz, "b\0"s},
        ParseCase{"CommentsAndBlanks", "; note\n\n   ;indented\n\"Input\"=\"img\"\n", "Input",
                  kRegSz, "img\0"s},
        ParseCase{"Crlf", "\"Input\"=\"img\"\r\n\"Output\"=hex:61,\\\r\n  62\r\n", "Output",
                  kRegBinary, "ab"},
        ParseCase{"NoFinalLineEnd", "\"Input\"=\"img\"", "Input", kRegSz, "img\0"s}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// The whole section name has to match, so neither a sibling nor the subkey Sub counts. The last
// section is ours but empty: has_section() is true while both lookups fail.
TEST(RegFileTest, ValuesOfOtherSectionsAreNotOurs) {
  const RegFile file("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Other]\n\"Input\"=\"x\"\n"
                     "[HKEY_CURRENT_USER\\Software\\Morlan\\Sub]\n\"Output\"=\"y\"\n"
                     "[HKEY_CURRENT_USER\\Software\\Morlan]\n",
                     kKey);
  ASSERT_FALSE(file.damaged());
  EXPECT_TRUE(file.has_section());
  EXPECT_FALSE(file.Find("Input").has_value());
  EXPECT_FALSE(file.Find("Output").has_value());
}

// The bad digits and the continuation with nothing after it would be damage in the key's own
// section, as HexNotHex and HexContinuationAtEnd show. In a foreign section they are passed over.
TEST(RegFileTest, LinesOfOtherSectionsAreNeverInterpreted) {
  const RegFile file("REGEDIT4\n[Other]\nnonsense \x01\x02\n\"x\"=hex:zz\n\"y\"=hex:01,\\\n", kKey);
  EXPECT_FALSE(file.damaged());
  EXPECT_FALSE(file.has_section());
}

struct DamagedCase {
  const char* label;
  std::string text;
};

void PrintTo(const DamagedCase& test, std::ostream* out) { *out << test.label; }

class RegFileDamagedTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(RegFileDamagedTest, IsDamaged) { EXPECT_TRUE(RegFile(GetParam().text, kKey).damaged()); }

// A comment ahead of the header is already damage. "\x7f" stands apart from "ELF" because a hex
// escape takes every hex digit that follows and would swallow the E. In a dword nine digits are
// too many and none is too few. A hex list may not end in a comma, nor continue into the end of
// the text or a new section. NulInLine needs the s suffix: without it the text would stop before
// the NUL and be a valid line.
INSTANTIATE_TEST_SUITE_P(
    RegFile, RegFileDamagedTest,
    ::testing::Values(
        DamagedCase{"NoHeader", "[HKEY_CURRENT_USER\\Software\\Morlan]\n\"Input\"=\"img\"\n"},
        DamagedCase{"OtherHeader", "Windows Registry Editor Version 5.00\n\n"
                                   "[HKEY_CURRENT_USER\\Software\\Morlan]\n"},
        DamagedCase{"CommentBeforeHeader", "; settings\nREGEDIT4\n"},
        DamagedCase{"BinaryGarbage", "\x7f" "ELF\x02\x01\x01\0\0\0\n\xff\xfe"s},
        DamagedCase{"GarbageLine", Document("\"Input\"=\"img\"\nwhat is this\n")},
        DamagedCase{"UnterminatedSection", Document("[HKEY_CURRENT_USER\n")},
        DamagedCase{"UnclosedQuote", Document("\"Input\"=\"img\n")},
        DamagedCase{"UnclosedName", Document("\"Input=\"img\"\n")},
        DamagedCase{"UnknownEscape", Document("\"Input\"=\"a\\nb\"\n")},
        DamagedCase{"TextAfterString", Document("\"Input\"=\"img\" x\n")},
        DamagedCase{"NoEquals", Document("\"Input\" \"img\"\n")},
        DamagedCase{"Deletion", Document("\"Input\"=-\n")},
        DamagedCase{"UnknownForm", Document("\"Input\"=qword:1\n")},
        DamagedCase{"DwordTooLong", Document("\"Input\"=dword:123456789\n")},
        DamagedCase{"DwordNotHex", Document("\"Input\"=dword:12g4\n")},
        DamagedCase{"DwordEmpty", Document("\"Input\"=dword:\n")},
        DamagedCase{"HexHalfByte", Document("\"Input\"=hex:01,0\n")},
        DamagedCase{"HexTrailingComma", Document("\"Input\"=hex:01,02,\n")},
        DamagedCase{"HexContinuationAtEnd", Document("\"Input\"=hex:01,02,\\\n")},
        DamagedCase{"HexContinuedByNothing", Document("\"Input\"=hex:01,02\\")},
        DamagedCase{"HexContinuedBySection",
                    Document("\"Input\"=hex:01,\\\n[HKEY_CURRENT_USER\\Other]\n")},
        DamagedCase{"HexNotHex", Document("\"Input\"=hex:0x\n")},
        DamagedCase{"HexTypeUnclosed", Document("\"Input\"=hex(2:00\n")},
        DamagedCase{"HexTypeNotHex", Document("\"Input\"=hex(z):00\n")},
        DamagedCase{"HexNoColon", Document("\"Input\"=hex 00\n")},
        DamagedCase{"NulInLine", Document("\"Input\"=\"img\"\0\n"s)}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// Blank lines alone need no header; such a text merely lacks the section, and CreateDocument
// starts an edit from the empty one.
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

TEST(RegFileTest, AddSectionKeepsEverythingAndUsesTheLineEnds) {
  // The last line has no line end. AddSection therefore first closes that line, then adds a blank
  // line and the header, each with the CRLF the document already uses.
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

// Both `before` and `after` are whole documents, so a case also fixes what must stay: comments,
// spacing, line ends and foreign sections.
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
  file.SetText(test.name, test.text);
  EXPECT_EQ(file.Text(), test.after);
  // Parsing the output again shows that what SetText wrote, quoted with escapes or as hex, reads
  // back as the same bytes.
  const RegFile reread(file.Text(), kKey);
  ASSERT_FALSE(reread.damaged());
  const std::optional<RegValue> value = reread.Find(test.name);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->type, kRegSz);
  // Appends the character, not a literal: adding "\0" as a C string would add nothing.
  EXPECT_EQ(value->data, test.text + '\0');
}

// Text ahead of the key's section that an edit has to hand through unchanged: a foreign Input, a
// continued hex value, a high byte, trailing blanks and a line that would be damage in the key's
// own section.
const std::string kOthers =
    "REGEDIT4\n"
    "; hand-written \xe9 note\n"
    "[HKEY_CURRENT_USER\\Software\\Other]\n"
    "\"Input\"=\"theirs\"\n"
    "\"Blob\"=hex:01,02,\\\n"
    "      03\n"
    "  odd   line  \t\n"
    "\n";

// A new value goes behind the last value of the section, ahead of trailing comments and blank
// lines, or right behind the header if there is none. A replaced value takes the place of its last
// occurrence, earlier ones are dropped, and the name is written as given. Control characters such
// as tab, NUL and DEL turn the text into hex(1), while high bytes stay quoted. LongHexWraps has 31
// bytes with the NUL: 15 characters up to the colon, 21 bytes of 3 and the backslash make 79; one
// more byte would make 82.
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
                 "", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Morlan]\r\n\"Input\"=\"img\"\r\n"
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
        EditCase{"DelAsHex", Document(""), "Output", "\x7f",
                 Document("\"Output\"=hex(1):7f,00\n")},
        EditCase{"LongHexWraps", Document(""), "Input", std::string(30, '\n'),
                 Document("\"Input\"=hex(1):0a,0a,0a,0a,0a,0a,0a,0a,0a,0a,0a,0a,0a,0a,0a,0a,0a,"
                          "0a,0a,0a,0a,\\\n"
                          "  0a,0a,0a,0a,0a,0a,0a,0a,0a,00\n")}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

TEST(RegFileTest, WrappedHexLinesStayWithinWidth) {
  RegFile file(Document(""), kKey);
  const std::string text(500, '\x01');
  file.SetText("Input", text);
  const std::string out = file.Text();
  std::size_t start = 0;
  // Needs the text to end in a line end, since find() would otherwise give npos for the last line.
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    EXPECT_LE(end - start, 80u);
    start = end + 1;
  }
  EXPECT_EQ(RegFile(out, kKey).Find("input")->data, text + '\0');
}

}  // namespace
}  // namespace extchanger
