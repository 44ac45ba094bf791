/*
 * Drives the live main form on the test's own thread: input is posted to the form's queue and
 * handled when Pump empties it. A box blocks that thread, so Drop and Close start their BoxUser
 * before pumping and stop it afterwards to collect what it saw.
 */
#include "testing/win32/main_form_fixture_win32.h"

#include <utility>

#include "core/wide_text_win32.h"

namespace extchanger::testing {

void MainFormTest::SetUp() {
  DiscardQuit();
  ASSERT_TRUE(current_user_.overridden());
  ASSERT_TRUE(form_.Create(GetModuleHandleA(nullptr)));
  form_.AcceptDrops();
  form_.Show(SW_SHOWNORMAL);
  Pump();
}

void MainFormTest::TearDown() {
  // TearDown also runs when an assertion ended SetUp before the form existed.
  if (form_.hwnd() != nullptr) DestroyWindow(form_.hwnd());
  DiscardQuit();
}

void MainFormTest::Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // PeekMessageW returns WM_QUIT like any other message, so it is noted here and the rest of the
    // queue still drained.
    if (message.message == WM_QUIT) {
      quit_ = true;
      continue;
    }
    if (form_.HandleDialogKeys(&message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void MainFormTest::Type(int id, const std::string& text) {
  HWND edit = Control(id);
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SendMessageW(edit, WM_CLEAR, 0, 0);
  // A character beyond U+FFFF arrives as two WM_CHAR messages, one per surrogate.
  for (wchar_t unit : WideFromUtf8(text)) SendMessageW(edit, WM_CHAR, unit, 1);
}

std::vector<BoxUser::Seen> MainFormTest::Drop(const std::vector<std::string>& paths,
                                              std::deque<int> answers) {
  BoxUser user(form_.hwnd(), std::move(answers));
  PostMessageA(form_.hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(paths)), 0);
  Pump();
  return user.Stop();
}

std::vector<BoxUser::Seen> MainFormTest::Close() {
  BoxUser user(form_.hwnd());
  PostMessageA(form_.hwnd(), WM_CLOSE, 0, 0);
  Pump();
  return user.Stop();
}

}  // namespace extchanger::testing
