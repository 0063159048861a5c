/*
 * Swaps the players of one recording for another's and starts them together. In every swap the
 * slots take their new state first, then `changed` goes out, and only then is the old player
 * handed to discardPlayer, so a listener that still holds the old pointer never has a deleted
 * player during the signal. Starting playback gathers the initialised players first and joins
 * their answers into one callback.
 */
#include "app/view_model/controller/video/overlay_video_controller.h"

#include <vector>

#include <QMetaObject>

#include "app/utils/global/join.h"

namespace zavix::app {

void discardPlayer(std::unique_ptr<platform::VideoPlayer> player) {
  if (!player) return;
  platform::VideoPlayer* p = player.release();
  p->pause();
  // The player is also the context object, so Qt drops the queued call if the player is destroyed
  // before its turn, instead of running it on a dangling pointer.
  QMetaObject::invokeMethod(
      p,
      [p]() {
        p->dispose();
        p->deleteLater();
      },
      Qt::QueuedConnection);
}

OverlayVideoController::OverlayVideoController(QObject* parent) : QObject(parent) {}

OverlayVideoController::~OverlayVideoController() {
  // No event comes after us: dispose at once.
  if (controller_) controller_->dispose();
  if (controllerRear_) controllerRear_->dispose();
}

void OverlayVideoController::set(int count, std::unique_ptr<platform::VideoPlayer> front,
                                 std::unique_ptr<platform::VideoPlayer> rear) {
  std::unique_ptr<platform::VideoPlayer> oldFront = std::move(controller_);
  std::unique_ptr<platform::VideoPlayer> oldRear = std::move(controllerRear_);
  playerCount_ = count;
  controller_ = std::move(front);
  controllerRear_ = std::move(rear);
  completionHandled = false;
  emit changed();
  // Two empty slots compare equal, so a first load discards nothing.
  if (oldFront.get() != controller_.get()) discardPlayer(std::move(oldFront));
  if (oldRear.get() != controllerRear_.get()) discardPlayer(std::move(oldRear));
}

void OverlayVideoController::clearController() {
  if (!controller_) return;
  std::unique_ptr<platform::VideoPlayer> old = std::move(controller_);
  emit changed();
  discardPlayer(std::move(old));
}

void OverlayVideoController::clearControllerRear() {
  if (!controllerRear_) return;
  std::unique_ptr<platform::VideoPlayer> old = std::move(controllerRear_);
  emit changed();
  discardPlayer(std::move(old));
}

void OverlayVideoController::play(std::function<void()> done) {
  std::vector<platform::VideoPlayer*> players;
  // The rear is looked at only while a front exists, so a rear alone never starts; a front that is
  // present but not initialised does not hold back an initialised rear.
  if (controller_) {
    if (controller_->value().isInitialized) players.push_back(controller_.get());
    if (playerCount_ == 2 && controllerRear_ && controllerRear_->value().isInitialized) players.push_back(controllerRear_.get());
  }
  // Both requests go out before either is answered, so the two start together.
  Join join(players.size(), std::move(done));
  for (platform::VideoPlayer* p : players) p->play(join.part());
}

bool OverlayVideoController::isPlaying() const { return controller_ && controller_->value().isPlaying; }

}  // namespace zavix::app
