/*
 * Supplies the main window's texts and the arithmetic that fits its fixed layout to a font and its
 * bar to an int-based control. The functions keep no state, and boxes and sizes share one rounding
 * rule, so they agree at common edges.
 */
#include "ui/main_form_layout.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/text_catalog.h"

namespace extchanger {
namespace {

constexpr char kDescription[] =
    "This is a simple file extension changer for Windows. It recursively searches through "
    "subfolders. Use with extreme caution and at your own risk.";
constexpr const char* kLinuxDescription = ToLocalize(
    "This is a simple file extension changer for Linux and Windows. It recursively "
    "searches through subfolders. Use with extreme caution and at your own risk.");

int ScaledEdge(int edge, double scale) { return static_cast<int>(std::lround(edge * scale)); }

}  // namespace

std::string DescriptionText() { return std::string(kDescription) + " " + EXTCHANGER_HOME_PAGE; }

std::string LinuxDescriptionText() { return Localized(kLinuxDescription); }

std::string HomePage() { return EXTCHANGER_HOME_PAGE; }

double FontScale(double points) { return std::max(1.0, points / kDefaultFontPoints); }

// At scale 1.4 the bar's edges 53 and 69 become 74 and 97, a height of 23 that meets the client
// area's 97; rounding 16 * 1.4 alone would give 22.
LayoutBox Scaled(const LayoutBox& box, double scale) {
  const int left = ScaledEdge(box.left, scale);
  const int top = ScaledEdge(box.top, scale);
  return {left, top, ScaledEdge(box.left + box.width, scale) - left,
          ScaledEdge(box.top + box.height, scale) - top};
}

LayoutSize Scaled(const LayoutSize& size, double scale) {
  return {ScaledEdge(size.width, scale), ScaledEdge(size.height, scale)};
}

ControlRange ToControlRange(const ProgressBar& bar) {
  // A max of zero returns here, before the division.
  if (bar.max <= INT_MAX) return {static_cast<int>(bar.max), static_cast<int>(bar.position)};
  const long double share =
      static_cast<long double>(bar.position) / static_cast<long double>(bar.max);
  // A position halfway to such a max gives 1073741823, the fraction dropped.
  return {INT_MAX, static_cast<int>(share * INT_MAX)};
}

}  // namespace extchanger
