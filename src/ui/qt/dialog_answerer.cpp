/*
 * Answers the message boxes a test brings up, so that the blocking calls that show them can
 * return. A 5 ms timer, kept running by the box's own event loop, looks for a visible modal
 * QMessageBox, records its properties in seen_, then plays the next scripted answer to it.
 */
#include "ui/qt/dialog_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace extchanger::testing {
namespace {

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
  if (box == nullptr || !box->isVisible()) return;
  // Recorded before the answer is played, because the answer may end the box.
  SeenBox seen;
  seen.title = box->windowTitle();
  seen.text = box->text();
  seen.icon = box->icon();
  seen.buttons = box->standardButtons();
  seen.default_button = box->standardButton(box->defaultButton());
  seen.text_format = box->textFormat();
  seen.modality = box->windowModality();
  seen.owner = box->parentWidget();
  seen_.push_back(seen);

  // A box beyond the script gets Escape: with the single answer kOk, a second box is escaped.
  Answer answer = Answer::kEscape;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  switch (answer) {
    // Script kOk or kCancel only for a box that has that button; button() returns null otherwise.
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
  }
}

}  // namespace extchanger::testing
