/*
 * Composes the sensor column from chart, event bars and playback cursor, and converts mouse
 * positions back to times and sample indexes. A paint call either draws everything directly or
 * takes the still parts from a cached image and adds the cursor on top. Both routes go through the
 * same background and still-part helpers, which keeps their pixels alike. The cached image is tied
 * to a key holding the inputs of the still parts; when the key differs, the image is drawn again.
 */
#include "app/view/info/gsensor_grapth/sensor_area_painter.h"

#include <algorithm>
#include <cmath>

#include <QPaintDevice>
#include <QPainter>
#include <QTransform>

#include "app/model/subtitle_data/info/info_images.h"
#include "app/view/info/gsensor_grapth/ktl/ktl_event_bar_graph.h"
#include "app/view/info/gsensor_grapth/trax/trax_event_bar_graph.h"
#include "app/view/info/gsensor_grapth/vigl/vigl_event_bar_graph.h"
#include "app/view_model/controller/info/info_data_controller.h"

namespace zavix::app {

namespace {

// An invalid colour, the default of SensorAreaState, means no fill, and what the painter already
// holds shows through.
void fillBackground(QPainter& p, int width, const SensorAreaState& s) {
  if (s.background.isValid()) p.fillRect(QRectF(0, 0, width, kMarkerBarHeight), s.background);
}

// Chart and bars: everything that does not move with the play position.
void paintStill(QPainter& p, int width, const SensorAreaState& s) {
  GSensorChart(s.controller, s.durationSec, s.family).paint(p, QSizeF(width, kGSensorChartHeight));
  p.save();
  p.translate(0, kGSensorChartHeight);
  makeEventBarGraph(s.family, s.controller, s.durationSec)->paint(p, QSizeF(width, kEventBarGraphHeight));
  p.restore();
}

void paintLoading(QPainter& p, int width, const SensorAreaState& s) {
  paintLoadingBox(p, QRectF(0, 0, width, kGSensorChartHeight), s.loadingPhase);
  paintLoadingBox(p, QRectF(0, kGSensorChartHeight, width, kEventBarGraphHeight), s.loadingPhase);
  // The marker's box lies over both, as the cursor does.
  paintLoadingBox(p, QRectF(0, 0, width, kMarkerBarHeight), s.loadingPhase);
}

qreal devicePixelRatioOf(const QPainter& p) {
  const QPaintDevice* device = p.device();
  return device != nullptr ? device->devicePixelRatioF() : 1.0;
}

}  // namespace

std::unique_ptr<AbstractEventBarGraph> makeEventBarGraph(ModelType family, const InfoDataController* controller,
                                                         int64_t durationSec) {
  // Both TRAX and PRZ get the TRAX strip; a family that matches no case falls out of the switch to
  // the plain base graph.
  switch (eventBarGraphFamily(family)) {
    case ModelType::VIGL:
      return std::make_unique<VIGLEventBarGraph>(controller, durationSec);
    case ModelType::TRAX:
    case ModelType::PRZ:
      return std::make_unique<TRAXEventBarGraph>(controller, durationSec);
    case ModelType::KTL:
      return std::make_unique<KTLEventBarGraph>(controller, durationSec);
    case ModelType::UNKNOWN:
      break;
  }
  return std::make_unique<AbstractEventBarGraph>(controller, durationSec);
}

void paintSensorAreaUncached(QPainter& p, int width, const SensorAreaState& s) {
  if (width <= 0) return;
  p.save();
  // Intersecting, rather than replacing, keeps a clip the caller has set, such as a partial
  // repaint region.
  p.setClipRect(QRectF(0, 0, width, kMarkerBarHeight), Qt::IntersectClip);
  fillBackground(p, width, s);
  if (s.loading) {
    paintLoading(p, width, s);
  } else {
    paintStill(p, width, s);
    MarkerBarGraph(s.positionMs, s.durationSec).paint(p, QSizeF(width, kMarkerBarHeight));
  }
  p.restore();
}

void SensorAreaPainter::invalidate() {
  key_.reset();
  cache_ = QImage();
}

void SensorAreaPainter::paint(QPainter& p, int width, const SensorAreaState& s) {
  if (width <= 0) return;
  // The loading boxes are cheap and hide everything; a painter that scales or sits between
  // device pixels would resample the cached picture, so it gets the direct drawing instead.
  const QTransform& t = p.deviceTransform();
  // At ratio 1.5 an offset of 10 logical pixels gives 15 device pixels and passes; an offset of 3
  // gives 4.5 and is drawn directly.
  const bool pixelAligned = t.type() <= QTransform::TxScale && t.m11() == t.m22() &&
                            t.m11() == devicePixelRatioOf(p) && t.dx() == std::floor(t.dx()) &&
                            t.dy() == std::floor(t.dy());
  // These direct drawings leave key_ and cache_ alone, so an earlier picture can be used again
  // when its key still matches.
  if (s.loading || !pixelAligned || p.device() == nullptr) {
    paintSensorAreaUncached(p, width, s);
    return;
  }

  const qreal dpr = devicePixelRatioOf(p);
  const auto& icons = infoImages();
  Key key;
  key.controller = s.controller;
  // The pointer alone would not show that the same controller now holds other data; the revision
  // does.
  key.revision = s.controller != nullptr ? s.controller->dataRevision() : 0;
  key.width = width;
  key.devicePixelRatio = dpr;
  key.dpiX = p.device()->logicalDpiX();
  key.dpiY = p.device()->logicalDpiY();
  key.family = s.family;
  key.durationSec = s.durationSec;
  key.backgroundValid = s.background.isValid();
  // An invalid colour is stored as 0 with its own flag, so it stays distinct from a valid, fully
  // transparent black.
  key.background = key.backgroundValid ? s.background.rgba() : 0;
  key.iconCount = icons.size();
  // Combines the first and last icons' cache keys; the empty check is needed because front() and
  // back() require an element.
  key.iconKey = icons.empty() ? 0 : icons.front().cacheKey() ^ (icons.back().cacheKey() << 1);

  if (!key_ || !(*key_ == key) || cache_.isNull()) {
    // Cleared before the work starts, so a failed allocation leaves no key behind and the next
    // paint tries again.
    key_.reset();
    // Rounded up so that a fractional size loses no edge: width 333 at ratio 1.5 needs 499.5
    // pixels and gets 500.
    const int w = static_cast<int>(std::ceil(width * dpr));
    const int h = static_cast<int>(std::ceil(kMarkerBarHeight * dpr));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
      paintSensorAreaUncached(p, width, s);
      return;
    }
    // From here a painter on the image works in logical coordinates, so the helpers need no
    // scaling of their own.
    image.setDevicePixelRatio(dpr);
    // Point sizes resolve against the device's resolution: the picture must share it.
    image.setDotsPerMeterX(static_cast<int>(std::lround(key.dpiX / 0.0254)));
    // One inch is 0.0254 m: 96 dpi becomes 3780 dots per metre.
    image.setDotsPerMeterY(static_cast<int>(std::lround(key.dpiY / 0.0254)));
    // A new QImage holds uninitialised pixels, which would show wherever nothing is painted.
    image.fill(Qt::transparent);
    {
      // The inner scope ends this painter before the image is moved into the cache.
      QPainter still(&image);
      still.setClipRect(QRectF(0, 0, width, kMarkerBarHeight));
      fillBackground(still, width, s);
      paintStill(still, width, s);
    }
    cache_ = std::move(image);
    key_ = key;
  }

  p.save();
  p.setClipRect(QRectF(0, 0, width, kMarkerBarHeight), Qt::IntersectClip);
  p.drawImage(QPointF(0, 0), cache_);
  MarkerBarGraph(s.positionMs, s.durationSec).paint(p, QSizeF(width, kMarkerBarHeight));
  p.restore();
}

// The 24 is the left margin of 20 plus the 4 px on the right. On width 224 with 60 s, x 120 gives
// 100 / 200 of 60000, so 30000 ms; an x in either margin gives the nearest end.
int64_t sensorAreaTimeAtX(double x, int width, int64_t durationSec) {
  const double span = width - 24.0;
  if (durationSec <= 0 || span <= 0 || !std::isfinite(x)) return 0;
  const double end = static_cast<double>(durationSec) * 1000.0;
  const double t = (x - 20.0) / span * end;
  return static_cast<int64_t>(std::llround(std::clamp(t, 0.0, end)));
}

// On width 224 with 5 samples the step is 50, so x 100 gives 1.6 and picks index 2. An x outside
// the plot picks the first or last sample; -1 covers series too short to have a line, which the
// chart does not draw either.
int sensorAreaSampleAtX(double x, int width, size_t count) {
  const double span = width - 24.0;
  if (count <= 1 || span <= 0 || !std::isfinite(x)) return -1;
  const double step = span / static_cast<double>(count - 1);
  const double j = std::clamp(std::round((x - 20.0) / step), 0.0, static_cast<double>(count - 1));
  return static_cast<int>(j);
}

}  // namespace zavix::app
