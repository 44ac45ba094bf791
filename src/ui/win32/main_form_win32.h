#pragma once

#include <windows.h>

#include <string>

#include "core/conversion_run.h"
#include "core/file_system.h"
#include "settings/registry.h"
#include "ui/win32/application_window_win32.h"
#include "ui/win32/base_window_win32.h"
#include "ui/win32/drop_target_win32.h"
#include "ui/window_session.h"
#include "undo/journal_writer.h"
#include "undo/undo_win32.h"

namespace extchanger {

// Control ids of the main form's children.
enum MainFormControl : int {
  kSpeedButton1 = 101,
  kLabel1 = 102,
  kLabel2 = 103,
  kProgressBar1 = 104,
  kInputEdit = 105,
  kOutputEdit = 106,
  // The context menu's undo of a run.
  kUndoLastConversionItem = 110,
};

// The program's window: the two extension fields, the "?" button and the progress bar. Files and
// folders dropped on it are converted; closing it stores the fields and ends the message loop.
// It is an owned pop-up of the application window, which carries the taskbar button. Its
// context menu (a right click, Shift+F10, the Menu key) takes the last run back; over a field it
// is the field's edit menu with that item at its end. F1 shows the description. What
// the runs, the undo and the close do is its session's; the form turns messages into calls on it.
class MainForm : public BaseWindow<MainForm>, private SessionWindow {
 public:
  // `registry` receives the fields at the close; runs work on `file_system`. `title` is the
  // application title: the taskbar button's text and the caption of the program's boxes. Runs
  // write ahead into `journal`, whose journals the context menu takes back; null: no journal,
  // and nothing to take back.
  MainForm(RegistryRoot& registry, FileSystem& file_system, std::string title,
           JournalWriter* journal = nullptr);
  // The same window whose undos work on `undo_files`, which outlives it, rather than on the
  // system's.
  MainForm(RegistryRoot& registry, FileSystem& file_system, UndoFileSystem& undo_files,
           std::string title, JournalWriter* journal);
  ~MainForm();

  // Creates the application window and this window, hidden, with the default fields.
  bool Create(HINSTANCE instance);

  // The application title, the caption of the program's boxes.
  const std::string& title() const { return title_; }

  // The window owning the main form and the taskbar button.
  HWND application_window() const { return application_.hwnd(); }

  // Makes the window a drop target: of WM_DROPFILES, and of OLE drag and drop where the system
  // lets it.
  void AcceptDrops();

  // Shows the window by the show command the program was started with: SW_SHOWMAXIMIZED
  // maximised, SW_SHOWMINNOACTIVE minimised to the taskbar button, anything else normal.
  void Show(int show_command);

  // The two fields as the run and the store see them.
  ExtensionFields Fields() const override;
  void SetFields(const ExtensionFields& fields);

  // Shows the description of the program in the plain message box.
  void SpeedButton1Click();

  // One conversion run over `paths` with the fields as they are now; the bar ends at 0.
  void ProcessStringList(const PathList& paths);

  // A drop's paths become one run, after the drop handle has been released.
  void WMDropFiles(HDROP drop);

  // The paths of a drop, of either kind, become one run, the program's windows first brought to
  // the front; a drop while a run goes on (its box is open) is let go.
  void RunDroppedPaths(const PathList& paths);

  // Takes back the most recent run that is not taken back yet, after asking, the bar showing
  // how far it has gone; what could not be restored is reported in one box.
  void UndoLastConversion();

  // The window's keys for the program's message loop: its own (F1), then the dialog-style
  // handling (Tab from control to control). True when `message` was handled.
  bool HandleDialogKeys(MSG* message);

  static const wchar_t* ClassName() { return L"ExtChangerMainForm"; }
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  void CreateControls();
  void Layout(int dpi);
  void OnClose();
  // The keys of the window itself, whichever control has the focus; false for any other.
  bool HandleWindowKey(const MSG& message);
  // Takes the control with the focus, when it is one of the form's, as the one to give the focus
  // back to.
  void NoteFocus();
  // Opens the context menu for a right click at `screen` (both -1 from the keyboard); false
  // when the click was outside the client area, whose menu is the system's.
  bool OnContextMenu(LPARAM screen);
  // The menu of a field: the system's edit menu, then the undo of a run.
  void OnFieldContextMenu(HWND field, LPARAM screen);
  // Shows `menu` at `screen` until the user chooses; the item chosen, 0 for none.
  int ShowMenu(HMENU menu, POINT screen);
  // Where a menu opened from the keyboard goes: below `control` when it is one of the form's,
  // else at the client area's corner.
  POINT KeyboardMenuPoint(HWND control) const;
  // The fields' window procedure, in front of the system's.
  static LRESULT CALLBACK FieldProc(HWND field, UINT message, WPARAM wparam, LPARAM lparam,
                                    UINT_PTR id, DWORD_PTR form);
  // A close that waited for a run or an undo, asked for again through the queue.
  void RepeatClose() override;
  // The error box of a refused save, with the store's message.
  void ShowSaveError(const std::string& message) override;

  std::string title_;
  Win32UndoFileSystem system_undo_files_;
  WindowSession session_;
  ApplicationWindow application_;
  HFONT font_ = nullptr;
  HWND speed_button1_ = nullptr;
  HWND label1_ = nullptr;
  HWND label2_ = nullptr;
  HWND progress_bar1_ = nullptr;
  HWND input_edit_ = nullptr;
  HWND output_edit_ = nullptr;
  // The control that had the focus when the window was last left, given it back on return, and
  // the one the keyboard last chose, which a click on the button gives the focus back to.
  HWND focus_ = nullptr;
  OleDropTarget drop_target_{[this] { return session_.TakesDrops(); },
                             [this](const PathList& paths) { RunDroppedPaths(paths); }};
};

}  // namespace extchanger
