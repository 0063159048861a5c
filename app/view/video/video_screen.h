#pragma once
// The video area of the main screen: its empty face while nothing is loaded, else the player
// area of the loaded recording. Lives on the UI thread.

#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedLayout;

namespace zavix::app {

class ControllerRegistry;
class MainVideoController;
class OverlayControlWidget;

// The large play symbol above the title; it does nothing when pressed.
class VideoEmptyFace : public QWidget {
  Q_OBJECT
 public:
  explicit VideoEmptyFace(QWidget* parent = nullptr);
  QLabel* titleLabel() const { return title_; }

 private:
  QLabel* title_ = nullptr;
};

class VideoScreen : public QWidget {
  Q_OBJECT
 public:
  VideoScreen(ControllerRegistry& controllers, QWidget* parent = nullptr);
  ~VideoScreen() override;

  VideoEmptyFace* emptyFace() const { return emptyFace_; }
  // The player area while a recording is loaded, else null.
  OverlayControlWidget* playerArea() const { return playerArea_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void rebuild();
  void registerRefresh(bool on);

  ControllerRegistry& controllers_;
  QPointer<MainVideoController> video_;
  QStackedLayout* stack_ = nullptr;
  VideoEmptyFace* emptyFace_ = nullptr;
  QPointer<OverlayControlWidget> playerArea_;
};

}  // namespace zavix::app
