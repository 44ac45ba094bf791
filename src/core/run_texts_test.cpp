#include "core/run_texts.h"

#include <gtest/gtest.h>

namespace extchanger {
namespace {

TEST(RunTextsTest, ConfirmationWording) {
  struct Case {
    std::int64_t count;
    const char* input_ext;
    const char* output_ext;
    const char* text;
  };
  const Case cases[] = {
      {1, ".IMG", ".dcm", "Do you REALLY want to convert 1 file changing the extension .IMG to have the extension .dcm?"},
      {2, ".IMG", ".dcm", "Do you REALLY want to convert 2 files changing the extension .IMG to have the extension .dcm?"},
      {12, ".BAK", "", "Do you REALLY want to convert 12 files REMOVING the extension .BAK?"},
      {3, "", ".txt", "Do you REALLY want to convert 3 files changing the extension  to have the extension .txt?"},
      {1, "", "", "Do you REALLY want to convert 1 file REMOVING the extension ?"},
      {4294967296, ".A&B", ".c", "Do you REALLY want to convert 4294967296 files changing the extension .A&B to have the extension .c?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConfirmationText(c.count, c.input_ext, c.output_ext), c.text);
  }
}

TEST(RunTextsTest, NoMatchWording) {
  EXPECT_EQ(NoMatchText(".IMG"), "Unable to find any files with the extension .IMG");
  EXPECT_EQ(NoMatchText(""), "Unable to find any files with the extension ");
}

}  // namespace
}  // namespace extchanger
