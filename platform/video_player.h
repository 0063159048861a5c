#pragma once
// One player of a local video file on libmpv, and the widget that shows its pictures.
// Lives on the UI thread: libmpv's threads only post to it, and every callback and signal
// runs on the UI thread. Knows nothing of recordings.
//
// Asynchronous operations take a completion callback that runs once on the UI thread, after the
// call has returned. Issuing a command to two players before waiting for either keeps them
// together: each call only queues the command. A command the player cannot carry out (before
// initialize, after dispose) still completes; answers owed when the player is deleted run later on
// the application's event loop.

#include <chrono>
#include <functional>
#include <memory>

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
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

  // Opens the file paused at its start; done(true) once the duration is known and the first
  // picture is decoded (so that two players started together start together), done(false) with
  // hasError when the file cannot be played or the time-out passes first. Once only.
  void initialize(std::chrono::milliseconds timeout, std::function<void(bool ok)> done);
  void play(std::function<void()> done = {});
  void pause(std::function<void()> done = {});
  // Exact seek (to the frame, not the key frame); done once playback restarts at the new place,
  // with value().position already there.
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

  // One frame forward or back, pausing first; done once the new frame is the current one, with
  // value().position already there. At either end of the video it stays where it is and still
  // completes.
  void frameStep(bool backwards, std::function<void()> done = {});
  // The decoded frame now current, at the video's own resolution and without anything drawn over
  // it, in QImage::Format_RGB32; a null image before the first frame and after dispose. Read at
  // once: libmpv takes it from its output on its own threads, never from the renderer's.
  QImage videoFrame() const;
  // The number of the current frame as libmpv estimates it from the time and the frame rate; -1
  // when it does not know.
  long long frameNumber() const;

  // Stops playback and releases libmpv; later calls do nothing (their callbacks still run once).
  void dispose();
  bool isDisposed() const;
  // Whether it plays once the play and pause requests still unanswered are done: the last one
  // asked decides; with none outstanding, value().isPlaying.
  bool willBePlaying() const;

  // The latest picture, rendered at the size last asked for with libmpv's "rgb0" layout
  // (QImage::Format_RGBX8888) and the video fitted inside it with black bars. Null before the
  // first picture and after dispose.
  const QImage& picture() const;
  // The size in device pixels the pictures are rendered at; the view sets it to its own size so a
  // large video is never rendered larger than it is shown. A change redraws the current picture.
  void setRenderSize(QSize devicePixels);

  // One of libmpv's properties as text ("volume", "speed", ...), read at once; empty when libmpv
  // does not have it or the player is not initialised. For diagnostics and tests.
  QString mpvProperty(const char* name) const;

 signals:
  // A new picture is ready to draw, or the picture was cleared by dispose.
  void frameReady();

 private:
  struct Impl;
  QString filePath_;
  std::unique_ptr<Impl> impl_;
};

// Draws the pictures of one player, scaled to fit with its aspect kept. Software rendering: it
// needs no GPU (decoding is in software too unless the environment variable ZAVIX_HWDEC names a
// libmpv hwdec mode).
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
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateRenderSize();

  // Guarded: a player deleted without being unset leaves a black view instead of a dangling pointer.
  QPointer<VideoPlayer> player_;
  QMetaObject::Connection frameConnection_;
};

}  // namespace zavix::platform
