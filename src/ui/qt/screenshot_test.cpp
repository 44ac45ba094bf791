// The window as the X server shows it: a screenshot checked for where the controls are, saved
// for a person to look at. Runs under Xvfb with no window manager, so the client area sits
// exactly at the window's position; QT_SCALE_FACTOR gives the screen's scale, and an optional
// point size the desktop's font, which the layout grows with.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <cmath>
#include <cstdlib>

#include "core/file_system_posix.h"
#include "testing/fake_registry.h"
#include "ui/main_form_layout.h"
#include "ui/qt/main_form.h"

namespace extchanger {
namespace {

QString g_screenshot_path;
double g_font_points = 0;  // 0: the font Qt chose

// The layout in pixels at 96 dpi, relative to the client area.
constexpr QPoint kWindowPosition(301, 115);
constexpr QSize kClientSize(233, 69);
constexpr QRect kSpeedButton1(204, 14, 25, 25);
constexpr QRect kLabel1(4, 6, 136, 13);
constexpr QRect kLabel2(4, 30, 138, 13);
constexpr QRect kProgressBar1(0, 53, 233, 16);
constexpr QRect kInputEdit(148, 4, 49, 21);
constexpr QRect kOutputEdit(148, 28, 49, 21);

// Lets the window appear and paint; the loop ends when it is on screen, whatever the time.
void WaitUntilShown(QWidget& widget) {
  // processEvents returns at once when nothing is queued, so the wait is bounded by the clock:
  // a loaded machine may take seconds to map the window.
  QElapsedTimer waited;
  waited.start();
  while (!widget.windowHandle()->isExposed() && waited.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
  for (int round = 0; round < 10; ++round)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The screen's pixels, addressed in the window's layout units at 96 dpi.
class Screenshot {
 public:
  // `scale`: the screen's device pixels per logical pixel; `font_scale`: how much the layout grew
  // with the desktop's font.
  Screenshot(QImage image, int scale, double font_scale)
      : image_(std::move(image)), scale_(scale), font_scale_(font_scale) {}

  // The screen pixel rectangle that a rectangle of the client area covers.
  QRect OnScreen(const QRect& client) const {
    const LayoutBox box = Scaled(
        LayoutBox{client.left(), client.top(), client.width(), client.height()}, font_scale_);
    return QRect((kWindowPosition + QPoint(box.left, box.top)) * scale_,
                 QSize(box.width, box.height) * scale_);
  }
  QRgb Pixel(QPoint at) const { return image_.pixel(at); }

  // The first pixel, walking from `from` in steps of `step`, that differs from `background`.
  QPoint FirstDifferent(QPoint from, QPoint step, QRgb background, int steps) const {
    QPoint at = from;
    for (int i = 0; i < steps && Pixel(at) == background; ++i) at += step;
    return at;
  }

  // The smallest rectangle holding every pixel for which `keep` is true.
  template <typename Keep>
  QRect Bounds(const QRect& area, Keep keep) const {
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        if (keep(QPoint(x, y))) bounds |= QRect(x, y, 1, 1);
      }
    }
    return bounds;
  }

  const QImage& image() const { return image_; }
  int scale() const { return scale_; }

 private:
  QImage image_;
  int scale_;
  double font_scale_;
};

// Checks that the control's frame starts exactly at each edge of its rectangle: walking in
// from outside along the middle row and column, the first pixel off the window's background is
// the rectangle's outermost one.
void ExpectFramedAt(const Screenshot& shot, const char* name, const QRect& client, QRgb background,
                    bool top_only = false) {
  const QRect r = shot.OnScreen(client);
  const int margin = 3 * shot.scale();
  const QPoint middle = r.center();
  EXPECT_EQ(shot.FirstDifferent({middle.x(), r.top() - margin}, {0, 1}, background, 2 * margin).y(),
            r.top())
      << name << " top";
  if (top_only) return;
  EXPECT_EQ(
      shot.FirstDifferent({r.left() - margin, middle.y()}, {1, 0}, background, 2 * margin).x(),
      r.left())
      << name << " left";
  EXPECT_EQ(
      shot.FirstDifferent({r.right() + margin, middle.y()}, {-1, 0}, background, 2 * margin).x(),
      r.right())
      << name << " right";
  EXPECT_EQ(
      shot.FirstDifferent({middle.x(), r.bottom() + margin}, {0, -1}, background, 2 * margin).y(),
      r.bottom())
      << name << " bottom";
}

TEST(ScreenshotTest, TheControlsSitWhereTheLayoutPutsThem) {
  const QFont qt_font = QApplication::font();
  if (g_font_points > 0) {
    QFont font = qt_font;
    font.setPointSizeF(g_font_points);
    QApplication::setFont(font);
  }
  const double font_scale = FontScale(QApplication::font().pointSizeF());
  testing::FakeRegistry registry;
  PosixFileSystem file_system;
  MainForm form(registry, file_system, QStringLiteral("extchanger"));
  QApplication::setFont(qt_font);
  form.Start(StartMode::kWindow, ExtensionFields{});
  WaitUntilShown(form);
  ASSERT_TRUE(form.windowHandle()->isExposed());

  const qreal ratio = form.devicePixelRatioF();
  ASSERT_EQ(ratio, std::round(ratio)) << "the checks need a whole scale factor";
  const Screenshot shot(
      form.screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32),
      static_cast<int>(ratio), font_scale);
  QDir().mkpath(QFileInfo(g_screenshot_path).absolutePath());
  ASSERT_TRUE(shot.image().save(g_screenshot_path)) << g_screenshot_path.toStdString();
  std::printf("screenshot: %s\n", qPrintable(g_screenshot_path));

  // Without a window manager the window is its client area, at its place, on the bare root.
  const QRgb root = shot.Pixel({0, 0});
  const QRect window = shot.OnScreen(QRect(QPoint(0, 0), kClientSize));
  EXPECT_EQ(shot.Bounds(shot.image().rect(), [&](QPoint at) { return shot.Pixel(at) != root; }),
            window);

  // The progress bar is aligned to the bottom: its other three edges are the window's.
  const QRgb background = shot.Pixel(shot.OnScreen(QRect(2, 2, 1, 1)).topLeft());
  ASSERT_NE(background, root);
  ExpectFramedAt(shot, "InputEdit", kInputEdit, background);
  ExpectFramedAt(shot, "OutputEdit", kOutputEdit, background);
  ExpectFramedAt(shot, "SpeedButton1", kSpeedButton1, background);
  ExpectFramedAt(shot, "ProgressBar1", kProgressBar1, background, /*top_only=*/true);

  // Text is drawn only inside the labels, the fields and the button, and in each of them.
  const auto dark = [&](QPoint at) { return qGray(shot.Pixel(at)) < 110; };
  const struct {
    const char* name;
    QRect client;
  } inked[] = {{"Label1", kLabel1},
               {"Label2", kLabel2},
               {"InputEdit", kInputEdit},
               {"OutputEdit", kOutputEdit},
               {"SpeedButton1", kSpeedButton1}};
  QRegion allowed;
  for (const auto& control : inked) {
    const QRect area = shot.OnScreen(control.client);
    allowed += area;
    EXPECT_FALSE(shot.Bounds(area, dark).isEmpty()) << control.name << " shows no text";
  }
  for (int y = window.top(); y <= window.bottom(); ++y) {
    for (int x = window.left(); x <= window.right(); ++x) {
      if (dark({x, y}) && !allowed.contains(QPoint(x, y))) {
        ADD_FAILURE() << "text outside its control at " << x << "," << y;
        return;
      }
    }
  }
}

}  // namespace
}  // namespace extchanger

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  extchanger::SetApplicationIdentity();
  extchanger::g_screenshot_path =
      argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("main_window.png");
  if (argc > 2) extchanger::g_font_points = std::atof(argv[2]);
  return RUN_ALL_TESTS();
}
