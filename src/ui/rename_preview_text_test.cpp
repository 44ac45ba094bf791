#include "ui/rename_preview_text.h"

#include <gtest/gtest.h>

namespace extchanger {
namespace {

TEST(RenamePreviewTextTest, OneRenameALineTakenNamesMarkedTheRestCounted) {
  RenamePreview preview;
  preview.listed = {{"photos/a.img", "photos/a.dcm", false},
                    {"photos/it's.img", "photos/it's.dcm", true},
                    {"CD/IM1", "CD/IM1.dcm", false, "its DICOMDIR lists it"}};
  EXPECT_EQ(RenamePreviewText(preview),
            "'photos/a.img' -> 'photos/a.dcm'\n"
            "'photos/it'\\''s.img' -> 'photos/it'\\''s.dcm'  kept: name taken\n"
            "'CD/IM1' -> 'CD/IM1.dcm'  kept: its DICOMDIR lists it");
  preview.unlisted = 7;
  EXPECT_EQ(RenamePreviewText(preview).substr(RenamePreviewText(preview).rfind('\n')),
            "\nand 7 more");
}

TEST(RenamePreviewTextTest, ANameCannotStartALineOfItsOwn) {
  RenamePreview preview;
  preview.listed = {{"a\n'b.img' -> 'b.dcm'.img", "a\n'b.img' -> 'b.dcm'.dcm", false}};
  const std::string text = RenamePreviewText(preview);
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

}  // namespace
}  // namespace extchanger
