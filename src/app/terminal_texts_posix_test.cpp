/*
 * Calls the text builders with fixed values and compares each result with the complete English
 * sentence, so a changed comma, quote or plural fails. The strings are checked as returned, before
 * SayOnTerminal would put the title in front.
 */
#include "app/terminal_texts_posix.h"

#include <gtest/gtest.h>

namespace extchanger {
namespace {

// Scripts read these lines: each is held to its letters.
TEST(TerminalTextsTest, EachTextWordForWord) {
  // The rows reach the branches by their values: a known, an unknown and a zero count for an
  // interrupted run, and summaries with and without renames. The longest summary gives its reasons
  // unsorted as 1, 140, 9, 2, 1; sorted, 140, 9 and 2 are named and the two single ones become
  // "other reasons (2)".
  const struct {
    std::string text;
    const char* expected;
  } cases[] = {
      {InterruptedEarlierRunText("extchanger"),
       "a run was interrupted before it finished; 'extchanger --undo' takes back what it "
       "renamed"},
      {RunInterruptedText("extchanger", 3, 10),
       "interrupted after 3 of 10 renames; 'extchanger --undo' takes them back"},
      {RunInterruptedText("extchanger", 3, std::nullopt),
       "interrupted after 3 renames; 'extchanger --undo' takes them back"},
      {RunInterruptedText("extchanger", 0, 10), "interrupted; nothing was renamed"},
      {RunSummaryText("extchanger", 3, 10000, 0, {{"Read-only file system", 10000}}),
       "renamed 3 files, 10000 not; Read-only file system (10000); 'extchanger --undo' takes the "
       "renames back"},
      {RunSummaryText("extchanger", 0, 2, 0, {{"File exists", 2}}),
       "renamed no file, 2 not; File exists (2)"},
      {RunSummaryText("extchanger", 1, 140, 12,
                      {{"Permission denied", 1},
                       {"Transport endpoint is not connected", 140},
                       {"No such file or directory", 9},
                       {"File exists", 2},
                       {"Input/output error", 1}}),
       "renamed 1 file, 140 not, 12 other failures; Transport endpoint is not connected (140), No "
       "such file or directory (9), File exists (2), other reasons (2); 'extchanger --undo' takes "
       "the renames back"},
      {UndoInterruptedText("extchanger", 7),
       "interrupted after restoring 7 files; 'extchanger --undo' goes on"},
      {LeftForLaterText("extchanger", 2),
       "2 files could not go back now; 'extchanger --undo' tries them again"},
      {SettingsErrorOutcomeText(true), "the run goes on with -i and -o, which need no stored pair"},
      {SettingsErrorOutcomeText(false),
       "nothing was converted: the stored pair cannot be read (give both -i and -o to convert "
       "without it)"},
      {NoDisplayForWindowText("/usr/bin/extchanger"),
       "the window needs a graphical display, and there is none (neither DISPLAY nor "
       "WAYLAND_DISPLAY is set).\nTo convert without the window, name the files and folders on "
       "the command line: /usr/bin/extchanger PATH..."},
      {CannotShowWindowsText("no Qt"), "cannot show windows: no Qt"},
      {OutOfMemoryText("extchanger"),
       "out of memory; the run stopped, and 'extchanger --undo' takes back what it renamed"},
  };
  // EXPECT_EQ goes on after a mismatch, so one run reports every text that differs. Since `text`
  // is a std::string, the comparison is by content and not by pointer.
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

}  // namespace
}  // namespace extchanger
