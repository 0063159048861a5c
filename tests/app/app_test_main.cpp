// The application module's tests run on a Qt event loop, as the module does: channel replies
// arrive through it, and the native side's workers post through the attached queue.

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "runner/channel/method_channel.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  zavix::MainThreadQueue::attach(&app);
  return RUN_ALL_TESTS();
}
