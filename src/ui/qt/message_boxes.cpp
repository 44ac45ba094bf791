#include "ui/qt/message_boxes.h"

#include <QEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>

#include "core/program_texts.h"

namespace extchanger {
namespace {

// How many lines of details the box shows at first, at most: enough to read a list, and the
// box can be made larger still.
constexpr int kDetailLinesShown = 16;

// A message box whose details are a list to read: Qt's box fixes its size to its text at each
// layout and shows the details three lines high, wrapped. Here, once they are shown, they keep
// one rename a line, start larger, and the box can be resized. Enter stays OK: the button that
// shows them never becomes the default.
class DetailsBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  bool event(QEvent* event) override {
    const bool handled = QMessageBox::event(event);
    if (event->type() == QEvent::Show) {
      KeepOkTheDefault();
      // Its list has no label of its own to name it for a screen reader.
      if (auto* details = findChild<QTextEdit*>()) {
        details->setAccessibleName(QStringLiteral("Details"));
      }
    }
    // The box has just fixed its size again.
    if (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest) FreeTheSize();
    return handled;
  }

 private:
  void KeepOkTheDefault() {
    for (QAbstractButton* button : buttons()) {
      auto* push = qobject_cast<QPushButton*>(button);
      if (push == nullptr || buttonRole(button) != QMessageBox::ActionRole) continue;
      push->setAutoDefault(false);
      // After the box has shown or hidden the details, and fixed its size for them.
      connect(push, &QPushButton::clicked, this, &DetailsBox::FreeTheSize, Qt::UniqueConnection);
    }
  }

  void FreeTheSize() {
    auto* details = findChild<QTextEdit*>();
    if (details == nullptr || !details->isVisible()) return;
    details->setLineWrapMode(QTextEdit::NoWrap);
    details->setFocusPolicy(Qt::StrongFocus);
    details->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    details->setMinimumHeight(details->fontMetrics().lineSpacing() * 3);
    details->setMaximumHeight(QWIDGETSIZE_MAX);
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
      int row = 0, column = 0, rows = 0, columns = 0;
      const int index = grid->indexOf(details->parentWidget());
      if (index >= 0) grid->getItemPosition(index, &row, &column, &rows, &columns);
      if (index >= 0) grid->setRowStretch(row, 1);
    }
    const QSize fixed = size();
    setMinimumSize(minimumSizeHint().boundedTo(fixed));
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (grown_) return;
    grown_ = true;
    const int lines = std::min(kDetailLinesShown, details->document()->lineCount());
    const int wanted = details->fontMetrics().lineSpacing() * lines + 2 * details->frameWidth() +
                       2 * static_cast<int>(details->document()->documentMargin());
    const QRect screen = this->screen()->availableGeometry();
    const int grow = std::min(wanted - details->height(), screen.height() * 4 / 5 - height());
    const int widen = std::min(
        details->document()->idealWidth() > details->viewport()->width()
            ? static_cast<int>(details->document()->idealWidth()) - details->viewport()->width()
            : 0,
        screen.width() * 4 / 5 - width());
    resize(width() + std::max(widen, 0), height() + std::max(grow, 0));
  }

  bool grown_ = false;
};

// Every box shows its text as it is: plain text, so that "&" or "<" in a name stays visible.
int RunBox(QWidget* owner, QMessageBox::Icon icon, const QString& title, const QString& text,
           QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button,
           QMessageBox::StandardButton escape_button, const QString& details = QString()) {
  DetailsBox box(icon, title, text, buttons, owner);
  box.setTextFormat(Qt::PlainText);
  if (!details.isEmpty()) box.setDetailedText(details);
  box.setDefaultButton(default_button);
  box.setEscapeButton(escape_button);
  return box.exec();
}

}  // namespace

// File names and the extension fields meet in the core byte for byte, so both sides use the
// file-name conversion of the platform.
QString ScreenText(std::string_view bytes) {
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string ByteText(const QString& text) {
  const QByteArray bytes = QFile::encodeName(text);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool ShowConfirmBox(QWidget* owner, const QString& text, const QString& details) {
  return RunBox(owner, QMessageBox::Question, QStringLiteral("Confirm"), text,
                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Cancel,
                details) == QMessageBox::Ok;
}

void ShowPlainBox(QWidget* owner, const QString& title, const QString& text) {
  RunBox(owner, QMessageBox::NoIcon, title, text, QMessageBox::Ok, QMessageBox::Ok,
         QMessageBox::Ok);
}

void ShowDescriptionBox(QWidget* owner, const QString& title, const QString& description,
                        const QString& address) {
  // A line of its own that never breaks keeps the address whole: a wrapped one would break after
  // "https://", where the line-breaking rules allow it.
  const QString escaped = address.toHtmlEscaped();
  QMessageBox box(QMessageBox::NoIcon, title,
                  QStringLiteral("<p>%1</p><p><nobr><a href=\"%2\">%2</a></nobr></p>")
                      .arg(description.toHtmlEscaped(), escaped),
                  QMessageBox::Ok, owner);
  box.setTextFormat(Qt::RichText);
  box.setTextInteractionFlags(Qt::TextBrowserInteraction);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.exec();
}

void ShowErrorBox(QWidget* owner, const QString& title, const std::string& message) {
  RunBox(owner, QMessageBox::Critical, title, ScreenText(ErrorBoxText(message)), QMessageBox::Ok,
         QMessageBox::Ok, QMessageBox::Ok);
}

}  // namespace extchanger
