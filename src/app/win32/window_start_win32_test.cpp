// Start-up with the window: the stored pair, the live main form and the boxes start-up shows,
// read back through the system's calls. Another thread plays the user at the boxes. Needs a
// display: under Wine, run the tests under xvfb-run.
#include "app/win32/window_start_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/file_system_win32.h"
#include "settings/registry_win32.h"
#include "testing/fake_registry.h"
#include "testing/registry_test_support_win32.h"
#include "testing/temp_dir.h"
#include "testing/window_test_support_win32.h"
#include "ui/win32/main_form_win32.h"

namespace extchanger {
namespace {

using testing::BoxUser;
using testing::CaseLabel;
using testing::DiscardQuit;
using testing::MakeDrop;
using testing::PrivateCurrentUser;
using testing::TempDir;
using testing::TextOf;

const char kTitle[] = "Extchanger";

// The settings key can be neither opened nor created: the defaults at start, with no box, a
// window that takes drops, and a close that shows nothing, ends the window and stores nothing.
TEST(MainFormUnopenableKeyTest, StartsWithTheDefaultsTakesDropsAndClosesSilently) {
  DiscardQuit();
  PrivateCurrentUser current_user(REG_OPTION_VOLATILE);
  ASSERT_TRUE(current_user.overridden());
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Morlan", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_CHILD_MUST_BE_VOLATILE);
  TempDir dir;
  dir.WriteFile("a.img", "a.img");
  Win32Registry registry;
  Win32FileSystem file_system;
  MainForm form(registry, file_system, kTitle);
  bool quit = false;
  const auto pump = [&] {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit = true;
        continue;
      }
      DispatchMessageA(&message);
    }
  };

  StartMode mode = StartMode::kCommandLineDone;
  int exit_code = 0;
  {
    BoxUser user(nullptr);
    mode = StartMainForm(
        form, GetModuleHandleA(nullptr), registry, {},
        [](const PathList&, const ExtensionFields&) {
          ADD_FAILURE() << "no run without paths";
          return 0;
        },
        SW_SHOWNORMAL, &exit_code);
    EXPECT_TRUE(user.Stop().empty());
  }
  EXPECT_EQ(mode, StartMode::kWindow);
  ASSERT_NE(form.hwnd(), nullptr);
  EXPECT_TRUE(IsWindowVisible(form.hwnd()));
  EXPECT_EQ(TextOf(GetDlgItem(form.hwnd(), kInputEdit)), "img");
  EXPECT_EQ(TextOf(GetDlgItem(form.hwnd(), kOutputEdit)), "dcm");
  EXPECT_NE(GetWindowLongA(form.hwnd(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);

  {
    BoxUser user(form.hwnd(), {IDOK});
    PostMessageA(form.hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({dir / "a.img"})), 0);
    pump();
    const std::vector<BoxUser::Seen>& seen = user.Stop();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].contents.caption, "Confirm");
  }
  EXPECT_FALSE(dir.Exists("a.img"));
  EXPECT_EQ(dir.ReadFile("a.dcm"), "a.img");

  {
    BoxUser user(form.hwnd());
    PostMessageA(form.hwnd(), WM_CLOSE, 0, 0);
    pump();
    EXPECT_TRUE(user.Stop().empty());
  }
  EXPECT_FALSE(IsWindow(form.hwnd()));
  EXPECT_TRUE(quit);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Morlan", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  DiscardQuit();
}

// A value as another program might have left it in the settings key.
struct Stored {
  const char* name;
  std::uint32_t type;
  std::string data;
};

struct StartCase {
  const char* label;
  std::vector<Stored> stored;
  PathList arguments;
  StartMode mode;
  const char* error;  // the error box's text; null when no box may appear
  bool takes_drops;
  const char* input;  // the fields the window shows
  const char* output;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.label; }

// The tests share one process and its message queue: the quit that a form posts as it ends
// would end the boxes of the test after it at once.
class MainFormStartTest : public ::testing::TestWithParam<StartCase> {
 protected:
  void SetUp() override { DiscardQuit(); }
  void TearDown() override { DiscardQuit(); }
};

// Without paths, or with paths that a settings error keeps from running, start-up ends with the
// window shown, holding what was loaded; the error box comes first, and the window is then no
// drop target this time.
TEST_P(MainFormStartTest, ShowsTheWindowAsTheStoredPairAllows) {
  const StartCase& c = GetParam();
  testing::FakeRegistry registry;
  registry.key_exists = true;
  for (const Stored& value : c.stored) registry.Set(value.name, value.type, value.data);
  Win32FileSystem file_system;
  MainForm form(registry, file_system, kTitle);
  bool ran = false;
  std::vector<BoxUser::Seen> seen;
  StartMode mode = StartMode::kCommandLineDone;
  int exit_code = 0;
  {
    BoxUser user(nullptr);
    mode = StartMainForm(
        form, GetModuleHandleA(nullptr), registry, c.arguments,
        [&](const PathList&, const ExtensionFields&) {
          ran = true;
          return 0;
        },
        SW_SHOWNORMAL, &exit_code);
    seen = user.Stop();
  }
  EXPECT_EQ(mode, c.mode);
  EXPECT_FALSE(ran);
  if (c.error == nullptr) {
    EXPECT_TRUE(seen.empty());
  } else {
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].contents.caption, kTitle);
    EXPECT_EQ(seen[0].contents.text, c.error);
    EXPECT_EQ(seen[0].contents.icon, LoadIcon(nullptr, IDI_HAND));
  }
  ASSERT_NE(form.hwnd(), nullptr);
  EXPECT_TRUE(IsWindowVisible(form.hwnd()));
  EXPECT_EQ((GetWindowLongA(form.hwnd(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0, c.takes_drops);
  // RegisterDragDrop marks a window that takes OLE drops with this property.
  EXPECT_EQ(GetPropA(form.hwnd(), "OleDropTargetInterface") != nullptr, c.takes_drops);
  EXPECT_EQ(TextOf(GetDlgItem(form.hwnd(), kInputEdit)), c.input);
  EXPECT_EQ(TextOf(GetDlgItem(form.hwnd(), kOutputEdit)), c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, MainFormStartTest,
    ::testing::Values(StartCase{"settings_error_shows_the_box_then_the_window_without_drops",
                                {{"Input", kRegDword, std::string(4, '\0')}},
                                {},
                                StartMode::kWindowWithoutDrops,
                                "Invalid data type for 'Input'",
                                false,
                                "img",
                                "dcm"},
                      // The settings error skips the command-line run, and the window opens
                      // instead; the input was read before the output failed.
                      StartCase{
                          "settings_error_with_arguments_opens_the_window_instead",
                          {{"Input", kRegSz, "tif"}, {"Output", kRegDword, std::string(4, '\0')}},
                          {"C:\\nowhere"},
                          StartMode::kWindowWithoutDrops,
                          "Invalid data type for 'Output'",
                          false,
                          "tif",
                          "dcm"},
                      StartCase{"stored_pair_fills_the_fields_and_the_window_takes_drops",
                                {{"Input", kRegSz, "jpeg"}, {"Output", kRegSz, "jpg"}},
                                {},
                                StartMode::kWindow,
                                nullptr,
                                true,
                                "jpeg",
                                "jpg"}),
    CaseLabel);

}  // namespace
}  // namespace extchanger
