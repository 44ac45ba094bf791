#pragma once

#include <string>

#include "core/run_view.h"

// The main window as both windows build it: its texts, and its layout in pixels at 96 dpi, which
// each window scales to its screen. Portable: neither Qt nor the Win32 API is seen here.
namespace extchanger {

struct LayoutPoint {
  int x;
  int y;
};

struct LayoutSize {
  int width;
  int height;
};

// A control's place in the client area.
struct LayoutBox {
  int left;
  int top;
  int width;
  int height;
};

// The screen resolution the layout was drawn for.
inline constexpr int kDesignDpi = 96;

inline constexpr LayoutPoint kWindowPosition = {301, 115};  // the window's corner on the screen
inline constexpr LayoutSize kClientSize = {233, 69};
inline constexpr LayoutBox kSpeedButton1Box = {204, 14, 25, 25};
inline constexpr LayoutBox kLabel1Box = {4, 6, 136, 13};
inline constexpr LayoutBox kLabel2Box = {4, 30, 138, 13};
// The bar spans the client area's bottom edge.
inline constexpr LayoutBox kProgressBar1Box = {0, 53, 233, 16};
inline constexpr LayoutBox kInputEditBox = {148, 4, 49, 21};
inline constexpr LayoutBox kOutputEditBox = {148, 28, 49, 21};

// The form's font is 11 pixels high (8 points at 96 dpi), with 13-pixel lines.
inline constexpr int kFontPixelHeight = 11;

// The layout above is the window at the font Qt gives widgets where no desktop sets one, 9
// points. A desktop that asks for a larger font gets a larger window, in proportion.
inline constexpr double kDefaultFontPoints = 9.0;

// How much the layout grows for a desktop font of `points`: in proportion to it, and never less
// than the layout as drawn.
double FontScale(double points);

// A box or size grown by `scale`. Each edge is rounded to a whole pixel on its own, so that
// boxes that meet, or that end at the window's edge, still do.
LayoutBox Scaled(const LayoutBox& box, double scale);
LayoutSize Scaled(const LayoutSize& size, double scale);

inline constexpr char kWindowCaption[] = "Drag&Drop Extension changer";
inline constexpr char kLabel1Caption[] = "Input extension (eg \"HTML\")";
inline constexpr char kLabel2Caption[] = "Output extension (eg \"HTM\")";
inline constexpr char kSpeedButton1Caption[] = "?";

// What a screen reader says for the controls whose visible text does not tell it: the "?" button
// and the bar. The fields take their names from the labels before them.
inline constexpr char kSpeedButton1AccessibleName[] = "Program description";
inline constexpr char kProgressBar1AccessibleName[] = "Conversion progress";
// The "?" button's tooltip.
inline constexpr char kSpeedButton1Hint[] = "Shows what this program does";

// The text the "?" button of the Windows window shows: what the program does, then its home
// page.
std::string DescriptionText();

// What the "?" button of the Linux window says of the program, which runs on both systems; the
// window shows the home page apart, as a link.
std::string LinuxDescriptionText();

// The program's home page, a setting of the build.
std::string HomePage();

// What a progress control shows of the run's bar. The controls count in int; a Max beyond that
// range scales both ends down together.
struct ControlRange {
  int max;
  int position;
};
ControlRange ToControlRange(const ProgressBar& bar);

}  // namespace extchanger
