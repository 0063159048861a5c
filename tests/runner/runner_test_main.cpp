// The runner's tests run on a QApplication (offscreen unless told otherwise), with the
// queue that workers post through attached to it, as in the viewer.

#include <QApplication>
#include <gtest/gtest.h>

#include "runner/channel/method_channel.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  zavix::MainThreadQueue::attach(&app);
  return RUN_ALL_TESTS();
}
