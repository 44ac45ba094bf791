#include "ui/qt/message_boxes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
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
    // Qt's box fixes its size again at every layout, which a resize brings: once the list has
    // been shown, the box keeps the size it is given.
    if (event->type() == QEvent::LayoutRequest && list_size_.isValid()) {
      return QDialog::event(event);
    }
    const bool handled = QMessageBox::event(event);
    if (event->type() == QEvent::Show) {
      KeepOkTheDefault();
      // Its list has no label of its own to name it for a screen reader.
      if (auto* details = findChild<QTextEdit*>()) {
        details->setAccessibleName(QStringLiteral("Details"));
      }
    }
    if (event->type() == QEvent::LayoutRequest) FreeTheSize();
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
    // The space the box is given beyond its text goes to the list.
    auto* grid = qobject_cast<QGridLayout*>(layout());
    const int index = grid != nullptr ? grid->indexOf(details->parentWidget()) : -1;
    if (index >= 0) {
      int row = 0, column = 0, rows = 0, columns = 0;
      grid->getItemPosition(index, &row, &column, &rows, &columns);
      grid->setRowStretch(row, 1);
    }
    setMinimumSize(minimumSizeHint().boundedTo(size()));
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Qt's box has just put its own size back: the list's is kept from the first showing.
    const bool first_showing = !list_size_.isValid();
    if (first_showing) list_size_ = SizeForTheList(*details);
    resize(size().expandedTo(list_size_));
    if (first_showing) KeepOnTheScreen();
  }

  // A box grown downwards and to the right from where it was can reach past the screen's edge.
  void KeepOnTheScreen() {
    const QRect area = screen()->availableGeometry();
    const QSize frame = frameGeometry().size();
    const int x = std::max(area.left(), std::min(pos().x(), area.right() + 1 - frame.width()));
    const int y = std::max(area.top(), std::min(pos().y(), area.bottom() + 1 - frame.height()));
    move(x, y);
  }

  // Large enough for the widest line and for kDetailLinesShown lines, within most of the screen.
  QSize SizeForTheList(QTextEdit& details) const {
    const QSize list = details.document()->size().toSize();
    const int line = details.fontMetrics().lineSpacing();
    const int lines = std::min(kDetailLinesShown, details.document()->lineCount());
    const QSize wanted(list.width() + details.verticalScrollBar()->sizeHint().width(),
                       line * lines + static_cast<int>(2 * details.document()->documentMargin()));
    const QSize grow = (wanted - details.viewport()->size()).expandedTo(QSize(0, 0));
    const QSize most = screen()->availableGeometry().size() * 4 / 5;
    return (size() + grow).boundedTo(most);
  }

  QSize list_size_;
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
  return RunBox(owner, QMessageBox::Question,
                QCoreApplication::translate("MessageBoxes", "Confirm"), text,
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
