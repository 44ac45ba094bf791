// The live main form's close: the fields stored in the real registry of a private
// HKEY_CURRENT_USER, and a refused save that keeps the window open until a later close stores.
// Another thread plays the user at the boxes. Needs a display: under Wine, run the tests under
// xvfb-run.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_system_win32.h"
#include "settings/registry_win32.h"
#include "testing/fake_registry.h"
#include "testing/registry_test_support_win32.h"
#include "testing/win32/main_form_fixture_win32.h"
#include "ui/win32/main_form_win32.h"

namespace extchanger {
namespace {

using testing::BoxButton;
using testing::BoxUser;
using testing::CaseLabel;
using testing::DiscardQuit;
using testing::kTitle;
using testing::MainFormTest;
using testing::PrivateCurrentUser;
using testing::ReadSettingsValue;
using testing::StoredValue;

// REG_SZ as the store writes it: the text and its NUL.
StoredValue Sz(const std::string& text) { return {REG_SZ, text + std::string(1, '\0')}; }

struct CloseCase {
  const char* label;
  const char* input;
  const char* output;
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.label; }

class MainFormCloseTest : public MainFormTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(MainFormCloseTest, StoresTheFieldsAsTyped) {
  Type(kInputEdit, GetParam().input);
  Type(kOutputEdit, GetParam().output);
  EXPECT_TRUE(Close().empty());
  EXPECT_FALSE(IsWindow(form_.hwnd()));
  EXPECT_TRUE(quit_);
  EXPECT_EQ(ReadSettingsValue("Input"), Sz(GetParam().input));
  EXPECT_EQ(ReadSettingsValue("Output"), Sz(GetParam().output));
}

INSTANTIATE_TEST_SUITE_P(Fields, MainFormCloseTest,
                         ::testing::Values(CloseCase{"defaults", "img", "dcm"},
                                           CloseCase{"blanks_and_case_kept", " Tar.GZ ", "a b"},
                                           CloseCase{"dot_kept", ".JPEG", ".jpg"},
                                           CloseCase{"empty_output_stored", "bak", ""},
                                           CloseCase{"both_empty", "", ""}),
                         CaseLabel);

// The store refuses a value: the error box, and the window stays open and working; the next
// close tries the whole save again.
class MainFormFailingCloseTest : public ::testing::Test {
 protected:
  void SetUp() override { DiscardQuit(); }
  void TearDown() override {
    if (form_.hwnd() != nullptr) DestroyWindow(form_.hwnd());
    DiscardQuit();
  }

  void Pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) continue;
      if (form_.HandleDialogKeys(&message)) continue;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }

  testing::FakeRegistry registry_;
  Win32FileSystem file_system_;
  MainForm form_{registry_, file_system_, kTitle};
};

TEST_F(MainFormFailingCloseTest, ErrorBoxKeepsTheWindowOpenAndTheNextCloseRetries) {
  ASSERT_TRUE(form_.Create(GetModuleHandleA(nullptr)));
  form_.Show(SW_SHOWNORMAL);
  SetWindowTextA(GetDlgItem(form_.hwnd(), kInputEdit), "raw");
  registry_.failing_writes = {"Output"};
  {
    BoxUser user(form_.hwnd());
    PostMessageA(form_.hwnd(), WM_CLOSE, 0, 0);
    Pump();
    const std::vector<BoxUser::Seen>& seen = user.Stop();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].contents.caption, kTitle);
    // The message ends in an apostrophe: no full stop is added.
    EXPECT_EQ(seen[0].contents.text, "Failed to set data for 'Output'");
    EXPECT_EQ(seen[0].contents.icon, LoadIcon(nullptr, IDI_HAND));
    EXPECT_EQ(seen[0].contents.buttons, (std::vector<BoxButton>{{IDOK, "OK"}}));
    EXPECT_FALSE(seen[0].owner_enabled);
  }
  ASSERT_TRUE(IsWindow(form_.hwnd()));
  EXPECT_TRUE(IsWindowVisible(form_.hwnd()));
  EXPECT_TRUE(IsWindowEnabled(form_.hwnd()));

  registry_.failing_writes.clear();
  registry_.calls.clear();
  {
    BoxUser user(form_.hwnd());
    PostMessageA(form_.hwnd(), WM_CLOSE, 0, 0);
    Pump();
    EXPECT_TRUE(user.Stop().empty());
  }
  EXPECT_FALSE(IsWindow(form_.hwnd()));
  EXPECT_EQ(registry_.calls, (std::vector<std::string>{"write Input", "write Output"}));
  EXPECT_EQ(registry_.values["Input"].data, std::string("raw", 4));
  EXPECT_EQ(registry_.values["Output"].data, std::string("dcm", 4));
}

// The real registry, where another program deletes the key between our open and our write, so
// that RegSetValueExA itself fails; once only.
class KeyDeletedUnderTheSave : public RegistryRoot {
 public:
  std::unique_ptr<RegistryKey> OpenKeyWithCreate(std::string_view path) override {
    std::unique_ptr<RegistryKey> key = real_.OpenKeyWithCreate(path);
    if (delete_next_) {
      delete_next_ = false;
      RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Morlan");
      RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Morlan");
    }
    return key;
  }

 private:
  Win32Registry real_;
  bool delete_next_ = true;
};

TEST(MainFormRealFailingCloseTest, KeyDeletedWhileSavingShowsTheBoxAndTheNextCloseStores) {
  DiscardQuit();
  PrivateCurrentUser current_user;
  ASSERT_TRUE(current_user.overridden());
  KeyDeletedUnderTheSave registry;
  Win32FileSystem file_system;
  MainForm form(registry, file_system, kTitle);
  ASSERT_TRUE(form.Create(GetModuleHandleA(nullptr)));
  form.Show(SW_SHOWNORMAL);
  SetWindowTextA(GetDlgItem(form.hwnd(), kOutputEdit), " Bak ");
  for (bool first : {true, false}) {
    BoxUser user(form.hwnd());
    PostMessageA(form.hwnd(), WM_CLOSE, 0, 0);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message != WM_QUIT) DispatchMessageA(&message);
    }
    const std::vector<BoxUser::Seen>& seen = user.Stop();
    if (first) {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].contents.text, "Failed to set data for 'Input'");
      EXPECT_EQ(seen[0].contents.icon, LoadIcon(nullptr, IDI_HAND));
      ASSERT_TRUE(IsWindow(form.hwnd()));
      EXPECT_TRUE(IsWindowVisible(form.hwnd()));
      EXPECT_TRUE(IsWindowEnabled(form.hwnd()));
    } else {
      EXPECT_TRUE(seen.empty());
      EXPECT_FALSE(IsWindow(form.hwnd()));
    }
  }
  EXPECT_EQ(ReadSettingsValue("Input"), Sz("img"));
  EXPECT_EQ(ReadSettingsValue("Output"), Sz(" Bak "));
  DiscardQuit();
}

}  // namespace
}  // namespace extchanger
