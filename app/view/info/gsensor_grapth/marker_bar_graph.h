#pragma once
// The playback cursor over the chart and the event bars, with the part already played shaded.
// Lives on the UI thread.

#include <cstdint>
#include <optional>

#include <QSizeF>

class QPainter;

namespace zavix::app {

// The cursor's x for the position positionMs on a canvas `width` wide: from the left margin at the
// start to 4 px short of the right edge at (and past) the end; none before the duration is known.
std::optional<double> markerCursorX(int64_t positionMs, int64_t durationSec, double width);

class MarkerBarGraph {
 public:
  MarkerBarGraph(int64_t positionMs, int64_t durationSec);
  void paint(QPainter& p, const QSizeF& size) const;

 private:
  int64_t positionMs_;
  int64_t durationSec_;
};

}  // namespace zavix::app
