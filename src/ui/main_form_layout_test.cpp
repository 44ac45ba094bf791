#include "ui/main_form_layout.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace extchanger {
namespace {

TEST(ControlRangeTest, ABarBeyondTheControlsRangeIsScaledDownAtBothEnds) {
  constexpr std::int64_t kBeyond = std::int64_t{1} << 40;
  const struct {
    const char* label;
    ProgressBar bar;
    int max;
    int position;
  } cases[] = {
      {"fits", {100, 42}, 100, 42},
      {"empty", {0, 0}, 0, 0},
      {"largest_that_fits", {INT_MAX, INT_MAX - 1}, INT_MAX, INT_MAX - 1},
      {"beyond_at_start", {kBeyond, 0}, INT_MAX, 0},
      {"beyond_half_way", {kBeyond, kBeyond / 2}, INT_MAX, INT_MAX / 2},
      {"beyond_at_end", {kBeyond, kBeyond}, INT_MAX, INT_MAX},
  };
  for (const auto& c : cases) {
    const ControlRange range = ToControlRange(c.bar);
    EXPECT_EQ(range.max, c.max) << c.label;
    EXPECT_EQ(range.position, c.position) << c.label;
  }
}

}  // namespace
}  // namespace extchanger
