#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/file_system_win32.h"
#include "settings/registry_win32.h"
#include "testing/registry_test_support_win32.h"
#include "testing/temp_dir.h"
#include "testing/window_test_support_win32.h"
#include "ui/undo_texts.h"
#include "ui/win32/main_form_win32.h"
#include "undo/journal_store_win32.h"
#include "undo/journal_writer.h"

namespace extchanger::testing {

// The application title the tests give the form.
inline constexpr char kTitle[] = "Extchanger";

// The live main form in this process: created, a drop target and shown, storing its fields in the
// real registry of a private HKEY_CURRENT_USER, with a fresh temp folder for drops and one apart
// for the undo journals of its runs. The tests
// handle its messages as the program's loop does; another thread plays the user at the boxes.
class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Handles what is queued, as the program's loop does; a handler that opens a box returns when
  // the box user has answered it.
  void Pump();

  HWND Control(int id) const { return GetDlgItem(form_.hwnd(), id); }

  // Types `text` (UTF-8) into a field as the keyboard would, one UTF-16 unit after the other,
  // replacing what it held.
  void Type(int id, const std::string& text);

  // Drops `paths` on the form as the shell does, answering its boxes with `answers`.
  std::vector<BoxUser::Seen> Drop(const std::vector<std::string>& paths,
                                  std::deque<int> answers = {});

  // Asks the form to close, answering its boxes with OK.
  std::vector<BoxUser::Seen> Close();

  PrivateCurrentUser current_user_;
  TempDir dir_;
  TempDir journal_dir_;
  Win32Registry registry_;
  Win32FileSystem file_system_;
  JournalWriter journal_{std::make_unique<Win32JournalStore>(journal_dir_ / "undo"),
                         kWindowUndoCommand};
  MainForm form_{registry_, file_system_, kTitle, &journal_};
  bool quit_ = false;
};

// Two files and a folder dropped at once: a.img, b.IMG and the folder "sub" holding two more.
class MainFormDropTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    for (const char* name : {"a.img", "b.IMG", "c.txt", "sub/d.img", "sub/deeper/e.img"}) {
      dir_.WriteFile(name, name);
    }
  }

  std::vector<std::string> Dropped() const {
    return {dir_ / "a.img", dir_ / "b.IMG", dir_ / "sub"};
  }
};

}  // namespace extchanger::testing
