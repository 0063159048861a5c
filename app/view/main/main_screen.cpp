#include "app/view/main/main_screen.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app/model/subtitle_data/info/info_images.h"
#include "app/system/dialog/user_dialog.h"
#include "app/view/file_list/resize_bar.h"
#include "app/view/info/info_screen.h"
#include "app/view/main/key_help.h"
#include "app/view/main/appbar.h"
#include "app/view/main/main_screen_parts.h"
#include "app/view/main/screen_parts.h"
#include "app/view_model/controller/backup/backup_controller.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "app/view_model/controller/googlemap/google_map_controller.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/report/report_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "app/view_model/controller/video/review_tools.h"
#include "platform/window_frame.h"

namespace zavix::app {

int sideBarWidthForWindow(int sideBarWidth, int windowWidth) {
  int width = sideBarWidth;
  if (width > windowWidth - 500) width = windowWidth - 500;
  if (width < 0) width = 220;
  return width;
}

MainScreen::MainScreen(MethodChannel& channel, QWidget* parent) : QWidget(parent), channel_(channel) {
  setObjectName(QStringLiteral("mainScreen"));

  // The application-wide controllers, once, in the order later ones rely on.
  auto* main = controllers_.emplace<MainController>(controllers_, channel_);
  main->setContext(this);
  main->onInit();
  controllers_.emplace<MainVideoController>(controllers_, channel_);
  auto* info = controllers_.emplace<InfoDataController>(controllers_, channel_);
  auto* sideBar = controllers_.emplace<SideBarController>(controllers_, channel_);
  reviewTools_ = new ReviewTools(controllers_, this);
  controllers_.emplace<UserGoogleMapController>(controllers_);
  controllers_.emplace<BackupController>(controllers_, channel_);
  // Registers the report views' info controller too.
  controllers_.emplace<ReportController>(controllers_, channel_);

  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0x12, 0x14, 0x17));
  pal.setColor(QPalette::WindowText, QColor(0xE6, 0xE8, 0xEB));
  setPalette(pal);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  appBar_ = new MainAppBar(controllers_, this);
  column->addWidget(appBar_);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  column->addLayout(row, 1);

  auto* mainFrame = new QWidget(this);
  mainFrame->setObjectName(QStringLiteral("mainFrame"));
  auto* frameColumn = new QVBoxLayout(mainFrame);
  frameColumn->setContentsMargins(0, 0, 0, 0);
  frameColumn->setSpacing(0);
  videoArea_ = new VideoDropArea(controllers_, createVideoScreen(controllers_, channel_), mainFrame);
  frameColumn->addWidget(videoArea_, 1);
  infoPanel_ = new InfoScreen(*info, controllers_, mainFrame);
  infoPanel_->setFixedHeight(kInfoPanelHeight);
  frameColumn->addWidget(infoPanel_);
  row->addWidget(mainFrame, 1);

  splitter_ = new ResizeBar(controllers_.find<SideBarController>(), ResizeBar::Resizes::SideBarWidth, this);
  row->addWidget(splitter_);

  sideBar_ = new QWidget(this);
  sideBar_->setObjectName(QStringLiteral("sideBar"));
  auto* sideColumn = new QVBoxLayout(sideBar_);
  sideColumn->setContentsMargins(0, 0, 0, 0);
  if (QWidget* list = createFileListScreen(controllers_, channel_)) {
    list->setParent(sideBar_);
    sideColumn->addWidget(list);
  }
  row->addWidget(sideBar_);

  main->infoPanelOnScreen = [this] { return infoPanel_ != nullptr && infoPanel_->isVisible(); };
  main->isFullScreen = [this] { return videoFullScreen_; };
  main->leaveFullScreen = [this] { setVideoFullScreen(false); };
  main->reviewShortcut = [this](ShortcutAction action) { runReviewShortcut(action); };
  main->focusVideoCallback = [this] { videoArea_->setFocus(Qt::OtherFocusReason); };
  // A new recording brings new controls; they take their place in the Tab order.
  if (auto* video = controllers_.find<MainVideoController>())
    connect(video, &MainVideoController::isVideoLoadedChanged, this, [this] { scheduleRebuild(); });
  connect(info, &InfoDataController::showInfoScreenChanged, this, [this] { scheduleRebuild(); });
  connect(sideBar, &SideBarController::fileListVisibleChanged, this, [this] { scheduleRebuild(); });
  connect(sideBar, &SideBarController::sideBarWidthChanged, this, [this] { scheduleRebuild(); });
  rebuild();
}

MainScreen::~MainScreen() {
  if (closeGuard_) delete closeGuard_.data();
  if (QWidget* w = window(); w != this) w->removeEventFilter(this);
  if (qApp != nullptr) qApp->removeEventFilter(this);
  // Unhooked first: a refresh run while the parts go must not reach a panel already deleted.
  if (auto* main = controllers_.find<MainController>()) {
    main->refreshScreenCallback = nullptr;
    main->infoPanelOnScreen = nullptr;
    main->focusVideoCallback = nullptr;
  }
  // The parts look their controllers up until they go, so they go before the registry.
  const auto parts = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  qDeleteAll(parts);
}

void MainScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (startUpScheduled_) return;
  startUpScheduled_ = true;
  // After the first frame, as the window has then laid itself out.
  QTimer::singleShot(0, this, [this] { startUp(); });
}

void MainScreen::startUp() {
  auto* main = controllers_.find<MainController>();
  QWidget* w = window();
  closeGuard_ = new platform::CloseGuard(w);
  closeGuard_->setPreventClose(true);
  closeGuard_->onCloseRequested = [this] { onCloseRequested(); };
  if (w != this) w->installEventFilter(this);
  // Double clicks land on the picture's own widgets, below the video area.
  qApp->installEventFilter(this);
  main->refreshScreenCallback = [this] { scheduleRebuild(); };
  // The keyboard starts on the video, where the playback keys act; a text field holding it
  // would take every Space as well.
  videoArea_->setFocus(Qt::OtherFocusReason);
  if (auto* sideBar = controllers_.find<SideBarController>()) sideBar->watchSDCards(this);

  QPointer<MainScreen> self(this);
  main->setWindowTitle([self](bool) {
    // A title the native side could not set leaves the one the window already has; the rest of
    // the start-up goes on either way, or the shortcuts would never come.
    if (!self) return;
    // The event bars read the icons at every redraw, so they are decoded before the first one. A
    // missing icon is a broken build, not a reason to keep the window from working.
    loadInfoImages(
        [self](bool ok) {
          if (!self) return;
          if (!ok) qWarning("event icons could not be loaded");
          auto* controller = self->controllers_.find<MainController>();
          controller->installKeyHandler();
          self->rebuild();
          self->startedUp_ = true;
          emit self->startedUp();
        },
        self->devicePixelRatioF());
  });
}

void MainScreen::onCloseRequested() {
  // One confirmation at a time: Ctrl+Q or the close button again while it is up does nothing.
  if (confirmingClose_ || !closeGuard_) return;
  const bool preventClose = closeGuard_->isPreventClose();
  if (auto* video = controllers_.find<MainVideoController>()) video->pauseVideo();
  if (!preventClose) return;
  confirmingClose_ = true;
  QPointer<MainScreen> self(this);
  UserCustomDialog::instance().alertOkCancelDialog(this, [self](std::optional<QString> answer) {
    if (!self) return;
    self->confirmingClose_ = false;
    if (!answer || *answer != QLatin1String("ok")) return;
    self->controllers_.find<MainController>()->close([self] {
      if (!self) return;
      if (self->closeGuard_) self->closeGuard_->setPreventClose(false);
      self->window()->close();
    });
  });
}

void MainScreen::scheduleRebuild() {
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QTimer::singleShot(0, this, [this] {
    rebuildPending_ = false;
    rebuild();
  });
}

void MainScreen::setVideoFullScreen(bool on) {
  if (on == videoFullScreen_) return;
  QWidget* w = window();
  videoFullScreen_ = on;
  if (on) {
    stateBeforeFullScreen_ = w->windowState();
    geometryBeforeFullScreen_ = w->geometry();
    w->setWindowState((stateBeforeFullScreen_ & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
    // Without a window manager that honours the state, the window covers its screen itself.
    if (QScreen* screen = w->screen()) w->setGeometry(screen->geometry());
  } else {
    w->setWindowState(stateBeforeFullScreen_ & ~Qt::WindowFullScreen);
    if (!(stateBeforeFullScreen_ & (Qt::WindowMaximized | Qt::WindowFullScreen))) w->setGeometry(geometryBeforeFullScreen_);
  }
  rebuild();
  videoArea_->setFocus(Qt::OtherFocusReason);
}

void MainScreen::runReviewShortcut(ShortcutAction action) {
  switch (action) {
    case ShortcutAction::FullScreen:
      setVideoFullScreen(!videoFullScreen_);
      return;
    case ShortcutAction::KeyHelp:
      toggleKeyHelp(this);
      return;
    default:
      if (reviewTools_ != nullptr) reviewTools_->run(action, this);
      return;
  }
}

void MainScreen::rebuild() {
  if (videoFullScreen_) {
    // Only the video: the controls of the picture hide and show as they do in the window.
    for (QWidget* part : {static_cast<QWidget*>(appBar_), infoPanel_, splitter_, sideBar_}) part->hide();
    return;
  }
  appBar_->show();
  splitter_->show();
  auto* sideBar = controllers_.find<SideBarController>();
  auto* info = controllers_.find<InfoDataController>();
  if (sideBar != nullptr) {
    const int width = sideBarWidthForWindow(sideBar->sideBarWidth(), window()->width());
    sideBar->setSideBarWidth(width);
    sideBar_->setFixedWidth(width);
    sideBar_->setVisible(sideBar->fileListVisible());
  } else {
    sideBar_->hide();
  }
  infoPanel_->setVisible(info != nullptr && info->showInfoScreen());
  appBar_->refresh();
  orderTabChain();
}

void MainScreen::orderTabChain() {
  // Top to bottom, left to right as the screen reads: the app bar, the video and its controls,
  // the side bar (tabs, list, the bar under it). Parts made later (a recording's controls) would
  // otherwise come last.
  QWidget* previous = nullptr;
  for (QWidget* part : {static_cast<QWidget*>(appBar_), videoArea_, infoPanel_, sideBar_}) {
    QList<QWidget*> chain;
    if (part->focusPolicy() & Qt::TabFocus) chain.push_back(part);
    for (QWidget* w : part->findChildren<QWidget*>()) {
      if ((w->focusPolicy() & Qt::TabFocus) && w->focusProxy() == nullptr) chain.push_back(w);
    }
    for (QWidget* w : chain) {
      if (previous != nullptr) QWidget::setTabOrder(previous, w);
      previous = w;
    }
  }
}

void MainScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  scheduleRebuild();
}

bool MainScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window() && event->type() == QEvent::WindowStateChange) {
    appBar_->refresh();
    // Left by the window manager (its own key or button): the parts come back.
    if (videoFullScreen_ && !window()->windowState().testFlag(Qt::WindowFullScreen)) {
      videoFullScreen_ = false;
      rebuild();
    }
  }
  // A double click on the picture (not on its controls) toggles full screen, as in video players.
  if (event->type() == QEvent::MouseButtonDblClick && watched->isWidgetType()) {
    auto* w = static_cast<QWidget*>(watched);
    const bool onVideo = w == videoArea_ || videoArea_->isAncestorOf(w);
    bool onControl = false;
    for (QWidget* p = w; p != nullptr && p != videoArea_; p = p->parentWidget()) {
      if (qobject_cast<QAbstractButton*>(p) != nullptr || qobject_cast<QAbstractSlider*>(p) != nullptr) onControl = true;
    }
    if (onVideo && !onControl && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      setVideoFullScreen(!videoFullScreen_);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace zavix::app
