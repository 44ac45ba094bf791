/*
 * Answers modal message boxes from a timer while the code under test is blocked in them. This
 * works because a modal box runs an event loop of its own, in which the timer still fires. At a
 * tick that finds a visible box, its looks are recorded first and then the next queued answer is
 * given as a click, a key or a close. A box that stays up after its answer is met again at a later
 * tick, recorded again and given another answer.
 */
#include "testing/qt/dialog_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace extchanger::testing {
namespace {

// The lines of a box's text as its label breaks them at its width.
QStringList LaidOutLines(const QLabel& label) {
  // The label does not tell where it breaks its lines, so the same text is laid out again in a
  // document with the label's font and width and no margin.
  QTextDocument document;
  document.setDefaultFont(label.font());
  document.setDocumentMargin(0);
  if (label.textFormat() == Qt::RichText) {
    document.setHtml(label.text());
  } else {
    document.setPlainText(label.text());
  }
  document.setTextWidth(label.contentsRect().width());
  document.size();  // lays the text out
  QStringList lines;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      // A wrapped line can keep the space it was broken at; trimming drops it.
      lines += block.text().mid(line.textStart(), line.textLength()).trimmed();
    }
  }
  return lines;
}

void PressKey(QWidget* widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
}

}  // namespace

DialogAnswerer::DialogAnswerer(std::vector<Answer> answers)
    : answers_(answers.begin(), answers.end()) {
  connect(&timer_, &QTimer::timeout, this, &DialogAnswerer::Poll);
  timer_.start(5);
}

void DialogAnswerer::Poll() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  // Nothing is recorded or used up from the answers until the box is on screen.
  if (box == nullptr || !box->isVisible()) return;
  SeenBox seen;
  seen.title = box->windowTitle();
  seen.text = box->text();
  seen.detailed_text = box->detailedText();
  seen.icon = box->icon();
  seen.buttons = box->standardButtons();
  seen.default_button = box->standardButton(box->defaultButton());
  seen.text_format = box->textFormat();
  if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    seen.lines = LaidOutLines(*label);
    seen.opens_links = label->openExternalLinks() &&
                       label->textInteractionFlags().testFlag(Qt::LinksAccessibleByMouse);
  }
  seen.modality = box->windowModality();
  seen.owner = box->parentWidget();
  // Recorded before the answer is given, since answering may close the box.
  seen_.push_back(seen);

  // Escape stands when the answers have run out.
  Answer answer = Answer::kEscape;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  switch (answer) {
    case Answer::kOk:
      // The box must have the button the answer names: button() returns null for one it lacks.
      box->button(QMessageBox::Ok)->click();
      break;
    case Answer::kCancel:
      box->button(QMessageBox::Cancel)->click();
      break;
    case Answer::kEnter:
      PressKey(box, Qt::Key_Return);
      break;
    case Answer::kEscape:
      PressKey(box, Qt::Key_Escape);
      break;
    case Answer::kClose:
      box->close();
      break;
  }
}

}  // namespace extchanger::testing
