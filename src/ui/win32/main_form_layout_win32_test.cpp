// The live main form as it looks and answers the keyboard and its "?" button, read back through
// the system's calls. Needs a display: under Wine, run the tests under xvfb-run.
#include <windows.h>
// The common controls' header uses the types of <windows.h>.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/file_system_win32.h"
#include "testing/fake_registry.h"
#include "testing/win32/main_form_fixture_win32.h"
#include "ui/win32/main_form_win32.h"

namespace extchanger {
namespace {

using testing::BoxButton;
using testing::BoxUser;
using testing::CaseLabel;
using testing::kTitle;
using testing::MainFormTest;
using testing::ReadSettingsValue;
using testing::TextOf;

// Reads the vertical density of the whole screen from a device context, which must go back with
// the same null window it was taken for. At 100 % scaling this is 96, and the layout's numbers
// then apply unchanged.
int ScreenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

// MulDiv rounds to the nearest integer, halves away from zero, where plain integer division would
// cut them off: at 144 dpi a width of 233 gives 349.5 and so 350, and a font height of -11 gives
// -17. The tests compare for equality, so a form that rounds otherwise fails by a pixel.
int Scaled(int pixels) { return MulDiv(pixels, ScreenDpi(), 96); }

// The buffer starts zeroed, so a failed call yields an empty string and not stray characters.
std::string ClassOf(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// A control's rectangle in its parent's client coordinates, as left, top, width, height.
struct Box {
  int left, top, width, height;
  // EXPECT_EQ needs this; all four fields must match exactly, with no tolerance.
  bool operator==(const Box&) const = default;
};

// gtest finds this by its name and prints a failing box as "4,6 136x13" instead of raw bytes.
void PrintTo(const Box& box, std::ostream* out) {
  *out << box.left << "," << box.top << " " << box.width << "x" << box.height;
}

Box ClientBoxOf(HWND control) {
  RECT rect;
  GetWindowRect(control, &rect);
  // The RECT is passed as two points, its top left and bottom right corners, and the null source
  // window means screen coordinates. With the parent's client area starting at (305, 140), a
  // control at (309, 146) comes out at left 4, top 6.
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// Position and size are each rounded on their own: at 144 dpi {148, 4, 49, 21} becomes {222, 6,
// 74, 32}.
Box ScaledBox(int left, int top, int width, int height) {
  return {Scaled(left), Scaled(top), Scaled(width), Scaled(height)};
}

TEST_F(MainFormTest, IsAFixedDialogFramedPopUpOwnedByTheApplicationWindow) {
  HWND form = form_.hwnd();
  EXPECT_EQ(TextOf(form), "Drag&Drop Extension changer");
  // Visibility is masked out because the form is already shown. The rest must be equal, so a
  // sizing border or a minimise or maximise box would fail here. The casts keep WS_POPUP, the top
  // bit, from being compared as a negative LONG.
  EXPECT_EQ(
      static_cast<DWORD>(GetWindowLongA(form, GWL_STYLE)) & ~WS_VISIBLE,
      static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(form, GWL_EXSTYLE)),
            static_cast<DWORD>(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_ACCEPTFILES));
  EXPECT_TRUE(IsWindowVisible(form));
  EXPECT_FALSE(IsZoomed(form));

  RECT client;
  GetClientRect(form, &client);
  // A client rectangle starts at (0, 0), so its right and bottom are the width and height.
  EXPECT_EQ(client.right, Scaled(233));
  EXPECT_EQ(client.bottom, Scaled(69));
  RECT frame;
  GetWindowRect(form, &frame);
  EXPECT_EQ(frame.left, Scaled(301));
  EXPECT_EQ(frame.top, Scaled(115));

  // The taskbar button is the application window's: visible, unowned, not a tool window, titled
  // by the application title, with an icon; it shows nothing itself.
  HWND application = GetWindow(form, GW_OWNER);
  ASSERT_EQ(application, form_.application_window());
  EXPECT_EQ(TextOf(application), kTitle);
  EXPECT_TRUE(IsWindowVisible(application));
  EXPECT_EQ(GetWindow(application, GW_OWNER), nullptr);
  EXPECT_EQ(GetWindowLongA(application, GWL_EXSTYLE) & (WS_EX_TOOLWINDOW | WS_EX_APPWINDOW), 0);
  // An owned window gets a taskbar button only with this style; without it the application
  // window's button stays the only one.
  EXPECT_EQ(GetWindowLongA(form, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
  EXPECT_NE(GetClassLongPtrA(application, GCLP_HICON), 0u);
  RECT application_client;
  GetClientRect(application, &application_client);
  EXPECT_EQ(application_client.right, 0);
  EXPECT_EQ(application_client.bottom, 0);
}

TEST_F(MainFormTest, SystemMenuHoldsOnlyMoveAndClose) {
  // FALSE asks for the window's current menu; TRUE would reset it to the system's default and undo
  // the form's changes before they are checked.
  HMENU menu = GetSystemMenu(form_.hwnd(), FALSE);
  ASSERT_NE(menu, nullptr);
  std::vector<UINT> ids;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) ids.push_back(GetMenuItemID(menu, i));
  EXPECT_EQ(ids, (std::vector<UINT>{SC_MOVE, SC_CLOSE}));
}

struct ControlCase {
  int id;
  // Compared without regard to case, as the system treats class names.
  const char* window_class;
  const char* text;
  Box box;  // at 96 dpi
  bool tab_stop;
};

// The suite names no label function, so gtest numbers the cases from 0; the id printed here tells
// which control failed.
void PrintTo(const ControlCase& c, std::ostream* out) { *out << "control " << c.id; }

// MainFormTest already brings gtest's Test base, so only the parameter interface is added;
// TestWithParam would bring a second one.
class MainFormControlTest : public MainFormTest,
                            public ::testing::WithParamInterface<ControlCase> {};

TEST_P(MainFormControlTest, SitsWhereTheLayoutPutsIt) {
  const ControlCase& c = GetParam();
  HWND control = Control(c.id);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(_stricmp(ClassOf(control).c_str(), c.window_class), 0) << ClassOf(control);
  EXPECT_EQ(TextOf(control), c.text);
  EXPECT_EQ(ClientBoxOf(control), ScaledBox(c.box.left, c.box.top, c.box.width, c.box.height));
  EXPECT_EQ((GetWindowLongA(control, GWL_STYLE) & WS_TABSTOP) != 0, c.tab_stop);
  EXPECT_TRUE(IsWindowVisible(control));
}

INSTANTIATE_TEST_SUITE_P(
    Layout, MainFormControlTest,
    ::testing::Values(
        ControlCase{kSpeedButton1, "Button", "?", {204, 14, 25, 25}, true},
        ControlCase{kLabel1, "Static", "Input extension (eg \"HTML\")", {4, 6, 136, 13}, false},
        ControlCase{kLabel2, "Static", "Output extension (eg \"HTM\")", {4, 30, 138, 13}, false},
        // Aligned to the bottom: it spans the client area's width at its lower edge.
        ControlCase{kProgressBar1, "msctls_progress32", "", {0, 53, 233, 16}, false},
        ControlCase{kInputEdit, "Edit", "img", {148, 4, 49, 21}, true},
        ControlCase{kOutputEdit, "Edit", "dcm", {148, 28, 49, 21}, true}));

// The order of the children, the tab stops among them, is checked with what a screen reader
// finds (main_form_accessibility_win32_test.cpp).
TEST_F(MainFormTest, TabGoesFromInputToOutputToTheButtonAndBack) {
  // The keyboard: the input field has the focus at the start; Tab goes to the output field, the
  // "?" button and back, passing over the bar and the labels.
  EXPECT_EQ(GetFocus(), Control(kInputEdit));
  for (int id : {kOutputEdit, kSpeedButton1, kInputEdit}) {
    PostMessageA(GetFocus(), WM_KEYDOWN, VK_TAB, 1);
    PostMessageA(GetFocus(), WM_KEYUP, VK_TAB, 0xC0000001);
    Pump();
    EXPECT_EQ(GetFocus(), Control(id));
  }
}

TEST_F(MainFormTest, BarRunsFromZeroToHundredAndStartsEmpty) {
  PBRANGE range = {};
  // With a range structure given, both limits are written to it. It starts zeroed, so the lower
  // limit alone would prove nothing; the 100 shows that the bar answered.
  SendMessageA(Control(kProgressBar1), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iLow, 0);
  EXPECT_EQ(range.iHigh, 100);
  EXPECT_EQ(SendMessageA(Control(kProgressBar1), PBM_GETPOS, 0, 0), 0);
}

// Whether `text` fits `box` in `font` on the screen: its width, and the font's line height.
bool FitsIn(HFONT font, const std::string& text, const Box& box) {
  HDC screen = GetDC(nullptr);
  HGDIOBJ previous = SelectObject(screen, font);
  SIZE extent = {};
  GetTextExtentPoint32A(screen, text.c_str(), static_cast<int>(text.size()), &extent);
  TEXTMETRICW metrics = {};
  GetTextMetricsW(screen, &metrics);
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  return extent.cx <= box.width && metrics.tmHeight <= box.height;
}

TEST_F(MainFormTest, TextIsInTheFormFontAtItsHeight) {
  auto form_font = reinterpret_cast<HFONT>(SendMessageA(Control(kLabel1), WM_GETFONT, 0, 0));
  ASSERT_NE(form_font, nullptr);
  LOGFONTW form_logical = {};
  GetObjectW(form_font, sizeof form_logical, &form_logical);
  for (int id : {kLabel1, kLabel2, kInputEdit, kOutputEdit, kSpeedButton1}) {
    auto font = reinterpret_cast<HFONT>(SendMessageA(Control(id), WM_GETFONT, 0, 0));
    EXPECT_EQ(font, form_font) << id;
  }
  // The system's message face, its letters in their own proportions, 11 pixels high; smaller
  // only where the captions or their lines would not fit the labels at that height, and never
  // below 9.
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
  EXPECT_STREQ(form_logical.lfFaceName, metrics.lfMessageFont.lfFaceName);
  EXPECT_EQ(form_logical.lfWidth, 0);
  EXPECT_EQ(form_logical.lfWeight, FW_NORMAL);
  EXPECT_LE(form_logical.lfHeight, Scaled(-9));
  EXPECT_GE(form_logical.lfHeight, Scaled(-11));
  const auto captions_fit = [this](HFONT font) {
    return FitsIn(font, TextOf(Control(kLabel1)), ClientBoxOf(Control(kLabel1))) &&
           FitsIn(font, TextOf(Control(kLabel2)), ClientBoxOf(Control(kLabel2)));
  };
  for (int pixels = 10; pixels <= 11; ++pixels) {
    if (form_logical.lfHeight != Scaled(-(pixels - 1))) continue;
    LOGFONTW larger = form_logical;
    larger.lfHeight = Scaled(-pixels);
    HFONT larger_font = CreateFontIndirectW(&larger);
    EXPECT_FALSE(captions_fit(larger_font)) << "the captions fit at " << pixels << " pixels too";
    DeleteObject(larger_font);
  }
  // Whatever face the system gives, the captions are drawn whole in their labels.
  EXPECT_TRUE(captions_fit(form_font));
}

TEST_F(MainFormTest, QuestionButtonShowsTheDescriptionAndChangesNothing) {
  // A value other than the default, so that the later checks would notice if the button reset the
  // fields.
  Type(kInputEdit, "jpg");
  // Must exist before the click is handled: the box is modal, and Pump comes back only once
  // someone has answered it.
  BoxUser user(form_.hwnd());
  PostMessageA(Control(kSpeedButton1), BM_CLICK, 0, 0);
  Pump();
  const std::vector<BoxUser::Seen>& seen = user.Stop();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].contents.caption, kTitle);
  EXPECT_EQ(seen[0].contents.text,
            std::string("This is a simple file extension changer for Windows. It recursively "
                        "searches through subfolders. Use with extreme caution and at your own "
                        "risk. ") +
                EXTCHANGER_HOME_PAGE);
  EXPECT_EQ(seen[0].contents.icon, nullptr);
  EXPECT_EQ(seen[0].contents.buttons, (std::vector<BoxButton>{{IDOK, "OK"}}));
  EXPECT_FALSE(seen[0].owner_enabled);

  EXPECT_TRUE(IsWindowEnabled(form_.hwnd()));
  EXPECT_EQ(form_.Fields().input, "jpg");
  EXPECT_EQ(form_.Fields().output, "dcm");
  // Typing and opening the box store nothing; the fields are written when the form closes.
  EXPECT_FALSE(ReadSettingsValue("Input").has_value());
}

struct ShowCase {
  const char* label;
  int show_command;
  bool form_visible;
  bool form_maximised;
  bool application_minimised;
};

void PrintTo(const ShowCase& c, std::ostream* out) { *out << c.label; }

// Each case builds its own form, since the fixture's has already been shown and the first Show is
// what is tested.
class MainFormShowTest : public ::testing::TestWithParam<ShowCase> {};

TEST_P(MainFormShowTest, FollowsTheStartsShowCommand) {
  const ShowCase& c = GetParam();
  testing::FakeRegistry registry;
  Win32FileSystem file_system;
  MainForm form(registry, file_system, kTitle);
  ASSERT_TRUE(form.Create(GetModuleHandleA(nullptr)));
  form.Show(c.show_command);
  // The system's calls return any nonzero value for true, so it is turned into a bool before
  // comparing.
  EXPECT_EQ(IsWindowVisible(form.hwnd()) != 0, c.form_visible);
  EXPECT_EQ(IsZoomed(form.hwnd()) != 0, c.form_maximised);
  EXPECT_TRUE(IsWindowVisible(form.application_window()));
  EXPECT_EQ(IsIconic(form.application_window()) != 0, c.application_minimised);
  if (c.application_minimised) {
    // The user restores the application from its taskbar button: the form appears, not
    // maximised.
    SendMessageA(form.application_window(), WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(IsWindowVisible(form.hwnd()));
    EXPECT_FALSE(IsZoomed(form.hwnd()));
    EXPECT_FALSE(IsIconic(form.hwnd()));
  }
}

// Only the last case starts minimised, with the form hidden behind its taskbar button, and so goes
// on to the restore. SW_SHOWMINIMIZED is expected to show the form at its normal size.
INSTANTIATE_TEST_SUITE_P(
    ShowCommands, MainFormShowTest,
    ::testing::Values(ShowCase{"normal", SW_SHOWNORMAL, true, false, false},
                      ShowCase{"default", SW_SHOWDEFAULT, true, false, false},
                      ShowCase{"minimised_other", SW_SHOWMINIMIZED, true, false, false},
                      ShowCase{"maximised", SW_SHOWMAXIMIZED, true, true, false},
                      ShowCase{"minimised_not_active", SW_SHOWMINNOACTIVE, false, false, true}),
    CaseLabel);

}  // namespace
}  // namespace extchanger