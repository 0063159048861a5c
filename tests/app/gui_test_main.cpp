// Widget tests of the application module: a QApplication (offscreen under CTest), the queue the
// native side's workers post through, and the C numeric locale libmpv needs.

#include <clocale>

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "runner/channel/method_channel.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Every temporary file of the run (the players' repaired and converted copies among them)
  // lands in one folder that goes with the run, whichever way a test leaves its copies.
  QTemporaryDir runTemp;
  if (runTemp.isValid()) qputenv("TMPDIR", runTemp.path().toLocal8Bit());
  // Test discovery runs the binary at build time, where there may be no display at all.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  zavix::MainThreadQueue::attach(&app);
  // Nothing a test saves (folders, the locale) may reach the settings of the user running it.
  QTemporaryDir settingsDir;
  QStandardPaths::setTestModeEnabled(true);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
  return RUN_ALL_TESTS();
}
