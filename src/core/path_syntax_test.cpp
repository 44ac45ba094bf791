#include "core/path_syntax.h"

#include <gtest/gtest.h>

#include <string>

namespace extchanger {
namespace {

// Where a path's last name begins: the walk's named paths, the journal's records of named files
// and the confirmation's details all split a path there.
TEST(PathSyntaxTest, FolderPartEndsWhereTheLastNameBegins) {
  const PathSyntax posix = PosixPathSyntax();
  const PathSyntax windows = WindowsPathSyntax();
  const struct {
    const char* name;
    const PathSyntax& syntax;
    std::string path;
    std::size_t folder_part;
  } cases[] = {
      {"posix name alone", posix, "a.img", 0},
      {"posix in a folder", posix, "d/a.img", 2},
      {"posix absolute", posix, "/d/e/a.img", 5},
      {"posix at the root", posix, "/a.img", 1},
      {"posix folder with final slashes", posix, "d/e//", 2},
      {"posix backslash is a byte", posix, "d\\a.img", 0},
      {"windows in a folder", windows, "C:\\d\\a.img", 5},
      {"windows slash separates too", windows, "C:/d/a.img", 5},
      {"windows drive-relative", windows, "C:a.img", 2},
      {"windows share", windows, "\\\\server\\share\\a.img", 15},
      {"windows name alone", windows, "a.img", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FolderPartLength(c.path, c.syntax), c.folder_part) << c.name;
}

}  // namespace
}  // namespace extchanger
