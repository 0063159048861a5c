/*
 * Turns pointer positions into shares of the bar and paints the playback position as a share.
 * setProgress() feeds position and duration in; the mouse handlers only send signals out, and the
 * stored position changes through setProgress() alone. A press arms the bar, a move past the drag
 * distance turns it into a drag, and the release ends as either a click or a drag end. While a
 * drag runs, shownFraction() puts the drag point in place of the position.
 */
#include "app/view/video/sub_widget/video_progress_bar.h"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/system/app/app_accessibility.h"
#include "app/view/video/sub_widget/control_icons.h"

namespace zavix::app {

double ProgressBarMapping::fractionAt(double x, double width) {
  // Written as a negation so that NaN is caught along with zero and negative widths.
  if (!(width > 0)) return 0.0;
  return std::clamp(x / width, 0.0, 1.0);
}

std::chrono::milliseconds ProgressBarMapping::timeAt(double fraction, std::chrono::milliseconds duration) {
  const double clamped = std::clamp(fraction, 0.0, 1.0);
  // Rounded to the nearest millisecond: a third of 10000 ms gives 3333.
  return std::chrono::milliseconds(static_cast<long long>(std::llround(clamped * static_cast<double>(duration.count()))));
}

double ProgressBarMapping::playedFraction(std::chrono::milliseconds position, std::chrono::milliseconds duration) {
  // An unknown or zero duration counts as nothing played, which also avoids dividing by zero. A
  // position past the end gives 1.
  if (duration.count() <= 0) return 0.0;
  return std::clamp(static_cast<double>(position.count()) / static_cast<double>(duration.count()), 0.0, 1.0);
}

VideoProgressBar::VideoProgressBar(QWidget* parent) : QWidget(parent) {
  installAccessibility();
  setAccessibleName(QStringLiteral("Playback position"));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // 2 * 6 + 8 = 20 pixels, enough for the handle and its shadow, which reaches 8.5 below the
  // middle.
  setFixedHeight(2 * kHandleRadius + 8);
}

QSize VideoProgressBar::sizeHint() const { return {200, 2 * kHandleRadius + 8}; }

// One handle radius stays free at each end: a width of 200 leaves a bar of 188. Widgets narrower
// than the handle get 0, not a negative width.
double VideoProgressBar::barWidth() const { return std::max(0.0, width() - 2.0 * kHandleRadius); }

void VideoProgressBar::setProgress(std::chrono::milliseconds position, std::chrono::milliseconds duration) {
  if (position == position_ && duration == duration_) return;
  // Tools hear of whole seconds only: every frame would flood them.
  const bool newSecond = position.count() / 1000 != position_.count() / 1000 || duration != duration_;
  // Stored only after newSecond has compared old with new: 1999 to 2000 ms crosses a second and is
  // announced, 2000 to 2040 ms is not.
  position_ = position;
  duration_ = duration;
  update();
  if (newSecond && QAccessible::isActive()) {
    QAccessibleValueChangeEvent changed(this, position_.count() / 1000.0);
    QAccessible::updateAccessibility(&changed);
  }
}

void VideoProgressBar::requestPosition(std::chrono::milliseconds position) {
  // Without a duration there is no share to send, so the request is dropped.
  if (duration_.count() <= 0) return;
  emit clickedAt(ProgressBarMapping::playedFraction(position, duration_));
}

double VideoProgressBar::shownFraction() const {
  if (dragging_ && dragFraction_) return *dragFraction_;
  return ProgressBarMapping::playedFraction(position_, duration_);
}

// At width 200, x = 100 lies 94 into a bar of 188, which is 0.5. The free ends clamp to 0 and 1.
double VideoProgressBar::fractionAtX(double x) const { return ProgressBarMapping::fractionAt(x - barLeft(), barWidth()); }

void VideoProgressBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double cy = height() / 2.0;
  const double left = barLeft();
  const double w = barWidth();
  const QRectF bar(left, cy - kBarHeight / 2.0, w, kBarHeight);
  auto roundBar = [&](const QRectF& r, const QColor& c) {
    // Skips the played part at share 0, where it has no width.
    if (r.width() <= 0) return;
    QPainterPath path;
    path.addRoundedRect(r, kBarHeight / 2.0, kBarHeight / 2.0);
    p.fillPath(path, c);
  };
  roundBar(bar.adjusted(-1, -0.5, 1, 0.5), colors_.backgroundColor);
  roundBar(bar, colors_.bufferedColor);
  const double playedX = left + w * shownFraction();
  roundBar(QRectF(left, bar.top(), playedX - left, kBarHeight), colors_.playedColor);
  // A soft shadow under the handle keeps it visible over the red part.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 60));
  p.drawEllipse(QPointF(playedX, cy + 1), kHandleRadius + 1.5, kHandleRadius + 1.5);
  p.setBrush(colors_.handleColor);
  p.drawEllipse(QPointF(playedX, cy), kHandleRadius, kHandleRadius);
  if (hasFocus()) paintFocusRing(p, QRectF(rect()), height() / 2.0);
}

void VideoProgressBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // Nothing is emitted yet, since a press may still become a drag.
  pressed_ = true;
  dragging_ = false;
  dragFraction_.reset();
  pressX_ = event->position().x();
}

void VideoProgressBar::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return QWidget::mouseMoveEvent(event);
  const double x = event->position().x();
  if (!dragging_) {
    // Short sideways moves still count as a click. The distance is checked only until the drag
    // begins, so the handle can then be dragged back to where it started.
    if (std::abs(x - pressX_) < QApplication::startDragDistance()) return;
    dragging_ = true;
    emit dragStarted();
  }
  dragFraction_ = fractionAtX(x);
  update();
  emit dragMoved(*dragFraction_);
}

void VideoProgressBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
  pressed_ = false;
  if (!dragging_) {
    // The click uses the press point, so a slight slip before the release does not shift it.
    emit clickedAt(fractionAtX(pressX_));
    return;
  }
  dragging_ = false;
  // The share is copied and the drag state cleared before the signal, so a listener that asks
  // isDragging() or shownFraction() already sees the bar at rest.
  const std::optional<double> last = dragFraction_;
  dragFraction_.reset();
  update();
  emit dragEnded(last);
}

}  // namespace zavix::app
