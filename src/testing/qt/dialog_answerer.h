#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <vector>

namespace extchanger::testing {

// How a test answers a message box, the way a person would.
// kShowDetailsThenEnter clicks "Show Details..." and then presses Enter where the focus is.
enum class Answer { kOk, kCancel, kEnter, kEscape, kClose, kShowDetailsThenEnter };

// What a message box showed when it was answered.
struct SeenBox {
  QString title;
  QString text;
  // What "Show Details..." shows; empty when the box has no such button.
  QString detailed_text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton default_button = QMessageBox::NoButton;
  Qt::TextFormat text_format = Qt::AutoText;
  // The text's lines as the box lays them out, and whether a click on a link in it opens the
  // link in the browser.
  QStringList lines;
  bool opens_links = false;
  Qt::WindowModality modality = Qt::NonModal;
  QWidget* owner = nullptr;
  // With the details shown (kShowDetailsThenEnter only): whether the box can be made larger,
  // how many lines of them it shows, and whether a long line wraps.
  bool details_resizable = false;
  int details_lines_shown = 0;
  bool details_wrap = false;
};

// Watches for the application's active modal message box and answers each one that comes up
// with the next of `answers`, recording what it showed. A box beyond the answers given is
// recorded and dismissed with Esc, so that an unexpected box fails the test instead of hanging it.
class DialogAnswerer : public QObject {
 public:
  explicit DialogAnswerer(std::vector<Answer> answers = {});

  const std::vector<SeenBox>& seen() const { return seen_; }
  // Whether every answer given has been used.
  bool done() const { return answers_.empty(); }

 private:
  void Poll();

  QTimer timer_;
  std::deque<Answer> answers_;
  std::vector<SeenBox> seen_;
};

}  // namespace extchanger::testing
