#include "ui/qt/qt_run_view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QProgressBar>

#include "core/run_texts.h"
#include "ui/main_form_layout.h"
#include "ui/qt/message_boxes.h"
#include "ui/rename_preview_text.h"

namespace extchanger {
namespace {

// Often enough for the bar to look alive, rarely enough that drawing costs nothing next to the
// walk (a redraw with the events behind it takes around a millisecond).
constexpr qint64 kMillisecondsBetweenDraws = 40;
// A screen reader reads a window in a few dozen requests, one after the other, each answered
// only when the run lets the events through: at every draw alone, reading the window took most
// of a second. Letting them through with nothing to draw costs some microseconds.
constexpr qint64 kMillisecondsBetweenEventChecks = 1;

// Takes the input that arrives while a pass goes on, so that none of it waits for the run's
// boxes; an Esc pressed calls the stop.
class InputDuringPass : public QObject {
 public:
  explicit InputDuringPass(const std::function<void()>& stop) : stop_(stop) {}

  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && stop_) stop_();
        return true;
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
        return true;
      default:
        return false;
    }
  }

 private:
  const std::function<void()>& stop_;
};

}  // namespace

QtRunView::QtRunView(QWidget* owner, QProgressBar* bar, QString title)
    : owner_(owner), bar_(bar), title_(std::move(title)) {}

void QtRunView::ShowProgress(const ProgressBar& bar, const PassStatus& status) {
  // A call that visited no new file sets Max or puts the bar back to 0: shown at once, so that
  // the bar's final state never waits for a redraw that does not come.
  const bool set_or_reset = status.files_visited == last_files_visited_;
  last_files_visited_ = status.files_visited;
  if (!set_or_reset && since_events_.isValid() &&
      since_events_.elapsed() < kMillisecondsBetweenEventChecks) {
    return;
  }
  // Without a bar nothing is drawn, but the events still go through: the window system and
  // screen readers get their answers, and Esc stops.
  if (bar_ != nullptr && (set_or_reset || !since_draw_.isValid() ||
                          since_draw_.elapsed() >= kMillisecondsBetweenDraws)) {
    Draw(bar);
    since_draw_.start();
  }
  since_events_.start();
  // Only here, not in the boxes' own loops, whose keys and clicks are the user's answers.
  InputDuringPass input(on_stop_key_);
  QCoreApplication::instance()->installEventFilter(&input);
  QCoreApplication::processEvents();
  QCoreApplication::instance()->removeEventFilter(&input);
}

void QtRunView::Draw(const ProgressBar& bar) {
  const ControlRange range = ToControlRange(bar);
  if (bar_->maximum() != range.max) bar_->setRange(0, range.max);
  bar_->setValue(range.position);
}

bool QtRunView::Confirm(const std::string& text) {
  const QString details =
      preview_ != nullptr ? ScreenText(RenamePreviewText(*preview_)) : QString();
  return ShowConfirmBox(owner_, ScreenText(text), details);
}

void QtRunView::ShowError(const std::string& text) { ShowErrorBox(owner_, title_, text); }

void QtRunView::ShowReport(const RunReport& report, std::int64_t matched) {
  std::string text = ReportBoxText(report, matched);
  if (undo_hint_.Applies(matched)) text += "\n\n" + undo_line_;
  ShowMessage(text);
}

void QtRunView::ShowMessage(const std::string& text) {
  ShowPlainBox(owner_, title_, ScreenText(text));
}

StandaloneQtRunView::StandaloneQtRunView(QString title)
    : QtRunView(nullptr, nullptr, std::move(title)) {
  set_on_stop_key([this] { stop_ = true; });
}

}  // namespace extchanger
