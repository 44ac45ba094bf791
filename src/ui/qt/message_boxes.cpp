#include "ui/qt/message_boxes.h"

#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>

#include "core/program_texts.h"

namespace extchanger {
namespace {

// Every box shows its text as it is: plain text, so that "&" or "<" in a name stays visible.
int RunBox(QWidget* owner, QMessageBox::Icon icon, const QString& title, const QString& text,
           QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button,
           QMessageBox::StandardButton escape_button, const QString& details = QString()) {
  QMessageBox box(icon, title, text, buttons, owner);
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
