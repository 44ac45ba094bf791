#include "core/descriptor_pool_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

namespace extchanger {
namespace {

// A walk's open folder as the pool sees it.
class FakeFolder {
 public:
  // `state` is 'o' for a folder holding its descriptor, 'p' for one that has lent it, and 'x'
  // for one holding a descriptor it cannot give up (it cannot be identified).
  explicit FakeFolder(char state) : holds_(state != 'p'), can_park_(state != 'x') {}

  bool HasDescriptor() const { return holds_; }
  bool Park() {
    if (!can_park_) return false;
    holds_ = false;
    return true;
  }
  void TakeBack() { holds_ = true; }

  char state() const { return !can_park_ ? 'x' : holds_ ? 'o' : 'p'; }

 private:
  bool holds_;
  bool can_park_;
};

// The folders of a pool, shallowest first, made from their states ("oopo").
class FakeWalk {
 public:
  explicit FakeWalk(const std::string& states) {
    folders_.reserve(states.size());
    for (char state : states) folders_.emplace_back(state);
    for (FakeFolder& folder : folders_) pool_.Add(&folder);
  }

  // Opens /dev/null through the pool, which fails with `error` the first `failures` times.
  UniqueFd Open(int failures, int error, const FakeFolder* keep = nullptr) {
    return pool_.OpenWithDescriptorsFreed(keep, [&] {
      if (failures-- > 0) {
        errno = error;
        return -1;
      }
      return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    });
  }

  std::string states() const {
    std::string states;
    for (const FakeFolder& folder : folders_) states += folder.state();
    return states;
  }

  FakeFolder& folder(std::size_t depth) { return folders_[depth]; }
  DescriptorPool<FakeFolder>& pool() { return pool_; }

 private:
  std::vector<FakeFolder> folders_;
  DescriptorPool<FakeFolder> pool_;
};

struct ShortageCase {
  const char* name;
  std::string before;  // as FakeWalk takes them
  int keep;            // the depth of the folder the open is for; -1 for none
  int failures;        // how many times the open fails before it succeeds
  int error;
  bool opened;
  std::string after;
};

void PrintTo(const ShortageCase& row, std::ostream* out) { *out << row.name; }

class DescriptorShortageTest : public ::testing::TestWithParam<ShortageCase> {};

TEST_P(DescriptorShortageTest, TheShallowestFoldersLendTheirDescriptors) {
  const ShortageCase& row = GetParam();
  FakeWalk walk(row.before);
  const FakeFolder* keep =
      row.keep < 0 ? nullptr : &walk.folder(static_cast<std::size_t>(row.keep));
  EXPECT_EQ(walk.Open(row.failures, row.error, keep).valid(), row.opened);
  EXPECT_EQ(walk.states(), row.after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DescriptorShortageTest,
    ::testing::Values(
        ShortageCase{"NoShortage", "oooo", -1, 0, EMFILE, true, "oooo"},
        ShortageCase{"ParksTheShallowestFirst", "oooo", -1, 2, EMFILE, true, "ppoo"},
        ShortageCase{"TheSystemRunningOutToo", "oooo", -1, 1, ENFILE, true, "pooo"},
        // The deepest is the folder being listed.
        ShortageCase{"TheDeepestKeepsItsDescriptor", "oooo", -1, 4, EMFILE, false, "pppo"},
        ShortageCase{"TheFolderOpenedFromIsPassedOver", "oooo", 0, 1, EMFILE, true, "opoo"},
        ShortageCase{"LentDescriptorsArePassedOver", "ppoo", -1, 1, EMFILE, true, "pppo"},
        ShortageCase{"AFolderThatCannotLendIsPassedOver", "xooo", -1, 1, EMFILE, true, "xpoo"},
        ShortageCase{"OtherFailuresLendNothing", "oooo", -1, 1, ENOENT, false, "oooo"}),
    [](const ::testing::TestParamInfo<ShortageCase>& row) { return row.param.name; });

// Parking passes over the shallow folders that have lent their descriptors; one that has taken
// its own back is among those that can lend again.
TEST(DescriptorPoolTest, AFolderThatTookItsDescriptorBackLendsItAgain) {
  FakeWalk walk("oooo");
  ASSERT_TRUE(walk.Open(2, EMFILE).valid());
  ASSERT_EQ(walk.states(), "ppoo");
  walk.folder(0).TakeBack();
  walk.pool().TookBack(&walk.folder(0));
  EXPECT_TRUE(walk.Open(1, EMFILE).valid());
  EXPECT_EQ(walk.states(), "ppoo");
}

// A folder done listing that was kept open for its renames may close while deeper ones stay.
TEST(DescriptorPoolTest, AFolderClosedAboveTheDeepestLeavesTheOthersToLend) {
  FakeWalk walk("ooooo");
  ASSERT_TRUE(walk.Open(2, EMFILE).valid());
  ASSERT_EQ(walk.states(), "ppooo");
  walk.pool().Remove(&walk.folder(1));
  EXPECT_TRUE(walk.Open(1, EMFILE).valid());
  EXPECT_EQ(walk.states(), "pppoo");  // the folder removed stays as it was
  ASSERT_EQ(walk.pool().folders().size(), 4u);
  EXPECT_EQ(walk.pool().folders()[1], &walk.folder(2));
}

}  // namespace
}  // namespace extchanger
