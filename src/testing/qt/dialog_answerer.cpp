/*
 * Plays the user at modal message boxes from a timer, since the code that opened a box waits in
 * that box's own event loop, where timers still fire. Each tick looks at the active modal widget,
 * records what it shows in `seen_`, then takes the next answer from `answers_` and acts it out as
 * a click, a key or a close.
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
#include <QTextEdit>
#include <QTextLayout>

namespace extchanger::testing {
namespace {

// The lines of a box's text as its label breaks them at its width.
QStringList LaidOutLines(const QLabel& label) {
  // QLabel does not tell where it breaks lines, so the text is laid out again with the same font
  // and width, and without the document's default margin, which would narrow the lines.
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
      // A line's start counts from its block, and trimming drops the space left where it wrapped.
      lines += block.text().mid(line.textStart(), line.textLength()).trimmed();
    }
  }
  return lines;
}

void PressKey(QWidget* widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
}

// Clicks the box's "Show Details..." as a mouse does, giving it the focus, and notes how the
// details show.
void ShowDetails(QMessageBox& box, SeenBox& seen) {
  // QMessageBox gives its details button the ActionRole. click() alone does not move the focus, so
  // it is set first.
  for (QAbstractButton* button : box.buttons()) {
    if (box.buttonRole(button) != QMessageBox::ActionRole) continue;
    button->setFocus(Qt::MouseFocusReason);
    button->click();
  }
  // The box must settle into its new layout before it is measured.
  QCoreApplication::processEvents();
  seen.details_resizable =
      box.maximumHeight() > box.minimumHeight() && box.maximumWidth() > box.minimumWidth();
  if (const auto* details = box.findChild<QTextEdit*>(); details && details->isVisible()) {
    // Division rounds down to whole lines: a 100 pixel viewport with a spacing of 18 counts 5.
    seen.details_lines_shown = details->viewport()->height() / details->fontMetrics().lineSpacing();
    seen.details_wrap = details->lineWrapMode() != QTextEdit::NoWrap;
  }
}

}  // namespace

DialogAnswerer::DialogAnswerer(std::vector<Answer> answers)
    : answers_(answers.begin(), answers.end()) {
  connect(&timer_, &QTimer::timeout, this, &DialogAnswerer::Poll);
  timer_.start(5);
}

void DialogAnswerer::Poll() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  // A box not yet visible uses up no answer; a later tick finds it.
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
  // Stored before answering, because ShowDetails completes this same record through
  // `seen_.back()`.
  seen_.push_back(seen);

  Answer answer = Answer::kEscape;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  switch (answer) {
    case Answer::kOk:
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
    case Answer::kShowDetailsThenEnter:
      ShowDetails(*box, seen_.back());
      // Enter goes to the widget with the focus, as from a real keyboard, so it need not reach the
      // default button.
      PressKey(box->focusWidget() != nullptr ? box->focusWidget() : box, Qt::Key_Return);
      break;
  }
}

}  // namespace extchanger::testing
