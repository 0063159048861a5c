// The video area over real players: recordings from the sample writer loaded through the real
// controllers and dispatcher into libmpv, driven through the overlay's controls.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QSlider>
#include <QVBoxLayout>

#include "app/view/video/controls/view_controls.h"
#include "app/view/video/overlay/video_overlay_screen.h"
#include "app/view/video/sub_widget/control_icons.h"
#include "app/view/video/sub_widget/play_pause_widget.h"
#include "app/view/video/sub_widget/video_progress_bar.h"
#include "app/view/video/video_screen.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "app/view_model/controller/googlemap/google_map_controller.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "app/view_model/controller/video/notifier/player_notifier.h"
#include "runner/dispatcher.h"
#include "tests/runner/channel_test_util.h"
#include "tests/app/shell/process_util.h"
#include "tests/support/test_support.h"

namespace zavix::app {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Plays generated recordings in a real video screen and compares what the overlay, the controllers
// and the players report. The fixture owns the window, the channel, the controllers and a
// temporary folder; a test writes its samples there, wraps them in entries, loads one and then
// works the controls. Player changes arrive while events are processed, so tests wait for a
// condition instead of reading a value at once. Positions after a click are compared within one
// frame. The screenshot test runs this same program again on a virtual X server and checks the
// picture it leaves behind.
constexpr milliseconds kFrame{34};  // one frame at the samples' 30 fps, rounded up

// The rear path alone decides the kind of entry: without one it has one channel and CH_1, with one
// it has two channels and ALL. The fixed start of 12:00:00 is what the date texts count from, so 4
// s into the recording reads 12:00:04.
std::shared_ptr<FileListModel> mp4Entry(const std::string& title, const std::string& front,
                                        const std::string& rear = {}) {
  auto entry = std::make_shared<FileListModel>();
  entry->exType = ExType::MP4;
  entry->title = QString::fromStdString(title);
  entry->event = FileEvent::NORMAL;
  entry->dateTime = QDateTime(QDate(2024, 3, 9), QTime(12, 0, 0));
  entry->filePath = QString::fromStdString(front);
  if (!rear.empty()) entry->filePathRear = QString::fromStdString(rear);
  entry->channel = rear.empty() ? 1 : 2;
  entry->cameraType = rear.empty() ? CameraChannelType::CH_1 : CameraChannelType::ALL;
  return entry;
}

// The event goes straight to the widget and is handled before this returns, without the window
// system choosing a target. Qt reports no single button for a move, so a held button is passed in
// the buttons argument; a release leaves that argument empty.
void sendMouse(QWidget* w, QEvent::Type type, QPointF local, Qt::MouseButtons buttons = Qt::NoButton) {
  QMouseEvent e(type, local, w->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Both ends are included: for a target of 4000 ms, 3966 to 4034 pass.
bool near(milliseconds a, milliseconds b) { return a >= b - kFrame && a <= b + kFrame; }

// GoogleTest builds a new fixture for each test, so the controllers, the window and the folder
// start fresh. The temporary video paths are static, which is why they need their own cleanup.
class VideoScreenPlaying : public ::testing::Test {
 protected:
  // The dispatcher is installed before the screen exists, so it is in place for the channel calls
  // of a later load. The last step handles the events from showing the window before the test body
  // begins.
  void SetUp() override {
    dispatcher.install();
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    screen = new VideoScreen(registry, &window);
    layout->addWidget(screen);
    window.resize(960, 600);
    window.show();
    test::drainEvents();
  }
  // The order matters. Members are destroyed in reverse, so the registry would go before the
  // window, and a screen left as the window's child would outlive its controllers. Deleting it
  // here avoids that. Events still queued by the disposal are then handled before the temporary
  // copies are removed.
  void TearDown() override {
    video->disposeVideo();
    // The screen goes before the controllers it shows.
    delete screen;
    test::drainEvents();
    QFile::remove(MainVideoController::frontTempVideoPath());
    QFile::remove(MainVideoController::rearTempVideoPath());
  }

  // The duration is text in seconds, such as "0.5", handed on to the generator. The same name
  // gives the same path again, so recordings that must exist side by side need different names.
  std::string recording(const std::string& name, const std::string& duration, const std::string& seed = "1") {
    const std::string file = dir.file(name);
    test::samplegen({"mp4", file, "--duration", duration, "--size", "320x180", "--seed", seed});
    return file;
  }

  // A front and rear recording of one moment, named as the camera names them.
  std::shared_ptr<FileListModel> pairEntry(const std::string& duration) {
    // Both pairs of one test carry the same time, so the duration in the folder name keeps them
    // apart, as with "10" and "4".
    const std::string folder = dir.file("pair-" + duration);
    std::filesystem::create_directories(folder);
    const test::CommandResult r = test::run({test::samplegenPath(), "pair", folder, "--time", "20240309_120000", "--trigger",
                                             "N", "--form", "ch", "--duration", duration, "--size", "320x180"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string front, rear;
    // The generator's output is read line by line for paths, and the channel mark in the name
    // decides the side. The order of the lines does not matter, and lines without a mark are
    // skipped.
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("_CH0") != std::string::npos) front = line;
      if (line.find("_CH1") != std::string::npos) rear = line;
    }
    // An ASSERT cannot be used in a function that returns a value, so a failure is recorded here
    // and the entry is still built. With an empty rear path it would be a one-channel entry.
    EXPECT_FALSE(front.empty() || rear.empty()) << r.out;
    return mp4Entry("pair", front, rear);
  }

  // Loads the entry and waits for its overlay.
  ::testing::AssertionResult load(const std::shared_ptr<FileListModel>& entry) {
    // Empty means the load has not answered, which is different from an answer of false.
    std::optional<bool> result;
    QStringList alerts;
    // Alerts are collected only for the failure message. The handler writes to a local list, so it
    // is disconnected below before either return.
    auto watch = QObject::connect(video, &MainVideoController::alertShown, [&](const QString& m) { alerts << m; });
    video->initVideo(&window, entry, false, [&](bool ok) { result = ok; });
    const bool answered = waitFor([&] { return result.has_value(); });
    // A load starts playing by itself.
    const bool playing = answered && *result &&
                         waitFor([&] { return video->isVideoLoaded() && overlay() && front() && front()->value().isPlaying; });
    QObject::disconnect(watch);
    if (playing) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "answered " << answered << " result " << result.value_or(false) << " loaded "
                                         << video->isVideoLoaded() << " front " << (front() != nullptr) << " initialised "
                                         << (front() && front()->value().isInitialized) << " alerts "
                                         << alerts.join(", ").toStdString();
  }
  // Needs a loaded recording, because the front player is used without a null check. It returns
  // once that player reports the pause, not merely once it was asked for.
  bool pause() {
    video->pauseVideo();
    return waitFor([&] { return !front()->value().isPlaying; });
  }

  // The file list has to be set before the tab lists are rebuilt. Tests about what follows an end
  // call this before loading, so the tab already holds its entries when the end arrives.
  void showList(std::initializer_list<std::shared_ptr<FileListModel>> entries) {
    sideBar->setFileList(FileList(entries));
    sideBar->rebuildTabLists(false);
  }

  bool waitFor(const std::function<bool()>& pred, seconds limit = seconds(30)) { return test::waitUntil(pred, limit); }

  // Looked up anew on each call, because a load builds a new overlay and an older pointer must not
  // be used after it. The result is null while there is no player area; the two accessors below
  // have no such check and need a loaded recording.
  IosVideoOverlayScreen* overlay() const {
    return screen->playerArea() ? screen->playerArea()->player()->overlay() : nullptr;
  }
  VideoPictures* pictures() const { return screen->playerArea()->player()->pictures(); }
  PlayerNotifier& notifier() const { return screen->playerArea()->notifier(); }
  platform::VideoPlayer* front() const { return video->frontPlayer(); }
  platform::VideoPlayer* rear() const { return video->rearPlayer(); }
  // Reads the property from the player itself, so a test sees whether a setting got past the
  // controller. Without a player the result is -1, which matches none of the speeds or volumes
  // expected here.
  double mpv(const char* property) const { return front() ? front()->mpvProperty(property).toDouble() : -1; }

  // The declaration order is needed: the dispatcher and the controllers are built from the
  // channel, and the controllers from the registry. The controller pointers are borrowed from the
  // registry and must not be deleted.
  QWidget window;
  MethodChannel channel{kChannelName};
  Dispatcher dispatcher{channel, defaultNativeServices()};
  ControllerRegistry registry;
  MainController* main = registry.emplace<MainController>(registry, channel);
  MainVideoController* video = registry.emplace<MainVideoController>(registry, channel);
  InfoDataController* info = registry.emplace<InfoDataController>(registry, channel);
  SideBarController* sideBar = registry.emplace<SideBarController>(registry, channel);
  UserGoogleMapController* map = registry.emplace<UserGoogleMapController>(registry);
  VideoScreen* screen = nullptr;
  test::TempDir dir;
};

TEST_F(VideoScreenPlaying, OneChannelRecordingFollowsThePlayerAndSeeksWhereTheBarIsClicked) {
  const auto entry = mp4Entry("one", recording("one.mp4", "10"));
  showList({entry});
  ASSERT_TRUE(load(entry));
  // Paused first, so that later only the click moves the position. While playing it would run on
  // past the target during the wait.
  ASSERT_TRUE(pause());
  IosVideoOverlayScreen* o = overlay();
  EXPECT_EQ(pictures()->layout(), PictureLayout::FRONT_ONLY);
  EXPECT_TRUE(pictures()->frontView()->isVisible());
  EXPECT_FALSE(pictures()->rearView()->isVisible());

  // The information line, readable as label texts.
  EXPECT_EQ(o->modelNameLabel()->text(), "VIGL40");
  // The last digit is left open because the recording played for a short while before the pause
  // took hold.
  EXPECT_TRUE(o->dateTimeLabel()->text().startsWith("2024-03-09 12:00:0")) << o->dateTimeLabel()->text().toStdString();

  // Only the first channel's layout is offered for a one-channel recording.
  EXPECT_TRUE(o->layoutButton(VideoScreenType::FRONT)->isEnabled());
  EXPECT_FALSE(o->layoutButton(VideoScreenType::REAR)->isEnabled());
  EXPECT_FALSE(o->layoutButton(VideoScreenType::DUAL)->isEnabled());
  // Calls the handler directly, since a disabled button would swallow the click. The handler must
  // refuse by itself, and no choice may be stored for later recordings.
  o->onLayoutPressed(VideoScreenType::DUAL);
  EXPECT_EQ(video->videoScreenType(), VideoScreenType::FRONT);
  EXPECT_FALSE(main->screenType().has_value());

  // Clicks reach the controls once they are shown.
  ASSERT_TRUE(waitFor([&] { return !notifier().hideStuff(); }));
  VideoProgressBar* bar = o->progressBar();
  const milliseconds duration = front()->value().duration;
  // The bar does not begin at the widget's edge, so its left offset is added to the share of its
  // width. For a duration of 10 s, 0.4 leads to 4 s.
  sendMouse(bar, QEvent::MouseButtonPress, QPointF(bar->barLeft() + 0.4 * bar->barWidth(), bar->height() / 2.0),
            Qt::LeftButton);
  sendMouse(bar, QEvent::MouseButtonRelease, QPointF(bar->barLeft() + 0.4 * bar->barWidth(), bar->height() / 2.0));
  const milliseconds target = ProgressBarMapping::timeAt(0.4, duration);
  // The seek ends some time after the release, so the position is awaited. The label gets a wait
  // of its own because it may follow the player's value later.
  ASSERT_TRUE(waitFor([&] { return near(front()->value().position, target); })) << front()->value().position.count();
  EXPECT_TRUE(waitFor([&] { return o->positionLabel()->text() == "00:04 / 00:10"; })) << o->positionLabel()->text().toStdString();
  EXPECT_TRUE(near(bar->position(), target));
  EXPECT_EQ(bar->duration(), duration);
  EXPECT_EQ(o->dateTimeLabel()->text(), "2024-03-09 12:00:04");
}

TEST_F(VideoScreenPlaying, SpeedMenuMuteAndVolumeReachThePlayer) {
  const auto entry = mp4Entry("one", recording("one.mp4", "10"));
  ASSERT_TRUE(load(entry));
  IosVideoOverlayScreen* o = overlay();

  QAction* fast = nullptr;
  QStringList items;
  for (QAction* a : o->speedMenu()->actions()) {
    items << a->text();
    if (a->text() == "1.5X") fast = a;
  }
  EXPECT_EQ(items, QStringList({"0.5X", "1.0X", "1.5X", "2.0X"}));
  ASSERT_NE(fast, nullptr);
  // Triggering the action does the same as choosing it, without opening the menu.
  fast->trigger();
  EXPECT_TRUE(waitFor([&] { return mpv("speed") == 1.5; }));
  EXPECT_EQ(video->playSpeed(), 1.5);
  EXPECT_EQ(o->speedButton()->text(), "1.5X");
  // A skip must not put the speed back to normal.
  o->onSkipForwardPressed();
  test::drainEvents();
  EXPECT_EQ(o->speedButton()->text(), "1.5X");

  // The slider and the player count to 100 while the controller counts to 1, so 50 becomes 0.5 and
  // then 50 again.
  o->volumeSlider()->setValue(50);
  EXPECT_EQ(video->volume(), 0.5);
  EXPECT_TRUE(waitFor([&] { return mpv("volume") == 50; }));

  // Muting shows up in the player as volume 0. The chosen level has to survive elsewhere, or the
  // second click could not bring back 50.
  o->muteButton()->click();
  EXPECT_TRUE(video->isMute());
  EXPECT_EQ(o->muteButton()->icon(), ControlIcon::SPEAKER_MUTED);
  EXPECT_EQ(o->muteButton()->accessibleName(), "Unmute");
  EXPECT_EQ(o->muteButton()->toolTip(), "Unmute");
  EXPECT_TRUE(waitFor([&] { return mpv("volume") == 0; }));
  // Sound on again at the level it had.
  o->muteButton()->click();
  EXPECT_FALSE(video->isMute());
  EXPECT_EQ(o->muteButton()->icon(), ControlIcon::SPEAKER);
  EXPECT_EQ(o->muteButton()->accessibleName(), "Mute");
  EXPECT_TRUE(waitFor([&] { return mpv("volume") == 50; }));
  EXPECT_EQ(o->volumeSlider()->value(), 50);
}

TEST_F(VideoScreenPlaying, ControlsHideWithoutPointerActivityWhilePlayingAndComeBackOnMovement) {
  // Twenty seconds leave room for the hide wait of up to 15 s, so the recording is still playing
  // when the controls disappear.
  const auto entry = mp4Entry("one", recording("one.mp4", "20"));
  ASSERT_TRUE(load(entry));
  IosVideoOverlayScreen* o = overlay();
  ASSERT_TRUE(waitFor([&] { return !notifier().hideStuff(); }));
  EXPECT_TRUE(o->playPauseButton()->showsPause());
  EXPECT_TRUE(o->isHideTimerActive());
  ASSERT_TRUE(waitFor([&] { return notifier().hideStuff(); }, seconds(15)));
  // Hidden controls let clicks through to the overlay, which only brings them back.
  EXPECT_TRUE(o->controlsPanel()->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(front()->value().isPlaying);

  // The move is handled within the call, so the controls are expected back without a wait.
  sendMouse(o, QEvent::MouseMove, QPointF(o->width() / 2.0, o->height() / 2.0));
  EXPECT_FALSE(notifier().hideStuff());
  EXPECT_FALSE(o->controlsPanel()->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(o->isHideTimerActive());

  // Paused from the button, the controls stay up with no timer running.
  o->playPauseButton()->click();
  // The button only asks for the pause. The timer and the icon are checked after the player has
  // reported it.
  ASSERT_TRUE(waitFor([&] { return !front()->value().isPlaying; }));
  EXPECT_FALSE(o->isHideTimerActive());
  EXPECT_FALSE(notifier().hideStuff());
  EXPECT_FALSE(o->playPauseButton()->showsPause());
  // Playing again from the button counts as activity.
  o->playPauseButton()->click();
  ASSERT_TRUE(waitFor([&] { return front()->value().isPlaying; }));
  EXPECT_TRUE(o->isHideTimerActive());
}

TEST_F(VideoScreenPlaying, TwoChannelRecordingSwitchesLayoutsAndRemembersTheChoice) {
  ASSERT_TRUE(load(pairEntry("10")));
  IosVideoOverlayScreen* o = overlay();
  ASSERT_NE(rear(), nullptr);
  // The load waited for the front player only, so the rear picture may appear a little later.
  ASSERT_TRUE(waitFor([&] { return pictures()->rearView()->isVisible(); }));
  EXPECT_EQ(pictures()->layout(), PictureLayout::DUAL);
  EXPECT_TRUE(pictures()->frontView()->isVisible());
  // Each picture gets half of the area and the rear one starts where the front one ends: an area
  // 960 wide gives 480 each.
  EXPECT_EQ(pictures()->frontView()->width(), pictures()->width() / 2);
  EXPECT_EQ(pictures()->rearView()->x(), pictures()->width() / 2);
  for (VideoScreenType t : {VideoScreenType::FRONT, VideoScreenType::REAR, VideoScreenType::DUAL})
    EXPECT_TRUE(o->layoutButton(t)->isEnabled());

  struct Row {
    VideoScreenType button;
    PictureLayout layout;
    bool front, rear;
  };
  // The test starts in the dual layout and each row differs from the one before, so every click is
  // a real change. It has to reach the video controller, the choice stored in the main controller,
  // the layout and the visibility of both views.
  for (const Row& row : {Row{VideoScreenType::FRONT, PictureLayout::FRONT_ONLY, true, false},
                         Row{VideoScreenType::REAR, PictureLayout::REAR_ONLY, false, true},
                         Row{VideoScreenType::DUAL, PictureLayout::DUAL, true, true}}) {
    o->layoutButton(row.button)->click();
    EXPECT_EQ(video->videoScreenType(), row.button);
    EXPECT_EQ(main->screenType(), std::optional<VideoScreenType>(row.button));
    EXPECT_EQ(pictures()->layout(), row.layout);
    EXPECT_EQ(pictures()->frontView()->isVisible(), row.front);
    EXPECT_EQ(pictures()->rearView()->isVisible(), row.rear);
  }
  // The one picture of a single layout takes the whole area.
  o->layoutButton(VideoScreenType::REAR)->click();
  EXPECT_EQ(pictures()->rearView()->geometry(), pictures()->rect());

  // The next two-channel recording of the same model keeps the choice.
  ASSERT_TRUE(load(pairEntry("4")));
  EXPECT_EQ(video->videoScreenType(), VideoScreenType::REAR);
  EXPECT_EQ(pictures()->layout(), PictureLayout::REAR_ONLY);
  EXPECT_TRUE(pictures()->rearView()->isVisible());
}

TEST_F(VideoScreenPlaying, DraggingTheBarWhilePlayingHoldsBothPicturesAndResumesThemAtTheDropPoint) {
  ASSERT_TRUE(load(pairEntry("10")));
  IosVideoOverlayScreen* o = overlay();
  // The rear player must be playing as well, or the check that the drag holds it would pass
  // without proving anything.
  ASSERT_TRUE(waitFor([&] { return !notifier().hideStuff() && rear()->value().isPlaying; }));
  VideoProgressBar* bar = o->progressBar();
  auto at = [&](double share) { return QPointF(bar->barLeft() + share * bar->barWidth(), bar->height() / 2.0); };

  // A press alone is not yet a drag; the move that follows starts it and stops both players.
  sendMouse(bar, QEvent::MouseButtonPress, at(0.2), Qt::LeftButton);
  sendMouse(bar, QEvent::MouseMove, at(0.4), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !front()->value().isPlaying && !rear()->value().isPlaying; }));
  EXPECT_FALSE(o->isHideTimerActive());
  sendMouse(bar, QEvent::MouseMove, at(0.7), Qt::LeftButton);
  // The bar follows the pointer at once, while the players stay held until the release.
  EXPECT_DOUBLE_EQ(bar->shownFraction(), 0.7);
  test::drainEvents();
  EXPECT_FALSE(front()->value().isPlaying);
  EXPECT_FALSE(rear()->value().isPlaying);

  sendMouse(bar, QEvent::MouseButtonRelease, at(0.7));
  // For 10 s this is 7 s. The front player's duration sets the target for both, since they show
  // one moment.
  const milliseconds drop = ProgressBarMapping::timeAt(0.7, front()->value().duration);
  for (platform::VideoPlayer* p : {front(), rear()}) {
    // One frame below the target is accepted. The upper limit of 1.5 s leaves room for playback
    // that goes on while the test waits, but catches a player that landed far beyond.
    ASSERT_TRUE(waitFor([&] { return p->value().isPlaying && p->value().position >= drop - kFrame; }))
        << p->value().position.count();
    EXPECT_LT(p->value().position, drop + milliseconds(1500));
  }
  EXPECT_TRUE(o->isHideTimerActive());
  // The veil over the restart is gone again.
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->objectName() == "blurLoadingDialog" && w->isVisible());
}

TEST_F(VideoScreenPlaying, EveryControlIsNamedByItsTooltip) {
  ASSERT_TRUE(load(mp4Entry("one", recording("one.mp4", "4"))));
  IosVideoOverlayScreen* o = overlay();
  int named = 0;
  for (QAbstractButton* b : o->findChildren<QAbstractButton*>()) {
    SCOPED_TRACE(b->metaObject()->className());
    EXPECT_FALSE(b->accessibleName().isEmpty());
    EXPECT_EQ(b->accessibleName(), b->toolTip());
    ++named;
  }
  // Without a lower limit the loop would also pass if it found no buttons. More may be added
  // without breaking the test.
  EXPECT_GE(named, 9);  // open, skips, play/pause, three layouts, speed, mute
  EXPECT_EQ(o->layoutButton(VideoScreenType::REAR)->accessibleName(), "Single Screen(CH2)");
  EXPECT_EQ(o->speedButton()->accessibleName(), "speed settings");
  EXPECT_FALSE(o->volumeSlider()->accessibleName().isEmpty());
  EXPECT_FALSE(o->progressBar()->accessibleName().isEmpty());

  // The information texts drawn over the picture are there for assistive tools too.
  ASSERT_TRUE(waitFor([&] { return !o->dateTimeLabel()->text().isEmpty(); }));
  // The casts give the list a single element type, which the loop needs.
  for (QLabel* label : {static_cast<QLabel*>(o->modelNameLabel()), static_cast<QLabel*>(o->dateTimeLabel()),
                        o->positionLabel()}) {
    // Asks Qt for the interface an assistive tool would get, whose name has to match the drawn
    // text.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), label->text());
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(o->modelNameLabel())->text(QAccessible::Name), "VIGL40");
}

TEST_F(VideoScreenPlaying, EndOfARecordingPlaysTheNextOneAndAShortOneIsMarkedCorrupted) {
  struct Row {
    const char* name;
    const char* firstDuration;
    bool corrupted;
  };
  // Half a second lies below the one-second limit, so that recording is marked and the next one
  // plays all the same.
  for (const Row& row : {Row{"full second", "2", false}, Row{"under a second", "0.5", true}}) {
    SCOPED_TRACE(row.name);
    // The duration in the name gives each row a first recording of its own.
    const auto first = mp4Entry("first", recording(std::string("first-") + row.firstDuration + ".mp4", row.firstDuration));
    const auto next = mp4Entry("next", recording("next.mp4", "3", "3"));
    showList({first, next});
    // Nothing is pressed after this; reaching the end has to bring up the next recording.
    ASSERT_TRUE(load(first));
    // The next one is loaded (through a repaired temporary copy, so its path is not compared).
    ASSERT_TRUE(waitFor([&] { return main->selectedFile() == next && video->isVideoLoaded() && front() &&
                                     front()->value().isPlaying; }));
    EXPECT_EQ(first->playFailed, row.corrupted);
    EXPECT_FALSE(next->playFailed);
  }
}

TEST_F(VideoScreenPlaying, LastRecordingOfTheTabStopsAtItsEndAndPlayRestartsIt) {
  const auto only = mp4Entry("only", recording("only.mp4", "2"));
  showList({only});
  ASSERT_TRUE(load(only));
  IosVideoOverlayScreen* o = overlay();
  // Accepts either sign of an end, the completion flag or the position, as checkRecordingEnd does.
  ASSERT_TRUE(waitFor([&] { return o->latestValue().isCompleted || o->latestValue().position >= o->latestValue().duration; }));
  // Lets any queued follow-up run first, so the checks below can show that nothing else was
  // loaded. An unchanged overlay pointer points the same way, as a load builds a new one.
  test::drainEvents();
  EXPECT_EQ(main->selectedFile(), only);
  EXPECT_FALSE(only->playFailed);
  EXPECT_EQ(overlay(), o);

  o->onPlayPausePressed();
  // The recording lasts 2 s, so playing below 1.5 s means it started over instead of going on from
  // its end.
  EXPECT_TRUE(waitFor([&] { return front()->value().isPlaying && front()->value().position < milliseconds(1500); }));
}

// Run by the screenshot test below in a second process on an X server.
TEST_F(VideoScreenPlaying, DISABLED_DualScreenshotChild) {
  // The parent test passes the output path in this variable. Without it there is nowhere to save
  // the picture, so the test stops.
  const char* out = std::getenv("ZAVIX_VIDEOSCREEN_SHOT");
  ASSERT_NE(out, nullptr);
  // The window fills the virtual screen from its corner, so window coordinates can be used
  // directly on the picture of the whole screen.
  window.resize(1280, 720);
  window.move(0, 0);
  ASSERT_TRUE(load(pairEntry("10")));
  ASSERT_EQ(pictures()->layout(), PictureLayout::DUAL);
  ASSERT_TRUE(waitFor([&] { return front()->value().position > milliseconds(1500) && rear()->value().position > milliseconds(1500); }));
  // Counts as activity and brings the controls up before the picture is taken.
  overlay()->onPointerActivity();
  // Let the controls finish fading in.
  const auto shown = std::chrono::steady_clock::now();
  // Waits by processing events instead of sleeping, because the fade needs them. The result is not
  // needed: the condition comes true with time alone.
  waitFor([&] { return std::chrono::steady_clock::now() - shown > milliseconds(600); });
  ASSERT_FALSE(notifier().hideStuff());
  QProcess grab;
  grab.start("import", {"-window", "root", QString::fromUtf8(out)});
  // Events are processed while the other program runs, so the window can keep painting during the
  // grab.
  ASSERT_TRUE(waitFor([&] { return grab.state() == QProcess::NotRunning; }));
  ASSERT_EQ(grab.exitCode(), 0) << grab.readAllStandardError().toStdString();

  // Both halves show a picture, not black.
  const QImage shot(QString::fromUtf8(out));
  ASSERT_FALSE(shot.isNull());
  const QRect box(pictures()->mapTo(&window, QPoint(0, 0)), pictures()->size());
  for (int half = 0; half < 2; ++half) {
    const QRect part(box.x() + half * box.width() / 2, box.y() + box.height() / 4, box.width() / 2, box.height() / 2);
    long long sum = 0, n = 0;
    // Every seventh pixel in both directions is enough for an average grey value, which runs from
    // 0 to 255 and must exceed 20. The division is guarded against an area with no samples.
    for (int y = part.top(); y < part.bottom(); y += 7)
      for (int x = part.left(); x < part.right(); x += 7, ++n) sum += qGray(shot.pixel(x, y));
    EXPECT_GT(sum / std::max(1LL, n), 20) << "half " << half;
  }
}

TEST(VideoScreenScreenshot, DualLayoutPlayingWithTheControlsShown) {
  ZAVIX_REQUIRE_PROGRAMS("Xvfb", "xdotool", "import");
  std::filesystem::create_directories(ZAVIX_SCREENSHOT_DIR);
  const QString out = QStringLiteral(ZAVIX_SCREENSHOT_DIR "/dual.png");
  // A picture left by an earlier run would let the last check pass without a new one.
  QFile::remove(out);

  int exitCode = -1;
  QByteArray log;
  // The child is disabled so that it does not run with the other tests; the flag and the filter
  // select it alone. The screen size equals the size the child gives its window.
  ASSERT_TRUE(test::runSelfUnderXvfb(
      "1280x720x24",
      {"--gtest_also_run_disabled_tests", "--gtest_filter=VideoScreenPlaying.DISABLED_DualScreenshotChild"},
      "ZAVIX_VIDEOSCREEN_SHOT", out, {}, exitCode, log))
      << log.toStdString();
  EXPECT_EQ(exitCode, 0) << log.toStdString();
  // A filter that matches no test can also end with exit code 0, so the log must show that one
  // test really passed.
  EXPECT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.toStdString();
  EXPECT_FALSE(QImage(out).isNull());
}

}  // namespace
}  // namespace zavix::app
