/*
 * Draws a line chart of the recorded acceleration series and a turning ring for use while data
 * loads. The free functions turn values, sample indexes and the duration into canvas positions;
 * the paint methods feed those straight into QPainter. Background and grid go down first and the
 * series on top, all sharing the same left margin and plot width, so lines, grid and time labels
 * line up. Without a known duration the grid and value labels still appear, but no time labels or
 * lines.
 */
#include "app/view/info/gsensor_grapth/gsensor_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QDebug>
#include <QFont>
#include <QPainter>
#include <QPen>
#include <QPointF>

#include "app/view_model/controller/info/info_data_controller.h"

namespace zavix::app {

// Zero lands in the middle: on a height of 120, 1000 gives 0, 500 gives 30 and -1000 gives 120.
// Clamping does not remove a NaN, so paintLines filters those out first.
double chartValueToY(double value, double height) {
  const double v = std::clamp(value, -1000.0, 1000.0);
  return height * (1000.0 - v) / 2000.0;
}

// With width 224 and 5 samples the step is 200 / 4 = 50, so index 4 lands on 220, the plot's right
// edge. A count of 0 or 1 returns early, as count - 1 would otherwise wrap or divide by zero.
double chartSampleX(size_t index, size_t count, double width) {
  if (count <= 1) return kChartLeft;
  return kChartLeft + static_cast<double>(index) * (chartPlotWidth(width) / static_cast<double>(count - 1));
}

std::vector<ChartTimeLabel> chartTimeLabels(int64_t durationSec, double plotWidth) {
  std::vector<ChartTimeLabel> labels;
  if (durationSec <= 0) return labels;
  const double n = static_cast<double>(durationSec) / 10.0;
  const double tenSeconds = plotWidth / n;
  const bool every = n <= 10;
  // Up to 100 s there is a label each 10 s; beyond that, each 30 s in a larger font. For 300 s, n
  // is 30 and the labels run from 00:00 to 04:30.
  int64_t stride = every ? 1 : 3;
  // A duration far beyond any recording (a broken file's) would put many labels on each pixel
  // and keep the loop going for ages; thinned further, it keeps at most one label per pixel.
  while (static_cast<double>(stride) * std::max(plotWidth, 1.0) < n) stride *= 2;
  // The bound is strict, so a duration of exactly 100 s ends with 01:30 and puts no label at its
  // very end.
  for (int64_t i = 0; static_cast<double>(i) < n; i += stride) {
    const int64_t seconds = i * 10;
    char text[32];
    // Minutes are not folded into hours: 3690 s reads 61:30.
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    labels.push_back({QString::fromLatin1(text), static_cast<double>(i) * tenSeconds + 30, every ? 6 : 8});
  }
  return labels;
}

void paintLoadingBox(QPainter& p, const QRectF& box, qreal phase) {
  p.save();
  p.fillRect(box, kChartDarkGrey);
  // The ring shrinks with a small box to leave 4 px on each side, and vanishes once the 4 px pen
  // would fill it.
  const double diameter = std::min({36.0, box.width() - 8, box.height() - 8});
  if (diameter > 4) {
    p.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(kChartGrey, 4);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The pen is centred on the ring's path, so insetting by half its width keeps the stroke
    // inside the diameter.
    const QRectF ring(box.center().x() - diameter / 2 + 2, box.center().y() - diameter / 2 + 2, diameter - 4,
                      diameter - 4);
    // Keeps just the fraction, so a phase that runs on past 1 still turns smoothly: 1.25 acts as
    // 0.25.
    const double turned = phase - std::floor(phase);
    // Three quarters of a ring whose gap goes round once per phase.
    p.drawArc(ring, static_cast<int>(std::lround((90.0 - turned * 360.0) * 16)), -270 * 16);
  }
  p.restore();
}

GSensorChart::GSensorChart(const InfoDataController* controller, int64_t durationSec, ModelType family)
    : controller_(controller), durationSec_(durationSec), family_(family) {}

void GSensorChart::paint(QPainter& p, const QSizeF& size) const {
  const double w = size.width();
  const double h = size.height();
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(QRectF(QPointF(kChartLeft, 0), QPointF(chartPlotRight(w), h)), kChartDarkGrey);
  paintGrid(p, w, h);
  if (durationSec_ > 0) paintLines(p, w, h);
  p.restore();
}

void GSensorChart::paintGrid(QPainter& p, double w, double h) const {
  const double right = chartPlotRight(w);
  // One-pixel lines fill whole rows so that they stay crisp at any density; the bottom line sits
  // on the last row so that it is seen.
  const auto row = [h](double y) { return std::min(y, h - 1); };
  const QColor dash(255, 255, 255, 61);
  // Eighths of the height, 15 px apart at 120. The middle and the bottom are left out because
  // solid lines go there.
  for (const int k : {1, 2, 3, 5, 6, 7}) {
    const double y = row(k * h / 8);
    for (double x = kChartLeft; x < right; x += 4) p.fillRect(QRectF(x, y, std::min(2.0, right - x), 1), dash);
  }
  QColor solid = kChartGrey;
  solid.setAlphaF(0.8f);
  p.fillRect(QRectF(kChartLeft, row(h / 2), right - kChartLeft, 1), solid);
  p.fillRect(QRectF(kChartLeft, row(h), right - kChartLeft, 1), solid);

  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setPen(kChartGrey);
  QFont font;
  font.setPixelSize(5);
  p.setFont(font);
  const double band = h / 8;
  if (band > 0) {
    // The extra pixel lets the last label in: at height 120 the band is 15 and 121 / 15 is just
    // over 8, so m reaches 8 and prints -1000.
    for (int m = 0; m < (h + 1) / band; ++m) {
      const QRectF box(10 - 15, m * band - 5, 30, 10);
      p.drawText(box, Qt::AlignCenter, QString::number(1000 - 250 * m));
    }
  }
  for (const ChartTimeLabel& label : chartTimeLabels(durationSec_, chartPlotWidth(w))) {
    font.setPixelSize(label.pixelSize);
    p.setFont(font);
    p.drawText(QRectF(label.centreX - 20, h - 5 - 6, 40, 12), Qt::AlignCenter, label.text);
  }
}

void GSensorChart::paintLines(QPainter& p, double w, double h) const {
  if (controller_ == nullptr) return;
  p.setRenderHint(QPainter::Antialiasing, true);
  const auto line = [&](const std::vector<double>& series, const QColor& colour) {
    const size_t n = series.size();
    if (n <= 1) return;
    QPen pen(colour, 1);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::BevelJoin);
    p.setPen(pen);
    std::vector<QPointF> points;
    points.reserve(n);
    bool gap = false;
    // A run of one point between two gaps is dropped, since a polyline needs two.
    const auto flush = [&] {
      if (points.size() > 1) p.drawPolyline(points.data(), static_cast<int>(points.size()));
      points.clear();
    };
    for (size_t j = 0; j < n; ++j) {
      // A value that is not a number has no height: the line breaks there instead of the drawing
      // going wrong.
      if (!std::isfinite(series[j])) {
        gap = true;
        flush();
        continue;
      }
      // The x comes from the index in the whole series, not from the run, so samples after a gap
      // keep their place.
      points.emplace_back(chartSampleX(j, n, w), chartValueToY(series[j], h));
    }
    flush();
    if (gap) qInfo("gsensor chart: values that are not numbers left out of a line");
  };
  line(controller_->gSensorXList(), kGSensorColorX);
  line(controller_->gSensorYList(), kGSensorColorY);
  line(controller_->gSensorZList(), kGSensorColorZ);
  // Gyro values go through the same ±1000 scale and clamp as the acceleration.
  if (family_ == ModelType::KTL) {
    line(controller_->gyroXList(), kGyroColorX);
    line(controller_->gyroYList(), kGyroColorY);
    line(controller_->gyroZList(), kGyroColorZ);
  }
}

}  // namespace zavix::app
