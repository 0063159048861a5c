/*
 * Switches between an empty face and a player overlay as videos load and unload. rebuild() does
 * the switching; it runs at construction, on the controller's loaded signal and from the refresh
 * callback when that finds the two out of step. The empty face is kept for the screen's life,
 * while the overlay is replaced on every rebuild. The refresh callback is a single slot on the
 * controller, held only while the screen is shown.
 */
#include "app/view/video/video_screen.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/view/main/screen_parts.h"
#include "app/view/video/controls/view_controls.h"
#include "app/view/video/sub_widget/control_icons.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/video/main_video_controller.h"

namespace zavix::app {

namespace {

// A ringed play triangle, drawn rather than loaded so it is sharp at any size.
class LargePlaySymbol : public QWidget {
 public:
  explicit LargePlaySymbol(QWidget* parent = nullptr) : QWidget(parent) {
    setFixedSize(120, 120);
    // Clicks fall through to the face beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(rect()).adjusted(4, 4, -4, -4);
    p.setPen(QPen(kIconColor, 4));
    p.drawEllipse(ring);
    const QPointF c = ring.center();
    // The ring is 112 wide, so r is about 29. The back edge lies only 0.7 r left of the centre but
    // the tip a full r to the right, which brings the triangle's weight nearer the middle of the
    // ring.
    const double r = ring.width() * 0.26;
    QPainterPath triangle;
    triangle.moveTo(c.x() - r * 0.7, c.y() - r);
    triangle.lineTo(c.x() + r, c.y());
    triangle.lineTo(c.x() - r * 0.7, c.y() + r);
    triangle.closeSubpath();
    p.fillPath(triangle, kIconColor);
  }
};

}  // namespace

VideoEmptyFace::VideoEmptyFace(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  // Equal stretches here and at the end keep the symbol and title in the vertical middle.
  column->addStretch(1);
  column->addWidget(new LargePlaySymbol(this), 0, Qt::AlignHCenter);
  column->addSpacing(16);
  title_ = new QLabel(QStringLiteral("Zavix Viewer"), this);
  QFont f = title_->font();
  f.setPointSize(24);
  f.setBold(true);
  title_->setFont(f);
  title_->setStyleSheet(QStringLiteral("color: #E6E8EB;"));
  title_->setAlignment(Qt::AlignCenter);
  column->addWidget(title_, 0, Qt::AlignHCenter);
  column->addStretch(1);
}

VideoScreen::VideoScreen(ControllerRegistry& controllers, QWidget* parent)
    : QWidget(parent), controllers_(controllers), video_(controllers.find<MainVideoController>()) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  setAccessibleName(QStringLiteral("Video"));
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  emptyFace_ = new VideoEmptyFace(this);
  stack_->addWidget(emptyFace_);
  // Without a controller the screen stays on its empty face. The signal reports later changes
  // only, so the call below picks up a video that is already loaded; it needs the stack and the
  // empty face to exist.
  if (video_) connect(video_, &MainVideoController::isVideoLoadedChanged, this, &VideoScreen::rebuild);
  rebuild();
}

VideoScreen::~VideoScreen() {
  // The callback goes first, so no refresh can reach the screen while it is torn down; the overlay
  // is detached while it still exists, before QWidget deletes the children.
  registerRefresh(false);
  if (playerArea_) playerArea_->detach();
}

void VideoScreen::rebuild() {
  const bool loaded = video_ && video_->isVideoLoaded();
  // Every load gets a fresh overlay: its controls start hidden and its end handling unarmed.
  if (playerArea_) {
    playerArea_->detach();
    stack_->removeWidget(playerArea_);
    // Until the deferred delete runs, the old overlay is still a child of this screen, so it must
    // not stay visible over the new one.
    playerArea_->hide();
    // Later, not now: this may run inside a callback of the player area itself.
    playerArea_->deleteLater();
    // Cleared at once, so that a refresh arriving before the delete does not touch the old
    // overlay.
    playerArea_ = nullptr;
  }
  if (loaded) {
    playerArea_ = new OverlayControlWidget(controllers_, *video_, this);
    stack_->addWidget(playerArea_);
    stack_->setCurrentWidget(playerArea_);
  } else {
    stack_->setCurrentWidget(emptyFace_);
  }
}

void VideoScreen::registerRefresh(bool on) {
  if (!video_) return;
  if (on) {
    // The controller holds the callback, so it captures a guarded pointer that turns null if the
    // screen is gone.
    QPointer<VideoScreen> self(this);
    video_->refreshVideoCallback = [self] {
      if (!self) return;
      const bool loaded = self->video_ && self->video_->isVideoLoaded();
      // Compares the controller's state with what is on screen and rebuilds only when they differ.
      // playerArea_ may be new or null afterwards, which is why it is tested again below.
      if (loaded != (self->playerArea_ != nullptr)) self->rebuild();
      self->update();
      if (self->playerArea_) {
        self->playerArea_->player()->pictures()->refresh();
        self->playerArea_->update();
      }
    };
  } else {
    video_->refreshVideoCallback = nullptr;
  }
}

void VideoScreen::showEvent(QShowEvent* event) {
  registerRefresh(true);
  QWidget::showEvent(event);
}

void VideoScreen::hideEvent(QHideEvent* event) {
  // Only the refresh callback is given up; the loaded signal stays connected, so a hidden screen
  // still rebuilds.
  registerRefresh(false);
  QWidget::hideEvent(event);
}

// The screen is created without a parent, so the caller has to give it one or delete it.
QWidget* createVideoScreen(ControllerRegistry& controllers, MethodChannel&) { return new VideoScreen(controllers); }

}  // namespace zavix::app
