#pragma once
// The player area of a loaded recording: the pictures in the chosen layout with the overlay on
// top, kept at the window's aspect ratio and centred. Lives on the UI thread.

#include <QPointer>
#include <QWidget>

#include "app/view/video/overlay/extension_video_overlay.h"

namespace zavix::platform {
class VideoView;
}

namespace zavix::app {

class BusySpinner;
class ControllerRegistry;
class IosVideoOverlayScreen;
class MainController;
class MainVideoController;
class PlayerNotifier;

// The pictures: the front one, the rear one, or both in equal halves. A player that is missing or
// not yet initialised shows a spinner in its place.
class VideoPictures : public QWidget {
  Q_OBJECT
 public:
  VideoPictures(ControllerRegistry& controllers, MainVideoController& video, QWidget* parent = nullptr);

  PictureLayout layout() const { return layout_; }
  platform::VideoView* frontView() const { return frontView_; }
  platform::VideoView* rearView() const { return rearView_; }

 public slots:
  void refresh();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();

  MainVideoController& video_;
  QPointer<MainController> main_;
  PictureLayout layout_ = PictureLayout::NONE;
  platform::VideoView* frontView_ = nullptr;
  platform::VideoView* rearView_ = nullptr;
  BusySpinner* frontSpinner_ = nullptr;
  BusySpinner* rearSpinner_ = nullptr;
};

// Stacks the pictures and the overlay in one rectangle of the window's aspect ratio.
class PlayerWithControls : public QWidget {
  Q_OBJECT
 public:
  PlayerWithControls(ControllerRegistry& controllers, MainVideoController& video, PlayerNotifier& notifier,
                     QWidget* parent = nullptr);

  VideoPictures* pictures() const { return pictures_; }
  IosVideoOverlayScreen* overlay() const { return overlay_; }
  // The rectangle the pictures and the overlay take: as large as fits, at the aspect ratio of the
  // window (longer side over shorter side), centred.
  static QRect contentRect(const QSize& area, const QSize& window);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void place();

  VideoPictures* pictures_ = nullptr;
  IosVideoOverlayScreen* overlay_ = nullptr;
};

// Owns the controls' notifier for one loaded recording and holds the player area.
class OverlayControlWidget : public QWidget {
  Q_OBJECT
 public:
  OverlayControlWidget(ControllerRegistry& controllers, MainVideoController& video, QWidget* parent = nullptr);
  ~OverlayControlWidget() override;

  PlayerNotifier& notifier() const { return *notifier_; }
  PlayerWithControls* player() const { return player_; }
  // Stops the overlay listening and its timers before the widget goes.
  void detach();

 private:
  PlayerNotifier* notifier_ = nullptr;
  PlayerWithControls* player_ = nullptr;
};

}  // namespace zavix::app
