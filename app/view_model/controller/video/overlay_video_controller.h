#pragma once
// The players of the loaded recording, shared by the video screen and its controls. Owns them.
// Lives on the UI thread.

#include <functional>
#include <memory>

#include <QObject>

#include "platform/video_player.h"

namespace zavix::app {

class OverlayVideoController : public QObject {
  Q_OBJECT
 public:
  explicit OverlayVideoController(QObject* parent = nullptr);
  ~OverlayVideoController() override;

  // Front player; for a one-channel recording the only one, whichever channel it shows.
  platform::VideoPlayer* controller() const { return controller_.get(); }
  // Rear player of a two-channel recording.
  platform::VideoPlayer* controllerRear() const { return controllerRear_.get(); }
  // 1 or 2: how many players the recording uses.
  int playerCount() const { return playerCount_; }

  // Takes the players (replacing and discarding any held) and notifies.
  void set(int count, std::unique_ptr<platform::VideoPlayer> front, std::unique_ptr<platform::VideoPlayer> rear);
  // Empties a slot and notifies before the player goes, so views let go of it first. The player
  // is paused, then disposed and deleted once the current event is over: this may run inside one
  // of its own callbacks.
  void clearController();
  void clearControllerRear();

  // Starts the front player if initialised, and with two players the rear one too; done once
  // every request issued was answered.
  void play(std::function<void()> done = {});
  bool isPlaying() const;

  // The end of this recording was handled by the overlay (reset when it attaches).
  bool completionHandled = false;

 signals:
  // The players or their count changed.
  void changed();

 private:
  std::unique_ptr<platform::VideoPlayer> controller_;
  std::unique_ptr<platform::VideoPlayer> controllerRear_;
  int playerCount_ = 1;
};

// Pauses, disposes and deletes a player after the current event; safe inside its own callbacks.
void discardPlayer(std::unique_ptr<platform::VideoPlayer> player);

}  // namespace zavix::app
