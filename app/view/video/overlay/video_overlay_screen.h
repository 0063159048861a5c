#pragma once
// The overlay over the video pictures: the info text at the top (model name, the frame's
// wall-clock time, the current event), the control bar at the bottom and the buffering spinner in
// the middle. It listens to the front player, hides the controls after a few seconds without
// pointer activity and starts the next recording when this one has played to its end.
// One overlay per loaded recording. Lives on the UI thread; the player's listener runs there too.

#include <chrono>
#include <optional>

#include <QMenu>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "app/model/video/video_screen_type.h"
#include "platform/video_player.h"

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QSlider;

namespace zavix::app {

class BusySpinner;
class ControllerRegistry;
class IconButton;
class InfoDataController;
class MainController;
class MainVideoController;
class OutlinedLabel;
class OverlayVideoController;
class PlayPauseWidget;
class PlayerNotifier;
class SideBarController;
class VideoProgressBar;

class IosVideoOverlayScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kHideDelay{3000};
  static constexpr std::chrono::milliseconds kShowDelay{200};
  static constexpr std::chrono::milliseconds kFadeDuration{300};
  static constexpr std::chrono::milliseconds kSpeedReapplyDelay{200};
  static constexpr std::chrono::milliseconds kCorruptedMarkDelay{100};
  static constexpr int kVolumeSliderWidth = 80;

  IosVideoOverlayScreen(ControllerRegistry& controllers, MainVideoController& video, PlayerNotifier& notifier,
                        QWidget* parent = nullptr);
  ~IosVideoOverlayScreen() override;

  // Stops listening to the player and cancels the timers; the overlay does nothing afterwards.
  void detach();

  // Pointer moved over the video area or clicked on it: show the controls, restart the hide timer.
  void onPointerActivity();

  // The control actions, as the buttons run them.
  void onPlayPausePressed();
  void onSkipBackPressed();
  void onSkipForwardPressed();
  void onMutePressed();
  void onLayoutPressed(VideoScreenType type);
  void onSpeedChosen(double rate);

  // Last state of the front player seen by the overlay.
  const platform::VideoPlayerValue& latestValue() const { return latestValue_; }
  bool isBuffering() const { return buffering_; }
  bool isHideTimerActive() const { return hideTimer_.isActive(); }

  // The parts, for the main screen's tests and for accessibility checks.
  VideoProgressBar* progressBar() const { return progressBar_; }
  QLabel* positionLabel() const { return positionLabel_; }
  QSlider* volumeSlider() const { return volumeSlider_; }
  IconButton* muteButton() const { return muteButton_; }
  IconButton* layoutButton(VideoScreenType type) const;
  IconButton* speedButton() const { return speedButton_; }
  QMenu* speedMenu() const { return speedMenu_; }
  PlayPauseWidget* playPauseButton() const { return playPause_; }
  QWidget* controlsPanel() const { return controlsPanel_; }
  OutlinedLabel* modelNameLabel() const { return modelNameLabel_; }
  OutlinedLabel* dateTimeLabel() const { return dateTimeLabel_; }
  OutlinedLabel* eventLabel() const { return eventLabel_; }

 signals:
  // The front player changed; the pictures under the overlay follow it.
  void playerStateChanged();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildControls();
  void attach();
  void listenTo(platform::VideoPlayer* front);
  void _updateState();
  void refresh();
  void refreshInfoText();
  void refreshControls();
  void applyHidden(bool hidden);
  void restartHideTimer();
  void playNext(bool markCorrupted);

  platform::VideoPlayer* front() const;
  // The rear player when this recording uses two.
  platform::VideoPlayer* rear() const;
  void seekToFraction(double fraction);
  // Where the speed menu opens: just above its button.
  QPoint speedMenuPosition() const;
  void onProgressClicked(double fraction);
  void onDragStarted();
  void onDragEnded(std::optional<double> fraction);

  ControllerRegistry& controllers_;
  MainVideoController& video_;
  OverlayVideoController& overlay_;
  PlayerNotifier& notifier_;
  QPointer<MainController> main_;
  QPointer<InfoDataController> info_;
  QPointer<SideBarController> sideBar_;

  QPointer<platform::VideoPlayer> listened_;
  int listenerId_ = -1;
  bool attached_ = false;
  platform::VideoPlayerValue latestValue_;
  bool buffering_ = false;
  double rememberedVolume_ = 1.0;
  bool wasPlayingBeforeDrag_ = false;
  bool controlsHidden_ = true;
  // Playback starts just after the overlay attaches: its first start arms the hide timer as if it
  // had been playing already.
  bool hideOnFirstPlay_ = false;
  QTimer hideTimer_;
  QTimer showTimer_;

  QWidget* infoPanel_ = nullptr;
  OutlinedLabel* modelNameLabel_ = nullptr;
  OutlinedLabel* dateTimeLabel_ = nullptr;
  OutlinedLabel* eventLabel_ = nullptr;
  BusySpinner* spinner_ = nullptr;
  QWidget* controlsPanel_ = nullptr;
  QGraphicsOpacityEffect* controlsOpacity_ = nullptr;
  QPropertyAnimation* fade_ = nullptr;
  VideoProgressBar* progressBar_ = nullptr;
  IconButton* muteButton_ = nullptr;
  QSlider* volumeSlider_ = nullptr;
  IconButton* skipBack_ = nullptr;
  IconButton* previousEvent_ = nullptr;
  IconButton* nextEvent_ = nullptr;
  IconButton* snapshot_ = nullptr;
  // The event an event jump landed before, named for a moment.
  QString reachedEvent_;
  QElapsedTimer reachedEventShown_;
  static constexpr qint64 kReachedEventMs = 3000;
  PlayPauseWidget* playPause_ = nullptr;
  IconButton* skipForward_ = nullptr;
  QLabel* positionLabel_ = nullptr;
  IconButton* layoutFront_ = nullptr;
  IconButton* layoutRear_ = nullptr;
  IconButton* layoutDual_ = nullptr;
  IconButton* speedButton_ = nullptr;
  QMenu* speedMenu_ = nullptr;
};

}  // namespace zavix::app
