#pragma once
// The application's one screen: the app bar over the video area with the info panel below it,
// the splitter and the file-list side bar. It creates and owns the application-wide controllers,
// runs the start-up once its first frame is up and the close sequence when the window is asked
// to close. Lives on the UI thread.

#include <QPointer>
#include <QRect>
#include <QWidget>

#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/main/main_controller.h"
#include "platform/window_frame.h"

namespace zavix {
class MethodChannel;
}

namespace zavix::app {

class MainAppBar;
class ReviewTools;

// The side bar's width at a build: cut to the window width minus 500 when larger, and 220 when
// that leaves nothing.
int sideBarWidthForWindow(int sideBarWidth, int windowWidth);

class MainScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kInfoPanelHeight = 240;
  static constexpr int kSplitterWidth = 2;

  MainScreen(MethodChannel& channel, QWidget* parent = nullptr);
  ~MainScreen() override;

  ControllerRegistry& controllers() { return controllers_; }
  bool isStartedUp() const { return startedUp_; }

  MainAppBar* appBar() const { return appBar_; }
  QWidget* videoArea() const { return videoArea_; }
  QWidget* infoPanel() const { return infoPanel_; }
  QWidget* splitter() const { return splitter_; }
  QWidget* sideBar() const { return sideBar_; }
  // The video area alone over the whole screen (the window full screen, the other parts hidden).
  bool isVideoFullScreen() const { return videoFullScreen_; }
  void setVideoFullScreen(bool on);
  platform::CloseGuard* closeGuard() const { return closeGuard_.data(); }

  // Applies the observable state to the layout now; scheduleRebuild does it once the current
  // event is over, however often it is asked.
  void rebuild();
  void scheduleRebuild();

 signals:
  // The start-up has run: close interception, title, key handler.
  void startedUp();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void startUp();
  void runReviewShortcut(ShortcutAction action);
  void onCloseRequested();
  // Puts the Tab order in reading order.
  void orderTabChain();

  // First member: the controllers exist before any part of the screen that looks them up.
  ControllerRegistry controllers_;
  MethodChannel& channel_;
  MainAppBar* appBar_ = nullptr;
  QWidget* videoArea_ = nullptr;
  QWidget* infoPanel_ = nullptr;
  QWidget* splitter_ = nullptr;
  QWidget* sideBar_ = nullptr;
  QPointer<platform::CloseGuard> closeGuard_;
  bool startUpScheduled_ = false;
  bool startedUp_ = false;
  bool rebuildPending_ = false;
  bool confirmingClose_ = false;
  bool videoFullScreen_ = false;
  ReviewTools* reviewTools_ = nullptr;
  Qt::WindowStates stateBeforeFullScreen_;
  QRect geometryBeforeFullScreen_;
};

}  // namespace zavix::app
