#pragma once
// The players of the loaded recording. Lives on the UI thread.
//
// The operations the rest of the module calls are declared here; asynchronous ones take a
// completion callback that is called exactly once on the UI thread (possibly before they return).

#include <functional>
#include <memory>

#include <QObject>

#include "app/model/file_list/file_list_model.h"
#include "app/model/video/video_screen_type.h"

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

 signals:
  void isVideoLoadedChanged(bool loaded);
  void isDropHoverChanged(bool hover);

 protected:
  ControllerRegistry& controllers() const { return controllers_; }
  MethodChannel& channel() const { return channel_; }

 private:
  ControllerRegistry& controllers_;
  MethodChannel& channel_;
  double playSpeed_ = 1.0;
  bool isVideoLoaded_ = false;
  bool isDropHover_ = false;
};

}  // namespace zavix::app
