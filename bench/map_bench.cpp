// The map view's repaint while panning over a one-hour track (10 Hz) with event markers, against
// the plain drawing that projects every point of every line and clusters anew on each repaint; and
// the re-clustering after a zoom change. Run with QT_QPA_PLATFORM=offscreen.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>

#include "platform/map/geo.h"
#include "platform/map/map_view.h"

using namespace zavix::platform;

namespace {

// Builds one synthetic drive, writes map tiles around it, and gives the same lines and markers to
// two map views that differ in whether drawing caches are enabled. For each track size and zoom,
// both views follow the same camera path and render into an image, with the timer around the
// render call alone. Then the cached view is switched between two zooms and its cluster query is
// timed. Medians are collected per size, and the closing lines compare the largest track with the
// smallest.
constexpr int kWidth = 600;
constexpr int kHeight = 300;
constexpr int kRepaints = 200;
constexpr int kReclusters = 60;
const GeoPoint kStart{37.5052, 127.0505};

// A car at 50 km/h sampled at 10 Hz, turning gently at random.
std::vector<GeoPoint> drive(int points) {
  // The fixed seed gives the same track on each run, so results can be compared between runs.
  std::mt19937 random(7);
  std::normal_distribution<double> turn(0, 0.02);
  std::vector<GeoPoint> track;
  track.reserve(points);
  GeoPoint at = kStart;
  double heading = 0.6;
  const double step = 50.0 / 3.6 / 10;  // metres per sample
  for (int i = 0; i < points; ++i) {
    track.push_back(at);
    heading += turn(random);
    const double north = step * std::cos(heading), east = step * std::sin(heading);
    at.lat += north / 111320.0;
    // A degree of longitude shrinks with the cosine of the latitude, from 111.3 km at the equator
    // to about 88 km at 37.5 degrees; without the cosine the eastward steps would come out too
    // short.
    at.lon += east / (111320.0 * std::cos(at.lat * std::numbers::pi / 180));
  }
  return track;
}

// Takes a copy, so the caller's order stays. An even count yields the upper of the two middle
// values: 200 samples give v[100].
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One street-like PNG, copied under dir/{z}/{x}/{y}.png around the places the bench pans over.
void writeTiles(const QString& dir, const std::vector<GeoPoint>& middles, const std::vector<int>& zooms) {
  QImage tile(256, 256, QImage::Format_RGB32);
  tile.fill(QColor(0xF2, 0xEF, 0xE9));
  {
    // The inner block ends the painter before the image is saved.
    QPainter p(&tile);
    p.setPen(QPen(Qt::white, 8));
    p.drawLine(0, 90, 256, 110);
    p.drawLine(140, 0, 120, 256);
  }
  for (const GeoPoint& middle : middles)
    for (int z : zooms) {
      const QPointF c = worldPixel(middle, z) / 256;
      // The range covers the view plus the whole pan. To the right that is 300 px of half width
      // and 297 px of panning, 597 / 256 = 2.3 tiles, hence +3; downwards 150 + 148.5 px is 1.2
      // tiles, hence +2. A larger view or a longer pan needs a wider range.
      for (int x = int(c.x()) - 2; x <= int(c.x()) + 3; ++x)
        for (int y = int(c.y()) - 1; y <= int(c.y()) + 2; ++y) {
          QDir().mkpath(QStringLiteral("%1/%2/%3").arg(dir).arg(z).arg(x));
          tile.save(QStringLiteral("%1/%2/%3/%4.png").arg(dir).arg(z).arg(x).arg(y));
        }
    }
}

void settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir cache;
  // Set before the application and the views exist, so that a cache placed by this variable starts
  // empty and goes away with the temporary directory.
  qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
  QApplication app(argc, argv);

  const std::vector<GeoPoint> hour = drive(36000);
  const std::vector<int> zooms{10, 13, 16};
  QTemporaryDir tilesDir;
  // These indices are half of 1000, 10000 and 36000, the points the camera starts from below; they
  // have to change together with the sizes.
  writeTiles(tilesDir.path(), {hour[500], hour[5000], hour[18000]}, zooms);
  const QString tiles = QUrl::fromLocalFile(tilesDir.path()).toString() + QStringLiteral("/{z}/{x}/{y}.png");

  QImage icon(30, 30, QImage::Format_ARGB32_Premultiplied);
  icon.fill(QColor(255, 140, 0));
  std::printf("map view repaint %dx%d while panning (median of %d), cached vs plain drawing\n", kWidth, kHeight,
              kRepaints);
  std::printf("%7s %7s %5s %11s %11s %7s %13s\n", "points", "markers", "zoom", "cached ms", "plain ms", "ratio",
              "recluster ms");
  std::vector<double> cachedAt36k, reclusterAt36k;
  std::vector<std::vector<double>> growth;  // per size: cached ms per zoom, recluster ms
  for (int points : {1000, 10000, 36000}) {
    const std::vector<GeoPoint> track(hour.begin(), hour.begin() + points);
    // Keeps the marker density constant: 1000 points get 55 markers, 36000 get 2000.
    const int markerCount = 2000 * points / 36000;
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pick(0, points - 1);
    std::vector<MapMarker> markers;
    for (int i = 0; i < markerCount; ++i) markers.push_back(MapMarker{track[pick(random)], icon, {30, 30}, {30, 30}, {}});
    // A gap in the fix every ten minutes, drawn dotted, as recordings give them.
    std::vector<MapPolyline> lines;
    // Odd pieces become the gaps. 36000 points split into six pieces of 6000, while 1000 give six
    // of 166 and a last one of 4.
    const int piece = std::max(1, points / 6);
    for (int first = 0; first < points; first += piece) {
      const int last = std::min(points, first + piece);
      std::vector<GeoPoint> part(track.begin() + first, track.begin() + last);
      const bool gap = (first / piece) % 2 == 1;
      lines.push_back(MapPolyline{part, gap, gap ? QColor(Qt::red) : QColor(Qt::green), gap ? 3.0 : 4.0});
    }

    MapView cached, plain;
    plain.setDrawingCachesEnabled(false);
    for (MapView* v : {&cached, &plain}) {
      v->resize(kWidth, kHeight);
      v->setZoomLimits(5, 17);
      v->setTileUrlTemplate(tiles);
      v->setPolylines(lines);
      v->setEventMarkers(markers);
      v->setCarMarker(MapMarker{track[points / 2], icon, {30, 30}, {25, 25}, {}});
    }
    const GeoPoint middle = track[points / 2];  // the camera pans over the drive's middle
    std::vector<double> row;
    for (int zoom : zooms) {
      for (MapView* v : {&cached, &plain}) v->moveCamera(middle, zoom);
      settle(250);  // tiles read and faded in
      QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
      std::vector<double> a, b;
      for (int i = 0; i < kRepaints + 5; ++i) {
        // Moves 3 px right and 1.5 px down per step and jumps back to the middle after 100 steps.
        const GeoPoint at = fromWorldPixel(worldPixel(middle, zoom) + QPointF(3.0 * (i % 100), 1.5 * (i % 100)), zoom);
        for (int k = 0; k < 2; ++k) {
          MapView& v = (i + k) % 2 == 0 ? cached : plain;  // alternate which goes first
          v.moveCamera(at, zoom);
          QElapsedTimer t;
          t.start();
          v.render(&target);
          const double ms = t.nsecsElapsed() / 1e6;
          // The first five rounds warm up both views and are not counted.
          if (i >= 5) (&v == &cached ? a : b).push_back(ms);
        }
        if (i % 20 == 0) QApplication::processEvents();
      }
      // Re-clustering after a zoom change, between two clustered levels.
      std::vector<double> recluster;
      for (int i = 0; i < kReclusters; ++i) {
        // Starting with 9 makes the first pass a zoom change too, even when the camera was at 10.
        // The move itself is not timed.
        cached.moveCamera(middle, i % 2 == 0 ? 9 : 10);
        QElapsedTimer t;
        t.start();
        const auto shown = cached.shownClusters();
        recluster.push_back(t.nsecsElapsed() / 1e6);
        if (shown.empty() && markerCount > 0) std::printf("  (no clusters shown?)\n");
      }
      cached.moveCamera(middle, zoom);
      const double ma = median(a), mb = median(b), mr = median(recluster);
      std::printf("%7d %7d %5d %11.3f %11.3f %6.1fx %13.3f\n", points, markerCount, zoom, ma, mb, mb / ma, mr);
      row.push_back(ma);
      // A row thus holds three cached medians, one per zoom, and then one re-clustering median,
      // the order the growth line prints.
      if (zoom == zooms.back()) row.push_back(mr);
    }
    growth.push_back(row);
  }
  std::printf("growth from 1,000 to 36,000 points (cached repaint per zoom, then re-clustering):");
  for (size_t i = 0; i < growth[0].size(); ++i)
    std::printf(" %.2fx", growth[0][i] > 0 ? growth.back()[i] / growth[0][i] : 0.0);
  std::printf("\ngoals: repaint < 4 ms, re-clustering < 10 ms\n");
  return 0;
}
