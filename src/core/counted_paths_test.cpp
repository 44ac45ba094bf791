/*
 * Runs a table of named paths through MarkOverlappingPaths and compares the overlap flag of every
 * path. The test first builds one CountedPath per path, because the marking reads kinds and
 * identities that must already be filled in. Paths follow POSIX syntax, whatever platform the test
 * runs on.
 */
#include "core/counted_paths.h"

#include <gtest/gtest.h>

namespace extchanger {
namespace {

// One row of the table. The lists run in parallel, so each needs an entry for every path: the test
// indexes them all by the position in `paths`.
struct OverlapCase {
  const char* name;
  std::vector<std::string> paths;
  std::vector<PathKind> kinds;
  std::vector<std::uint64_t> inodes;  // of the folders, 0 where unknown
  std::vector<bool> overlaps;
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in place of a dump
// of its bytes.
void PrintTo(const OverlapCase& row, std::ostream* out) { *out << row.name; }

class MarkOverlappingPathsTest : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(MarkOverlappingPathsTest, MarksThePathsThatShareATree) {
  const OverlapCase& row = GetParam();
  std::vector<CountedPath> counted;
  for (std::size_t i = 0; i < row.paths.size(); ++i)
    counted.push_back(CountedPath{row.kinds[i], FileIdentity{row.inodes[i]}, 0, false});
  MarkOverlappingPaths(row.paths, PosixPathSyntax(), &counted);
  for (std::size_t i = 0; i < row.paths.size(); ++i)
    EXPECT_EQ(counted[i].overlaps, row.overlaps[i]) << row.paths[i];
}

constexpr PathKind kFolder = PathKind::kFolder;
constexpr PathKind kFile = PathKind::kNotFolder;

// From "a/b/x.img" the climb tries "a/b", then "a", which is named, so both are marked. From
// "ab/x.img" it tries just "ab", which differs from "a" as a whole key.
INSTANTIATE_TEST_SUITE_P(
    Table, MarkOverlappingPathsTest,
    ::testing::Values(
        OverlapCase{"Apart",
                    {"a", "b", "c.img"},
                    {kFolder, kFolder, kFile},
                    {1, 2, 0},
                    {false, false, false}},
        OverlapCase{"FolderTwice", {"a", "a/"}, {kFolder, kFolder}, {1, 1}, {true, true}},
        OverlapCase{"FileInAFolder", {"a/b/x.img", "a"}, {kFile, kFolder}, {0, 1}, {true, true}},
        OverlapCase{"SubfolderAndParent", {"a/b", "a"}, {kFolder, kFolder}, {2, 1}, {true, true}},
        OverlapCase{
            "SameFolderTwoSpellings", {"a", "x/../a"}, {kFolder, kFolder}, {7, 7}, {true, true}},
        OverlapCase{
            "APrefixIsNoParent", {"ab/x.img", "a"}, {kFile, kFolder}, {0, 1}, {false, false}},
        OverlapCase{"TheRoot", {"/", "/x.img"}, {kFolder, kFile}, {2, 0}, {true, true}},
        OverlapCase{"FileNamedTwiceIsNoFolder",
                    {"x.img", "x.img"},
                    {kFile, kFile},
                    {0, 0},
                    {false, false}}),
    [](const ::testing::TestParamInfo<OverlapCase>& tested) {
      // GoogleTest needs these names unique within the suite and made of letters, digits or
      // underscores.
      return std::string(tested.param.name);
    });

}  // namespace
}  // namespace extchanger
