/*
 * Turns a shortcut into work on the players: `run` picks between event navigation, frame steps,
 * snapshots and speed. Frame stepping is a chain of callbacks: both players step, the last answer
 * starts alignRear, and that repeats single rear steps until the frame numbers agree or it gives
 * up. The chain outlives the call that began it, so it holds the players through QPointer and its
 * counter and final callback through shared pointers.
 */
#include "app/view_model/controller/video/review_tools.h"

#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include "app/utils/global/utils.h"
#include "app/view/video/overlay/extension_video_overlay.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/video/event_navigation.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "app/view_model/controller/video/snapshot.h"
#include "platform/video_player.h"

namespace zavix::app {

// Relies on kSpeedMenuRates being in ascending order: the first larger rate from the front is the
// next one up, the first smaller from the back the next one down. If the menu held 0.5, 1.0 and
// 2.0, a current 0.7 would go up to 1.0 and down to 0.5.
double steppedSpeed(double current, int direction) {
  if (direction == 0) return 1.0;
  // Absorbs rounding in the current rate: 0.9999999 counts as 1.0, so a step up goes past 1.0
  // instead of landing on it.
  constexpr double kSame = 1e-6;
  if (direction > 0) {
    for (double rate : kSpeedMenuRates)
      if (rate > current + kSame) return rate;
    return *std::prev(std::end(kSpeedMenuRates));
  }
  for (auto it = std::rbegin(kSpeedMenuRates); it != std::rend(kSpeedMenuRates); ++it)
    if (*it < current - kSame) return *it;
  return *std::begin(kSpeedMenuRates);
}

ReviewTools::ReviewTools(ControllerRegistry& controllers, QObject* parent)
    : QObject(parent), controllers_(controllers), events_(new EventNavigator(controllers, this)) {
  // The main controller is looked up when an event is reached, not here, so it may be registered
  // after this object; without one the event goes unreported.
  connect(events_, &EventNavigator::eventReached, this, [this](const QString& name) {
    if (auto* main = controllers_.find<MainController>()) emit main->eventStopReached(name);
  });
}

namespace {

// Frames the rear may be off the front after a pause (the players run on their own clocks while
// playing); more than this is another recording's timing, not drift.
constexpr long long kMaxAlignFrames = 10;

// Steps the rear one frame at a time until it shows the front's frame number, then done.
void alignRear(QPointer<platform::VideoPlayer> front, QPointer<platform::VideoPlayer> rear, long long budget,
               std::shared_ptr<std::function<void()>> done) {
  // A player deleted between two steps reads as -1, the same as a negative frame number, and ends
  // the chain below.
  const long long f = front ? front->frameNumber() : -1;
  const long long r = rear ? rear->frameNumber() : -1;
  // Every way out calls `done` if there is one, aligned or not. With the front at 100, a rear at
  // 102 is worked on, while one at 111 is 11 frames off and stays where it is. The budget ends the
  // chain even when a step leaves the frame number unchanged.
  if (f < 0 || r < 0 || f == r || budget <= 0 || std::llabs(f - r) > kMaxAlignFrames) {
    if (*done) (*done)();
    return;
  }
  // The first argument means backwards: a rear at 102 against a front at 100 steps back twice, and
  // the third call finds them equal.
  rear->frameStep(r > f, [front, rear, budget, done] { alignRear(front, rear, budget - 1, done); });
}

}  // namespace

void ReviewTools::stepFrame(bool backwards, std::function<void()> done) {
  auto* video = controllers_.find<MainVideoController>();
  if (video == nullptr || !video->hasFrontPlayer()) {
    if (done) done();
    return;
  }
  if (video->willBePlaying()) video->pauseVideo();
  // Both commands are queued before either answers, so the cameras move as one; a rear that
  // the pause left a frame or two off the front is then brought to the same frame.
  QPointer<platform::VideoPlayer> front = video->frontPlayer();
  QPointer<platform::VideoPlayer> rear = video->rearPlayer();
  auto finished = std::make_shared<std::function<void()>>(std::move(done));
  // Both copies of `stepped` count down this one number, so whichever player answers last starts
  // the alignment. Without a rear it starts at 1, and alignRear then goes straight to the
  // callback.
  auto left = std::make_shared<int>(rear ? 2 : 1);
  auto stepped = [front, rear, left, finished] {
    if (--*left == 0) alignRear(front, rear, kMaxAlignFrames, finished);
  };
  front->frameStep(backwards, stepped);
  if (rear) rear->frameStep(backwards, stepped);
}

void ReviewTools::snapshot(QWidget* context) {
  auto* video = controllers_.find<MainVideoController>();
  auto* main = controllers_.find<MainController>();
  auto* info = controllers_.find<InfoDataController>();
  if (video == nullptr || main == nullptr || !main->selectedFile() || !video->hasFrontPlayer()) return;
  const std::shared_ptr<FileListModel>& entry = main->selectedFile();
  const VideoScreenType shown = video->videoScreenType();
  std::vector<std::pair<QString, QImage>> frames;
  // FRONT gives CH_1 alone, REAR gives CH_2 alone, and any other view gives both. A REAR view
  // without a rear player leaves the list empty, which writeSnapshots reports as an error.
  if (shown != VideoScreenType::REAR) frames.emplace_back(QStringLiteral("CH_1"), video->frontPlayer()->videoFrame());
  if (shown != VideoScreenType::FRONT && video->rearPlayer() != nullptr)
    frames.emplace_back(QStringLiteral("CH_2"), video->rearPlayer()->videoFrame());
  // An RCV entry plays from temporary MP4 files; the pictures are named after the recording.
  const QString source = !entry->rcvPath.isEmpty() ? entry->rcvPath : entry->filePath.value_or(QString());
  // The name of the moment, without the camera part that the picture names add themselves.
  QString base = QFileInfo(source).completeBaseName();
  // Each suffix has four characters, hence the chop: "20240501_083000_CH0" becomes
  // "20240501_083000".
  for (const char* camera : {"_CH0", "_CH1", "_ch0", "_ch1"})
    if (base.endsWith(QLatin1String(camera))) base.chop(4);
  std::vector<SnapshotText> text;
  text.push_back({QStringLiteral("Recording"), entry->title});
  if (info != nullptr)
    for (SnapshotText& t : snapshotTextOf(*info, source)) text.push_back(std::move(t));
  const QString folder = snapshotFolder();
  // The front player's position names the pictures even when only the rear is shown, so a pair
  // from one moment carries the same time.
  const SnapshotResult result = writeSnapshots(folder, base, video->frontPlayer()->value().position, frames, text);
  if (!result.error.isEmpty()) {
    Util::snackBar(QStringLiteral("Snapshot"), result.error, context);
    return;
  }
  const QString message = result.written.size() == 1 ? QFileInfo(result.written.front()).fileName()
                                                     : QStringLiteral("%1 pictures").arg(result.written.size());
  Util::snackBarWithAction(QStringLiteral("Snapshot saved"), message + QStringLiteral("\n") + folder,
                           QStringLiteral("Open folder"),
                           [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }, context);
}

void ReviewTools::run(ShortcutAction action, QWidget* context) {
  auto* video = controllers_.find<MainVideoController>();
  if (video == nullptr) return;
  switch (action) {
    case ShortcutAction::NextEvent:
    case ShortcutAction::PreviousEvent:
      events_->step(action == ShortcutAction::NextEvent, context);
      return;
    case ShortcutAction::FrameForward:
    case ShortcutAction::FrameBack:
      stepFrame(action == ShortcutAction::FrameBack);
      return;
    case ShortcutAction::Snapshot:
      snapshot(context);
      return;
    case ShortcutAction::SpeedUp:
    case ShortcutAction::SpeedDown:
    case ShortcutAction::SpeedNormal: {
      const int direction = action == ShortcutAction::SpeedUp ? 1 : action == ShortcutAction::SpeedDown ? -1 : 0;
      const double rate = steppedSpeed(video->playSpeed(), direction);
      // At the fastest or slowest menu rate a further step returns the rate already set, and the
      // players are left alone.
      if (rate != video->playSpeed()) video->changeSpeed(rate);
      return;
    }
    default:
      return;
  }
}

}  // namespace zavix::app
