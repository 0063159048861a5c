#pragma once
// The players of the loaded recording. So far only whether they are set up and ready, which the
// info panel reads to tell a loading recording from a loaded one. Lives on the UI thread.

#include <QObject>

namespace zavix::app {

class MainVideoController : public QObject {
  Q_OBJECT
 public:
  explicit MainVideoController(QObject* parent = nullptr) : QObject(parent) {}

  // A recording is loaded and its players are ready; false while a load runs.
  bool isVideoLoaded() const { return isVideoLoaded_; }
  void setIsVideoLoaded(bool loaded) {
    if (loaded == isVideoLoaded_) return;
    isVideoLoaded_ = loaded;
    emit isVideoLoadedChanged(loaded);
  }

 signals:
  void isVideoLoadedChanged(bool loaded);

 private:
  bool isVideoLoaded_ = false;
};

}  // namespace zavix::app
