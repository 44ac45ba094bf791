/*
 * Checks both text functions against tables of inputs and expected results, with paths in Windows
 * and POSIX form.
 */
#include "core/program_texts.h"

#include <gtest/gtest.h>

#include <utility>

namespace extchanger {
namespace {

TEST(ProgramTextsTest, ErrorBoxAddsAFullStopAfterBytesAboveTheDot) {
  // The dash (45) lies just below "." (46) and the slash (47) just above, so those rows pin the
  // comparison's edge.
  const std::pair<const char*, const char*> cases[] = {
      {"Invalid data type for 'Input'", "Invalid data type for 'Input'"},  // "'" is below "."
      {"Disk full", "Disk full."},
      {"Already ends.", "Already ends."},
      {"Ends in a dash -", "Ends in a dash -"},
      {"Ends in a slash /", "Ends in a slash /."},
      {"Ends in 9", "Ends in 9."},
      {"caf\xE9", "caf\xE9."},  // bytes compare unsigned
      {"", ""},
  };
  for (const auto& [message, text] : cases) EXPECT_EQ(ErrorBoxText(message), text);
}

TEST(ProgramTextsTest, ApplicationTitleComesFromTheProgramFileName) {
  // The "my.dir" row would give "C:\my" if the cut at the first "." came before the folder is
  // removed.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Tools\\EXTCHANGER.EXE", "Extchanger"},
      {"C:\\Tools\\ExtChanger.exe", "Extchanger"},
      {"/usr/local/bin/extchanger", "extchanger"},
      {"C:\\my.dir\\my.prog.exe", "my"},
      {"X", "X"},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(ApplicationTitle(path), title) << path;
}

}  // namespace
}  // namespace extchanger
