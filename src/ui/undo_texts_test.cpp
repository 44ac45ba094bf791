/*
 * Checks the undo wording by comparing whole strings, so a changed letter, space or full stop
 * fails a test. Expected texts are written out in full, apart from the long report, which is built
 * in a loop, and the caption test, which looks for a phrase inside each hint. Small helpers build
 * the runs that the question describes. The cases turn on counts of none, one and several, on
 * missing parts such as an extension or a start time, and on folders that are roots. No window,
 * journal or clock is needed: runs, times and counts are all made up here.
 */
#include "ui/undo_texts.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "ui/main_form_layout.h"

namespace extchanger {
namespace {

// Without a count the brackets go altogether; 1 takes the singular "file" and 12 the plural.
TEST(UndoTextsTest, MenuItemCountsFilesAsTheRunDoes) {
  EXPECT_EQ(UndoMenuItemText(std::nullopt), "Undo last conversion");
  EXPECT_EQ(UndoMenuItemText(1), "Undo last conversion (1 file)");
  EXPECT_EQ(UndoMenuItemText(12), "Undo last conversion (12 files)");
}

// A run whose input extension is fixed to .IMG, so the cases vary only the rest. The folder is
// given with its closing separator, and `other_folders` counts the folders beyond the one named.
RunToUndo RunOf(std::uint64_t files, const char* output_ext, const char* folder,
                std::uint64_t other_folders = 0) {
  RunToUndo run;
  run.file_count = files;
  run.input_ext = ".IMG";
  run.output_ext = output_ext;
  run.folder = folder;
  run.other_folders = other_folders;
  return run;
}

// Takes the run by value, so clearing the extension changes a copy. An empty input extension must
// read "from no extension".
RunToUndo WithoutInputExtension(RunToUndo run) {
  run.input_ext.clear();
  return run;
}

// The question tells one run from the others: its files, extensions, folder and start.
TEST(UndoTextsTest, TheQuestionSaysWhichRun) {
  std::tm started = {};
  // std::tm counts years from 1900 and months from 0, so 127 and 0 mean January 2027.
  started.tm_year = 2027 - 1900;
  started.tm_mon = 0;
  started.tm_mday = 2;
  // Hour, minute and second have one digit each, to show that they are padded to 09:05:07 while
  // the day stays a bare 2.
  started.tm_hour = 9;
  started.tm_min = 5;
  started.tm_sec = 7;
  // The folder loses its closing separator, "/home/u/scans/" becoming "/home/u/scans", except
  // where it is a root: "C:\" and "/" stay whole. A null start leaves out the whole "made on"
  // part, and the question mark follows the folder directly.
  const struct {
    std::string text;
    const char* expected;
  } cases[] = {
      {WindowUndoQuestionAt(RunOf(3, ".dcm", "/home/u/scans/"), &started),
       "Do you REALLY want to take back the conversion of 3 files from .IMG to .dcm in "
       "/home/u/scans, made on 2 January 2027 at 09:05:07?"},
      {WindowUndoQuestionAt(RunOf(1, "", "C:\\u\\"), &started),
       "Do you REALLY want to take back the conversion of 1 file from .IMG to no extension in "
       "C:\\u, made on 2 January 2027 at 09:05:07?"},
      {WindowUndoQuestionAt(RunOf(4, ".dcm", "/srv/a/", 2), &started),
       "Do you REALLY want to take back the conversion of 4 files from .IMG to .dcm in /srv/a and "
       "2 other folders, made on 2 January 2027 at 09:05:07?"},
      {WindowUndoQuestionAt(RunOf(2, ".dcm", "C:\\"), nullptr),
       "Do you REALLY want to take back the conversion of 2 files from .IMG to .dcm in C:\\?"},
      {WindowUndoQuestionAt(RunOf(2, ".dcm", "/"), nullptr),
       "Do you REALLY want to take back the conversion of 2 files from .IMG to .dcm in /?"},
      {WindowUndoQuestionAt(WithoutInputExtension(RunOf(2, ".dcm", "/s/")), nullptr),
       "Do you REALLY want to take back the conversion of 2 files from no extension to .dcm in "
       "/s?"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

// The words of the windows beside the question, held to their letters.
TEST(UndoTextsTest, EachTextWordForWord) {
  // Counts of 0, 1 and 3 each have their own sentence: 0 is worded as nothing done, 1 needs "was"
  // or "its old name", 3 needs "were" or "their old names".
  const struct {
    std::string text;
    const char* expected;
  } cases[] = {
      {kWindowUndoHint,
       "Right-click the Drag&Drop Extension changer window and choose Undo last conversion to "
       "take back the files renamed."},
      {ClosedWindowUndoHint(kStartMenuEntry),
       "To take back the files renamed, open ExtChanger from the Start menu (or ExtChanger.exe "
       "without files), right-click the Drag&Drop Extension changer window and choose Undo last "
       "conversion."},
      {ClosedWindowUndoHint(kApplicationsMenuEntry),
       "To take back the files renamed, open Extension changer from the applications menu, "
       "right-click the Drag&Drop Extension changer window and choose Undo last conversion."},
      {DialogsUndoHint("extchanger"),
       "To take back the files renamed, run 'extchanger --undo', or open Extension changer from "
       "the applications menu, right-click the Drag&Drop Extension changer window and choose "
       "Undo last conversion."},
      {StoppedRunText(0, 10), "Stopped before any file was renamed."},
      {StoppedRunText(1, 10),
       "Stopped: 1 of the 10 files was renamed; the others keep their names."},
      {StoppedRunText(3, 10),
       "Stopped: 3 of the 10 files were renamed; the others keep their names."},
      {StoppedUndoText(0),
       "Stopped before any file got its old name back; Undo last conversion takes them back."},
      {StoppedUndoText(1),
       "Stopped: 1 file got its old name back; Undo last conversion takes back the rest."},
      {StoppedUndoText(3),
       "Stopped: 3 files got their old names back; Undo last conversion takes back the rest."},
      {UndoDoneText(0), "No file got its old name back."},
      {UndoDoneText(1), "1 file got its old name back."},
      {UndoDoneText(3), "3 files got their old names back."},
      {UndoTakenNameLine("C:\\u\\u3.dcm", "u3.img"),
       "C:\\u\\u3.dcm: its old name u3.img is taken by another file or folder"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

// The hints name the window by the caption it shows.
TEST(UndoTextsTest, TheHintsNameTheWindowByItsCaption) {
  // The hints spell the caption out in their own literals, while kWindowCaption comes from the
  // form's layout; changing one without the other fails here.
  for (const std::string& hint :
       {std::string(kWindowUndoHint), ClosedWindowUndoHint(kStartMenuEntry),
        ClosedWindowUndoHint(kApplicationsMenuEntry), DialogsUndoHint("extchanger")}) {
    EXPECT_NE(hint.find(std::string("the ") + kWindowCaption + " window"), std::string::npos)
        << hint;
  }
}

TEST(UndoTextsTest, ReportListsTheFirstFilesAndCountsTheRest) {
  // The one failure is listed itself, so no "and more" line follows; the 3 is the number renamed,
  // not the number failed.
  EXPECT_EQ(UndoReportBoxText(1, 3, {"C:\\a.dcm: Access denied."}),
            "1 file of the 3 renamed was not restored.\nC:\\a.dcm: Access denied.");
  // A full list of ten with 12 failures leaves 12 - 10 = 2 for the closing line. That 2 is written
  // out below, so a different kUndoFailuresListed needs it changed too.
  const std::vector<std::string> listed(kUndoFailuresListed, "x: y");
  std::string expected = "12 files of the 20 renamed were not restored.";
  for (std::size_t i = 0; i < kUndoFailuresListed; ++i) expected += "\nx: y";
  expected += "\nand 2 more";
  EXPECT_EQ(UndoReportBoxText(12, 20, listed), expected);
}

}  // namespace
}  // namespace extchanger
