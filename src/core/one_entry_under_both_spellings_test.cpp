#include "core/one_entry_under_both_spellings.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <string_view>

namespace extchanger {
namespace {

struct SpellingCase {
  const char* name;
  std::string spelling;
  std::string other;
  std::set<std::string, std::less<>> listed;  // the folder's entries, as its listing spells them
  bool one_entry;
};

void PrintTo(const SpellingCase& row, std::ostream* out) { *out << row.name; }

class OneEntryUnderBothSpellingsTest : public ::testing::TestWithParam<SpellingCase> {};

TEST_P(OneEntryUnderBothSpellingsTest, TheListingTells) {
  const SpellingCase& row = GetParam();
  EXPECT_EQ(IsOneEntryUnderBothSpellings(
                row.spelling, row.other,
                [&](std::string_view spelling) { return row.listed.count(spelling) != 0; }),
            row.one_entry);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OneEntryUnderBothSpellingsTest,
    ::testing::Values(
        // A case-insensitive folder finds the file under both names and lists it under one.
        SpellingCase{"ListedUnderTheFirstSpelling", "a.img", "A.IMG", {"a.img"}, true},
        SpellingCase{"ListedUnderTheOtherSpelling", "a.img", "A.IMG", {"A.IMG"}, true},
        SpellingCase{"ListedUnderAThirdSpelling", "a.img", "A.IMG", {"a.IMG"}, true},
        // Two files of a folder that tells letter case apart, or two hard links.
        SpellingCase{"BothListed", "a.img", "A.IMG", {"a.img", "A.IMG"}, false},
        SpellingCase{"NamesBeyondLetterCase", "a.img", "b.img", {"a.img"}, false}),
    [](const ::testing::TestParamInfo<SpellingCase>& row) { return row.param.name; });

}  // namespace
}  // namespace extchanger
