/*
 * Draws a map of tiles, lines and markers that the user can pan and zoom. The camera is a centre
 * in world pixels of zoom 0 ("units") plus a fractional zoom; input handlers and the timer change
 * it through setCamera, which works out the wanted tiles, asks for a repaint and emits
 * cameraChanged. Tiles are requested on a later turn of the event loop and land in a cache that
 * painting reads. Lines are simplified and markers clustered per integer zoom when first needed,
 * so a small camera move mostly scales and shifts stored results.
 */
#include "platform/map/map_view.h"

#include <algorithm>
#include <cmath>

#include <QFocusEvent>
#include <QGestureEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QPinchGesture>
#include <QToolTip>
#include <QWheelEvent>

#include "platform/map/network_check.h"
#include "platform/map/polyline_simplify.h"

namespace zavix::platform {

namespace {

constexpr double kTileSize = 256;
// In pixels of the integer zoom level a line is projected at, not in screen pixels or degrees.
constexpr double kSimplifyTolerance = 0.3;
constexpr int kChunk = 32;             // points per culling box of a projected line
constexpr int kMaxTiles = 320;         // decoded tiles kept: a few screens' worth at 256 KiB each
constexpr int kFallbackLevels = 6;     // how far up a loaded parent may stand in for a missing tile
constexpr qint64 kRetryFailedMs = 30000;
constexpr double kDragThreshold = 4;   // px before a press becomes a drag rather than a click
constexpr int kFlingSampleMs = 80;     // the release velocity is measured over this much of the drag
constexpr double kFlingMinSpeed = 0.3; // px/ms
// A fling released at v px/ms glides at most v * 120 px: about 36 px at the minimum speed of 0.3,
// and 720 px at the maximum of 6.
constexpr double kFlingDecayMs = 120;  // time constant of the fling's slowing
constexpr double kFlingStopSpeed = 0.02;
constexpr double kFlingMaxSpeed = 6;   // px/ms
constexpr double kWheelZoomPerNotch = 0.5;
constexpr double kKeyPan = 64;
constexpr int kDoubleClickZoomMs = 250;
constexpr double kBadgeSize = 40;
constexpr int kTickMs = 16;
const QColor kBadgeColour(0x21, 0x96, 0xF3);

double exp2z(double z) { return std::exp2(z); }

// Contiguous runs of a projected line's points whose chunks touch the view.
template <typename F>
void forVisibleRuns(const std::vector<QRectF>& chunks, size_t pointCount, const QRectF& view, F&& run) {
  // Chunk c covers points c * kChunk up to and including (c + 1) * kChunk, so neighbouring chunks
  // share a point and the segment between them belongs to a box.
  size_t first = 0;
  bool open = false;
  for (size_t c = 0; c < chunks.size(); ++c) {
    // Not QRectF::intersects: a straight east-west stretch has bounds of no height.
    const QRectF& b = chunks[c];
    const bool visible = b.left() <= view.right() && b.right() >= view.left() && b.top() <= view.bottom() &&
                         b.bottom() >= view.top();
    if (visible && !open) {
      first = c * kChunk;
      open = true;
    } else if (!visible && open) {
      // The end is the first point of the hidden chunk, which is also the last point of the
      // visible one. With 100 points and only chunks 1 and 2 visible, the run is 32 to 96.
      run(first, std::min(pointCount - 1, c * kChunk));
      open = false;
    }
  }
  // An open run implies at least one chunk and so at least one point, which keeps pointCount - 1
  // from wrapping.
  if (open) run(first, pointCount - 1);
}

QPen solidPen(const QColor& colour, double width, bool dotted) {
  QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, dotted ? Qt::RoundJoin : Qt::BevelJoin);
  return pen;
}

// The dots of a dotted line: dots every `step` px along the line, measured from its start so they
// stay put while panning. lengths[i] is the distance along the line up to points[i].
void collectDots(const QPointF* points, const double* lengths, size_t count, double step, std::vector<QPointF>& dots) {
  if (count == 0) return;
  // dotStep returns 0 for a line without length or width; such a line becomes a single dot instead
  // of an endless loop.
  if (count == 1 || !(step > 0)) {
    dots.push_back(points[0]);
    return;
  }
  // Picks the first multiple of step at or after the run's start: a run starting at 10 with step 4
  // begins with k = 3, the dot at 12. The 1e-9 keeps a dot that lies on the start itself despite
  // rounding.
  auto k = static_cast<long long>(std::ceil(lengths[0] / step - 1e-9));
  size_t seg = 0;
  for (;; ++k) {
    // Multiplied out rather than summed up, so a dot gets the same place whichever run reaches it
    // and rounding does not build up.
    const double at = static_cast<double>(k) * step;
    // The slack saves the last dot, which dotStep makes fall on the very end of the line.
    if (at > lengths[count - 1] + 1e-9) break;
    while (seg + 2 < count && lengths[seg + 1] < at) ++seg;
    const double span = lengths[seg + 1] - lengths[seg];
    // Repeated points make a segment of no length; its dot goes to the segment's start instead of
    // dividing by zero.
    const double t = span > 0 ? std::clamp((at - lengths[seg]) / span, 0.0, 1.0) : 0.0;
    dots.push_back(points[seg] + (points[seg + 1] - points[seg]) * t);
  }
}

void fillDots(QPainter& p, const std::vector<QPointF>& dots, const QColor& colour, double diameter) {
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  const double r = diameter / 2;
  for (const QPointF& d : dots) p.drawEllipse(d, r, r);
  p.setBrush(Qt::NoBrush);
}

// Dots are spaced 1.5 line widths apart, stretched so that a whole number of them fits the line.
double dotStep(double width, double totalLength) {
  const double spacing = 1.5 * width;
  if (!(totalLength > 0) || !(spacing > 0)) return 0;
  // Rounding the count down can only widen the gaps. Width 4 wants 6 px; a 100 px line fits 16
  // steps, so the step becomes 6.25. A line shorter than one spacing gets a dot at each end.
  const double count = std::max(1.0, std::floor(totalLength / spacing));
  return totalLength / count;
}

}  // namespace

// The tile source is a child object of the widget, so Qt deletes it along with the widget.
MapView::MapView(QWidget* parent) : QWidget(parent), tiles_(new TileSource(this)) {
  clock_.start();
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
  // paintEvent fills the whole widget with the background first, so Qt need not erase it before
  // painting.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_AcceptTouchEvents);
  grabGesture(Qt::PinchGesture);
  ticker_.setInterval(kTickMs);
  connect(&ticker_, &QTimer::timeout, this, &MapView::tick);
  connect(tiles_, &TileSource::tileReady, this, &MapView::tileArrived);
  // The noted time makes requestTiles leave the tile alone for kRetryFailedMs, and the entry
  // itself makes paintTiles show plain background in its place until the tile arrives.
  connect(tiles_, &TileSource::tileFailed, this, [this](TileKey key) { failedMs_[key] = clock_.elapsed(); });
}

MapView::~MapView() = default;

// The environment variable wins unless it is unset or empty. {z}, {x} and {y} are the places for a
// tile's zoom, column and row.
QString MapView::defaultTileUrlTemplate() {
  const QString fromEnvironment = qEnvironmentVariable("ZAVIX_TILE_URL");
  return fromEnvironment.isEmpty() ? QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png") : fromEnvironment;
}

void MapView::setTileUrlTemplate(const QString& urlTemplate) {
  if (urlTemplate == tiles_->urlTemplate()) return;
  // The new template must be in place before updateTiles, which reads it and wants no tiles while
  // it is empty. Cached tiles and noted failures belong to the old address and are dropped.
  tiles_->setUrlTemplate(urlTemplate);
  tileCache_.clear();
  failedMs_.clear();
  wanted_.clear();
  updateTiles();
  update();
}

void MapView::setUserAgent(const QByteArray& agent) {
  userAgent_ = agent;
  tiles_->setUserAgent(agent);
  setTileUserAgent(agent);
}

void MapView::setZoomLimits(double minZoom, double maxZoom) {
  if (!std::isfinite(minZoom) || !std::isfinite(maxZoom)) return;
  // Limits given in the wrong order are swapped. The camera is touched only when it lies outside
  // them, so cameraChanged is not emitted otherwise.
  minZoom_ = std::min(minZoom, maxZoom);
  maxZoom_ = std::max(minZoom, maxZoom);
  if (zoom_ < minZoom_ || zoom_ > maxZoom_) setCamera(centreUnit_, zoom_);
}

void MapView::setBackgroundColour(const QColor& colour) {
  background_ = colour;
  update();
}

void MapView::moveCamera(GeoPoint centre, double zoom) {
  // A NaN let in here would stay in the camera and spoil each position computed from it.
  if (!std::isfinite(centre.lat) || !std::isfinite(centre.lon) || !std::isfinite(zoom)) return;
  // A running animation or fling would move the camera away again on the next tick.
  cameraAnimation_.reset();
  fling_.reset();
  setCamera(worldPixel(centre, 0), zoom);
}

GeoPoint MapView::centre() const { return fromWorldPixel(centreUnit_, 0); }

double MapView::scale() const { return exp2z(zoom_); }

// Widget pixels to units: at zoom 3 the scale is 8, so a point 80 px right of the widget's middle
// lies 10 units east of the centre. widgetOf is the exact inverse, and the two must change
// together.
QPointF MapView::unitAt(QPointF widgetPos) const {
  const QPointF half(width() / 2.0, height() / 2.0);
  return centreUnit_ + (widgetPos - half) / scale();
}

QPointF MapView::widgetOf(QPointF unit) const {
  const QPointF half(width() / 2.0, height() / 2.0);
  return (unit - centreUnit_) * scale() + half;
}

QPointF MapView::toWidget(GeoPoint p) const { return widgetOf(worldPixel(p, 0)); }

GeoPoint MapView::fromWidget(QPointF pos) const { return fromWorldPixel(unitAt(pos), 0); }

// The common way to change the camera. It clamps the zoom but not the centre, and leaves
// animations running because tick calls it for their frames; input handlers that take over call
// stopMotion first.
void MapView::setCamera(QPointF centreUnit, double zoom) {
  const int oldLevel = static_cast<int>(std::floor(zoom_));
  zoom_ = std::clamp(zoom, minZoom_, maxZoom_);
  centreUnit_ = centreUnit;
  // An open spread belongs to a cluster of one integer zoom level. Crossing into another level
  // regroups the markers, so the spread is dropped at once rather than folded in.
  if (static_cast<int>(std::floor(zoom_)) != oldLevel && spread_) spread_.reset();
  updateTiles();
  update();
  emit cameraChanged(centre(), zoom_);
}

void MapView::zoomAbout(QPointF widgetPos, double zoom, bool animated) {
  // Clamped before the centre is computed; otherwise zooming on at a limit would shift the map
  // although its zoom stays put.
  const double target = std::clamp(zoom, minZoom_, maxZoom_);
  const QPointF half(width() / 2.0, height() / 2.0);
  const QPointF anchor = unitAt(widgetPos);
  // Keeps the map point under widgetPos where it is. Going from zoom 3 to 4 about a point 80 px
  // right of the middle, the point is 10 units from the old centre and must be 5 from the new one,
  // so the centre moves 5 units east.
  const QPointF centre = anchor - (widgetPos - half) / exp2z(target);
  if (animated)
    animateCamera(centre, target, kDoubleClickZoomMs);
  else
    setCamera(centre, target);
}

void MapView::animateCamera(QPointF toUnit, double toZoom, int durationMs) {
  fling_.reset();
  // Starts from the camera as it is now, so a new animation can take over from a running one
  // without a jump.
  cameraAnimation_ = CameraAnimation{centreUnit_, toUnit, zoom_, toZoom, clock_.elapsed(), durationMs};
  startTicking();
}

// Leaves the timer alone: an opening or closing spread and fading tiles still need it, and tick
// stops it once nothing is left to do.
void MapView::stopMotion() {
  cameraAnimation_.reset();
  fling_.reset();
}

void MapView::startTicking() {
  if (!ticker_.isActive()) ticker_.start();
}

// One frame of whatever is moving: camera animation, fling, spread and tile fade. Positions come
// from the clock and not from a count of ticks, so late ticks make motion coarser but not slower.
void MapView::tick() {
  const qint64 now = clock_.elapsed();
  bool busy = false;
  if (cameraAnimation_) {
    // A copy, because the optional is cleared on the last frame before its values are used.
    // Clearing it first also means that cameraChanged is emitted with the animation already over.
    const CameraAnimation a = *cameraAnimation_;
    const double t = a.durationMs > 0 ? std::clamp(double(now - a.startMs) / a.durationMs, 0.0, 1.0) : 1.0;
    const double e = easeInCubic(t);
    if (t >= 1) cameraAnimation_.reset();
    setCamera(a.fromUnit + (a.toUnit - a.fromUnit) * e, a.fromZoom + (a.toZoom - a.fromZoom) * e);
    // Read again after setCamera, since a slot on cameraChanged may have called moveCamera and
    // ended the animation.
    busy = busy || cameraAnimation_.has_value();
  }
  if (fling_) {
    const double dt = double(now - fling_->lastMs);
    fling_->lastMs = now;
    // Integral of v·exp(-t/τ) over the step, so the distance does not depend on the tick rate.
    const double decay = std::exp(-dt / kFlingDecayMs);
    // At 1 px/ms a step of 16 ms leaves a speed of about 0.875 px/ms and moves the map about 15
    // px.
    const QPointF moved = fling_->velocity * kFlingDecayMs * (1 - decay);
    fling_->velocity *= decay;
    const QPointF velocity = fling_->velocity;
    // The distance of this step is already in moved, so the last bit of the glide is still applied
    // below.
    if (std::hypot(velocity.x(), velocity.y()) < kFlingStopSpeed) fling_.reset();
    // Subtracted because the map follows the pointer: content gliding right means a centre moving
    // west.
    setCamera(centreUnit_ - moved / scale(), zoom_);
    busy = busy || fling_.has_value();
  }
  if (spread_ && spread_->shown != spread_->to) {
    const double t = std::clamp(double(now - spread_->startMs) / kAnimationMs, 0.0, 1.0);
    spread_->shown = spread_->from + (spread_->to - spread_->from) * easeInCubic(t);
    // Set exactly, so that the comparisons of shown with to, which keep the timer running, end
    // whatever the easing's rounding.
    if (t >= 1) spread_->shown = spread_->to;
    // Once fully closed the spread goes away, and paintMarkers shows the cluster's badge again.
    if (spread_->shown == 0 && spread_->to == 0) spread_.reset();
    update();
    busy = busy || (spread_ && spread_->shown != spread_->to);
  }
  if (fading_) {
    update();
    busy = true;  // paintEvent clears fading_ once every tile is opaque
  }
  if (!busy) ticker_.stop();
}

// --- Tiles ---------------------------------------------------------------------------------------

void MapView::updateTiles() {
  // With no area or no address there is nothing to load. Pending loads are dropped right here,
  // without waiting for requestTiles.
  if (width() <= 0 || height() <= 0 || tiles_->urlTemplate().isEmpty()) {
    wanted_.clear();
    tiles_->retainOnly(wanted_);
    return;
  }
  // Tiles exist for whole levels only, so zoom 3.5 uses level 3 with tiles drawn about 362 px
  // wide. Above kMaxNativeZoom the deepest level is enlarged further. paintTiles repeats this
  // choice and must agree with it.
  const int level = std::clamp(static_cast<int>(std::floor(zoom_)), 0, TileSource::kMaxNativeZoom);
  const double tileOnScreen = kTileSize * exp2z(zoom_ - level);
  const double levelScale = exp2z(level);
  const QPointF half(width() / 2.0, height() / 2.0);
  // The view's corners in this level's tile units.
  const QPointF topLeft = (centreUnit_ * levelScale - half * (kTileSize / tileOnScreen)) / kTileSize;
  const QPointF bottomRight = topLeft + QPointF(width(), height()) / tileOnScreen;
  const int count = 1 << level;
  // Columns and rows are cut to the world's square, so the map does not repeat beyond its edges; a
  // view wholly outside gives an empty range and no tiles.
  const int x0 = std::max(0, static_cast<int>(std::floor(topLeft.x())));
  const int y0 = std::max(0, static_cast<int>(std::floor(topLeft.y())));
  // ceil - 1 leaves out a tile that the view merely touches: a right edge at 4.0 ends with column
  // 3, one at 4.2 with column 4.
  const int x1 = std::min(count - 1, static_cast<int>(std::ceil(bottomRight.x())) - 1);
  const int y1 = std::min(count - 1, static_cast<int>(std::ceil(bottomRight.y())) - 1);

  std::set<TileKey> wanted;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) wanted.insert(TileKey{level, x, y});
  wanted_ = std::move(wanted);
  // Asked for on the next turn of the event loop: a caller that sets the template and then the
  // camera, or a drag that moves the camera many times between two repaints, asks only for the
  // tiles of where the camera ends up.
  if (!requestsScheduled_) {
    requestsScheduled_ = true;
    QMetaObject::invokeMethod(this, &MapView::requestTiles, Qt::QueuedConnection);
  }
}

void MapView::requestTiles() {
  // Cleared first, so that the next camera change can queue another call.
  requestsScheduled_ = false;
  // What is no longer on screen stops loading; the middle of the view loads first.
  tiles_->retainOnly(wanted_);
  if (wanted_.empty()) return;
  // updateTiles fills wanted_ with keys of a single level, so the first key speaks for them all.
  const int level = wanted_.begin()->z;
  const QPointF middle = centreUnit_ * exp2z(level) / kTileSize;
  const qint64 now = clock_.elapsed();
  std::vector<std::pair<double, TileKey>> toFetch;
  for (const TileKey& key : wanted_) {
    if (tileCache_.count(key)) continue;
    const auto failed = failedMs_.find(key);
    if (failed != failedMs_.end() && now - failed->second < kRetryFailedMs) continue;
    // Distance from the tile's centre, hence the 0.5, to the view's middle in tile units. The
    // square is enough for sorting, and equal distances fall back to the order of the keys.
    const double dx = key.x + 0.5 - middle.x();
    const double dy = key.y + 0.5 - middle.y();
    toFetch.emplace_back(dx * dx + dy * dy, key);
  }
  std::sort(toFetch.begin(), toFetch.end());
  for (const auto& [distance, key] : toFetch) tiles_->request(key);
}

// Stores the tile even if the camera has left it meanwhile, since it may be wanted again or stand
// in for deeper tiles. Its arrival time starts the fade-in, and only a tile now in view causes a
// repaint.
void MapView::tileArrived(TileKey key, const QImage& image) {
  failedMs_.erase(key);
  Tile tile;
  tile.pixmap = QPixmap::fromImage(image);
  tile.arrivedMs = clock_.elapsed();
  tile.usedMs = tile.arrivedMs;
  tileCache_[key] = std::move(tile);
  evictTiles();
  if (wanted_.count(key)) {
    fading_ = true;
    startTicking();
    update();
  }
}

// Drops the tiles drawn longest ago. Wanted ones are not candidates, so a very large view can keep
// the cache above kMaxTiles. With 325 tiles, up to 5 go.
void MapView::evictTiles() {
  if (static_cast<int>(tileCache_.size()) <= kMaxTiles) return;
  std::vector<std::pair<qint64, TileKey>> byAge;
  byAge.reserve(tileCache_.size());
  for (const auto& [key, tile] : tileCache_)
    if (!wanted_.count(key)) byAge.emplace_back(tile.usedMs, key);
  std::sort(byAge.begin(), byAge.end());
  const size_t excess = tileCache_.size() - kMaxTiles;
  for (size_t i = 0; i < excess && i < byAge.size(); ++i) tileCache_.erase(byAge[i].second);
}

bool MapView::drawFallback(QPainter& p, TileKey key, const QRectF& target) {
  for (int up = 1; up <= kFallbackLevels && key.z - up >= 0; ++up) {
    // Each level up halves the coordinates. For tile 5/19/9 and up = 2 the parent is 3/4/2, split
    // into 4 by 4 parts; in a 256 px pixmap the wanted part is 64 px wide and starts at (192, 64).
    // The nearest loaded parent wins.
    const TileKey parent{key.z - up, key.x >> up, key.y >> up};
    const auto it = tileCache_.find(parent);
    if (it == tileCache_.end()) continue;
    const int parts = 1 << up;
    const double size = it->second.pixmap.width() / double(parts);
    const QRectF source((key.x - (parent.x << up)) * size, (key.y - (parent.y << up)) * size, size, size);
    p.drawPixmap(target, it->second.pixmap, source);
    // Counts as use, so a parent standing in for missing tiles is not among the first to be
    // evicted.
    it->second.usedMs = clock_.elapsed();
    return true;
  }
  return false;
}

// Returns whether a tile is still fading in, which decides if the timer goes on repainting.
bool MapView::paintTiles(QPainter& p) {
  bool stillFading = false;
  const int level = std::clamp(static_cast<int>(std::floor(zoom_)), 0, TileSource::kMaxNativeZoom);
  const double tileOnScreen = kTileSize * exp2z(zoom_ - level);
  const double levelScale = exp2z(level);
  const qint64 now = clock_.elapsed();
  // Smoothing is needed only when tiles are scaled; at a whole zoom their pixels are copied one to
  // one.
  p.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(tileOnScreen - kTileSize) > 1e-6);
  for (const TileKey& key : wanted_) {
    if (key.z != level) continue;
    // Whole-pixel edges, so neighbouring tiles meet without a seam of background.
    const QPointF corner = widgetOf(QPointF(key.x, key.y) * (kTileSize / levelScale));
    const QPointF far = widgetOf(QPointF(key.x + 1, key.y + 1) * (kTileSize / levelScale));
    const QRectF target(QPointF(std::round(corner.x()), std::round(corner.y())),
                        QPointF(std::round(far.x()), std::round(far.y())));
    if (!target.intersects(rect())) continue;
    const auto it = tileCache_.find(key);
    const double opacity =
        it == tileCache_.end() ? 0.0 : std::clamp(double(now - it->second.arrivedMs) / kTileFadeMs, 0.0, 1.0);
    // A tile that failed shows the background, not a blurred stand-in that looks like a map.
    if (opacity < 1 && !failedMs_.count(key)) drawFallback(p, key, target);
    if (it == tileCache_.end()) continue;
    it->second.usedMs = now;
    if (opacity < 1) {
      stillFading = true;
      p.setOpacity(opacity);
    }
    p.drawPixmap(target, it->second.pixmap, QRectF(it->second.pixmap.rect()));
    // The painter is shared with the tiles that follow and with the lines and markers drawn later.
    p.setOpacity(1);
  }
  return stillFading;
}

// --- Lines ---------------------------------------------------------------------------------------

void MapView::setPolylines(std::vector<MapPolyline> lines) {
  lines_.clear();
  lines_.reserve(lines.size());
  for (MapPolyline& l : lines) {
    Line line;
    line.unit.reserve(l.points.size());
    for (const GeoPoint& g : l.points)
      if (std::isfinite(g.lat) && std::isfinite(g.lon)) line.unit.push_back(worldPixel(g, 0));
    // Moved only after the loop above has read its points. The style keeps the geographic points,
    // which paintLinePlain projects anew, while unit serves the cached path.
    line.style = std::move(l);
    lines_.push_back(std::move(line));
  }
  update();
}

// Returns the line as simplified for one level, building it on first use. The result stays until
// the lines are replaced or setDrawingCachesEnabled clears it, so panning and small zooms reuse
// it.
const MapView::ProjectedLine& MapView::projected(Line& line, int level) {
  auto it = line.levels.find(level);
  if (it != line.levels.end()) return it->second;
  const double s = exp2z(level);
  std::vector<QPointF> full;
  full.reserve(line.unit.size());
  for (const QPointF& u : line.unit) full.push_back(u * s);
  ProjectedLine out;
  const std::vector<int> kept = simplifyPolyline(full, kSimplifyTolerance);
  out.points.reserve(kept.size());
  for (int i : kept) out.points.push_back(full[i]);
  out.lengths.reserve(out.points.size());
  double along = 0;
  for (size_t i = 0; i < out.points.size(); ++i) {
    // Measured along the simplified points, in level pixels, so lengths fits points index by index
    // as collectDots requires.
    if (i > 0) along += std::hypot(out.points[i].x() - out.points[i - 1].x(), out.points[i].y() - out.points[i - 1].y());
    out.lengths.push_back(along);
  }
  for (size_t first = 0; first < out.points.size(); first += kChunk) {
    // Includes the first point of the next chunk, so the joining segment lies inside a box. For 33
    // points there are two chunks, 0 to 32 and the lone point 32.
    const size_t last = std::min(out.points.size() - 1, first + kChunk);
    double left = out.points[first].x(), right = left, top = out.points[first].y(), bottom = top;
    for (size_t i = first + 1; i <= last; ++i) {
      left = std::min(left, out.points[i].x());
      right = std::max(right, out.points[i].x());
      top = std::min(top, out.points[i].y());
      bottom = std::max(bottom, out.points[i].y());
    }
    out.chunks.emplace_back(QPointF(left, top), QPointF(right, bottom));
  }
  return line.levels.emplace(level, std::move(out)).first->second;
}

// The path without caches: it projects each point on each repaint, with no simplifying and no
// culling.
void MapView::paintLinePlain(QPainter& p, const Line& line) {
  const MapPolyline& style = line.style;
  QPolygonF points;
  points.reserve(static_cast<qsizetype>(style.points.size()));
  for (const GeoPoint& g : style.points) points.append(toWidget(g));
  if (points.isEmpty()) return;
  // The border is a wider stroke drawn first and then covered by the line: width 4 with a border
  // of 1 gives a 6 px stroke under a 4 px one.
  const double border = style.width + 2 * style.borderWidth;
  if (!style.dotted) {
    if (style.borderWidth > 0) {
      p.setPen(solidPen(style.borderColour, border, false));
      p.drawPolyline(points);
    }
    p.setPen(solidPen(style.colour, style.width, false));
    p.drawPolyline(points);
    return;
  }
  std::vector<double> lengths(points.size());
  for (qsizetype i = 1; i < points.size(); ++i)
    lengths[i] = lengths[i - 1] + std::hypot(points[i].x() - points[i - 1].x(), points[i].y() - points[i - 1].y());
  std::vector<QPointF> dots;
  collectDots(points.constData(), lengths.data(), lengths.size(), dotStep(style.width, lengths.back()), dots);
  if (style.borderWidth > 0) fillDots(p, dots, style.borderColour, border);
  fillDots(p, dots, style.colour, style.width);
}

void MapView::paintLines(QPainter& p) {
  p.setBrush(Qt::NoBrush);
  if (!caching_) {
    for (const Line& line : lines_) paintLinePlain(p, line);
    return;
  }
  // Projected at the integer zoom at or above the camera's, so drawing only ever shrinks the
  // simplified line and its error stays within the tolerance on screen.
  const int level = static_cast<int>(std::ceil(zoom_ - 1e-9));
  const double s = exp2z(zoom_ - level);
  const QPointF half(width() / 2.0, height() / 2.0);
  const QPointF offset = half - centreUnit_ * scale();  // widget = level px * s + offset
  for (Line& line : lines_) {
    // Also guards lengths.back() below, which needs at least one point.
    if (line.unit.empty()) continue;
    const ProjectedLine& pl = projected(line, level);
    const MapPolyline& style = line.style;
    const double border = style.width + 2 * style.borderWidth;
    // Widened by the stroke, converted to level pixels, so a line whose middle runs just outside
    // the view still shows its edge.
    const double margin = border / s + 1;
    // The widget's rectangle taken back to level pixels: the inverse of the formula for offset
    // above.
    const QRectF view = QRectF(-offset / s, QSizeF(width(), height()) / s).adjusted(-margin, -margin, margin, margin);
    if (!style.dotted) {
      // Collected before drawing because they may be stroked twice. All borders go first, so that
      // the border of one run does not cut across the colour of another.
      std::vector<QPolygonF> runs;
      forVisibleRuns(pl.chunks, pl.points.size(), view, [&](size_t first, size_t last) {
        QPolygonF run;
        run.reserve(static_cast<qsizetype>(last - first + 1));
        for (size_t i = first; i <= last; ++i) run.append(pl.points[i] * s + offset);
        runs.push_back(std::move(run));
      });
      // A run of one point (a line of one fix) still shows, as a round dot.
      auto draw = [&p](const QPolygonF& run) {
        if (run.size() == 1)
          p.drawPoint(run.front());
        else
          p.drawPolyline(run);
      };
      if (style.borderWidth > 0) {
        p.setPen(solidPen(style.borderColour, border, false));
        for (const QPolygonF& run : runs) draw(run);
      }
      p.setPen(solidPen(style.colour, style.width, false));
      for (const QPolygonF& run : runs) draw(run);
      continue;
    }
    // Line widths are in widget pixels, so the step is found there and converted back. Width 4 and
    // 200 level px at s = 0.5 make 100 px on screen, a step of 6.25 there and 12.5 in level px.
    const double step = dotStep(style.width, pl.lengths.back() * s) / s;  // in level px
    std::vector<QPointF> dots;
    forVisibleRuns(pl.chunks, pl.points.size(), view, [&](size_t first, size_t last) {
      // The lengths passed still count from the start of the whole line, so the dots do not shift
      // when the visible run begins elsewhere.
      collectDots(pl.points.data() + first, pl.lengths.data() + first, last - first + 1, step, dots);
    });
    for (QPointF& d : dots) d = d * s + offset;
    // The same dot can come from both ends of two touching runs; drawing it twice is harmless.
    if (style.borderWidth > 0) fillDots(p, dots, style.borderColour, border);
    fillDots(p, dots, style.colour, style.width);
  }
}

// --- Markers -------------------------------------------------------------------------------------

void MapView::setEventMarkers(std::vector<MapMarker> markers) {
  markers_.clear();
  markers_.reserve(markers.size());
  for (MapMarker& m : markers) {
    // Projected before the marker is moved away on the next line.
    const QPointF unit = worldPixel(m.position, 0);
    markers_.push_back({std::move(m), unit});
  }
  // Clusters and the spread hold indices into markers_, which would point at the wrong markers, or
  // past the end, in the new list. Level -1 forces ensureClusters to regroup.
  clusterLevel_ = -1;
  clusters_.clear();
  spread_.reset();
  icons_.clear();
  update();
}

void MapView::setCarMarker(std::optional<MapMarker> car) {
  // Has to be read while car_ still holds the old marker; otherwise the old icon would stay on
  // screen where the car was.
  const QRect before = carRect();
  car_ = std::move(car);
  const QRect after = carRect();
  // Only what the car leaves and enters: the car moves four times a second over a still map.
  if (!before.isEmpty()) update(before);
  if (!after.isEmpty()) update(after);
}

void MapView::setTrackEndMarkers(std::optional<MapMarker> start, std::optional<MapMarker> end) {
  trackStart_ = std::move(start);
  trackEnd_ = std::move(end);
  update();
}

// The box centred on the marker's position. It decides visibility and clicks; the icon is centred
// inside it and may have a different size.
QRectF MapView::markerBox(const MapMarker& marker, QPointF at) const {
  return QRectF(at - QPointF(marker.boxSize.width() / 2, marker.boxSize.height() / 2), marker.boxSize);
}

QRect MapView::carRect() const {
  if (!car_) return {};
  // A pixel of margin for the antialiased and rounded edges of the icon.
  return markerBox(*car_, toWidget(car_->position)).toAlignedRect().adjusted(-1, -1, 1, 1).intersected(rect());
}

const QPixmap& MapView::iconPixmap(const MapMarker& marker) {
  const qreal dpr = devicePixelRatioF();
  const QSize pixels = (marker.iconSize * dpr).toSize();
  // Keyed by image and physical pixel size, so moving to a screen of another density makes a fresh
  // pixmap: a 24 px icon at ratio 2 is stored at 48 px. A later call may empty the cache, so use
  // the returned reference before calling again.
  const QPair<qint64, QSize> key(marker.icon.cacheKey(), pixels);
  auto it = icons_.find(key);
  if (it == icons_.end()) {
    // A caller that makes a new image for every car move would otherwise grow this without end.
    if (icons_.size() > 256) icons_.clear();
    // At least 1 by 1 pixel, because scaling to an empty size gives a null image.
    QPixmap pixmap = QPixmap::fromImage(
        marker.icon.scaled(pixels.expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(dpr);
    it = icons_.insert(key, pixmap);
  }
  return *it;
}

void MapView::paintMarker(QPainter& p, const MapMarker& marker, QPointF at) {
  if (marker.icon.isNull()) return;
  const QRectF box = markerBox(marker, at);
  const QRectF icon(box.center() - QPointF(marker.iconSize.width() / 2, marker.iconSize.height() / 2), marker.iconSize);
  p.drawPixmap(icon.topLeft(), iconPixmap(marker));
}

// Brings clusters_ up to date for the current zoom; callers must run it before reading clusters_
// or clusterLevel_. Zooms 12.0 to 12.9 share level 12, so clusters hold still between whole
// levels.
void MapView::ensureClusters() const {
  const int level = static_cast<int>(std::floor(zoom_));
  if (level > kMaxClusterZoom) {
    // -1 tells the callers that markers are drawn singly at this zoom.
    clusterLevel_ = -1;
    clusters_.clear();
    return;
  }
  // With caches off the clusters are rebuilt on each call, even at an unchanged level.
  if (caching_ && clusterLevel_ == level) return;
  const double s = exp2z(level);
  std::vector<QPointF> positions;
  positions.reserve(markers_.size());
  for (const Marker& m : markers_) positions.push_back(caching_ ? m.unit * s : worldPixel(m.marker.position, level));
  // The radius applies to pixels of the whole level; on screen the distances can be up to nearly
  // twice as large before the next level regroups.
  clusters_ = clusterMarkers(positions, kClusterRadius);
  clusterLevel_ = level;
}

std::vector<QPointF> MapView::spreadNow() const {
  std::vector<QPointF> at;
  if (!spread_) return at;
  const QPointF centre = widgetOf(spread_->centreUnit);
  // The centre is fixed to the map, while the offsets are widget pixels scaled only by the opening
  // from 0 to 1. The ring therefore keeps its size on screen when the map zooms.
  for (const QPointF& offset : spread_->offsets) at.push_back(centre + offset * spread_->shown);
  return at;
}

void MapView::paintMarkers(QPainter& p) {
  const QRectF view = QRectF(rect());
  const double s = scale();
  ensureClusters();
  if (clusterLevel_ < 0) {
    for (const Marker& m : markers_) {
      const QPointF at = widgetOf(m.unit);
      if (markerBox(m.marker, at).intersects(view)) paintMarker(p, m.marker, at);
    }
    return;
  }
  // Cluster centres are in pixels of the cluster level; at zoom 12.5 they are stretched by about
  // 1.41. The offset is where the world's top left corner falls in the widget.
  const double levelToWidget = s / exp2z(clusterLevel_);
  const QPointF offset = widgetOf(QPointF(0, 0));
  std::vector<bool> spreadMember(markers_.size(), false);
  if (spread_)
    for (int i : spread_->members) spreadMember[i] = true;
  QFont font = this->font();
  font.setBold(true);
  font.setPixelSize(14);
  p.setFont(font);
  for (const MarkerCluster& c : clusters_) {
    if (c.members.size() == 1) {
      const Marker& m = markers_[c.members.front()];
      const QPointF at = widgetOf(m.unit);
      if (markerBox(m.marker, at).intersects(view)) paintMarker(p, m.marker, at);
      continue;
    }
    // One member is enough to ask, because a spread takes over a whole cluster. Its badge is
    // hidden as long as the spread lasts.
    if (spreadMember[c.members.front()]) continue;
    const QPointF at = c.centre * levelToWidget + offset;
    const QRectF badge(at - QPointF(kBadgeSize / 2, kBadgeSize / 2), QSizeF(kBadgeSize, kBadgeSize));
    if (!badge.intersects(view)) continue;
    p.setPen(Qt::NoPen);
    p.setBrush(kBadgeColour);
    p.drawEllipse(badge);
    p.setBrush(Qt::NoBrush);
    p.setPen(Qt::white);
    p.drawText(badge, Qt::AlignCenter, QString::number(c.members.size()));
  }
  // Drawn after the other markers, with the connecting lines below the icons, so an open spread
  // lies on top. hitTest relies on this order.
  if (spread_) {
    const std::vector<QPointF> at = spreadNow();
    const QPointF centre = widgetOf(spread_->centreUnit);
    p.setPen(QPen(QColor(0x21, 0x21, 0x21, 160), 1.5));
    for (const QPointF& a : at) p.drawLine(centre, a);
    for (size_t i = 0; i < at.size(); ++i) paintMarker(p, markers_[spread_->members[i]].marker, at[i]);
  }
}

// Lists the position and marker count of what paintMarkers draws. It repeats that method's rules,
// so change the two together.
std::vector<std::pair<QPointF, int>> MapView::shownClusters() const {
  std::vector<std::pair<QPointF, int>> shown;
  const QRectF view = QRectF(rect());
  ensureClusters();
  if (clusterLevel_ < 0) {
    for (const Marker& m : markers_) {
      const QPointF at = widgetOf(m.unit);
      if (markerBox(m.marker, at).intersects(view)) shown.emplace_back(at, 1);
    }
    return shown;
  }
  const double levelToWidget = scale() / exp2z(clusterLevel_);
  const QPointF offset = widgetOf(QPointF(0, 0));
  std::vector<bool> spreadMember(markers_.size(), false);
  if (spread_)
    for (int i : spread_->members) spreadMember[i] = true;
  for (const MarkerCluster& c : clusters_) {
    if (spreadMember[c.members.front()]) continue;
    if (c.members.size() == 1) {
      const Marker& m = markers_[c.members.front()];
      const QPointF at = widgetOf(m.unit);
      if (markerBox(m.marker, at).intersects(view)) shown.emplace_back(at, 1);
      continue;
    }
    const QPointF at = c.centre * levelToWidget + offset;
    const QRectF badge(at - QPointF(kBadgeSize / 2, kBadgeSize / 2), QSizeF(kBadgeSize, kBadgeSize));
    if (badge.intersects(view)) shown.emplace_back(at, static_cast<int>(c.members.size()));
  }
  // Spread markers count as one each and are listed even where they lie outside the view.
  for (const QPointF& at : spreadNow()) shown.emplace_back(at, 1);
  return shown;
}

// Searches in the reverse of the painting order, so the topmost thing under the pointer wins. The
// index refers to clusters_ when isCluster is set and to markers_ otherwise; callers take a
// negative one as nothing hit.
MapView::Hit MapView::hitTest(QPointF pos) const {
  if (spread_) {
    const std::vector<QPointF> at = spreadNow();
    for (size_t i = at.size(); i-- > 0;)
      if (markerBox(markers_[spread_->members[i]].marker, at[i]).contains(pos))
        return {spread_->members[i], false, true};
  }
  ensureClusters();
  if (clusterLevel_ < 0) {
    for (size_t i = markers_.size(); i-- > 0;)
      if (markerBox(markers_[i].marker, widgetOf(markers_[i].unit)).contains(pos)) return {static_cast<int>(i), false};
    return {};
  }
  const double levelToWidget = scale() / exp2z(clusterLevel_);
  const QPointF offset = widgetOf(QPointF(0, 0));
  for (size_t c = clusters_.size(); c-- > 0;) {
    const MarkerCluster& cluster = clusters_[c];
    if (cluster.members.size() == 1) {
      const Marker& m = markers_[cluster.members.front()];
      if (markerBox(m.marker, widgetOf(m.unit)).contains(pos)) return {cluster.members.front(), false};
      continue;
    }
    // The opened cluster has no badge on screen, so its place must not react.
    if (spread_ && spread_->members == cluster.members) continue;
    const QPointF d = pos - (cluster.centre * levelToWidget + offset);
    // Tests the round badge and not its square: at 40 px the squared distance may be at most 400,
    // a radius of 20.
    if (d.x() * d.x() + d.y() * d.y() <= kBadgeSize * kBadgeSize / 4) return {static_cast<int>(c), true};
  }
  return {};
}

// Zooms in until the cluster's markers fill the view, or spreads them out if that would not bring
// the camera closer. The index must come from a hitTest made since the clusters were last built.
void MapView::clusterClicked(int clusterIndex) {
  const MarkerCluster cluster = clusters_[clusterIndex];
  std::vector<GeoPoint> points;
  points.reserve(cluster.members.size());
  double left = 0, right = 0, top = 0, bottom = 0;
  for (size_t i = 0; i < cluster.members.size(); ++i) {
    const Marker& m = markers_[cluster.members[i]];
    points.push_back(m.marker.position);
    // Starts the bounds at the first member; starting from 0 would stretch them to the corner of
    // the world.
    if (i == 0) {
      left = right = m.unit.x();
      top = bottom = m.unit.y();
    }
    left = std::min(left, m.unit.x());
    right = std::max(right, m.unit.x());
    top = std::min(top, m.unit.y());
    bottom = std::max(bottom, m.unit.y());
  }
  const double fit = fitZoom(points, QSizeF(size()), kClusterFitPadding, std::min(kClusterFitMaxZoom, maxZoom_));
  const double target = std::clamp(fit, minZoom_, maxZoom_);
  // The fit is capped, so markers at one and the same place stop asking for more zoom once the
  // camera has reached the cap; the next click then spreads them. The 1e-6 ignores a gain that is
  // mere rounding.
  if (target > zoom_ + 1e-6) {
    collapseSpread();
    animateCamera(QPointF((left + right) / 2, (top + bottom) / 2), target, kAnimationMs);
    return;
  }
  // It cannot zoom apart: spread its markers around it instead.
  const QPointF centreWidget = cluster.centre * (scale() / exp2z(clusterLevel_)) + widgetOf(QPointF(0, 0));
  Spread spread;
  spread.members = cluster.members;
  // Stored in units, so the spread stays on its place while the map is panned.
  spread.centreUnit = unitAt(centreWidget);
  // Asks for one position per member: offsets[i] belongs to members[i] wherever the spread is
  // drawn or tested.
  for (const QPointF& at : spreadPositions(QPointF(0, 0), static_cast<int>(cluster.members.size()), 40, 1))
    spread.offsets.push_back(at);
  spread_ = std::move(spread);
  setSpreadTarget(1);
}

void MapView::setSpreadTarget(double to) {
  if (!spread_) return;
  // Starts from the present opening, so a spread told to close at 0.6 folds back from 0.6 without
  // a jump.
  spread_->from = spread_->shown;
  spread_->to = to;
  spread_->startMs = clock_.elapsed();
  startTicking();
}

void MapView::collapseSpread() { setSpreadTarget(0); }

// --- Painting ------------------------------------------------------------------------------------

void MapView::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  // The clip keeps a small update, such as the car's, from repainting the rest. The drawing order
  // below is the stacking order, with the car above the event markers and the focus frame on top.
  p.setClipRegion(event->region());
  p.fillRect(rect(), background_);
  const bool stillFading = paintTiles(p);
  // paintTiles looks at the whole view and not just the clipped region, so its answer holds after
  // a partial repaint too.
  fading_ = stillFading;
  p.setRenderHint(QPainter::Antialiasing, true);
  paintLines(p);
  if (trackStart_) paintMarker(p, *trackStart_, toWidget(trackStart_->position));
  if (trackEnd_) paintMarker(p, *trackEnd_, toWidget(trackEnd_->position));
  paintMarkers(p);
  if (car_) paintMarker(p, *car_, toWidget(car_->position));
  if (hasFocus()) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // Moved in by 1 px so that the 2 px pen lies wholly inside the widget.
    p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
}

void MapView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The centre stays in the middle, so a larger widget shows more map on all sides and needs more
  // tiles.
  updateTiles();
}

// --- Input ---------------------------------------------------------------------------------------

void MapView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  // A press catches a gliding map, which then stays under the pointer.
  stopMotion();
  pressed_ = true;
  dragging_ = false;
  pressPos_ = lastPos_ = event->position();
  dragSamples_.clear();
  dragSamples_.emplace_back(clock_.elapsed(), lastPos_);
  event->accept();
}

void MapView::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return;
  const QPointF pos = event->position();
  if (!dragging_) {
    const QPointF d = pos - pressPos_;
    if (std::hypot(d.x(), d.y()) < kDragThreshold) return;
    dragging_ = true;
  }
  // On the move that passes the threshold lastPos_ is still the press position, so the map catches
  // up with the first few pixels as well.
  setCamera(centreUnit_ - (pos - lastPos_) / scale(), zoom_);
  lastPos_ = pos;
  const qint64 now = clock_.elapsed();
  dragSamples_.emplace_back(now, pos);
  // Only the recent part of the drag counts for the fling, but two samples always remain because a
  // speed needs both.
  while (dragSamples_.size() > 2 && now - dragSamples_.front().first > kFlingSampleMs)
    dragSamples_.erase(dragSamples_.begin());
  event->accept();
}

void MapView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  pressed_ = false;
  // Read and cleared whether or not the press became a drag, so the mark cannot leak into the next
  // click.
  const bool secondOfDouble = doubleClickPress_;
  doubleClickPress_ = false;
  if (dragging_) {
    dragging_ = false;
    const qint64 now = clock_.elapsed();
    // If the last movement is 80 ms old or more, the pointer rested before the release and the map
    // stays where it is.
    if (dragSamples_.size() >= 2 && now - dragSamples_.back().first < kFlingSampleMs) {
      const auto& [t0, p0] = dragSamples_.front();
      const auto& [t1, p1] = dragSamples_.back();
      // At least 1 ms, so samples with equal times do not divide by zero. 60 px in 80 ms give 0.75
      // px/ms, a glide of up to 90 px.
      const double dt = std::max<double>(1, double(t1 - t0));
      QPointF velocity = (p1 - p0) / dt;
      // A burst of moves in one millisecond must not throw the map across the world.
      const double speed = std::hypot(velocity.x(), velocity.y());
      if (speed > kFlingMaxSpeed) velocity *= kFlingMaxSpeed / speed;
      if (std::hypot(velocity.x(), velocity.y()) >= kFlingMinSpeed) {
        fling_ = Fling{velocity, now};
        startTicking();
      }
    }
    return;
  }
  if (secondOfDouble) return;  // the double-click has zoomed already
  const QPointF pos = event->position();
  const Hit hit = hitTest(pos);
  // Markers and badges swallow the click; clicked is emitted only for bare map.
  if (hit.index >= 0) {
    if (hit.isCluster) clusterClicked(hit.index);
    return;
  }
  // With a spread open, a click beside it just closes it and is not reported.
  if (spread_) {
    collapseSpread();
    return;
  }
  emit clicked(fromWidget(pos), pos);
}

void MapView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  stopMotion();
  pressed_ = true;
  dragging_ = false;
  // Qt delivers the second press of a double-click here instead of to mousePressEvent, followed by
  // an ordinary release. The mark keeps that release from acting as another click.
  doubleClickPress_ = true;
  pressPos_ = lastPos_ = event->position();
  dragSamples_.clear();
  if (hitTest(event->position()).index >= 0) return;
  // Goes to the next whole level: 12.3 becomes 13 and 13 becomes 14. The 1e-9 treats a zoom just
  // short of 13 as 13.
  zoomAbout(event->position(), std::floor(zoom_ + 1e-9) + 1, true);
}

void MapView::wheelEvent(QWheelEvent* event) {
  const QPoint angle = event->angleDelta();
  // A usual wheel notch is 120 units; finer devices send fractions, so 60 zooms by a quarter
  // level.
  const double notches = angle.y() / 120.0;
  // Purely sideways scrolling is left to the parent widget.
  if (notches == 0) {
    event->ignore();
    return;
  }
  stopMotion();
  double target = zoom_ + notches * kWheelZoomPerNotch;
  if (cameraAnimation_) target = cameraAnimation_->toZoom + notches * kWheelZoomPerNotch;
  zoomAbout(event->position(), target, false);
  event->accept();
}

void MapView::keyPressEvent(QKeyEvent* event) {
  QPointF pan;
  switch (event->key()) {
    case Qt::Key_Left: pan = {-kKeyPan, 0}; break;
    case Qt::Key_Right: pan = {kKeyPan, 0}; break;
    case Qt::Key_Up: pan = {0, -kKeyPan}; break;
    case Qt::Key_Down: pan = {0, kKeyPan}; break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      stopMotion();
      // Plus and minus stop at whole levels: from 12.3 they lead to 13 and 12, from 12 to 13 and
      // 11. setCamera applies the limits.
      setCamera(centreUnit_, std::floor(zoom_ + 1e-9) + 1);
      return;
    case Qt::Key_Minus:
      stopMotion();
      setCamera(centreUnit_, std::ceil(zoom_ - 1e-9) - 1);
      return;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  stopMotion();
  // The step is in widget pixels, so an arrow key moves the picture equally far at any zoom.
  setCamera(centreUnit_ + pan / scale(), zoom_);
}

void MapView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // The focus frame is part of paintEvent and needs a repaint to appear; focusOutEvent does the
  // same to remove it.
  update();
}

void MapView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void MapView::setDrawingCachesEnabled(bool enabled) {
  caching_ = enabled;
  // Stored clusters and projected lines are discarded on either change, so switching the caches
  // back on starts from fresh results.
  clusterLevel_ = -1;
  for (Line& line : lines_) line.levels.clear();
  update();
}

bool MapView::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Gesture: {
      auto* gesture = static_cast<QGestureEvent*>(event);
      if (auto* pinch = static_cast<QPinchGesture*>(gesture->gesture(Qt::PinchGesture))) {
        const QPointF centre = mapFromGlobal(pinch->centerPoint());
        if (pinch->state() == Qt::GestureStarted) {
          stopMotion();
          // Taken at the start, so the first movement is measured from this pinch and not from the
          // end of the previous one.
          pinchCentre_ = centre;
        }
        if (pinch->changeFlags() & QPinchGesture::CenterPointChanged) {
          // Moves the map with the fingers before the zoom below, which then keeps the point under
          // their new centre fixed.
          setCamera(centreUnit_ - (centre - pinchCentre_) / scale(), zoom_);
          pinchCentre_ = centre;
        }
        // The factor is the change since the last event, and its logarithm turns it into levels:
        // doubling the finger distance adds 1. Zero or less has no logarithm.
        if ((pinch->changeFlags() & QPinchGesture::ScaleFactorChanged) && pinch->scaleFactor() > 0)
          zoomAbout(centre, zoom_ + std::log2(pinch->scaleFactor()), false);
        gesture->accept(pinch);
        return true;
      }
      break;
    }
    case QEvent::NativeGesture: {
      auto* native = static_cast<QNativeGestureEvent*>(event);
      // The value is the relative growth, so 0.1 means a factor of 1.1, about 0.14 levels. At -1
      // or below the logarithm would have no finite value.
      if (native->gestureType() == Qt::ZoomNativeGesture && native->value() > -1) {
        zoomAbout(native->position(), zoom_ + std::log2(1 + native->value()), false);
        return true;
      }
      break;
    }
    case QEvent::ToolTip: {
      auto* help = static_cast<QHelpEvent*>(event);
      const Hit hit = hitTest(help->pos());
      QString text;
      if (hit.index >= 0 && !hit.isCluster) text = markers_[hit.index].marker.name;
      if (hit.index >= 0 && hit.isCluster) {
        QStringList names;
        // A cluster lists its members' names one per line, leaving out empty ones and repeats.
        for (int i : clusters_[hit.index].members)
          if (!markers_[i].marker.name.isEmpty()) names << markers_[i].marker.name;
        names.removeDuplicates();
        text = names.join(QLatin1Char('\n'));
      }
      if (text.isEmpty())
        QToolTip::hideText();
      else
        QToolTip::showText(help->globalPos(), text, this);
      return true;
    }
    default:
      break;
  }
  // Everything else has to reach QWidget, which calls the paint, mouse, wheel and key handlers
  // above.
  return QWidget::event(event);
}

}  // namespace zavix::platform
