/*
 * Pins the exact wording of the undo texts where it changes with the count: one file against
 * several, no count at all, and a report that lists every failure against one that lists only
 * some.
 */
#include "ui/undo_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace extchanger {
namespace {

TEST(UndoTextsTest, MenuItemAndQuestionCountFilesAsTheRunDoes) {
  EXPECT_EQ(UndoMenuItemText(std::nullopt), "Undo last conversion");
  EXPECT_EQ(UndoMenuItemText(1), "Undo last conversion (1 file)");
  EXPECT_EQ(UndoMenuItemText(12), "Undo last conversion (12 files)");
  EXPECT_EQ(WindowUndoQuestion(1, ".IMG"),
            "Do you REALLY want to take back the conversion of 1 file?");
  EXPECT_EQ(WindowUndoQuestion(3, ".IMG"),
            "Do you REALLY want to take back the conversion of 3 files?");
}

TEST(UndoTextsTest, ReportListsTheFirstFilesAndCountsTheRest) {
  EXPECT_EQ(UndoReportBoxText(1, 3, {"C:\\a.dcm: Access denied."}),
            "1 file of the 3 renamed was not restored.\nC:\\a.dcm: Access denied.");
  // The report function prints whatever list it gets and does not shorten it, so the list is built
  // at the limit here. 12 failures less these 10 leave the 2 in the last line.
  const std::vector<std::string> listed(kUndoFailuresListed, "x: y");
  std::string expected = "12 files of the 20 renamed were not restored.";
  for (std::size_t i = 0; i < kUndoFailuresListed; ++i) expected += "\nx: y";
  expected += "\nand 2 more";
  EXPECT_EQ(UndoReportBoxText(12, 20, listed), expected);
}

}  // namespace
}  // namespace extchanger
