#pragma once
// One player of a local video file on libmpv, and the widget that shows its pictures.
// Lives on the UI thread: libmpv's threads only post to it, and every callback and signal
// runs on the UI thread. Knows nothing of recordings.
//
// Asynchronous operations take a completion callback that runs once on the UI thread, after the
// call has returned. Issuing a command to two players before waiting for either keeps them
// together: each call only queues the command.

#include <chrono>
#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QWidget>

namespace zavix::platform {

struct VideoPlayerValue {
  bool isInitialized = false;
  bool isPlaying = false;
  bool isCompleted = false;  // played to the end
  bool isBuffering = false;
  std::chrono::milliseconds position{0};
  std::chrono::milliseconds duration{0};
  bool hasError = false;
  QString errorDescription;
};

class VideoPlayer : public QObject {
  Q_OBJECT
 public:
  explicit VideoPlayer(QString filePath, QObject* parent = nullptr);
  ~VideoPlayer() override;  // disposes

  const QString& filePath() const { return filePath_; }
  const VideoPlayerValue& value() const;

  // Opens the file paused at its start; done(true) once the duration is known, done(false) when
  // the file cannot be played or the time-out passes first.
  void initialize(std::chrono::milliseconds timeout, std::function<void(bool ok)> done);
  void play(std::function<void()> done = {});
  void pause(std::function<void()> done = {});
  // Exact seek (to the frame, not the key frame).
  void seekTo(std::chrono::milliseconds position, std::function<void()> done = {});
  void setPlaybackSpeed(double rate, std::function<void()> done = {});
  // 0.0 to 1.0.
  void setVolume(double volume, std::function<void()> done = {});
  // Asks for the current position; the answer also updates value() and notifies the listeners.
  void position(std::function<void(std::chrono::milliseconds)> done);

  // Listeners run on every change of value(); the id removes one.
  int addListener(std::function<void()> listener);
  void removeListener(int id);

  // Frames the decoder or the output dropped so far (libmpv's counters).
  long long droppedFrames() const;

  // Stops playback and releases libmpv; later calls do nothing.
  void dispose();

 signals:
  // A new picture is ready to draw.
  void frameReady();

 private:
  struct Impl;
  QString filePath_;
  std::unique_ptr<Impl> impl_;
};

// Draws the pictures of one player, scaled to fit with its aspect kept. Software rendering: it
// needs no GPU.
class VideoView : public QWidget {
  Q_OBJECT
 public:
  explicit VideoView(QWidget* parent = nullptr);
  ~VideoView() override;
  // The view does not own the player; set null before the player goes.
  void setPlayer(VideoPlayer* player);
  VideoPlayer* player() const { return player_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  VideoPlayer* player_ = nullptr;
  QMetaObject::Connection frameConnection_;
};

}  // namespace zavix::platform
