// The video area without players: its empty face, the redraw callback it registers, and the
// progress bar's pointer handling.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <QApplication>
#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

#include "app/view/video/controls/view_controls.h"
#include "app/view/video/overlay/video_overlay_screen.h"
#include "app/view/video/sub_widget/video_progress_bar.h"
#include "app/view/video/video_screen.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "app/view_model/controller/video/notifier/player_notifier.h"
#include "runner/channel/method_channel.h"
#include "runner/dispatcher.h"
#include "tests/runner/channel_test_util.h"

namespace zavix::app {
namespace {

// Checks the video screen with controllers but no recording: setting the loaded flag is enough to
// make it swap its empty face for a player area and back. The fixture builds the channel and the
// registry before the controllers that need them, and installs no dispatcher. The last test leaves
// the screen out, sends mouse events to a lone progress bar and records the signals it emits.
class VideoScreenWidget : public ::testing::Test {
 protected:
  MethodChannel channel{kChannelName};
  ControllerRegistry registry;
  MainController* main = registry.emplace<MainController>(registry, channel);
  MainVideoController* video = registry.emplace<MainVideoController>(registry, channel);
};

TEST_F(VideoScreenWidget, EmptyFaceUntilARecordingIsLoadedAndRedrawOnlyWhileShown) {
  VideoScreen screen(registry);
  screen.resize(640, 360);
  // The callback is absent until the screen is shown and is removed again when it is hidden, so
  // the controller has nothing to call while the screen is not visible.
  EXPECT_FALSE(video->refreshVideoCallback);
  screen.show();
  test::drainEvents();
  ASSERT_TRUE(screen.emptyFace()->isVisible());
  EXPECT_EQ(screen.emptyFace()->titleLabel()->text(), "Zavix Viewer");
  EXPECT_EQ(screen.playerArea(), nullptr);
  ASSERT_TRUE(video->refreshVideoCallback);
  // Must also work while only the empty face is there and no player area exists.
  video->refreshVideoCallback();

  video->setIsVideoLoaded(true);
  test::drainEvents();
  ASSERT_NE(screen.playerArea(), nullptr);
  EXPECT_TRUE(screen.playerArea()->isVisible());
  EXPECT_FALSE(screen.emptyFace()->isVisible());
  // Nothing selected: no picture and no spinner in its place.
  EXPECT_EQ(screen.playerArea()->player()->pictures()->layout(), PictureLayout::NONE);

  video->setIsVideoLoaded(false);
  test::drainEvents();
  // The player area is gone, not merely hidden, so pointers taken from it end here.
  EXPECT_EQ(screen.playerArea(), nullptr);
  EXPECT_TRUE(screen.emptyFace()->isVisible());

  screen.hide();
  EXPECT_FALSE(video->refreshVideoCallback);
}

TEST_F(VideoScreenWidget, EachLoadGetsAFreshOverlayWithHiddenControlsThatAppearShortlyAfter) {
  VideoScreen screen(registry);
  screen.resize(640, 360);
  screen.show();
  video->setIsVideoLoaded(true);
  ASSERT_NE(screen.playerArea(), nullptr);
  // This reference belongs to the first player area and must not be used once the flag is cleared
  // below.
  PlayerNotifier& first = screen.playerArea()->notifier();
  EXPECT_TRUE(first.hideStuff());
  EXPECT_TRUE(test::waitUntil([&] { return !first.hideStuff(); }, std::chrono::seconds(10)));

  video->setIsVideoLoaded(false);
  video->setIsVideoLoaded(true);
  ASSERT_NE(screen.playerArea(), nullptr);
  // The first overlay had already shown its controls, so a hidden state here proves that the new
  // one did not take over the old notifier.
  EXPECT_TRUE(screen.playerArea()->notifier().hideStuff());
}

TEST_F(VideoScreenWidget, TheFileButtonOpensTheOpenMenu) {
  // Only this test registers the side bar controller, and it does so before the screen is built.
  registry.emplace<SideBarController>(registry, channel);
  VideoScreen screen(registry);
  screen.resize(640, 360);
  screen.show();
  video->setIsVideoLoaded(true);
  ASSERT_NE(screen.playerArea(), nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return !screen.playerArea()->notifier().hideStuff(); }, std::chrono::seconds(10)));
  QAbstractButton* file = nullptr;
  for (auto* b : screen.findChildren<QAbstractButton*>())
    if (b->toolTip() == "open file/folder") file = b;
  ASSERT_NE(file, nullptr);
  const QPointF centre(file->width() / 2.0, file->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, centre, file->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // The press alone opens the menu; no release is sent.
  QApplication::sendEvent(file, &press);
  QMenu* menu = nullptr;
  // A menu is a window of its own, so it is looked for among the top-level widgets and not below
  // the screen.
  ASSERT_TRUE(test::waitUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) menu = m;
    return menu != nullptr;
  }, std::chrono::seconds(10)));
  QStringList titles;
  for (QAction* a : menu->actions()) titles << a->text();
  EXPECT_EQ(titles, QStringList({"SD Card", "Folder", "File"}));
  // Closed before the screen is destroyed, so no open popup is carried into the next test.
  menu->close();
}

// Only the horizontal place matters to these tests, so the pointer stays at half height.
void sendMouse(QWidget* w, QEvent::Type type, double x, Qt::MouseButtons buttons) {
  const QPointF local(x, w->height() / 2.0);
  QMouseEvent e(type, local, w->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

TEST(VideoProgressBarPointer, ClickGivesTheShareAndDragMovesThePlayedPart) {
  VideoProgressBar bar;
  bar.resize(212, 20);  // a 200-pixel bar between the handle margins
  // 2000 of 10000 ms gives the share 0.2, which the bar shows whenever no drag is going on.
  bar.setProgress(std::chrono::milliseconds(2000), std::chrono::milliseconds(10000));
  std::vector<double> clicked, moved;
  // The outer optional tells whether the signal came at all, the inner one is the value it
  // carried, which may itself be empty.
  std::optional<std::optional<double>> ended;
  int started = 0;
  QObject::connect(&bar, &VideoProgressBar::clickedAt, [&](double f) { clicked.push_back(f); });
  QObject::connect(&bar, &VideoProgressBar::dragStarted, [&] { ++started; });
  QObject::connect(&bar, &VideoProgressBar::dragMoved, [&](double f) { moved.push_back(f); });
  QObject::connect(&bar, &VideoProgressBar::dragEnded, [&](std::optional<double> f) { ended = f; });

  const double left = bar.barLeft();
  // The press reports nothing, because it could still become a drag. The release at 150 of 200
  // pixels makes it a click at 0.75. The bar stays at 0.2, since a click only tells listeners the
  // place and the shown position changes through setProgress.
  sendMouse(&bar, QEvent::MouseButtonPress, left + 150, Qt::LeftButton);
  EXPECT_TRUE(clicked.empty());
  sendMouse(&bar, QEvent::MouseButtonRelease, left + 150, Qt::NoButton);
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_DOUBLE_EQ(clicked[0], 0.75);
  EXPECT_EQ(started, 0);
  EXPECT_FALSE(ended.has_value());
  EXPECT_DOUBLE_EQ(bar.shownFraction(), 0.2);

  sendMouse(&bar, QEvent::MouseButtonPress, left + 40, Qt::LeftButton);
  // The first move with the button held turns the press into a drag, and 100 of 200 pixels shows
  // 0.5 instead of the player's 0.2.
  sendMouse(&bar, QEvent::MouseMove, left + 100, Qt::LeftButton);
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(bar.isDragging());
  EXPECT_DOUBLE_EQ(bar.shownFraction(), 0.5);
  // Past the end of the bar the share stays at the end.
  sendMouse(&bar, QEvent::MouseMove, left + 400, Qt::LeftButton);
  // 400 of 200 pixels would be 2.0 and is held at 1.0, the value the release then reports as well.
  EXPECT_DOUBLE_EQ(bar.shownFraction(), 1.0);
  sendMouse(&bar, QEvent::MouseButtonRelease, left + 400, Qt::NoButton);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(*ended, std::optional<double>(1.0));
  EXPECT_FALSE(bar.isDragging());
  EXPECT_EQ(clicked.size(), 1u);  // a drag is no click
  // Back to the player's position once the drag is over.
  EXPECT_DOUBLE_EQ(bar.shownFraction(), 0.2);
}

}  // namespace
}  // namespace zavix::app
