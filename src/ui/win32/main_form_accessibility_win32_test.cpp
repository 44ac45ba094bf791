// The live main form as a screen reader meets it: the order in which it finds the controls, the
// names the system's accessibility layer gives them, and the "?" button's tooltip. Needs a
// display: under Wine, run the tests under xvfb-run.
#include <windows.h>
// The common controls' and accessibility headers use the types of <windows.h>.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <oleacc.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/win32/main_form_fixture_win32.h"
#include "ui/win32/main_form_win32.h"

namespace extchanger {
namespace {

using testing::MainFormTest;

std::string ClassOf(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// The name the accessibility layer gives `control`; nothing when it gives none.
std::optional<std::string> AccessibleNameOf(HWND control) {
  IAccessible* accessible = nullptr;
  if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                        reinterpret_cast<void**>(&accessible)))) {
    return std::nullopt;
  }
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  const HRESULT answer = accessible->get_accName(self, &name);
  accessible->Release();
  if (answer != S_OK || name == nullptr) return std::nullopt;
  // The names here are ASCII.
  std::string narrow(name, name + SysStringLen(name));
  SysFreeString(name);
  return narrow;
}

HWND TooltipOf(HWND owner) {
  struct Search {
    HWND owner;
    HWND found;
  } search = {owner, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM found) {
        auto* wanted = reinterpret_cast<Search*>(found);
        if (ClassOf(window) != TOOLTIPS_CLASSA || GetWindow(window, GW_OWNER) != wanted->owner)
          return TRUE;
        wanted->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST_F(MainFormTest, EachLabelComesJustBeforeItsFieldAndTabStopsAreInputOutputButton) {
  std::vector<HWND> order;
  std::vector<HWND> tab_stops;
  for (HWND child = GetWindow(form_.hwnd(), GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    order.push_back(child);
    if (GetWindowLongA(child, GWL_STYLE) & WS_TABSTOP) tab_stops.push_back(child);
  }
  EXPECT_EQ(order,
            (std::vector<HWND>{Control(kProgressBar1), Control(kLabel1), Control(kInputEdit),
                               Control(kLabel2), Control(kOutputEdit), Control(kSpeedButton1)}));
  EXPECT_EQ(tab_stops,
            (std::vector<HWND>{Control(kInputEdit), Control(kOutputEdit), Control(kSpeedButton1)}));
}

TEST_F(MainFormTest, QuestionButtonsTooltipSaysWhatItDoes) {
  HWND tooltip = TooltipOf(form_.hwnd());
  ASSERT_NE(tooltip, nullptr);
  EXPECT_EQ(SendMessageA(tooltip, TTM_GETTOOLCOUNT, 0, 0), 1);
  char text[256] = {};
  TTTOOLINFOA tool = {};
  tool.cbSize = TTTOOLINFOA_V2_SIZE;
  tool.hwnd = form_.hwnd();
  tool.uId = reinterpret_cast<UINT_PTR>(Control(kSpeedButton1));
  tool.lpszText = text;
  SendMessageA(tooltip, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&tool));
  EXPECT_STREQ(text, "Shows what this program does");
  EXPECT_EQ(testing::TextOf(Control(kSpeedButton1)), "?") << "the button still shows its mark";
}

struct NameCase {
  const char* label;
  int id;
  std::string name;
};

// The fields are named by the system's rule: after the static text just before them.
TEST_F(MainFormTest, EachFieldIsNamedAfterItsLabel) {
  const NameCase cases[] = {
      {"input field", kInputEdit, "Input extension (eg \"HTML\")"},
      {"output field", kOutputEdit, "Output extension (eg \"HTM\")"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(AccessibleNameOf(Control(c.id)), c.name) << c.label;
  }
}

// Whether this system's accessibility layer keeps the names a program gives its controls; Wine's
// does not yet. Tried on a window of the test's own.
bool TakesAnnotatedNames() {
  HWND scratch = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
  IAccPropServices* services = nullptr;
  HRESULT answer = CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IAccPropServices, reinterpret_cast<void**>(&services));
  if (SUCCEEDED(answer)) {
    answer = services->SetHwndPropStr(scratch, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                      PROPID_ACC_NAME, L"scratch");
    services->ClearHwndProps(scratch, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                             &PROPID_ACC_NAME, 1);
    services->Release();
  }
  DestroyWindow(scratch);
  return SUCCEEDED(answer);
}

// The "?" button and the bar, which no label names, carry names of their own.
TEST_F(MainFormTest, QuestionButtonAndBarHaveNamesOfTheirOwn) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const bool annotated = TakesAnnotatedNames();
  if (SUCCEEDED(com)) CoUninitialize();
  if (!annotated) GTEST_SKIP() << "the accessibility layer here keeps no names given to controls";
  const NameCase cases[] = {
      {"question button", kSpeedButton1, "Program description"},
      {"progress bar", kProgressBar1, "Conversion progress"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(AccessibleNameOf(Control(c.id)), c.name) << c.label;
  }
}

}  // namespace
}  // namespace extchanger
