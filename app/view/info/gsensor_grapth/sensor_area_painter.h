#pragma once
// The info panel's sensor column as one picture: the G-sensor chart, the family's event bars
// under it and the playback cursor over both. What does not move with the play position is drawn
// once and reused, so that a position update costs only the cursor whatever the recording's
// length. Lives on the UI thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <QColor>
#include <QImage>
#include <QRgb>

#include "app/model/subtitle_data/data_struct_abstract.h"
#include "app/view/info/gsensor_grapth/abstract_event_bar_graph.h"
#include "app/view/info/gsensor_grapth/gsensor_graph.h"
#include "app/view/info/gsensor_grapth/marker_bar_graph.h"

class QPainter;

namespace zavix::app {

class InfoDataController;

inline constexpr int kGSensorChartHeight = 120;
inline constexpr int kEventBarGraphHeight = 75;
inline constexpr int kMarkerBarHeight = 195;  // over chart and bar graph

struct SensorAreaState {
  const InfoDataController* controller = nullptr;  // null: backgrounds only (no series, no occurrences)
  ModelType family = ModelType::UNKNOWN;            // VIGL → VIGL graph; TRAX, PRZ → TRAX graph; KTL → KTL graph (and gyro lines); UNKNOWN → base
  int64_t durationSec = 0;                          // D
  int64_t positionMs = 0;                           // T, marker only
  bool loading = false;                             // the loading boxes instead of the graphs
  qreal loadingPhase = 0;                           // 0..1
  QColor background;                                // filled first over the whole column, so cached and uncached pixels agree
};

// The event bar graph that draws a family: the background-only base for UNKNOWN.
std::unique_ptr<AbstractEventBarGraph> makeEventBarGraph(ModelType family, const InfoDataController* controller,
                                                         int64_t durationSec);

// Everything anew: background fill, chart at y 0, the family's bar graph at y 120, the marker bar
// over both. width is the column's width.
void paintSensorAreaUncached(QPainter& p, int width, const SensorAreaState& s);

// The same pixels as paintSensorAreaUncached (for an opaque background); the chart and the bars
// are kept in an image made at the painter's device pixel ratio and redrawn only when the data
// revision, the width, the ratio, the family, the duration, the background or the icons change.
class SensorAreaPainter {
 public:
  void paint(QPainter& p, int width, const SensorAreaState& s);
  void invalidate();
  // The kept picture of chart and bars (null before the first drawing and while loading); it is
  // made at the device pixel ratio of the painter it was last drawn with.
  const QImage& cachedPicture() const { return cache_; }

 private:
  struct Key {
    const InfoDataController* controller = nullptr;
    uint64_t revision = 0;
    int width = 0;
    qreal devicePixelRatio = 1;
    int dpiX = 0;
    int dpiY = 0;
    ModelType family = ModelType::UNKNOWN;
    int64_t durationSec = 0;
    QRgb background = 0;
    bool backgroundValid = false;
    size_t iconCount = 0;
    qint64 iconKey = 0;
    bool operator==(const Key&) const = default;
  };

  std::optional<Key> key_;
  QImage cache_;
};

// Inverse of the cursor's x mapping on a column `width` wide: the time in ms under x, clamped to
// [0, D×1000]; 0 when D is 0.
int64_t sensorAreaTimeAtX(double x, int width, int64_t durationSec);
// The index of the chart sample drawn nearest x for a series of `count` values (the lines spread
// samples evenly by index), or -1 when there is none.
int sensorAreaSampleAtX(double x, int width, size_t count);

}  // namespace zavix::app
