/*
 * Draws the recording's sensor graph with its cursor and turns mouse gestures on it into video
 * seeks. Each paint reads the controller's state anew, so no drawn data is kept here. A left press
 * pauses a playing video and seeks; while a seek runs, one slot holds the newest target, and the
 * completion callback issues it. Playback resumes only once the button is up and the last seek has
 * finished, an order kept by the in-flight and gesture flags.
 */
#include "app/view/info/sensor_graph_view.h"

#include <cmath>

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>

#include "app/utils/global/utils.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "platform/video_player.h"

namespace zavix::app {

SensorGraphView::SensorGraphView(InfoDataController& controller, ControllerRegistry& controllers, QWidget* parent)
    : QWidget(parent), controller_(controller), controllers_(controllers) {
  setObjectName(QStringLiteral("sensorGraph"));
  setAccessibleName(QStringLiteral("Sensor graph"));
  setFixedHeight(kMarkerBarHeight);
  // Without tracking, moves would arrive only with a button down, and an open tooltip could not
  // follow the pointer.
  setMouseTracking(true);
  // Qt no longer clears the widget before painting, so the painter has to cover the whole area;
  // the background colour reaches it through the state.
  setAttribute(Qt::WA_OpaquePaintEvent);
  loadingAnimation_.setStartValue(0.0);
  loadingAnimation_.setEndValue(1.0);
  loadingAnimation_.setDuration(1000);
  // Loops until stopped; the phase runs from 0 to 1 each second, so 250 ms into a turn it is 0.25.
  loadingAnimation_.setLoopCount(-1);
  connect(&loadingAnimation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

SensorAreaState SensorGraphView::currentState() {
  SensorAreaState s;
  s.controller = &controller_;
  s.family = controller_.infoFamily();
  s.durationSec = controller_.videoDurationSec();
  s.positionMs = controller_.currentPositionMs();
  s.loading = controller_.getIsDataLoading();
  s.loadingPhase = loadingAnimation_.currentValue().toReal();
  s.background = palette().color(QPalette::Window);
  return s;
}

// Each animation step asks for a repaint, and each repaint decides whether the animation goes on,
// so it stops at the first paint after loading ends.
void SensorGraphView::paintEvent(QPaintEvent*) {
  const SensorAreaState s = currentState();
  updateAnimation(s.loading);
  QPainter p(this);
  painter_.paint(p, width(), s);
}

void SensorGraphView::updateAnimation(bool loading) {
  // The indicator only turns while it is there to be seen.
  const bool run = loading && isVisible();
  if (run && !isAnimating()) loadingAnimation_.start();
  if (!run && isAnimating()) loadingAnimation_.stop();
}

void SensorGraphView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A hidden widget gets no paint events, so the check made while painting could not stop the
  // animation.
  loadingAnimation_.stop();
  QToolTip::hideText();
}

QString SensorGraphView::describeAt(double x) const {
  const int64_t duration = controller_.videoDurationSec();
  if (duration <= 0) return {};
  const int64_t ms = sensorAreaTimeAtX(x, width(), duration);
  QString text = Util::formatDuration(std::chrono::milliseconds(ms));
  const auto value = [](const std::vector<double>& series, int i) {
    return QString::number(static_cast<long long>(std::lround(series[static_cast<size_t>(i)])));
  };
  const auto line = [&](const QString& name, const std::vector<double>& sx, const std::vector<double>& sy,
                        const std::vector<double>& sz) {
    // The index comes from the length of the X series; a shorter Y or Z series drops the line
    // instead of being read past its end.
    const int i = sensorAreaSampleAtX(x, width(), sx.size());
    if (i < 0 || static_cast<size_t>(i) >= sy.size() || static_cast<size_t>(i) >= sz.size()) return;
    text += QStringLiteral("\n%1  X %2  Y %3  Z %4 mG").arg(name, value(sx, i), value(sy, i), value(sz, i));
  };
  line(QStringLiteral("G-Sensor"), controller_.gSensorXList(), controller_.gSensorYList(), controller_.gSensorZList());
  if (controller_.infoFamily() == ModelType::KTL)
    line(QStringLiteral("Gyro-Sensor"), controller_.gyroXList(), controller_.gyroYList(), controller_.gyroZList());
  return text;
}

bool SensorGraphView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = describeAt(help->pos().x());
    if (text.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), text, this);
    }
    return true;
  }
  return QWidget::event(event);
}

bool SensorGraphView::canSeek() const {
  const auto* video = controllers_.find<MainVideoController>();
  const platform::VideoPlayer* front = video ? video->frontPlayer() : nullptr;
  return front != nullptr && front->value().isInitialized && video->isVideoLoaded() &&
         controller_.videoDurationSec() > 0;
}

void SensorGraphView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !canSeek()) {
    QWidget::mousePressEvent(event);
    return;
  }
  auto* video = controllers_.find<MainVideoController>();
  dragging_ = true;
  gestureEnded_ = false;
  // Two pictures only stay in step through a seek while they stand still; playing goes on after.
  resumeAfterGesture_ = resumeAfterGesture_ || video->frontPlayer()->value().isPlaying;
  if (video->frontPlayer()->value().isPlaying) video->pauseVideo();
  seekTo(sensorAreaTimeAtX(event->position().x(), width(), controller_.videoDurationSec()));
  event->accept();
}

void SensorGraphView::mouseMoveEvent(QMouseEvent* event) {
  const double x = event->position().x();
  if (dragging_ && (event->buttons() & Qt::LeftButton) && canSeek()) {
    seekTo(sensorAreaTimeAtX(x, width(), controller_.videoDurationSec()));
  }
  // A tooltip already up follows the pointer instead of waiting for the next hover pause.
  if (QToolTip::isVisible()) {
    const QString text = describeAt(x);
    if (text.isEmpty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(event->globalPosition().toPoint(), text, this);
    }
  }
  QWidget::mouseMoveEvent(event);
}

void SensorGraphView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragging_) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  dragging_ = false;
  // The last target goes out before the gesture is marked ended. If its callback ran at once, it
  // would not end the gesture itself, and the check below does so exactly once.
  if (canSeek()) seekTo(sensorAreaTimeAtX(event->position().x(), width(), controller_.videoDurationSec()));
  gestureEnded_ = true;
  if (!seekInFlight_ && !pendingSeek_) endGesture();
  event->accept();
}

// With a seek to 1000 running, targets 2000 and 3000 leave only 3000 waiting, and that is issued
// when the first completes.
void SensorGraphView::seekTo(int64_t ms) {
  if (seekInFlight_) {
    pendingSeek_ = ms;
    return;
  }
  issueSeek(ms);
}

void SensorGraphView::issueSeek(int64_t ms) {
  auto* video = controllers_.find<MainVideoController>();
  if (!video) return;
  // Set before the call, so a callback that runs at once clears it for good.
  seekInFlight_ = true;
  QPointer<SensorGraphView> self(this);
  video->seekPlayers(std::chrono::milliseconds(ms), [self] {
    if (!self) return;
    self->seekInFlight_ = false;
    if (self->pendingSeek_) {
      const int64_t next = *self->pendingSeek_;
      self->pendingSeek_.reset();
      if (self->canSeek()) {
        self->issueSeek(next);
        return;
      }
    }
    if (self->gestureEnded_) self->endGesture();
  });
}

// Both flags are cleared before playback starts, so one gesture resumes it at most once.
void SensorGraphView::endGesture() {
  gestureEnded_ = false;
  if (!resumeAfterGesture_) return;
  resumeAfterGesture_ = false;
  auto* video = controllers_.find<MainVideoController>();
  if (!video || !canSeek()) return;
  QPointer<MainVideoController> guard(video);
  video->playVideo([guard] {
    if (guard) guard->changeSpeed(guard->playSpeed());
  });
}

}  // namespace zavix::app
