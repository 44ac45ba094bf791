// The Qt tests need one QApplication for the whole process; without a display they draw
// off screen.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/qt/main_form.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  extchanger::SetApplicationIdentity();
  return RUN_ALL_TESTS();
}
