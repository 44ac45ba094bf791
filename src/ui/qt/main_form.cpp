#include "ui/qt/main_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>

#include "core/path_syntax.h"
#include "settings/settings_store.h"
#include "ui/qt/drop_intake.h"
#include "ui/qt/message_boxes.h"

// Resources of a static library are registered by hand; the macro must be used outside any
// namespace.
static void InitWindowResources() { Q_INIT_RESOURCE(extchanger); }

namespace extchanger {
namespace {

// The layout in pixels at 96 dpi; Qt scales these logical pixels with the screen.
constexpr QPoint kWindowPosition(301, 115);
constexpr QSize kClientSize(233, 69);
constexpr QRect kSpeedButton1(204, 14, 25, 25);
constexpr QRect kLabel1(4, 6, 136, 13);
constexpr QRect kLabel2(4, 30, 138, 13);
constexpr QRect kProgressBar1(0, 53, 233, 16);
constexpr QRect kInputEdit(148, 4, 49, 21);
constexpr QRect kOutputEdit(148, 28, 49, 21);
// The form's font is 11 pixels high (8 points at 96 dpi), with 13-pixel lines.
constexpr int kFontPixelSize = 11;

const char kWindowCaption[] = "Drag&Drop Extension changer";
const char kDescription[] =
    "This is a simple file extension changer for Windows. It recursively searches through "
    "subfolders. Use with extreme caution and at your own risk.";

QLabel* NewLabel(QWidget* parent, const QString& text, const QRect& geometry) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setGeometry(geometry);
  return label;
}

QLineEdit* NewEdit(QWidget* parent, const QRect& geometry) {
  auto* edit = new QLineEdit(parent);
  edit->setGeometry(geometry);
  // A drop on a field belongs to the window, as everywhere else on it; a field would otherwise
  // take a dropped file's URL as typed text.
  edit->setAcceptDrops(false);
  return edit;
}

// The system's sans-serif at the form's size. The labels were laid out for a narrow bitmap font;
// where the system font is wider, it is narrowed just enough for the captions to fit their
// places rather than being cut off.
QFont FormFont(const QFont& system_font, const QList<QLabel*>& labels) {
  QFont font = system_font;
  font.setPixelSize(kFontPixelSize);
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

}  // namespace

QString DescriptionText() {
  return QString::fromLatin1(kDescription) + QLatin1Char(' ') +
         QString::fromUtf8(EXTCHANGER_HOME_PAGE);
}

void SetApplicationIdentity() {
  InitWindowResources();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/extchanger/extchanger.png")));
  QGuiApplication::setDesktopFileName(QStringLiteral("extchanger"));
}

MainForm::MainForm(RegistryRoot& registry, FileSystem& file_system, QString title)
    : SpeedButton1(new QToolButton(this)),
      Label1(NewLabel(this, QStringLiteral("Input extension (eg \"HTML\")"), kLabel1)),
      Label2(NewLabel(this, QStringLiteral("Output extension (eg \"HTM\")"), kLabel2)),
      ProgressBar1(new QProgressBar(this)),
      InputEdit(NewEdit(this, kInputEdit)),
      OutputEdit(NewEdit(this, kOutputEdit)),
      registry_(registry),
      title_(std::move(title)),
      run_view_(this, ProgressBar1, title_),
      run_(file_system, run_view_, NativePathSyntax()) {
  setWindowTitle(QString::fromLatin1(kWindowCaption));
  // A fixed-size window with a title bar and a close button only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(kClientSize);
  setFont(FormFont(font(), {Label1, Label2}));

  SpeedButton1->setText(QStringLiteral("?"));
  SpeedButton1->setGeometry(kSpeedButton1);
  // A speed button never takes the focus; Tab moves between the two fields only.
  SpeedButton1->setFocusPolicy(Qt::NoFocus);
  connect(SpeedButton1, &QToolButton::clicked, this, &MainForm::SpeedButton1Click);

  ProgressBar1->setGeometry(kProgressBar1);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setFocusPolicy(Qt::NoFocus);

  SetFields(ExtensionFields{});
  setTabOrder(InputEdit, OutputEdit);
}

MainForm::~MainForm() = default;

void MainForm::Start(StartMode mode, const ExtensionFields& fields) {
  SetFields(fields);
  setAcceptDrops(mode == StartMode::kWindow);
  move(kWindowPosition);
  show();
}

ExtensionFields MainForm::Fields() const {
  return ExtensionFields{ByteText(InputEdit->text()), ByteText(OutputEdit->text())};
}

void MainForm::SetFields(const ExtensionFields& fields) {
  InputEdit->setText(ScreenText(fields.input));
  OutputEdit->setText(ScreenText(fields.output));
}

void MainForm::SpeedButton1Click() { ShowPlainBox(this, title_, DescriptionText()); }

void MainForm::ProcessStringList(const PathList& paths) {
  busy_ = true;
  run_.ProcessStringList(paths, Fields());
  busy_ = false;
  if (close_pending_) {
    close_pending_ = false;
    close();
  }
}

void MainForm::FormDrop(const QMimeData& dropped) {
  PathList paths = LocalPaths(dropped.urls());
  if (paths.empty()) return;
  busy_ = true;
  QTimer::singleShot(0, this, [this, paths = std::move(paths)] { ProcessStringList(paths); });
}

bool MainForm::FormClose() {
  try {
    SaveSettings(registry_, Fields());
  } catch (const ERegistryException& error) {
    ShowErrorBox(this, title_, error.what());
    return false;
  }
  return true;
}

void MainForm::closeEvent(QCloseEvent* event) {
  // The run pumps the window system's events; a close that slips through waits for its end.
  if (busy_) {
    close_pending_ = true;
    event->ignore();
    return;
  }
  if (FormClose()) {
    event->accept();
  } else {
    event->ignore();
  }
}

bool MainForm::TakeDrop(QDropEvent* event) const {
  if (busy_ || !HasLocalPaths(*event->mimeData())) return false;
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
