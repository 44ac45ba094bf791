/*
 * Checks the layout arithmetic and the fixed texts without opening a window. Most cases sit in
 * tables whose label or scale is printed on failure, so a broken row can be told from the others.
 * The scaling test uses the real layout constants, so moving a control there can break it.
 */
#include "ui/main_form_layout.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace extchanger {
namespace {

TEST(ControlRangeTest, ABarBeyondTheControlsRangeIsScaledDownAtBothEnds) {
  // 2 to the power 40 does not fit in an int. Half of it is a share of 0.5, and 0.5 * 2147483647
  // is cut to 1073741823, which is INT_MAX / 2.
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

// 6 points would give 0.67 and -1 a negative factor; both are raised to 1.0. Ratios such as 14 / 9
// have no exact binary form, hence the comparison with a small tolerance.
TEST(FontScaleTest, TheLayoutGrowsWithALargerDesktopFontAndNeverShrinks) {
  const struct {
    const char* label;
    double points;
    double scale;
  } cases[] = {
      {"default", 9.0, 1.0},  {"smaller", 6.0, 1.0}, {"unknown", -1.0, 1.0},
      {"ten", 10.0, 10.0 / 9}, {"fourteen", 14.0, 14.0 / 9}, {"double", 18.0, 2.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(FontScale(c.points), c.scale) << c.label;
}

// Used through EXPECT_TRUE, because EXPECT_EQ compares inside gtest's templates, where
// argument-dependent lookup does not reach into this unnamed namespace.
bool operator==(const LayoutBox& a, const LayoutBox& b) {
  return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

TEST(ScaledTest, BoxesThatMeetStillMeetAndTheBarStillEndsAtTheWindowsEdge) {
  for (const double scale : {1.0, 10.0 / 9, 1.25, 14.0 / 9, 1.7, 2.0}) {
    const LayoutSize client = Scaled(kClientSize, scale);
    const LayoutBox bar = Scaled(kProgressBar1Box, scale);
    EXPECT_EQ(bar.left, 0) << scale;
    // Holds because the bar's right edge and the client width are both 233 before scaling and are
    // rounded alike.
    EXPECT_EQ(bar.left + bar.width, client.width) << scale;
    EXPECT_EQ(bar.top + bar.height, client.height) << scale;
    // The fields keep the gap between them, and the button its place right of them.
    const LayoutBox input = Scaled(kInputEditBox, scale);
    const LayoutBox output = Scaled(kOutputEditBox, scale);
    EXPECT_EQ(input.left, output.left) << scale;
    EXPECT_EQ(input.width, output.width) << scale;
    // Less than top + 1 means at most top: the fields may touch but not overlap.
    EXPECT_LT(input.top + input.height, output.top + 1) << scale;
    EXPECT_LT(output.left + output.width, Scaled(kSpeedButton1Box, scale).left) << scale;
  }
  EXPECT_TRUE(Scaled(kLabel1Box, 1.0) == kLabel1Box);
  // The bottom edge is 12 * 1.5 = 18 and the top 7.5 rounds to 8, so the height is 10. Rounding 7
  // * 1.5 alone would give 11.
  EXPECT_TRUE((Scaled(LayoutBox{3, 5, 10, 7}, 1.5) == LayoutBox{5, 8, 15, 10}));
}

TEST(DescriptionTextTest, EachWindowNamesTheSystemsItRunsOn) {
  EXPECT_EQ(DescriptionText(),
            "This is a simple file extension changer for Windows. It recursively searches "
            "through subfolders. Use with extreme caution and at your own risk. " +
                HomePage());
  EXPECT_EQ(LinuxDescriptionText(),
            "This is a simple file extension changer for Linux and Windows. It recursively "
            "searches through subfolders. Use with extreme caution and at your own risk.");
  // The address is a setting of the build, so only its scheme is checked.
  EXPECT_TRUE(HomePage().starts_with("https://")) << HomePage();
}

}  // namespace
}  // namespace extchanger
