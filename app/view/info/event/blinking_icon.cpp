/*
 * Draws its pixmap at an opacity worked out from the time since it was last shown. Showing starts
 * a clock and a repaint timer, and hiding stops the timer. The ticks only ask for repaints while
 * the clock gives the opacity, so a late tick does not shift the fade.
 */
#include "app/view/info/event/blinking_icon.h"

#include <QPainter>

namespace zavix::app {

namespace {
// About 30 frames a second: smooth enough for a fade, cheap for a handful of icons.
constexpr int kFrameMs = 33;
}  // namespace

BlinkingIcon::BlinkingIcon(const QPixmap& icon, std::chrono::milliseconds period, QWidget* parent)
    : QLabel(parent), period_(period) {
  setAlignment(Qt::AlignCenter);
  setPixmap(icon);
  timer_.setInterval(kFrameMs);
  connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

double BlinkingIcon::opacityAt(std::chrono::milliseconds elapsed, std::chrono::milliseconds period) {
  const int64_t p = period.count();
  if (p <= 0) return 1.0;
  // Time is folded into a cycle of two periods, and negative time counts as 0. With a period of
  // 400, 100 gives 0.25, 500 gives 300 / 400 = 0.75, and 800 is back at 0.
  const int64_t t = std::max<int64_t>(0, elapsed.count()) % (2 * p);
  return t < p ? static_cast<double>(t) / p : static_cast<double>(2 * p - t) / p;
}

void BlinkingIcon::setIcon(const QPixmap& icon) {
  setPixmap(icon);
  update();
}

std::chrono::milliseconds BlinkingIcon::elapsed() const {
  return isAnimating() ? std::chrono::milliseconds(clock_.elapsed()) : std::chrono::milliseconds(0);
}

void BlinkingIcon::showEvent(QShowEvent* event) {
  QLabel::showEvent(event);
  // A new appearance starts from dark, as a freshly switched-on lamp does.
  if (!timer_.isActive()) {
    clock_.start();
    timer_.start();
  }
}

void BlinkingIcon::hideEvent(QHideEvent* event) {
  QLabel::hideEvent(event);
  timer_.stop();
}

void BlinkingIcon::paintEvent(QPaintEvent*) {
  const QPixmap icon = pixmap();
  if (icon.isNull()) return;
  QPainter p(this);
  p.setOpacity(opacity());
  const QSizeF size = icon.deviceIndependentSize();
  const QPointF topLeft((width() - size.width()) / 2.0, (height() - size.height()) / 2.0);
  p.drawPixmap(topLeft, icon);
}

}  // namespace zavix::app
