#pragma once

#include <QString>
#include <QWidget>

#include "core/conversion_run.h"
#include "core/file_system.h"
#include "settings/registry.h"
#include "ui/qt/qt_run_view.h"
#include "ui/start_mode.h"

class QCloseEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QMimeData;
class QProgressBar;
class QToolButton;

namespace extchanger {

// The program's window: the two extension fields, the "?" button and the progress bar; files
// and folders dropped on it are converted, and closing it stores the fields.
class MainForm : public QWidget {
  Q_OBJECT

 public:
  // The window with its default fields, not yet shown. `registry` receives the fields when the
  // window closes; runs work on `file_system`. `title` is the application title, the caption of
  // the program's boxes.
  MainForm(RegistryRoot& registry, FileSystem& file_system, QString title);
  ~MainForm() override;

  // Puts the loaded fields in place, accepts drops unless start-up failed, and shows the window
  // at its place.
  void Start(StartMode mode, const ExtensionFields& fields);

  // The two fields as the core and the store see them.
  ExtensionFields Fields() const;
  void SetFields(const ExtensionFields& fields);

  // Shows the description of the program.
  void SpeedButton1Click();

  // Each run from now on writes its renames ahead into `journal` (null: none).
  void set_journal(RenameJournal* journal) { run_.set_journal(journal); }

  // One conversion run over `paths` with the fields as they are now.
  void ProcessStringList(const PathList& paths);

  // A drop's local files and folders become one run, started once the drop has been answered
  // so the file manager is not kept waiting while the confirmation is open.
  void FormDrop(const QMimeData& dropped);

  // Stores the fields. False when the store refused them; the error box has then been shown.
  bool FormClose();

  QToolButton* SpeedButton1;
  QLabel* Label1;
  QLabel* Label2;
  QProgressBar* ProgressBar1;
  QLineEdit* InputEdit;
  QLineEdit* OutputEdit;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Whether a drag may end here, and with which action.
  bool TakeDrop(QDropEvent* event) const;

  RegistryRoot& registry_;
  QString title_;
  QtRunView run_view_;
  ConversionRun run_;
  // From a drop's arrival to the end of its run; meanwhile other drops are refused.
  bool busy_ = false;
  // A close asked for while a run went on; carried out once the run is over.
  bool close_pending_ = false;
};

// Gives the running application the program's icon and names its desktop entry, so that window
// lists and taskbars show both. Call once the QApplication exists.
void SetApplicationIdentity();

}  // namespace extchanger
