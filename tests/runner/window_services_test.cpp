// The channel's window services bound to the real main window.

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include "runner/dispatcher.h"
#include "runner/main_window.h"
#include "tests/runner/channel_test_util.h"

namespace zavix {
namespace {

// Sends calls through the method channel and checks what they do to a real MainWindow. call()
// turns the callback into a return value: it waits until reply is filled and gives a default
// MethodReply if none came. The services have to be complete before the dispatcher takes them, and
// the dispatcher has to be installed before the first call.
MethodReply call(MethodChannel& channel, const std::string& method, ChannelValue arguments) {
  std::optional<MethodReply> reply;
  channel.invokeMethod(method, std::move(arguments), [&](const MethodReply& r) { reply = r; });
  EXPECT_TRUE(test::waitUntil([&] { return reply.has_value(); }));
  return reply.value_or(MethodReply{});
}

TEST(WindowServices, TitleAndMonitorSizeOfTheMainWindow) {
  MainWindow window;
  window.show();
  NativeServices services = defaultNativeServices();
  addWindowServices(services, window);
  MethodChannel channel(kChannelName);
  Dispatcher dispatcher(channel, std::move(services));
  dispatcher.install();

  const MethodReply title = call(channel, "setWindowTitle", ChannelMap{{"title", "Zavix Viewer — 日本語"}});
  EXPECT_EQ(title.kind, MethodReply::Kind::Success);
  EXPECT_TRUE(title.value.isNull());
  EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Zavix Viewer — 日本語"));
  // A call without a title has to fail and leave the earlier title in place.
  EXPECT_EQ(call(channel, "setWindowTitle", ChannelMap{}).kind, MethodReply::Kind::Error);
  EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Zavix Viewer — 日本語"));

  const MethodReply size = call(channel, "getMonitorSize", {});
  ASSERT_EQ(size.kind, MethodReply::Kind::Success);
  const ChannelValue* width = findKey(size.value, "width");
  const ChannelValue* height = findKey(size.value, "height");
  ASSERT_TRUE(width != nullptr && width->is<double>());
  ASSERT_TRUE(height != nullptr && height->is<double>());
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Qt gives the geometry in logical units, while the service reports physical pixels: 1280 wide
  // at a ratio of 1.5 is 1920.
  EXPECT_EQ(*width->get<double>(), screen->geometry().width() * screen->devicePixelRatio());
  EXPECT_EQ(*height->get<double>(), screen->geometry().height() * screen->devicePixelRatio());
  EXPECT_GT(*width->get<double>(), 0);
}

}  // namespace
}  // namespace zavix
