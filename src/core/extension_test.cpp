#include "core/extension.h"

#include <gtest/gtest.h>

namespace extchanger {
namespace {

struct ExtensionCase {
  const char* path;
  const char* extension;  // what the path's extension is, "" for none
};

void ExpectExtensions(const PathSyntax& syntax, std::initializer_list<ExtensionCase> cases) {
  for (const ExtensionCase& c : cases) {
    const std::string_view path = c.path;
    const std::size_t dot = FindExtension(path, syntax);
    const std::string_view found = dot == std::string_view::npos ? "" : path.substr(dot);
    EXPECT_EQ(found, c.extension) << "path: " << c.path;
  }
}

TEST(ExtensionTest, WindowsPathsTakeThePartAfterTheLastDotBehindEverySeparator) {
  ExpectExtensions(WindowsPathSyntax(),
                   {
                       {"C:\\scans\\a.img", ".img"},
                       {"C:\\scans\\report.final.img", ".img"},  // only the last dot counts
                       {"C:\\scans\\readme", ""},
                       {"C:\\my.dir\\readme", ""},   // a dot in a folder name is no extension
                       {"C:\\scans\\.img", ".img"},  // a name that is all extension
                       {"C:\\scans\\a.", "."},
                       {"a.b:c", ""},                        // ":" ends the search like "\"
                       {"C:/my.dir/readme", ".dir/readme"},  // "/" is an ordinary byte here
                       {"", ""},
                       {".", "."},
                       {"..", "."},
                   });
}

TEST(ExtensionTest, PosixPathsStopAtTheSlashOnly) {
  ExpectExtensions(PosixPathSyntax(),
                   {
                       {"/scans/a.img", ".img"},
                       {"/my.dir/readme", ""},
                       {"/scans/a.b\\c", ".b\\c"},  // "\" and ":" are ordinary bytes in Linux names
                       {"/scans/a.b:c", ".b:c"},
                       {"scans/.img", ".img"},
                       {"noext", ""},
                   });
}

// A field that holds a separator would move files into another folder; the first one is named.
TEST(ExtensionTest, SeparatorInAFieldIsFoundByTheSystemsSyntax) {
  const PathSyntax posix = PosixPathSyntax();
  const PathSyntax windows = WindowsPathSyntax();
  const struct {
    const char* name;
    const PathSyntax& syntax;
    std::string field;
    char separator;  // 0: none
  } cases[] = {
      {"posix plain", posix, ".img", 0},
      {"posix empty", posix, "", 0},
      {"posix slash", posix, ".x/y", '/'},
      {"posix slash alone", posix, "./", '/'},
      {"posix backslash is a byte", posix, ".x\\y", 0},
      {"posix colon is a byte", posix, ".x:y", 0},
      {"windows plain", windows, ".img", 0},
      {"windows backslash", windows, ".x\\y", '\\'},
      {"windows slash", windows, ".x/y", '/'},
      {"windows first of both", windows, "./x\\y", '/'},
  };
  for (const auto& c : cases) EXPECT_EQ(SeparatorIn(c.field, c.syntax), c.separator) << c.name;
}

TEST(ExtensionTest, UpperCasingTouchesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCased("a.Img-z"), "A.IMG-Z");
  EXPECT_EQ(UpperCased("\xE9t\xC3\xA9"), "\xE9T\xC3\xA9");  // accented letters stay
  EXPECT_EQ(UpperCased("{`@[}"), "{`@[}");                  // the neighbours of a-z and A-Z
}

TEST(ExtensionTest, NormalisationOfTheTwoFields) {
  struct Case {
    const char* field;
    const char* input_ext;
    const char* output_ext;
  };
  const Case cases[] = {
      {"img", ".IMG", ".img"},
      {".Html", ".HTML", ".Html"},
      {"", "", ""},  // an empty field stays empty
      {"tar.gz", ".TAR.GZ", ".tar.gz"},
      {" img ", ". IMG ", ". img "},  // no trimming
      {"..x", "..X", "..x"},          // one dot already there: unchanged
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizedInputExt(c.field), c.input_ext) << c.field;
    EXPECT_EQ(NormalizedOutputExt(c.field), c.output_ext) << c.field;
  }
}

TEST(ExtensionTest, MatchingComparesTheUpperCasedExtensionExactly) {
  const PathSyntax syntax = PosixPathSyntax();
  struct Case {
    const char* path;
    const char* input_ext;
    bool matches;
  };
  const Case cases[] = {
      {"d/a.img", ".IMG", true},        {"d/b.IMG", ".IMG", true},
      {"d/c.Img", ".IMG", true},        {"d/a.img.bak", ".IMG", false},
      {"d/a.imgx", ".IMG", false},      {"d/a.im", ".IMG", false},
      {"d/readme", "", true},           {"d/a.img", "", false},
      {"d/x.tar.gz", ".TAR.GZ", false}, {"d/a.\xE9", ".\xE9", true},
      {"d/a.\xC9", ".\xE9", false},  // no folding beyond a-z
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtensionMatches(c.path, c.input_ext, syntax), c.matches) << c.path;
  }
}

TEST(ExtensionTest, NewNameReplacesOnlyTheExtension) {
  struct Case {
    const char* path;
    const char* output_ext;
    const char* new_path;
  };
  const Case cases[] = {
      {"C:\\scans\\a.b.img", ".dcm", "C:\\scans\\a.b.dcm"},
      {"C:\\scans\\readme", ".dcm", "C:\\scans\\readme.dcm"},
      {"C:\\scans\\a.img", "", "C:\\scans\\a"},
      {"C:\\scans\\.img", ".dcm", "C:\\scans\\.dcm"},
      {"C:\\scans\\.img", "", "C:\\scans\\"},  // names the folder: the rename will fail
  };
  std::string new_path;
  for (const Case& c : cases) {
    FormNewName(c.path, c.output_ext, WindowsPathSyntax(), &new_path);
    EXPECT_EQ(new_path, c.new_path) << c.path;
  }
}

}  // namespace
}  // namespace extchanger
