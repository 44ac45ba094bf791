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
#include "ui/main_form_layout.h"
#include "ui/qt/drop_intake.h"
#include "ui/qt/message_boxes.h"

// Resources of a static library are registered by hand; the macro must be used outside any
// namespace.
static void InitWindowResources() { Q_INIT_RESOURCE(extchanger); }

namespace extchanger {
namespace {

// The layout is in pixels at 96 dpi; Qt scales these logical pixels with the screen.
QRect Geometry(const LayoutBox& box) { return QRect(box.left, box.top, box.width, box.height); }

QLabel* NewLabel(QWidget* parent, const char* caption, const LayoutBox& box) {
  auto* label = new QLabel(QString::fromLatin1(caption), parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setGeometry(Geometry(box));
  return label;
}

QLineEdit* NewEdit(QWidget* parent, const LayoutBox& box) {
  auto* edit = new QLineEdit(parent);
  edit->setGeometry(Geometry(box));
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
  font.setPixelSize(kFontPixelHeight);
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

void SetApplicationIdentity() {
  InitWindowResources();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/extchanger/extchanger.png")));
  QGuiApplication::setDesktopFileName(QStringLiteral("extchanger"));
}

MainForm::MainForm(RegistryRoot& registry, FileSystem& file_system, QString title)
    : SpeedButton1(new QToolButton(this)),
      Label1(NewLabel(this, kLabel1Caption, kLabel1Box)),
      Label2(NewLabel(this, kLabel2Caption, kLabel2Box)),
      ProgressBar1(new QProgressBar(this)),
      InputEdit(NewEdit(this, kInputEditBox)),
      OutputEdit(NewEdit(this, kOutputEditBox)),
      registry_(registry),
      title_(std::move(title)),
      run_view_(this, ProgressBar1, title_),
      run_(file_system, run_view_, NativePathSyntax()) {
  setWindowTitle(QString::fromLatin1(kWindowCaption));
  // A fixed-size window with a title bar and a close button only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(kClientSize.width, kClientSize.height);
  setFont(FormFont(font(), {Label1, Label2}));

  SpeedButton1->setText(QString::fromLatin1(kSpeedButton1Caption));
  SpeedButton1->setGeometry(Geometry(kSpeedButton1Box));
  // A speed button never takes the focus; Tab moves between the two fields only.
  SpeedButton1->setFocusPolicy(Qt::NoFocus);
  // "?" alone tells neither a screen reader's user nor a sighted one what the button does.
  SpeedButton1->setAccessibleName(QString::fromLatin1(kSpeedButton1AccessibleName));
  SpeedButton1->setToolTip(QString::fromLatin1(kSpeedButton1Hint));
  connect(SpeedButton1, &QToolButton::clicked, this, &MainForm::SpeedButton1Click);

  ProgressBar1->setGeometry(Geometry(kProgressBar1Box));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setFocusPolicy(Qt::NoFocus);
  ProgressBar1->setAccessibleName(QString::fromLatin1(kProgressBar1AccessibleName));

  // Each field is named after its label, for screen readers.
  Label1->setBuddy(InputEdit);
  Label2->setBuddy(OutputEdit);

  SetFields(ExtensionFields{});
  setTabOrder(InputEdit, OutputEdit);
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
  ShowPlainBox(this, title_, QString::fromUtf8(DescriptionText()));
}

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
