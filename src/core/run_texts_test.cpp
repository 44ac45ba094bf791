/*
 * Holds the English wording of a run's messages to exact strings: the question before renaming,
 * the answer when nothing matches and the box that reports what was left undone. The tables pair
 * arguments with the whole expected text, so a changed space or full stop fails a row. Two helpers
 * build the reports that the box tests turn into text. No test here puts a catalog in use, so the
 * words compared are the English patterns themselves.
 */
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
  // An empty output extension switches the sentence to REMOVING. An empty input extension is put
  // in as it is, which leaves the two spaces in "extension  to" and the space before the last "?".
  // The count 4294967296 is 2^32, which would print as 0 if it were cut to 32 bits on its way into
  // the text.
  const Case cases[] = {
      {1, ".IMG", ".dcm",
       "Do you REALLY want to convert 1 file changing the extension .IMG to have the extension "
       ".dcm?"},
      {2, ".IMG", ".dcm",
       "Do you REALLY want to convert 2 files changing the extension .IMG to have the extension "
       ".dcm?"},
      {12, ".BAK", "", "Do you REALLY want to convert 12 files REMOVING the extension .BAK?"},
      {3, "", ".txt",
       "Do you REALLY want to convert 3 files changing the extension  to have the extension .txt?"},
      {1, "", "", "Do you REALLY want to convert 1 file REMOVING the extension ?"},
      {4294967296, ".A&B", ".c",
       "Do you REALLY want to convert 4294967296 files changing the extension .A&B to have the "
       "extension .c?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConfirmationText(c.count, c.input_ext, c.output_ext), c.text);
    // The default rules are the window's: its words are these.
    EXPECT_EQ(ConfirmationText(c.count, c.input_ext, c.output_ext, FileRules{}), c.text);
  }
}

TEST(RunTextsTest, WordingUnderTheCommandLinesRules) {
  struct Case {
    // Rows name only the flags they turn on; the other rules keep their defaults.
    FileRules rules;
    std::int64_t count;
    const char* input_ext;
    const char* output_ext;
    const char* question;
    const char* no_match;
  };
  // Each flag changes its own part of the sentence: `only_dicom` puts DICOM before the noun,
  // `append` turns "changing" into "adding", and `every_file` drops the input extension, so ".*"
  // shows up in neither text. With `append`, the no-match text also speaks of names that do not
  // end with the output extension. An empty input extension reads "without an extension" here,
  // unlike under the default rules, where it leaves a gap.
  const Case cases[] = {
      {{.only_dicom = true},
       2,
       ".IMG",
       ".dcm",
       "Do you REALLY want to convert 2 DICOM files changing the extension .IMG to have the "
       "extension .dcm?",
       "Unable to find any DICOM files with the extension .IMG"},
      {{.only_dicom = true},
       1,
       ".IMG",
       "",
       "Do you REALLY want to convert 1 DICOM file REMOVING the extension .IMG?",
       "Unable to find any DICOM files with the extension .IMG"},
      {{.every_file = true, .append = true, .only_dicom = true},
       3,
       ".*",
       ".dcm",
       "Do you REALLY want to convert 3 DICOM files adding the extension .dcm to their names?",
       "Unable to find any DICOM files whose names do not end with .dcm"},
      {{.append = true},
       1,
       ".IMA",
       ".dcm",
       "Do you REALLY want to convert 1 file with the extension .IMA adding the extension .dcm to "
       "its name?",
       "Unable to find any files with the extension .IMA whose names do not end with .dcm"},
      {{.append = true},
       2,
       "",
       ".dcm",
       "Do you REALLY want to convert 2 files without an extension adding the extension .dcm to "
       "their names?",
       "Unable to find any files without an extension whose names do not end with .dcm"},
      {{.every_file = true},
       5,
       ".*",
       ".dcm",
       "Do you REALLY want to convert 5 files changing any extension to .dcm?",
       "Unable to find any files"},
      {{.every_file = true},
       5,
       ".*",
       "",
       "Do you REALLY want to convert 5 files REMOVING any extension?",
       "Unable to find any files"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConfirmationText(c.count, c.input_ext, c.output_ext, c.rules), c.question);
    EXPECT_EQ(NoMatchText(c.input_ext, c.output_ext, c.rules), c.no_match);
  }
  // Under the default rules the output extension has no part in the no-match text: ".dcm" is
  // passed, yet the result must equal that of the one-argument form.
  EXPECT_EQ(NoMatchText(".IMG", ".dcm", FileRules{}), NoMatchText(".IMG"));
}

TEST(RunTextsTest, NoMatchWording) {
  EXPECT_EQ(NoMatchText(".IMG"), "Unable to find any files with the extension .IMG");
  // The expected text ends in a space, where the empty extension was put in.
  EXPECT_EQ(NoMatchText(""), "Unable to find any files with the extension ");
}

// Failures go in as renames, then folders, then paths, the order in which the expected boxes list
// them: ReportOf(2, 1, 0) gives d/f0.img, d/f1.img, d/sub0. The new name d/x.dcm is given for
// renames only and appears in no expected line.
RunReport ReportOf(int renames, int folders, int paths) {
  RunReport report;
  for (int i = 0; i < renames; ++i)
    report.Add(
        {RunFailure::Kind::kRename, "d/f" + std::to_string(i) + ".img", "d/x.dcm", "File exists"});
  for (int i = 0; i < folders; ++i)
    report.Add(
        {RunFailure::Kind::kReadFolder, "d/sub" + std::to_string(i), "", "Permission denied"});
  for (int i = 0; i < paths; ++i)
    report.Add(
        {RunFailure::Kind::kAccess, "p" + std::to_string(i), "", "No such file or directory"});
  return report;
}

RunReport FileSetReport(int kept, int unread) {
  RunReport report;
  for (int i = 0; i < kept; ++i) {
    // The trailing 3 is the number of files this one failure stands for; it comes out as "kept 3
    // files that it lists", while the summary counts DICOMDIRs.
    report.Add({RunFailure::Kind::kKeptForFileSet, "CD" + std::to_string(i) + "/DICOMDIR", "",
                "renaming them would break it", 3});
  }
  for (int i = 0; i < unread; ++i) {
    report.Add({RunFailure::Kind::kUnreadFileSet, "bad" + std::to_string(i), "",
                "it ends inside an item"});
  }
  return report;
}

TEST(RunTextsTest, ReportBoxWording) {
  struct Case {
    const char* name;
    RunReport report;
    std::int64_t matched;
    const char* text;
  };
  // The summary joins its parts with "; " and ends in a full stop, and the failure lines follow.
  // `matched` is printed only where a rename failed: "folders only" passes 4, and no 4 appears in
  // its text.
  const Case cases[] = {
      {"one file", ReportOf(1, 0, 0), 3,
       "1 file of the 3 matched was not renamed.\nd/f0.img: File exists"},
      {"files and a folder", ReportOf(2, 1, 0), 9,
       "2 files of the 9 matched were not renamed; 1 folder could not be read, so files in it "
       "were not renamed.\nd/f0.img: File exists\nd/f1.img: File exists\nd/sub0: Permission "
       "denied"},
      {"folders only", ReportOf(0, 2, 0), 4,
       "2 folders could not be read, so files in them were not renamed.\nd/sub0: Permission "
       "denied\nd/sub1: Permission denied"},
      {"a path given", ReportOf(0, 0, 1), 0,
       "1 path given could not be reached.\np0: No such file or directory"},
      {"files gone since the count",
       [] {
         RunReport report;
         report.Add({RunFailure::Kind::kRename, "d/a.img", "d/a.dcm", "File exists"});
         // The summary counts the folder, not the files gone from it; the 2 reaches the box only
         // inside the reason.
         report.Add(
             {RunFailure::Kind::kVanished, "d", "", "2 were moved or deleted after the count"});
         return report;
       }(),
       5,
       "1 file of the 5 matched was not renamed; files counted in 1 folder were gone when they "
       "were to be renamed.\nd/a.img: File exists\nd: 2 were moved or deleted after the count"},
      {"a file-set kept", FileSetReport(1, 0), 2,
       "files that 1 DICOMDIR lists kept their names, so that it finds them still.\n"
       "CD0/DICOMDIR: kept 3 files that it lists: renaming them would break it"},
      {"files left for not being DICOM, and one not read",
       [] {
         RunReport report;
         report.Add({RunFailure::Kind::kUnreadFile, "I/IM2.IMA", "", "Permission denied"});
         // With an empty path and a count of 2, this entry adds "left 2 files that are not DICOM"
         // to the summary but gets no line of its own below it.
         report.Add({RunFailure::Kind::kNotDicom, "", "", "not DICOM", 2});
         return report;
       }(),
       1,
       "1 file could not be read to tell whether it is DICOM; left 2 files that are not DICOM.\n"
       "I/IM2.IMA: Permission denied"},
      {"file-sets kept and one unread", FileSetReport(2, 1), 2,
       "files that 2 DICOMDIRs list kept their names, so that they find them still; the files "
       "below 1 folder kept their names: its DICOMDIR cannot be read.\n"
       "CD0/DICOMDIR: kept 3 files that it lists: renaming them would break it\n"
       "CD1/DICOMDIR: kept 3 files that it lists: renaming them would break it\n"
       "bad0: its DICOMDIR cannot be read (it ends inside an item)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReportBoxText(c.report, c.matched), c.text) << c.name;
}

TEST(RunTextsTest, ReportBoxListsTenAndCountsTheRest) {
  const std::string text = ReportBoxText(ReportOf(1500, 0, 0), 2000);
  // The summary is everything before the first line break, and it counts all 1500 failures, not
  // just the ten listed.
  EXPECT_EQ(text.substr(0, text.find('\n')), "1500 files of the 2000 matched were not renamed.");
  // Numbering starts at 0, so f9 is the tenth and last file listed, and 1500 - 10 leaves 1490.
  // Searching for both lines as one string also proves that nothing stands between them.
  EXPECT_NE(text.find("\nd/f9.img: File exists\nand 1490 more"), std::string::npos) << text;
  EXPECT_EQ(text.find("d/f10.img"), std::string::npos);
}

}  // namespace
}  // namespace extchanger
