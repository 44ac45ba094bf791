#include "ui/qt/qt_run_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <climits>
#include <string>

#include "core/conversion_run.h"
#include "core/file_system_posix.h"
#include "core/path_syntax.h"
#include "core/run_texts.h"
#include "testing/file_system_that_acts.h"
#include "testing/qt/dialog_answerer.h"
#include "testing/temp_dir.h"

namespace extchanger {
namespace {

using ::extchanger::testing::Answer;
using ::extchanger::testing::DialogAnswerer;
using ::extchanger::testing::TempDir;

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // False passes the event on, so the bar still paints itself.
    return false;
  }
};

TEST(QtRunViewTest, SettingMaxAndResettingShowAtOnceAndRepaint) {
  QProgressBar bar;
  bar.resize(233, 16);
  bar.show();
  PaintCounter counter;
  bar.installEventFilter(&counter);
  QtRunView view(nullptr, &bar, QStringLiteral("extchanger"));

  // Within one pass the calls for files come faster than any redraw; the calls that set Max or
  // reset the bar (no file visited since the call before) must be shown whatever the timing.
  view.ShowProgress({100, 40}, {true, 0, 0, 0});
  EXPECT_EQ(bar.maximum(), 100);
  EXPECT_EQ(bar.value(), 40);
  for (std::int64_t file = 1; file <= 57; ++file) {
    view.ShowProgress({100, 40 + file}, {true, static_cast<std::uint64_t>(file), 0, 0});
  }
  const int paints_before_reset = counter.paints;
  // 57 repeats the loop's last count, so the view skips its 40 ms limit, draws 0 and processes
  // events, which delivers the paint before the call returns.
  view.ShowProgress({100, 0}, {true, 57, 0, 0});
  EXPECT_EQ(bar.value(), 0);
  EXPECT_GT(counter.paints, paints_before_reset) << "the bar was not redrawn";
  view.ShowProgress({3, 0}, {true, 57, 0, 0});
  EXPECT_EQ(bar.maximum(), 3);
  EXPECT_EQ(bar.value(), 0);
}

TEST(QtRunViewTest, ACountBeyondTheBarsRangeIsScaled) {
  QProgressBar bar;
  QtRunView view(nullptr, &bar, QStringLiteral("extchanger"));
  // 2^40 exceeds the bar's int range, so half of it must land near INT_MAX / 2, give or take 1 for
  // rounding.
  const std::int64_t max = std::int64_t{1} << 40;
  view.ShowProgress({max, max / 2}, {false, 0, 0, 0});
  EXPECT_EQ(bar.maximum(), INT_MAX);
  EXPECT_NEAR(bar.value(), INT_MAX / 2, 1);
}

// The confirmation-only mode: no bar, yet the events go through while the run renames, and Esc
// among them stops it after the file in hand.
TEST(QtRunViewTest, WithoutABarEscStopsTheRenames) {
  constexpr int kFiles = 600;
  TempDir dir;
  for (int i = 0; i < kFiles; ++i) dir.WriteFile("e/f" + std::to_string(i) + ".img");
  PosixFileSystem real_files;
  bool answered = false;
  testing::FileSystemThatActs files(real_files, /*pass=*/2, 400, [&] {
    // Something the window system waits on, and the user's Esc, whichever window has the keys.
    QTimer::singleShot(0, [&] { answered = true; });
    QCoreApplication::postEvent(QCoreApplication::instance(),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    // A slow share: the next file takes longer than the view waits between its looks.
    QThread::msleep(60);
  });
  StandaloneQtRunView view(QStringLiteral("extchanger"));
  ConversionRun run(files, view, NativePathSyntax());
  DialogAnswerer answerer({Answer::kOk});
  EXPECT_EQ(run.Run({dir / "e"}, ExtensionFields{"img", "dcm"}), RunOutcome::kInterrupted);
  EXPECT_TRUE(files.acted());
  EXPECT_TRUE(answered);
  EXPECT_TRUE(view.StopRequested());
  int renamed = 0;
  for (int i = 0; i < kFiles; ++i) renamed += dir.Exists("e/f" + std::to_string(i) + ".dcm");
  EXPECT_EQ(static_cast<std::uint64_t>(renamed), run.renamed());
  EXPECT_GT(renamed, 0);
  EXPECT_LT(renamed, kFiles);
}

TEST(QtRunViewTest, WithoutABarTheDialogsStillWork) {
  QtRunView view(nullptr, nullptr, QStringLiteral("extchanger"));
  view.ShowProgress({100, 1}, {true, 1, 0, 0});
  DialogAnswerer answerer({Answer::kOk, Answer::kEscape, Answer::kOk});
  EXPECT_TRUE(view.Confirm(ConfirmationText(1, ".A&B", "")));
  // Takes the second answer, Escape, which counts as Cancel.
  EXPECT_FALSE(view.Confirm("Convert?"));
  view.ShowMessage(NoMatchText(".<b>X</b>"));
  ASSERT_EQ(answerer.seen().size(), 3u);
  const auto& confirm = answerer.seen()[0];
  EXPECT_EQ(confirm.title, "Confirm");
  EXPECT_EQ(confirm.text.toStdString(), ConfirmationText(1, ".A&B", ""));
  EXPECT_EQ(confirm.text_format, Qt::PlainText);
  EXPECT_EQ(confirm.owner, nullptr);
  const auto& message = answerer.seen()[2];
  EXPECT_EQ(message.title, "extchanger");
  EXPECT_EQ(message.icon, QMessageBox::NoIcon);
  EXPECT_EQ(message.buttons, QMessageBox::Ok);
  EXPECT_EQ(message.text.toStdString(), NoMatchText(".<b>X</b>"));
  EXPECT_EQ(message.text_format, Qt::PlainText);
}

}  // namespace
}  // namespace extchanger
