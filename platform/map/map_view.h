#pragma once
// A slippy map drawn with QPainter: Web Mercator raster tiles, track lines, event markers clustered
// at low zooms, the track's end markers and the car. Lives on the UI thread; knows nothing of
// recordings.
//
// Input: drag to pan (with a short fling on release), wheel and pinch zoom about the pointer,
// double-click zooms in about the pointer; with focus, the arrows pan and +/- zoom. A click on a
// cluster fits its markers, or spreads them when that cannot zoom further.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "platform/map/geo.h"
#include "platform/map/marker_clusters.h"
#include "platform/map/tile_source.h"

namespace zavix::platform {

struct MapPolyline {
  std::vector<GeoPoint> points;
  bool dotted = false;  // false: solid, round caps, bevel joins; true: dotted, dot spacing 1.5 × width, round caps and joins
  QColor colour;        // green or red as the app gives
  double width = 4;
  QColor borderColour = Qt::black;
  double borderWidth = 1;
};

struct MapMarker {
  GeoPoint position;
  QImage icon;  // drawn in iconSize, centred in a box of boxSize on position
  QSizeF boxSize{30, 30};
  QSizeF iconSize{30, 30};
  QString name;  // accessible name / tooltip
};

class MapView : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kClusterRadius = 45;
  static constexpr int kMaxClusterZoom = 10;
  static constexpr double kClusterFitPadding = 50;
  static constexpr double kClusterFitMaxZoom = 17;
  static constexpr int kAnimationMs = 500;
  static constexpr int kTileFadeMs = 100;

  explicit MapView(QWidget* parent = nullptr);
  ~MapView() override;

  // "https://tile.openstreetmap.org/{z}/{x}/{y}.png" unless the environment variable ZAVIX_TILE_URL
  // gives another (may be file://…/{z}/{x}/{y}.png).
  static QString defaultTileUrlTemplate();
  void setTileUrlTemplate(const QString& urlTemplate);
  void setUserAgent(const QByteArray& agent);
  void setZoomLimits(double minZoom, double maxZoom);  // the app uses 5..17
  void setBackgroundColour(const QColor& colour);      // the app uses E0E0E0
  void moveCamera(GeoPoint centre, double zoom);       // no animation; emits cameraChanged
  GeoPoint centre() const;
  double zoom() const { return zoom_; }
  void setPolylines(std::vector<MapPolyline> lines);     // simplified at 0.3 px per zoom
  void setEventMarkers(std::vector<MapMarker> markers);  // clustered up to zoom 10 (45 px), each alone from 11
  void setCarMarker(std::optional<MapMarker> car);       // drawn above everything
  void setTrackEndMarkers(std::optional<MapMarker> start, std::optional<MapMarker> end);
  QPointF toWidget(GeoPoint p) const;  // widget coordinates at the current camera
  GeoPoint fromWidget(QPointF pos) const;
  // What is drawn now, for tests and the accessibility tree: the clusters shown (centre in widget
  // px, count). A marker drawn alone (or spread out of its cluster) is a cluster of one.
  std::vector<std::pair<QPointF, int>> shownClusters() const;

  // Off: every repaint projects every point and clusters anew, without simplification — the plain
  // drawing the bench compares against. On by default.
  void setDrawingCachesEnabled(bool enabled);

 signals:
  void cameraChanged(zavix::platform::GeoPoint centre, double zoom);
  // A click (press and release without a drag) that hit no marker or cluster.
  void clicked(zavix::platform::GeoPoint at, QPointF widgetPos);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Tile {
    QPixmap pixmap;
    qint64 arrivedMs = 0;
    qint64 usedMs = 0;
  };
  // A line projected and simplified for one integer zoom, in that zoom's world pixels.
  struct ProjectedLine {
    std::vector<QPointF> points;
    std::vector<double> lengths;  // along the line up to each point
    std::vector<QRectF> chunks;   // bounds of points [i * kChunk, (i + 1) * kChunk]
  };
  struct Line {
    MapPolyline style;
    std::vector<QPointF> unit;  // world pixels at zoom 0
    std::map<int, ProjectedLine> levels;
  };
  struct Marker {
    MapMarker marker;
    QPointF unit;
  };
  struct Spread {
    std::vector<int> members;
    QPointF centreUnit;
    std::vector<QPointF> offsets;  // from the centre, widget px
    double shown = 0;              // 0 gathered .. 1 spread
    double from = 0;
    double to = 0;
    qint64 startMs = 0;
  };
  struct CameraAnimation {
    QPointF fromUnit, toUnit;
    double fromZoom = 0, toZoom = 0;
    qint64 startMs = 0;
    int durationMs = 0;
  };
  struct Fling {
    QPointF velocity;  // widget px per ms
    qint64 lastMs = 0;
  };

  // Every camera change passes here: clamps the zoom, fetches tiles, repaints, tells the listeners.
  void setCamera(QPointF centreUnit, double zoom);
  void zoomAbout(QPointF widgetPos, double zoom, bool animated);
  void animateCamera(QPointF toUnit, double toZoom, int durationMs);
  void stopMotion();
  void startTicking();
  void tick();

  double scale() const;  // widget px per zoom-0 world px
  QPointF unitAt(QPointF widgetPos) const;
  QPointF widgetOf(QPointF unit) const;

  void updateTiles();
  void requestTiles();
  void tileArrived(TileKey key, const QImage& image);
  void evictTiles();
  bool paintTiles(QPainter& p);
  bool drawFallback(QPainter& p, TileKey key, const QRectF& target);

  const ProjectedLine& projected(Line& line, int level);
  void paintLines(QPainter& p);
  void paintLinePlain(QPainter& p, const Line& line);

  void ensureClusters() const;
  void paintMarkers(QPainter& p);
  void paintMarker(QPainter& p, const MapMarker& marker, QPointF at);
  QRectF markerBox(const MapMarker& marker, QPointF at) const;
  const QPixmap& iconPixmap(const MapMarker& marker);
  std::vector<QPointF> spreadNow() const;  // where the spread members are drawn, widget px

  // The marker or cluster under pos: the marker's index, or the cluster's index with isCluster.
  struct Hit {
    int index = -1;
    bool isCluster = false;
    bool isSpreadMember = false;
  };
  Hit hitTest(QPointF pos) const;
  void clusterClicked(int clusterIndex);
  void collapseSpread();
  void setSpreadTarget(double to);

  QRect carRect() const;

  TileSource* tiles_ = nullptr;
  QByteArray userAgent_;
  QColor background_{0xE0, 0xE0, 0xE0};
  double minZoom_ = 0;
  double maxZoom_ = 22;
  QPointF centreUnit_{128, 128};
  double zoom_ = 2;
  bool caching_ = true;

  std::map<TileKey, Tile> tileCache_;
  std::set<TileKey> wanted_;
  std::map<TileKey, qint64> failedMs_;
  bool requestsScheduled_ = false;

  std::vector<Line> lines_;
  std::vector<Marker> markers_;
  std::optional<MapMarker> car_;
  std::optional<MapMarker> trackStart_, trackEnd_;
  QHash<QPair<qint64, QSize>, QPixmap> icons_;

  mutable int clusterLevel_ = -1;  // the zoom level clusters_ belong to; -1 none
  mutable std::vector<MarkerCluster> clusters_;
  std::optional<Spread> spread_;

  QElapsedTimer clock_;
  QTimer ticker_;
  std::optional<CameraAnimation> cameraAnimation_;
  std::optional<Fling> fling_;
  bool fading_ = false;

  bool pressed_ = false;
  bool dragging_ = false;
  bool doubleClickPress_ = false;
  QPointF pressPos_;
  QPointF lastPos_;
  std::vector<std::pair<qint64, QPointF>> dragSamples_;
  QPointF pinchCentre_;
};

}  // namespace zavix::platform
