#pragma once

#include <QString>
#include <QWidget>

#include "core/conversion_run.h"
#include "core/file_system.h"
#include "core/rename_preview.h"
#include "settings/registry.h"
#include "ui/qt/qt_run_view.h"
#include "ui/start_mode.h"
#include "ui/window_session.h"
#include "undo/journal_writer.h"
#include "undo/undo_posix.h"

class QCloseEvent;
class QContextMenuEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QProgressBar;
class QToolButton;

namespace extchanger {

// The program's window: the two extension fields, the "?" button and the progress bar; files
// and folders dropped on it are converted, and closing it stores the fields. Its context menu
// (a right click, the Menu key or Shift+F10), in the fields after their own edit menu, takes the
// last run back; F1 shows the description, Alt+I and Alt+O move to the fields. What the runs, the
// undo and the close do is its session's; the form turns Qt's events into calls on it.
class MainForm : public QWidget, private SessionWindow {
  Q_OBJECT

 public:
  // The window with its default fields, not yet shown. `registry` receives the fields when the
  // window closes; runs work on `file_system`. `title` is the application title, the caption of
  // the program's boxes.
  MainForm(RegistryRoot& registry, FileSystem& file_system, QString title);
  // The same window whose undos work on `undo_files`, which outlives it, rather than on the
  // system's.
  MainForm(RegistryRoot& registry, FileSystem& file_system, UndoFileSystem& undo_files,
           QString title);
  ~MainForm() override;

  // Puts the loaded fields in place, accepts drops unless start-up failed, and shows the window
  // at its place.
  void Start(StartMode mode, const ExtensionFields& fields);

  // The two fields as the core and the store see them.
  ExtensionFields Fields() const override;
  void SetFields(const ExtensionFields& fields);

  // Shows the description of the program.
  void SpeedButton1Click();

  // Each run from now on writes its renames ahead into `journal`, whose journals the context
  // menu takes back (null: no journal, and nothing to take back).
  void set_journal(JournalWriter* journal);

  // One conversion run over `paths` with the fields as they are now.
  void ProcessStringList(const PathList& paths);

  // A drop's local files and folders become one run, started once the drop has been answered
  // so the file manager is not kept waiting while the confirmation is open.
  void FormDrop(const QMimeData& dropped);

  // Takes back the most recent run that is not taken back yet, after asking, the bar showing
  // how far it has gone; what could not be restored is reported in one box.
  void UndoLastConversion();

  QToolButton* SpeedButton1;
  QLabel* Label1;
  QLabel* Label2;
  QProgressBar* ProgressBar1;
  QLineEdit* InputEdit;
  QLineEdit* OutputEdit;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // The fields' context menus and the keys they must not type.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The window's keys, all in one place.
  void AddShortcuts();
  // A context menu for the control that has the focus, as the Menu key asks for one.
  void RequestContextMenuFromKeyboard();
  // `menu` (a field's edit menu, or empty) with the undo item after it, at `where` on the screen;
  // takes the last run back when the item is chosen.
  void ShowContextMenu(QMenu& menu, QPoint where);
  // Whether a drag may end here, and with which action.
  bool TakeDrop(QDropEvent* event) const;
  // A close that waited for a run or an undo, asked for again.
  void RepeatClose() override;
  // The error box of a refused save, with the store's message.
  void ShowSaveError(const std::string& message) override;

  QString title_;
  QtRunView run_view_;
  // The renames the confirmation lists, gathered while the run counts.
  RenamePreview preview_;
  PosixUndoFileSystem system_undo_files_;
  WindowSession session_;
};

// Gives the running application the program's icon and names its desktop entry, so that window
// lists and taskbars show both. Call once the QApplication exists.
void SetApplicationIdentity();

}  // namespace extchanger
