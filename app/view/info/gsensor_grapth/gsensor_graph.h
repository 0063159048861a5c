#pragma once
// The acceleration of the whole recording at once: the G-sensor lines (and a KTL recorder's gyro
// lines) over the full duration on a fixed ±1000 mG scale, with its grid and labels. The mappings
// are free functions so that they can be checked without painting; the painter only paints what
// they computed. Lives on the UI thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "app/model/subtitle_data/data_struct_abstract.h"

class QPainter;

namespace zavix::app {

class InfoDataController;

// Line colours; the panel's legends show the same ones.
inline const QColor kGSensorColorX = QColor::fromRgba(0xFFF44336);
inline const QColor kGSensorColorY = QColor::fromRgba(0xFF4CAF50);
inline const QColor kGSensorColorZ = QColor::fromRgba(0xFF2196F3);
inline const QColor kGyroColorX = QColor::fromRgba(0xFFFF8B00);
inline const QColor kGyroColorY = QColor::fromRgba(0xFF23D19E);
inline const QColor kGyroColorZ = QColor::fromRgba(0xFFDD00FD);
// Grounds of the graphs and of their loading boxes, and the quiet grey of labels and indicators.
inline const QColor kChartDarkGrey = QColor::fromRgba(0xFF303030);
inline const QColor kChartGrey = QColor::fromRgba(0xFF9E9E9E);

// The plot's horizontal extent on a canvas `width` wide: from the left margin to 4 px short of
// the right edge.
inline constexpr double kChartLeft = 20;
inline double chartPlotRight(double width) { return width - 4; }
inline double chartPlotWidth(double width) { return width - 24; }

// A value in mG to its height on a plot `height` high, clamped to the scale: 1000 at the top,
// -1000 at the bottom.
double chartValueToY(double value, double height);
// Where sample `index` of `count` sits across a plot on a canvas `width` wide; the samples are
// spread evenly by index whatever their times.
double chartSampleX(size_t index, size_t count, double width);

struct ChartTimeLabel {
  QString text;  // "mm:ss"
  double centreX = 0;
  int pixelSize = 0;
  bool operator==(const ChartTimeLabel&) const = default;
};
// The time labels along the bottom for a recording of durationSec on a plot plotWidth wide:
// none before the duration is known.
std::vector<ChartTimeLabel> chartTimeLabels(int64_t durationSec, double plotWidth);

// A dark grey box with a grey circular progress indicator in its centre; phase (0..1) turns it.
void paintLoadingBox(QPainter& p, const QRectF& box, qreal phase);

class GSensorChart {
 public:
  // controller may be null: background and grid only.
  GSensorChart(const InfoDataController* controller, int64_t durationSec, ModelType family);
  // Background, grid and labels, and the lines when the duration is known, on a canvas of size.
  void paint(QPainter& p, const QSizeF& size) const;

 private:
  void paintGrid(QPainter& p, double width, double height) const;
  void paintLines(QPainter& p, double width, double height) const;

  const InfoDataController* controller_;
  int64_t durationSec_;
  ModelType family_;
};

}  // namespace zavix::app
