#pragma once
// The players of the loaded recording. Lives on the UI thread.
//
// The operations the rest of the module calls are declared here; asynchronous ones take a
// completion callback that is called exactly once on the UI thread (possibly before they return).

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "app/model/file_list/file_list_model.h"
#include "app/model/video/load_rcv_struct.h"
#include "app/model/video/video_screen_type.h"
#include "app/view_model/controller/video/overlay_video_controller.h"
#include "runner/channel/channel_value.h"

class QWidget;

namespace zavix {
class MethodChannel;
}

namespace zavix::app {

class ControllerRegistry;

class MainVideoController : public QObject {
  Q_OBJECT
 public:
  MainVideoController(ControllerRegistry& controllers, MethodChannel& channel, QObject* parent = nullptr);
  ~MainVideoController() override;

  // Loads and starts one recording entry; done(true) when it plays.
  void initVideo(QWidget* context, std::shared_ptr<FileListModel> entry, bool initChannel, std::function<void(bool)> done);
  // Whether a front player exists (the shortcuts for play, pause and skips need one).
  bool hasFrontPlayer() const;
  bool isPlaying() const;
  // Whether the front player plays once the play and pause requests sent are answered; a toggle
  // decides on this, so quick toggles each flip what the one before asked for.
  bool willBePlaying() const;
  void playVideo();
  void pauseVideo();
  void skipBack();
  void skipForward();
  void setSpeedDefault();
  void disposeVideo();

  double playSpeed() const { return playSpeed_; }

  // A recording is loaded and its players are ready; false while a load runs.
  bool isVideoLoaded() const { return isVideoLoaded_; }
  void setIsVideoLoaded(bool loaded) {
    if (loaded == isVideoLoaded_) return;
    isVideoLoaded_ = loaded;
    emit isVideoLoadedChanged(loaded);
  }

  // Files are being dragged over the video area.
  bool isDropHover() const { return isDropHover_; }
  void setIsDropHover(bool hover) {
    if (hover == isDropHover_) return;
    isDropHover_ = hover;
    emit isDropHoverChanged(hover);
  }

  std::function<void()> refreshVideoCallback;

  // --- the players and what the video screen draws ---
  OverlayVideoController& overlayController() { return overlayController_; }
  const OverlayVideoController& overlayController() const { return overlayController_; }
  platform::VideoPlayer* frontPlayer() const { return overlayController_.controller(); }
  platform::VideoPlayer* rearPlayer() const { return overlayController_.controllerRear(); }

  VideoScreenType videoScreenType() const { return videoScreenType_; }
  void setVideoScreenType(VideoScreenType type);
  bool isMute() const { return isMute_; }
  double volume() const { return volume_; }
  // What the front player was last given: 0.0 while muted, else the volume.
  double frontVolume() const { return frontVolume_; }
  int controlBarHeight() const { return controlBarHeight_; }

  // --- operations with completion ---
  // Both players are commanded together: every request is issued before any answer is awaited.
  void playVideo(std::function<void()> done);
  void pauseVideo(std::function<void()> done);
  void skipBack(std::function<void()> done);
  void skipForward(std::function<void()> done);
  void changeSpeed(double rate, std::function<void()> done = {});
  // Flips the mute; the front player gets 0.0 when now muted, else level.
  void setMute(double level);
  // Any level but 0.0 also switches the mute off.
  void setVolume(double level);
  // Seeks the front player and, with two players, the rear one to the same time.
  void seekPlayers(std::chrono::milliseconds target, std::function<void()> done = {});
  // Gives the players playSpeed again after delay: always when `always`, else only when it is not 1.0.
  void reapplySpeedLater(std::chrono::milliseconds delay, bool always = false);

  // --- loading steps ---
  // Creates and initialises the players for these files; done(true) once they are ready.
  void setVideo(std::shared_ptr<FileListModel> entry, QString frontFile, QString rearFile, std::function<void(bool)> done);
  void setVideoController(int count, std::unique_ptr<platform::VideoPlayer> front,
                          std::unique_ptr<platform::VideoPlayer> rear);
  VideoScreenType resolveScreenType(const FileListModel& entry) const;

  // MP4 recordings.
  void initVideoMP4(QWidget* context, std::shared_ptr<FileListModel> entry, std::function<void(bool)> done);
  bool isNeedRestoreMP4() const;
  void restoreMP4(const QString& source, const QString& destination, std::function<void(bool)> done);

  // RCV recordings: done(true) once the conversion was requested; playback starts on its result.
  void initVideoRCV(std::shared_ptr<FileListModel> entry, bool initChannel, std::function<void(bool)> done);
  void _loadRCV(std::shared_ptr<FileListModel> entry, std::function<void()> done);
  static void startLoadNativeRCV(const LoadRCVStruct& load, std::function<void(ChannelValue answer)> done);
  void _setRCVParam(std::shared_ptr<FileListModel> entry, const ChannelValue& arguments, bool initChannel);

  // The temporary MP4 files of this run.
  static QString frontTempVideoPath();
  static QString rearTempVideoPath();
  // Whether a player this controller made and has not yet disposed reads the file at path.
  bool playerReads(const QString& path) const;

  // The drift correction of the rear player (on by default); the bench turns it off to compare.
  void setRearSyncEnabled(bool enabled) { rearSyncEnabled_ = enabled; }
  // Rear corrections so far, for the bench.
  int rearSyncCorrections() const { return rearSyncCorrections_; }

 signals:
  void isVideoLoadedChanged(bool loaded);
  void isDropHoverChanged(bool hover);
  void videoScreenTypeChanged(zavix::app::VideoScreenType type);
  void isMuteChanged(bool mute);
  void volumeChanged(double volume);
  void playSpeedChanged(double rate);
  // Every OK alert a load shows, with its text (also written to the console).
  void alertShown(const QString& message);
  // A load made its players (not yet initialised, not yet in the overlay); rear is null for one.
  void playersCreated(zavix::platform::VideoPlayer* front, zavix::platform::VideoPlayer* rear);
  // A load passed one of its steps: "telemetry", "repair", "players", "loaded"; for diagnostics
  // and the bench.
  void loadStep(const QString& step);

 protected:
  ControllerRegistry& controllers() const { return controllers_; }
  MethodChannel& channel() const { return channel_; }

 private:
  void _startPositionSync();
  void _stopPositionSync();
  void _listenSubtitle();
  void pollPosition();
  // Dual-channel sync: each player's frame changes give the wall-clock time its position 0 would
  // have been shown at; the two origins differ by how far the rear is behind the front.
  struct SyncTrack {
    std::deque<double> origins;
    std::chrono::milliseconds lastPosition{-1};
    void reset() {
      origins.clear();
      lastPosition = std::chrono::milliseconds(-1);
    }
    void add(const platform::VideoPlayer& player, double rate);
    // The least delayed of the recent frame changes; the UI thread only ever adds delay.
    double origin() const;
  };
  void trackSync(platform::VideoPlayer* player, SyncTrack& track);
  void syncRear();
  void resetSync();
  // A new rate for two playing players: pause both, give the rate, seek both to the front's
  // frame, play both.
  void restartAtRate(double rate, std::function<void()> done);
  // Seeks both players to target (pausing two playing ones around the seek), then gives them the
  // speed again; front player required.
  void skipTo(std::chrono::milliseconds target, std::function<void()> done);
  void setFrontVolume(platform::VideoPlayer& player, double level);
  // Pauses and disposes the players and empties their slots.
  void dropPlayers();
  // The OK alert of a load; fileName, the recording's file, is shown under the message.
  void alert(const QString& message, const QString& fileName = {});
  // A recording that started loading but cannot be played: marked "corrupted" in the list, as a
  // failed start is, and no longer the selected recording.
  void markPlayFailed(const std::shared_ptr<FileListModel>& entry);
  void closeVeil();
  // A load is current while no newer one has begun.
  bool isCurrentLoad(uint64_t load) const { return load == loadGeneration_; }
  // A load that writes temporary files takes over: earlier loads' copies that no player reads go.
  void releaseTempVideos();

  ControllerRegistry& controllers_;
  MethodChannel& channel_;
  OverlayVideoController overlayController_;
  QTimer positionSyncTimer_;
  QPointer<QWidget> context_;
  double playSpeed_ = 1.0;
  bool isVideoLoaded_ = false;
  bool isDropHover_ = false;
  VideoScreenType videoScreenType_ = VideoScreenType::FRONT;
  bool isMute_ = false;
  double volume_ = 1.0;
  double frontVolume_ = 1.0;
  int controlBarHeight_ = 72;
  int subtitleListener_ = -1;
  uint64_t loadGeneration_ = 0;
  bool rearSyncEnabled_ = true;
  int rearSyncCorrections_ = 0;
  bool rearSyncPending_ = false;
  double rearRate_ = 1.0;
  // The rate both players were last given, without the rear's nudges.
  double playersRate_ = 1.0;
  // Bumped by every pause and restart: a restart at a new rate that was overtaken does not play.
  uint64_t restartGeneration_ = 0;
  SyncTrack frontSync_;
  SyncTrack rearSync_;
  // Every player made here that may still be alive, to know which temporary files are read.
  std::vector<QPointer<platform::VideoPlayer>> madePlayers_;
  int syncDriftSign_ = 0;
  double syncQuietUntilMs_ = 0;
};

}  // namespace zavix::app
