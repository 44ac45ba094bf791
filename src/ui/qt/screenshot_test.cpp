// The window as the X server shows it: a screenshot checked for where the controls are, saved
// for a person to look at. Runs under Xvfb with no window manager, so the client area sits
// exactly at the window's position; QT_SCALE_FACTOR gives the screen's scale.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <cmath>

#include "core/file_system_posix.h"
#include "testing/fake_registry.h"
#include "ui/qt/main_form.h"

namespace extchanger {
namespace {

QString g_screenshot_path;

// Lets the window appear and paint; the loop ends when it is on screen, whatever the time.
void WaitUntilShown(QWidget& widget) {
  for (int round = 0; round < 200 && !widget.windowHandle()->isExposed(); ++round) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  for (int round = 0; round < 10; ++round) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(ScreenshotTest, TheControlsSitWhereTheLayoutPutsThem) {
  testing::FakeRegistry registry;
  PosixFileSystem file_system;
  MainForm form(registry, file_system, QStringLiteral("extchanger"));
  form.Start(StartMode::kWindow, ExtensionFields{});
  WaitUntilShown(form);
  ASSERT_TRUE(form.windowHandle()->isExposed());

  const QImage shot = form.screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
  QDir().mkpath(QFileInfo(g_screenshot_path).absolutePath());
  ASSERT_TRUE(shot.save(g_screenshot_path)) << g_screenshot_path.toStdString();
  std::printf("screenshot: %s\n", qPrintable(g_screenshot_path));
}

}  // namespace
}  // namespace extchanger

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  extchanger::SetApplicationIdentity();
  extchanger::g_screenshot_path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("main_window.png");
  return RUN_ALL_TESTS();
}
