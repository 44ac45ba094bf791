/*
 * Checks how placeholders are filled, then how texts change once a catalog is in use. The last
 * test goes through NoMatchText and ConfirmationText, so it covers the path from lookup to filled
 * pattern; declaring the fake catalog is all it does to put it in use.
 */
#include "core/text_catalog.h"

#include <gtest/gtest.h>

#include "core/run_texts.h"
#include "testing/fake_text_catalog.h"

namespace extchanger {
namespace {

TEST(FormattedTest, PlaceholdersInTurnAndByNumber) {
  struct Case {
    const char* pattern;
    const char* text;
  };
  // Every row gets the values "3" and ".img". A third "%s" finds none and leaves only the space
  // before it.
  const Case cases[] = {
      {"convert %s files from %s", "convert 3 files from .img"},
      {"%2$s: %1$s", ".img: 3"},
      {"%1$s and %1$s", "3 and 3"},
      {"100%% of %s", "100% of 3"},
      {"no placeholder", "no placeholder"},
      {"%s %s %s", "3 .img "},
      {"a %d stays, 50% too", "a %d stays, 50% too"},
      {"ends in %", "ends in %"},
  };
  for (const Case& c : cases) EXPECT_EQ(Formatted(c.pattern, {"3", ".img"}), c.text) << c.pattern;
}

TEST(FormattedTest, ValuesAreNeverReadAsPatterns) {
  // Values are copied into the result, which is not scanned again.
  EXPECT_EQ(Formatted("%s then %s", {"%s%%", "b"}), "%s%% then b");
}

TEST(TextCatalogTest, WithoutACatalogTheEnglishTextsStay) {
  EXPECT_STREQ(Localized("Undo"), "Undo");
  EXPECT_STREQ(LocalizedCount("%s file", "%s files", 1), "%s file");
  EXPECT_STREQ(LocalizedCount("%s file", "%s files", 0), "%s files");
  EXPECT_STREQ(LocalizedCount("%s file", "%s files", 21), "%s files");
}

TEST(TextCatalogTest, TextsTakeTheCatalogsWordsAndOrder) {
  testing::FakeTextCatalog catalog;
  catalog.Add("Unable to find any files with the extension %s", "Keine Dateien mit %s");
  catalog.AddCounted(
      "Do you REALLY want to convert %s file changing the extension %s to have the extension %s?",
      {"%2$s -> %3$s: %1$s файл?", "%2$s -> %3$s: %1$s файла?", "%2$s -> %3$s: %1$s файлов?"});
  EXPECT_EQ(NoMatchText(".IMG"), "Keine Dateien mit .IMG");
  struct Case {
    std::int64_t count;
    const char* text;
  };
  // 21 takes the form of 1 and 22 that of 2, but 11 goes with 5, so neither the last digit nor the
  // English rule of one and many would pass.
  const Case cases[] = {{1, ".IMG -> .dcm: 1 файл?"},   {2, ".IMG -> .dcm: 2 файла?"},
                        {5, ".IMG -> .dcm: 5 файлов?"}, {11, ".IMG -> .dcm: 11 файлов?"},
                        {21, ".IMG -> .dcm: 21 файл?"}, {22, ".IMG -> .dcm: 22 файла?"}};
  for (const Case& c : cases) EXPECT_EQ(ConfirmationText(c.count, ".IMG", ".dcm"), c.text);
  // A text the catalog lacks stays English.
  EXPECT_EQ(ConfirmationText(2, ".IMG", ""),
            "Do you REALLY want to convert 2 files REMOVING the extension .IMG?");
}

}  // namespace
}  // namespace extchanger
