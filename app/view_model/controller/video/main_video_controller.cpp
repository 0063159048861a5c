#include "app/view_model/controller/video/main_video_controller.h"

// Placeholder bodies until the players exist: nothing loads, nothing plays.
namespace zavix::app {

MainVideoController::MainVideoController(ControllerRegistry& controllers, MethodChannel& channel, QObject* parent)
    : QObject(parent), controllers_(controllers), channel_(channel) {}

MainVideoController::~MainVideoController() = default;

void MainVideoController::initVideo(QWidget*, std::shared_ptr<FileListModel>, bool, std::function<void(bool)> done) {
  if (done) done(false);
}
bool MainVideoController::hasFrontPlayer() const { return false; }
bool MainVideoController::isPlaying() const { return false; }
void MainVideoController::playVideo() {}
void MainVideoController::pauseVideo() {}
void MainVideoController::skipBack() {}
void MainVideoController::skipForward() {}
void MainVideoController::setSpeedDefault() { playSpeed_ = 1.0; }
void MainVideoController::disposeVideo() { setIsVideoLoaded(false); }

}  // namespace zavix::app
