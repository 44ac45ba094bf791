// The Linux window: its widgets laid out from the portable layout and grown with the desktop's
// font, and its Qt events (drags and drops, the context menu, the close) turned into calls on the
// window session, whose runs and undos it shows on its bar and in its message boxes.
#include "ui/qt/main_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <cmath>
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

QLabel* NewLabel(QWidget* parent, const char* caption) {
  auto* label = new QLabel(WindowWords(caption), parent);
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
      fits = fits && metrics.horizontalAdvance(label->text()) <= label->width();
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

}  // namespace

void SetApplicationIdentity() {
  InitWindowResources();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/extchanger/extchanger.png")));
  QGuiApplication::setDesktopFileName(QStringLiteral("extchanger"));
}

MainForm::MainForm(RegistryRoot& registry, FileSystem& file_system, QString title)
    : SpeedButton1(new QToolButton(this)),
      Label1(NewLabel(this, kLabel1Caption)),
      Label2(NewLabel(this, kLabel2Caption)),
      ProgressBar1(new QProgressBar(this)),
      InputEdit(NewEdit(this)),
      OutputEdit(NewEdit(this)),
      title_(std::move(title)),
      run_view_(this, ProgressBar1, title_),
      session_(*this, registry, file_system, undo_files_) {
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
  // A speed button never takes the focus; Tab moves between the two fields only.
  SpeedButton1->setFocusPolicy(Qt::NoFocus);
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

  // Each field is named after its label, for screen readers.
  Label1->setBuddy(InputEdit);
  Label2->setBuddy(OutputEdit);

  SetFields(ExtensionFields{});
  setTabOrder(InputEdit, OutputEdit);

  session_.set_preview(&preview_);
  run_view_.set_preview(&preview_);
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

void MainForm::UndoLastConversion() { session_.Undo(run_view_); }

void MainForm::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  const std::optional<UndoMenuItem> item = session_.UndoMenu();
  if (!item) return;
  QMenu menu(this);
  QAction* undo = menu.addAction(ScreenText(item->text));
  undo->setEnabled(item->enabled);
  if (menu.exec(event->globalPos()) == undo) UndoLastConversion();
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
