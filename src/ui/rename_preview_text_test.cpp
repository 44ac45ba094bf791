/*
 * Builds previews by hand and compares the text made from them, byte for byte where the order and
 * the marks matter. No file is touched: whether a name is taken or kept is just a field of the
 * preview.
 */
#include "ui/rename_preview_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace extchanger {
namespace {

TEST(RenamePreviewTextTest, OneRenameALineTakenNamesMarkedTheRestCounted) {
  RenamePreview preview;
  // Given last, "CD/IM1" is listed first, because c sorts before p with case aside.
  preview.listed = {{"photos/a.img", "photos/a.dcm", false},
                    {"photos/it's.img", "photos/it's.dcm", true},
                    {"CD/IM1", "CD/IM1.dcm", false, "its DICOMDIR lists it"}};
  EXPECT_EQ(RenamePreviewText(preview),
            "'CD/IM1' -> 'CD/IM1.dcm'  kept: its DICOMDIR lists it\n"
            "'photos/a.img' -> 'photos/a.dcm'\n"
            "'photos/it'\\''s.img' -> 'photos/it'\\''s.dcm'  kept: name taken");
  preview.unlisted = 7;
  EXPECT_EQ(RenamePreviewText(preview).substr(RenamePreviewText(preview).rfind('\n')),
            "\nand 7 more");
}

// The walk lists in the order the folders keep their entries; the confirmation lists by path.
TEST(RenamePreviewTextTest, TheRenamesAreListedByPath) {
  // A separator sorts below every other byte, so "d/sub/b.img" precedes "d/sub-x.img", although
  // '/' (0x2f) is above '-' (0x2d) in ASCII. Paths equal but for case fall back to byte order,
  // which puts 'A' (0x41) before 'a' (0x61) whatever the walk's order.
  const struct {
    const char* label;
    std::vector<std::string> walked;
    std::vector<std::string> listed;
  } cases[] = {
      {"letter case aside", {"d/b.IMG", "d/a.img", "d/C.img"}, {"d/a.img", "d/b.IMG", "d/C.img"}},
      {"a folder's files together",
       {"d/sub-x.img", "d/sub/b.img", "d/sub.img", "d/sub/a.img"},
       {"d/sub/a.img", "d/sub/b.img", "d/sub-x.img", "d/sub.img"}},
      {"a shorter name first", {"d/ab.img", "d/a.img"}, {"d/a.img", "d/ab.img"}},
      {"names that differ in case alone", {"d/a.img", "d/A.img"}, {"d/A.img", "d/a.img"}},
  };
  for (const auto& c : cases) {
    RenamePreview preview;
    for (const std::string& path : c.walked) preview.listed.push_back({path, path + ".x"});
    std::string expected;
    for (const std::string& path : c.listed) {
      if (!expected.empty()) expected += '\n';
      expected += "'" + path + "' -> '" + path + ".x'";
    }
    EXPECT_EQ(RenamePreviewText(preview), expected) << c.label;
  }
}

// Line breaks are put only between renames, so with a single one listed, a newline in the text
// could come only from the name.
TEST(RenamePreviewTextTest, ANameCannotStartALineOfItsOwn) {
  RenamePreview preview;
  preview.listed = {{"a\n'b.img' -> 'b.dcm'.img", "a\n'b.img' -> 'b.dcm'.dcm", false}};
  const std::string text = RenamePreviewText(preview);
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

}  // namespace
}  // namespace extchanger
