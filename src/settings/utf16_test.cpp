/*
 * Checks the two conversions against one table of byte strings, then input that is malformed or
 * cut short. Each row runs both ways, so it also shows that the round trip loses nothing. The
 * other tests cover an odd trailing byte, bytes that are no UTF-8, and the point where IsUtf8 is
 * stricter than Utf8ToUtf16Le: lone surrogates.
 */
#include "settings/utf16.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace extchanger {
namespace {

using namespace std::string_literals;

struct ConversionCase {
  // Also the last part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* label;
  std::string utf8;
  // Raw bytes, the low byte of each unit first.
  std::string utf16le;
};

void PrintTo(const ConversionCase& test, std::ostream* out) { *out << test.label; }

class Utf16Test : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Utf16Test, ConvertsBothWays) {
  EXPECT_EQ(Utf16LeToUtf8(GetParam().utf16le), GetParam().utf8);
  EXPECT_EQ(Utf8ToUtf16Le(GetParam().utf8), GetParam().utf16le);
}

// Literals with a NUL inside need the s suffix, as a plain one would end at the first NUL. The
// surrogate pair 3D D8 F7 DC is the units D83D and DCF7, which make 0x10000 + (0x3D << 10) + 0xF7
// = 0x1F4F7, in UTF-8 F0 9F 93 B7.
INSTANTIATE_TEST_SUITE_P(
    Utf16, Utf16Test,
    ::testing::Values(ConversionCase{"Empty", "", ""},
                      ConversionCase{"AsciiAndNul", "a\0b"s, "a\0\0\0b\0"s},
                      ConversionCase{"TwoBytes", "\xc3\xa9", "\xe9\0"s},
                      ConversionCase{"ThreeBytes", "\xe2\x82\xac", "\xac\x20"},
                      ConversionCase{"LastBeforeSurrogates", "\xed\x9f\xbf", "\xff\xd7"},
                      ConversionCase{"FirstAfterSurrogates", "\xee\x80\x80", "\x00\xe0"s},
                      ConversionCase{"SurrogatePair", "\xf0\x9f\x93\xb7", "\x3d\xd8\xf7\xdc"},
                      ConversionCase{"LastCodePoint", "\xf4\x8f\xbf\xbf", "\xff\xdb\xff\xdf"},
                      ConversionCase{"LoneHighSurrogate", "\xed\xa0\x80x", "\x00\xd8x\0"s},
                      ConversionCase{"LoneLowSurrogate", "\xed\xb0\x80", "\x00\xdc"s},
                      ConversionCase{"LowBeforeHigh", "\xed\xb0\x80\xed\xa0\x80",
                                     "\x00\xdc\x00\xd8"s},
                      ConversionCase{"HighAtTheEnd", "a\xed\xa0\x80", "a\0\x00\xd8"s}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

TEST(Utf16Test, AnOddLastByteIsNotRead) { EXPECT_EQ(Utf16LeToUtf8("a\0b"s), "a"); }

TEST(Utf16Test, BytesThatAreNoUtf8DoNotConvert) {
  for (const std::string& bytes :
       {"\xff"s, "\x80"s, "\xc3"s, "\xc0\x80"s /* overlong NUL */, "\xe0\x80\xaf"s,
        "\xf4\x90\x80\x80"s /* above U+10FFFF */, "\xf0\x9f\x93"s, "a\xe9z"s}) {
    EXPECT_FALSE(Utf8ToUtf16Le(bytes).has_value()) << ::testing::PrintToString(bytes);
    EXPECT_FALSE(IsUtf8(bytes)) << ::testing::PrintToString(bytes);
  }
}

TEST(Utf16Test, IsUtf8RefusesLoneSurrogatesAndTakesTheRest) {
  EXPECT_FALSE(IsUtf8("\xed\xa0\x80"));
  EXPECT_FALSE(IsUtf8("\xed\xbf\xbf"));
  for (const std::string& text :
       {""s, "img"s, "\xc3\xa9t\xc3\xa9"s, "\xed\x9f\xbf"s, "\xf0\x9f\x93\xb7"s, "a\0b"s}) {
    EXPECT_TRUE(IsUtf8(text)) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace extchanger
