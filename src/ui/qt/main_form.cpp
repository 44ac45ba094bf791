// The Linux window: its widgets laid out from the portable layout and grown with the desktop's
// font, and its Qt events (drags and drops, the context menu, the close) turned into calls on the
// window session, whose runs and undos it shows on its bar and in its message boxes.
#include "ui/qt/main_form.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <memory>
#include <optional>

#include "ui/main_form_layout.h"
#include "ui/qt/drop_intake.h"
#include "ui/qt/message_boxes.h"
#include "ui/undo_texts.h"

// Resources of a static library are registered by hand; the macro must be used outside any
// namespace.
static void InitWindowResources() { Q_INIT_RESOURCE(extchanger); }

namespace extchanger {
namespace {

// The layout is in pixels at 96 dpi, grown with the desktop's font; Qt scales these logical
// pixels with the screen.
QRect Geometry(const LayoutBox& box, double scale) {
  const LayoutBox scaled = Scaled(box, scale);
  return QRect(scaled.left, scaled.top, scaled.width, scaled.height);
}

// The window's own words, which Qt's translations give in the user's language. The layout keeps
// them for both builds; lupdate finds them here.
[[maybe_unused]] constexpr const char* kWindowWords[] = {
    QT_TRANSLATE_NOOP("MainForm", "Drag&Drop Extension changer"),
    QT_TRANSLATE_NOOP("MainForm", "Input extension (eg \"HTML\")"),
    QT_TRANSLATE_NOOP("MainForm", "Output extension (eg \"HTM\")"),
    QT_TRANSLATE_NOOP("MainForm", "Program description"),
    QT_TRANSLATE_NOOP("MainForm", "Conversion progress"),
    QT_TRANSLATE_NOOP("MainForm", "Shows what this program does"),
};

QString WindowWords(const char* english) {
  return QCoreApplication::translate("MainForm", english);
}

// `mnemonic` is the caption's letter that, with Alt, moves to the label's field. A translation
// without that letter gets it after its words, as Japanese and Chinese captions carry theirs.
QLabel* NewLabel(QWidget* parent, const char* caption, QChar mnemonic) {
  QString text = WindowWords(caption);
  const qsizetype at = text.indexOf(mnemonic, 0, Qt::CaseInsensitive);
  if (at >= 0) {
    text.insert(at, QLatin1Char('&'));
  } else {
    text += QStringLiteral(" (&") + mnemonic + QLatin1Char(')');
  }
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QLineEdit* NewEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  // A drop on a field belongs to the window, as everywhere else on it; a field would otherwise
  // take a dropped file's URL as typed text.
  edit->setAcceptDrops(false);
  return edit;
}

// The system's sans-serif at the form's size, grown as the layout is. The labels were laid out
// for a narrow bitmap font; where the system font is wider, it is narrowed just enough for the
// captions to fit their places rather than being cut off.
QFont FormFont(const QFont& system_font, double scale, const QList<QLabel*>& labels) {
  QFont font = system_font;
  font.setPixelSize(static_cast<int>(std::lround(kFontPixelHeight * scale)));
  for (int stretch = 100; stretch > 50; --stretch) {
    font.setStretch(stretch);
    const QFontMetrics metrics(font);
    bool fits = true;
    for (const QLabel* label : labels) {
      fits = fits && metrics.size(Qt::TextShowMnemonic, label->text()).width() <= label->width();
    }
    if (fits) break;
  }
  return font;
}

// The size the desktop asked for, in points: as it was given, rather than the whole pixels the
// font was matched at; a font given in pixels is converted.
double DesktopFontPoints(const QFont& font) {
  return font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
}

// A plain widget that is a window is a "filler" to a screen reader; the program's window is a
// frame, as every application's top-level window is.
QAccessibleInterface* MainWindowAccessible(const QString& /*class_name*/, QObject* object) {
  auto* form = qobject_cast<MainForm*>(object);
  return form != nullptr ? new QAccessibleWidget(form, QAccessible::Window) : nullptr;
}

// Every size the icon theme is installed with, kept in the program too: a desktop picks the
// size it draws (16 in a title bar, 48 or more in a task switcher) rather than scaling one.
QIcon BuiltInIcon() {
  QIcon icon;
  QDirIterator sizes(QStringLiteral(":/extchanger/hicolor"), QDir::Dirs);
  while (sizes.hasNext()) {
    const QString file = sizes.next() + QStringLiteral("/extchanger.png");
    icon.addFile(file, QImageReader(file).size());
  }
  return icon;
}

}  // namespace

void SetApplicationIdentity() {
  InitWindowResources();
  // The installed theme's icon where there is one (a theme of the user's may draw its own).
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("extchanger"), BuiltInIcon()));
  QGuiApplication::setDesktopFileName(QStringLiteral("extchanger"));
}

MainForm::MainForm(RegistryRoot& registry, FileSystem& file_system, QString title)
    : MainForm(registry, file_system, system_undo_files_, std::move(title)) {}

MainForm::MainForm(RegistryRoot& registry, FileSystem& file_system, UndoFileSystem& undo_files,
                   QString title)
    : SpeedButton1(new QToolButton(this)),
      Label1(NewLabel(this, kLabel1Caption, QLatin1Char('I'))),
      Label2(NewLabel(this, kLabel2Caption, QLatin1Char('O'))),
      ProgressBar1(new QProgressBar(this)),
      InputEdit(NewEdit(this)),
      OutputEdit(NewEdit(this)),
      title_(std::move(title)),
      run_view_(this, ProgressBar1, title_),
      session_(*this, registry, file_system, undo_files) {
  // Once for the application, before a screen reader first asks for the window.
  static const bool kFrameForScreenReaders =
      (QAccessible::installFactory(MainWindowAccessible), true);
  (void)kFrameForScreenReaders;
  setWindowTitle(WindowWords(kWindowCaption));
  // A fixed-size window with a title bar and a close button only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // The desktop's font, as the application has it before the window sets its own, sizes the
  // whole window: a person who chose large letters gets a larger window, not cut-off captions.
  const double scale = FontScale(DesktopFontPoints(font()));
  const LayoutSize client = Scaled(kClientSize, scale);
  setFixedSize(client.width, client.height);
  Label1->setGeometry(Geometry(kLabel1Box, scale));
  Label2->setGeometry(Geometry(kLabel2Box, scale));
  InputEdit->setGeometry(Geometry(kInputEditBox, scale));
  OutputEdit->setGeometry(Geometry(kOutputEditBox, scale));
  setFont(FormFont(font(), scale, {Label1, Label2}));

  SpeedButton1->setText(QString::fromLatin1(kSpeedButton1Caption));
  SpeedButton1->setGeometry(Geometry(kSpeedButton1Box, scale));
  // Tab reaches it after the fields, and Space presses it.
  SpeedButton1->setFocusPolicy(Qt::TabFocus);
  // "?" alone tells neither a screen reader's user nor a sighted one what the button does.
  SpeedButton1->setAccessibleName(WindowWords(kSpeedButton1AccessibleName));
  SpeedButton1->setToolTip(WindowWords(kSpeedButton1Hint));
  connect(SpeedButton1, &QToolButton::clicked, this, &MainForm::SpeedButton1Click);

  ProgressBar1->setGeometry(Geometry(kProgressBar1Box, scale));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setFocusPolicy(Qt::NoFocus);
  ProgressBar1->setAccessibleName(WindowWords(kProgressBar1AccessibleName));

  // Each field is named after its label, for screen readers, and Alt with the label's
  // underlined letter moves to it.
  Label1->setBuddy(InputEdit);
  Label2->setBuddy(OutputEdit);
  for (QLineEdit* edit : {InputEdit, OutputEdit}) edit->installEventFilter(this);

  SetFields(ExtensionFields{});
  setTabOrder(InputEdit, OutputEdit);
  setTabOrder(OutputEdit, SpeedButton1);
  AddShortcuts();

  session_.set_preview(&preview_);
  session_.set_menu_entry(kApplicationsMenuEntry);
  run_view_.set_preview(&preview_);
  run_view_.set_on_stop_key([this] { session_.RequestStop(); });
}

void MainForm::set_journal(JournalWriter* journal) {
  session_.set_journal(journal);
  run_view_.set_undo_hint(UndoHint(journal), Localized(kWindowUndoHint));
}

MainForm::~MainForm() = default;

void MainForm::Start(StartMode mode, const ExtensionFields& fields) {
  SetFields(fields);
  setAcceptDrops(mode == StartMode::kWindow);
  move(kWindowPosition.x, kWindowPosition.y);
  show();
}

ExtensionFields MainForm::Fields() const {
  return ExtensionFields{ByteText(InputEdit->text()), ByteText(OutputEdit->text())};
}

void MainForm::SetFields(const ExtensionFields& fields) {
  InputEdit->setText(ScreenText(fields.input));
  OutputEdit->setText(ScreenText(fields.output));
}

void MainForm::SpeedButton1Click() {
  ShowDescriptionBox(this, title_, QString::fromUtf8(LinuxDescriptionText()),
                     QString::fromUtf8(HomePage()));
}

void MainForm::ProcessStringList(const PathList& paths) { session_.Run(paths, run_view_); }

void MainForm::UndoLastConversion() {
  // The question's details list a run's renames; the undo's question is not a run's, and the
  // renames left from the last run's count need not be the ones the undo takes back.
  preview_.Clear();
  session_.Undo(run_view_);
}

void MainForm::AddShortcuts() {
  // F1 is the desktop's key for help: the description of the "?" button.
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, &MainForm::SpeedButton1Click);
  // The platform turns the Menu key into a context menu request of the focused control; Shift+F10
  // is the same request on keyboards without that key.
  auto* menu = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
  connect(menu, &QShortcut::activated, this, &MainForm::RequestContextMenuFromKeyboard);
}

void MainForm::RequestContextMenuFromKeyboard() {
  QWidget* target = focusWidget() != nullptr ? focusWidget() : this;
  const QPoint where = target->rect().center();
  QContextMenuEvent request(QContextMenuEvent::Keyboard, where, target->mapToGlobal(where));
  QCoreApplication::sendEvent(target, &request);
}

void MainForm::ShowContextMenu(QMenu& menu, QPoint where) {
  QAction* undo = nullptr;
  if (const std::optional<UndoMenuItem> item = session_.UndoMenu()) {
    if (!menu.isEmpty()) menu.addSeparator();
    undo = menu.addAction(ScreenText(item->text));
    undo->setEnabled(item->enabled);
  }
  if (menu.isEmpty()) return;
  QAction* chosen = menu.exec(where);
  if (chosen != nullptr && chosen == undo) UndoLastConversion();
}

void MainForm::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  QMenu menu(this);
  ShowContextMenu(menu, event->globalPos());
}

bool MainForm::eventFilter(QObject* watched, QEvent* event) {
  auto* edit = qobject_cast<QLineEdit*>(watched);
  if (edit == nullptr) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::ContextMenu) {
    const std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
    ShowContextMenu(*menu, static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
  }
  // Alt with a letter is a mnemonic or the desktop's; one that names nothing here types nothing.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers().testFlag(Qt::AltModifier) && !key->text().isEmpty()) {
      key->ignore();
      return true;
    }
  }
  return false;
}

void MainForm::FormDrop(const QMimeData& dropped) {
  PathList paths = LocalPaths(dropped.urls());
  if (!session_.BeginDrop(paths)) return;
  QTimer::singleShot(0, this, [this, paths = std::move(paths)] { ProcessStringList(paths); });
}

void MainForm::RepeatClose() { close(); }

void MainForm::ShowSaveError(const std::string& message) { ShowErrorBox(this, title_, message); }

void MainForm::closeEvent(QCloseEvent* event) {
  if (session_.RequestClose()) {
    event->accept();
  } else {
    event->ignore();
  }
}

bool MainForm::TakeDrop(QDropEvent* event) const {
  if (!session_.TakesDrops() || !HasLocalPaths(*event->mimeData())) return false;
  // Never a move: a file manager would delete what it takes to have been moved.
  if (event->possibleActions() & Qt::CopyAction) {
    event->setDropAction(Qt::CopyAction);
  } else if (event->possibleActions() & Qt::LinkAction) {
    event->setDropAction(Qt::LinkAction);
  } else {
    return false;
  }
  return true;
}

void MainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (TakeDrop(event)) {
    event->accept();
  } else {
    event->ignore();
  }
}

void MainForm::dragMoveEvent(QDragMoveEvent* event) {
  if (TakeDrop(event)) {
    event->accept(rect());
  } else {
    event->ignore(rect());
  }
}

void MainForm::dropEvent(QDropEvent* event) {
  if (!TakeDrop(event)) {
    event->ignore();
    return;
  }
  event->accept();
  FormDrop(*event->mimeData());
}

}  // namespace extchanger
