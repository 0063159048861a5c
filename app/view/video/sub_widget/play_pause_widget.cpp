/*
 * Draws a play triangle that morphs into two pause bars. setPlaying() switches the names at once
 * and starts an animation, whose values land in morph_ and ask for a repaint; paintEvent() blends
 * the two shapes by that number. A click does not change the face by itself: the owner has to call
 * setPlaying().
 */
#include "app/view/video/sub_widget/play_pause_widget.h"

#include <QPainter>
#include <QPainterPath>

#include "app/view/video/sub_widget/control_icons.h"

namespace zavix::app {

PlayPauseWidget::PlayPauseWidget(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  // Reached with Tab, not taken by a click: after a click Space still plays.
  setFocusPolicy(Qt::TabFocus);
  setToolTip(QStringLiteral("Play"));
  setAccessibleName(QStringLiteral("Play"));
  animation_.setDuration(kMorphMs);
  animation_.setEasingCurve(QEasingCurve::InOutCubic);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    morph_ = v.toDouble();
    update();
  });
}

void PlayPauseWidget::setPlaying(bool playing) {
  if (playing == playing_) return;
  playing_ = playing;
  const QString name = playing ? QStringLiteral("Pause") : QStringLiteral("Play");
  setToolTip(name);
  setAccessibleName(name);
  animation_.stop();
  // Starting from the current blend avoids a jump when the state flips mid-morph: at 0.4 on the
  // way to pause, it runs back from 0.4 to 0.
  animation_.setStartValue(morph_);
  animation_.setEndValue(playing ? 1.0 : 0.0);
  animation_.start();
}

void PlayPauseWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double side = std::min(width(), height()) * 0.62;
  p.translate((width() - side) / 2, (height() - side) / 2);
  p.scale(side / 24.0, side / 24.0);
  // Each half of the triangle turns into one bar: the corners slide between the two shapes.
  auto mix = [this](QPointF a, QPointF b) { return a + (b - a) * morph_; };
  QPainterPath path;
  const QPointF left[4] = {mix({4, 2}, {4, 2}), mix({13, 7}, {10, 2}), mix({13, 17}, {10, 22}), mix({4, 22}, {4, 22})};
  // The triangle's tip (21, 12) is listed twice because the bar needs four corners; the two copies
  // part towards (20, 2) and (20, 22). Corners must keep the same order in both shapes, or the
  // outline would cross itself on the way.
  const QPointF right[4] = {mix({13, 7}, {14, 2}), mix({21, 12}, {20, 2}), mix({21, 12}, {20, 22}),
                            mix({13, 17}, {14, 22})};
  path.addPolygon(QPolygonF({left[0], left[1], left[2], left[3]}));
  path.closeSubpath();
  path.addPolygon(QPolygonF({right[0], right[1], right[2], right[3]}));
  path.closeSubpath();
  p.fillPath(path, isEnabled() ? kIconColor : kIconDisabledColor);
  if (hasFocus()) {
    // The ring is in widget coordinates, so the icon's shift and scale have to go first.
    p.resetTransform();
    paintFocusRing(p, QRectF(rect()), std::min(width(), height()) / 2.0);
  }
}

}  // namespace zavix::app
