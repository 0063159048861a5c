// The playback suites: a QApplication (offscreen unless told otherwise, so that listing the tests
// at build time needs no display), the queue the native side's workers post through, and the C
// numeric locale libmpv needs.

#include <clocale>

#include <QApplication>
#include <gtest/gtest.h>

#include "runner/channel/method_channel.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  zavix::MainThreadQueue::attach(&app);
  return RUN_ALL_TESTS();
}
