#include "app/view/info/gsensor_grapth/marker_bar_graph.h"

#include <algorithm>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>

namespace zavix::app {

namespace {
constexpr double kMarkerLeft = 20;
}

std::optional<double> markerCursorX(int64_t positionMs, int64_t durationSec, double width) {
  if (durationSec <= 0) return std::nullopt;
  const double span = width - kMarkerLeft - 4;
  // A position before the start (a player that has not reported yet) stays at the start.
  const double t = static_cast<double>(std::max<int64_t>(positionMs, 0));
  return std::min(span, span / static_cast<double>(durationSec) * t / 1000.0) + kMarkerLeft;
}

MarkerBarGraph::MarkerBarGraph(int64_t positionMs, int64_t durationSec)
    : positionMs_(positionMs), durationSec_(durationSec) {}

void MarkerBarGraph::paint(QPainter& p, const QSizeF& size) const {
  const std::optional<double> x = markerCursorX(positionMs_, durationSec_, size.width());
  if (!x || !std::isfinite(*x)) return;
  const double h = size.height();
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  if (*x > kMarkerLeft) {
    QLinearGradient shade(kMarkerLeft, 0, *x, 0);
    shade.setColorAt(0.0, QColor(0, 0, 0, 128));
    shade.setColorAt(0.7, QColor(0x3F, 0x3F, 0x3F, 102));
    shade.setColorAt(1.0, QColor(255, 255, 255, 77));
    p.fillRect(QRectF(QPointF(kMarkerLeft, 0), QPointF(*x, h)), QBrush(shade));
  }
  // The cursor goes over the shade's edge so that it stays one clean white column.
  p.fillRect(QRectF(std::floor(*x), 0, 1, h), Qt::white);
  p.restore();
}

}  // namespace zavix::app
