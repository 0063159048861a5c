// The map view's projection, drawing, clusters and input, on a map without tiles.

#include <cmath>
#include <memory>
#include <vector>

#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/map/geo.h"
#include "platform/map/map_view.h"
#include "platform/map/polyline_simplify.h"

namespace zavix::platform {
namespace {

// With this size the camera's place is drawn at (300, 150), and the tests work out their expected
// pixels from there. A change here also has to fit the fixed coordinates they use, such as the
// click at (60, 60).
constexpr int kWidth = 600;
constexpr int kHeight = 300;
const QColor kBackground(0xE0, 0xE0, 0xE0);
const QColor kGreen(0, 200, 0);
const QColor kRed(230, 0, 0);
const QColor kMagenta(255, 0, 255);
const QColor kOrange(255, 150, 0);

// Flat colour without transparency, so a pixel read from a drawn marker can be compared exactly.
QImage filled(QColor colour, int size = 30) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(colour);
  return image;
}

// A point `dx, dy` world pixels away from p at zoom.
GeoPoint offset(GeoPoint p, double zoom, double dx, double dy) {
  // The distance holds at the given zoom only and doubles with each level: 30 px at zoom 8 are 60
  // px at zoom 9. Positive dy goes south, as y grows downwards.
  return fromWorldPixel(worldPixel(p, zoom) + QPointF(dx, dy), zoom);
}

// Compares each channel on its own, for pixels of thin lines whose colour is mixed with their
// surroundings by smoothing.
bool near(QColor a, QColor b, int tolerance = 40) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// No tile template is set, so everything not drawn by a test shows kBackground. The view comes
// from its member initializer and therefore exists before the constructor body uses it.
struct Fixture {
  Fixture(GeoPoint centre, double zoom) {
    view->resize(kWidth, kHeight);
    view->setBackgroundColour(kBackground);
    view->moveCamera(centre, zoom);
  }
  QColor pixel(QPointF at) {
    // Paints the whole widget for one pixel; tests that read many pixels grab the image once
    // themselves.
    const QImage image = view->grab().toImage();
    return image.pixel(at.toPoint());
  }
  std::unique_ptr<MapView> view = std::make_unique<MapView>();
};

const GeoPoint kSeoul{37.5052, 127.0505};

TEST(MapGeo, ProjectsKnownPlacesAndRoundTrips) {
  for (double z : {0.0, 3.0, 12.5, 19.0}) {
    const QPointF centre = worldPixel({0, 0}, z);
    // The world is 256 · 2^z pixels wide and (0, 0) is its middle, so at zoom 3 both coordinates
    // are 1024.
    EXPECT_NEAR(centre.x(), 128 * std::exp2(z), 1e-6);
    EXPECT_NEAR(centre.y(), 128 * std::exp2(z), 1e-6);
  }
  const struct {
    GeoPoint place;
    // Tile indices at level 16. Longitude -0.1246 gives 179.8754 / 360 · 65536 = 32745.3, hence
    // column 32745.
    int x, y;
  } tiles[] = {{{51.5007, -0.1246}, 32745, 21794}, {{35.6586, 139.7454}, 58207, 25811}, {{-33.8568, 151.2153}, 60295, 39325}};
  for (const auto& t : tiles) {
    const QPointF px = worldPixel(t.place, 16) / 256;
    EXPECT_EQ(static_cast<int>(px.x()), t.x);
    EXPECT_EQ(static_cast<int>(px.y()), t.y);
  }
  // At this latitude the projection reaches the top of the square world, where y is 0.
  EXPECT_NEAR(worldPixel({85.0511287798, 180}, 0).y(), 0, 1e-6);
  EXPECT_NEAR(worldPixel({89.9, -180}, 0).y(), 0, 1e-6) << "the poles clamp to the square world";
  for (GeoPoint p : {GeoPoint{37.5052, 127.0505}, GeoPoint{-54.8, -68.3}, GeoPoint{64.1, -21.9}})
    for (double z : {5.0, 10.3, 17.0}) {
      const GeoPoint back = fromWorldPixel(worldPixel(p, z), z);
      EXPECT_NEAR(back.lat, p.lat, 1e-9);
      EXPECT_NEAR(back.lon, p.lon, 1e-9);
    }

  Fixture f(kSeoul, 14.25);
  EXPECT_NEAR(f.view->toWidget(kSeoul).x(), kWidth / 2.0, 1e-6);
  EXPECT_NEAR(f.view->toWidget(kSeoul).y(), kHeight / 2.0, 1e-6);
  const GeoPoint east = offset(kSeoul, 14.25, 100, -40);
  EXPECT_NEAR(f.view->toWidget(east).x(), kWidth / 2.0 + 100, 1e-6);
  EXPECT_NEAR(f.view->toWidget(east).y(), kHeight / 2.0 - 40, 1e-6);
  // (400, 110) is the centre plus (100, -40), the very point `east` was made from, so this checks
  // the reverse direction against it.
  const GeoPoint back = f.view->fromWidget(QPointF(400, 110));
  EXPECT_NEAR(back.lat, east.lat, 1e-9);
  EXPECT_NEAR(back.lon, east.lon, 1e-9);
}

TEST(MapGeo, SimplificationKeepsEveryPointWithinTheTolerance) {
  std::vector<QPointF> points;
  // A wave 250 px long and 40 px high with a ripple of 0.1 px on it. The ripple is below the
  // tolerance of 0.3, so it alone gives no reason to keep a point.
  for (int i = 0; i < 5000; ++i) points.emplace_back(i * 0.05, 40 * std::sin(i * 0.01) + 0.1 * std::sin(i * 1.7));
  // The result holds indices into points, not coordinates.
  const std::vector<int> kept = simplifyPolyline(points, 0.3);
  ASSERT_GE(kept.size(), 2u);
  EXPECT_EQ(kept.front(), 0);
  EXPECT_EQ(kept.back(), 4999);
  EXPECT_LT(kept.size(), points.size() / 10);
  size_t segment = 0;
  for (int i = 0; i < 5000; ++i) {
    while (kept[segment + 1] < i) ++segment;
    const QPointF a = points[kept[segment]], b = points[kept[segment + 1]], p = points[i];
    const QPointF d = b - a;
    // The clamp measures to the segment and not to its endless line. The divisor is not zero,
    // because x grows with every index and two different kept points never coincide.
    const double t = std::clamp(QPointF::dotProduct(p - a, d) / QPointF::dotProduct(d, d), 0.0, 1.0);
    const QPointF e = p - (a + d * t);
    ASSERT_LE(std::hypot(e.x(), e.y()), 0.3 + 1e-9) << "point " << i;
  }
}

TEST(MapDrawing, LinesWithTheirBordersAndTheCarAtTheirProjectedPlaces) {
  Fixture f(kSeoul, 15);
  // A green route east with a bend, and a red dotted stretch straight along the top.
  const GeoPoint a = offset(kSeoul, 15, -250, 40), b = offset(kSeoul, 15, 0, 60), c = offset(kSeoul, 15, 250, 20);
  const GeoPoint d = offset(kSeoul, 15, -250, -80), e = offset(kSeoul, 15, 250, -80);
  std::vector<GeoPoint> route;
  for (int i = 0; i <= 100; ++i) {  // densely, as a recording gives it
    // The first half of t runs from a to b and the second from b to c, with u as the share of that
    // leg: t = 0.7 is u = 0.4 on the second.
    const double t = i / 100.0;
    const GeoPoint from = t < 0.5 ? a : b, to = t < 0.5 ? b : c;
    const double u = t < 0.5 ? t * 2 : t * 2 - 1;
    route.push_back({from.lat + (to.lat - from.lat) * u, from.lon + (to.lon - from.lon) * u});
  }
  f.view->setPolylines({MapPolyline{route, false, kGreen, 4}, MapPolyline{{d, e}, true, kRed, 3}});
  // The car sits on the bend, so the same picture shows whether it is painted over the line.
  f.view->setCarMarker(MapMarker{b, filled(kMagenta, 25), {30, 30}, {25, 25}, QStringLiteral("car")});

  const QImage image = f.view->grab().toImage();
  auto at = [&](QPointF p) { return QColor(image.pixel(p.toPoint())); };
  // Along the green line's middle (away from the car), its black border beside it, then background.
  for (double t : {0.2, 0.4, 0.7, 0.9}) {
    const GeoPoint from = t < 0.5 ? a : b, to = t < 0.5 ? b : c;
    const double u = t < 0.5 ? t * 2 : t * 2 - 1;
    const QPointF p = f.view->toWidget({from.lat + (to.lat - from.lat) * u, from.lon + (to.lon - from.lon) * u});
    EXPECT_TRUE(near(at(p), kGreen)) << t;
    // A 4 px line ends 2 px from its middle, so 2.6 px lies in the border. One side is enough,
    // because rounding to whole pixels can miss the other, and the wide tolerance allows for
    // smoothing.
    EXPECT_TRUE(near(at(p + QPointF(0, 2.6)), Qt::black, 90) || near(at(p + QPointF(0, -2.6)), Qt::black, 90)) << t;
    EXPECT_EQ(at(p + QPointF(0, 8)), kBackground) << t;
  }
  // The dotted line: red dots with gaps between them, at a regular pace along its row.
  const double y = f.view->toWidget(d).y();
  int runs = 0;
  bool inRed = false;
  int redPixels = 0;
  // The line runs from x = 50 to 550; staying 10 px inside both ends leaves 480 px of dots only.
  for (int x = 60; x < 540; ++x) {
    const bool red = near(at(QPointF(x, y)), kRed, 60);
    redPixels += red;
    // A dot is counted where red begins, so its width does not matter.
    if (red && !inRed) ++runs;
    inRed = red;
  }
  // Dots 3 px wide every 4.5 px give about 107 in 480 px.
  EXPECT_NEAR(runs, 480 / 4.5, 6) << "one dot every 1.5 widths";
  // Between 80 and 360 red pixels: a solid line would give nearly 480, and dots too faint to see
  // would fall short.
  EXPECT_GT(redPixels, 480 / 6);
  EXPECT_LT(redPixels, 480 * 3 / 4);
  EXPECT_EQ(at(QPointF(300, y - 6)), kBackground);
  // The car on top of the line.
  EXPECT_EQ(at(f.view->toWidget(b)), kMagenta);
  // Half of 25 px is 12.5, so 11 px from the middle is still icon and 14 px is outside.
  EXPECT_EQ(at(f.view->toWidget(b) + QPointF(11, 11)), kMagenta);
  EXPECT_NE(at(f.view->toWidget(b) + QPointF(14, 14)), kMagenta) << "25 px icon, centred";

  // Panning moves the drawing with the camera.
  f.view->moveCamera(offset(kSeoul, 15, 30, 0), 15);
  const QImage panned = f.view->grab().toImage();
  EXPECT_EQ(QColor(panned.pixel((f.view->toWidget(b)).toPoint())), kMagenta);
  // The camera went 30 px east, so everything on the map moves 30 px to the left.
  EXPECT_NEAR(f.view->toWidget(b).x(), kWidth / 2.0 - 30, 1e-6);
}

TEST(MapDrawing, TheCarsMoveRepaintsOnlyWhatItLeftAndEntered) {
  Fixture f(kSeoul, 15);
  f.view->setCarMarker(MapMarker{kSeoul, filled(kMagenta, 25), {30, 30}, {25, 25}, {}});
  f.view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
  // Lets the first full paint pass before recording starts, as it would cover the whole view.
  QTest::qWait(50);

  struct Recorder : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
      // Returning false passes the event on, so the view still paints as usual.
      return false;
    }
  } recorder;
  f.view->installEventFilter(&recorder);
  const GeoPoint next = offset(kSeoul, 15, 120, 40);
  f.view->setCarMarker(MapMarker{next, filled(kMagenta, 25), {30, 30}, {25, 25}, {}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.painted.isEmpty(); }, 2000));
  QTest::qWait(50);
  const QPoint before = f.view->toWidget(kSeoul).toPoint(), after = f.view->toWidget(next).toPoint();
  EXPECT_TRUE(recorder.painted.contains(QRect(before - QPoint(15, 15), QSize(30, 30))));
  EXPECT_TRUE(recorder.painted.contains(QRect(after - QPoint(15, 15), QSize(30, 30))));
  // A corner far from both places; a repaint of the whole view would include it.
  EXPECT_FALSE(recorder.painted.contains(QPoint(5, 5)));
  EXPECT_FALSE(recorder.painted.contains((before + after) / 2)) << "the way between is not repainted";
  EXPECT_LT(recorder.painted.boundingRect().width() * 0 + [&] {
    // A region's rectangles do not overlap, so their areas add up. The limit of 2312 px is two
    // squares of 34 px, the 30 px boxes with 2 px to spare on each side; one rectangle around both
    // places would be far larger.
    int area = 0;
    for (const QRect& r : recorder.painted) area += r.width() * r.height();
    return area;
  }(), 2 * 34 * 34 + 1);
  f.view->removeEventFilter(&recorder);
}

// Two event markers `apart` world pixels apart at zoom 8, side by side.
std::vector<MapMarker> twoMarkers(double apart) {
  // The two lie evenly around kSeoul, so their cluster appears in the middle of a view centred
  // there.
  const GeoPoint left = offset(kSeoul, 8, -apart / 2, 0), right = offset(kSeoul, 8, apart / 2, 0);
  return {MapMarker{left, filled(kOrange), {30, 30}, {30, 30}, QStringLiteral("left")},
          MapMarker{right, filled(kOrange), {30, 30}, {30, 30}, QStringLiteral("right")}};
}

TEST(MapClusters, MarkersMergeWithin45PxUpToZoom10AndStandAloneFrom11) {
  const struct {
    // On screen the distance is this times 2^(zoom - 8): 5 px become 20 at zoom 10 and 40 at zoom
    // 11. That last case is under 45 px, so only the level can keep the markers apart.
    double apartAt8;
    double zoom;
    std::vector<int> counts;
  } cases[] = {
      {30, 8, {2}},     // 30 px
      {30, 9, {1, 1}},  // 60 px
      {5, 10, {2}},     // 20 px, the last clustered level
      {5, 10.7, {2}},   // clustered by level 10's positions
      {5, 11, {1, 1}},  // 40 px, but no clustering any more
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.apartAt8 << " px at zoom 8, zoom " << c.zoom);
    Fixture f(kSeoul, c.zoom);
    const std::vector<MapMarker> markers = twoMarkers(c.apartAt8);
    f.view->setEventMarkers(markers);
    const auto shown = f.view->shownClusters();
    std::vector<int> counts;
    for (const auto& [at, count] : shown) counts.push_back(count);
    EXPECT_EQ(counts, c.counts);
    const QImage image = f.view->grab().toImage();
    if (c.counts.size() == 1) {
      const QPointF middle = (f.view->toWidget(markers[0].position) + f.view->toWidget(markers[1].position)) / 2;
      EXPECT_NEAR(shown[0].first.x(), middle.x(), 1);
      EXPECT_NEAR(shown[0].first.y(), middle.y(), 1);
      // 15 px left of the middle is inside the disc, whose radius is 20 px, but away from the
      // count in its centre. The point 22 px below is just outside.
      const QColor badge = image.pixel((shown[0].first + QPointF(-15, 0)).toPoint());
      EXPECT_GT(badge.blue(), 200);
      EXPECT_LT(badge.red(), 80);
      EXPECT_EQ(QColor(image.pixel((shown[0].first + QPointF(0, 22)).toPoint())), kBackground) << "a 40 px disc";
    } else {
      for (const MapMarker& m : markers) EXPECT_EQ(QColor(image.pixel(f.view->toWidget(m.position).toPoint())), kOrange);
    }
  }
}

TEST(MapClusters, AClickOnAClusterZoomsInOrSpreadsItAndOtherClicksAreReported) {
  Fixture f(kSeoul, 8);
  f.view->setZoomLimits(5, 17);
  f.view->setEventMarkers(twoMarkers(30));
  f.view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
  // Both spies are in place before the first click, so they see every step of the animation and
  // any click reported by mistake.
  QSignalSpy camera(f.view.get(), &MapView::cameraChanged);
  QSignalSpy clicks(f.view.get(), &MapView::clicked);

  QTest::mouseClick(f.view.get(), Qt::LeftButton, {}, QPoint(kWidth / 2, kHeight / 2));
  // The camera's last signal must carry the zoom the view now has, so the wait does not end while
  // signal and state differ.
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->zoom() > 11 && camera.count() > 0 &&
                                           camera.last().at(1).toDouble() == f.view->zoom() &&
                                           f.view->shownClusters().size() == 2; }, 3000));
  // Lets the animation finish, so the zoom read next is the final one.
  QTest::qWait(600);
  EXPECT_GT(camera.count(), 2) << "animated, not a jump";
  const double fitted = f.view->zoom();
  EXPECT_GT(fitted, 11);
  EXPECT_LE(fitted, 17);
  for (const auto& [at, count] : f.view->shownClusters()) {
    EXPECT_EQ(count, 1);
    // The markers must fit inside a 50 px margin, give or take a pixel. Their 30 px at zoom 8 can
    // thus grow to about 500 px, which is reached near zoom 12.06.
    EXPECT_TRUE(QRectF(50, 50, kWidth - 100, kHeight - 100).adjusted(-1, -1, 1, 1).contains(at));
  }
  EXPECT_EQ(clicks.count(), 0) << "a click on a cluster is not a map click";

  // A map too small to zoom apart: the markers spread around the cluster, and gather on a click elsewhere.
  f.view->setZoomLimits(5, 8);
  f.view->moveCamera(kSeoul, 8);
  QTest::mouseClick(f.view.get(), Qt::LeftButton, {}, QPoint(kWidth / 2, kHeight / 2));
  QTest::qWait(700);
  EXPECT_EQ(f.view->zoom(), 8);
  auto shown = f.view->shownClusters();
  ASSERT_EQ(shown.size(), 2u);
  for (const auto& [at, count] : shown)
    EXPECT_NEAR(std::hypot(at.x() - kWidth / 2.0, at.y() - kHeight / 2.0), 40, 1.5);
  EXPECT_EQ(clicks.count(), 0);
  // Far outside the spread, which reaches about 55 px from the centre with its icons.
  QTest::mouseClick(f.view.get(), Qt::LeftButton, {}, QPoint(60, 60));
  QTest::qWait(700);
  shown = f.view->shownClusters();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].second, 2);
  EXPECT_EQ(clicks.count(), 0) << "that click only gathered the spread";

  // A click on the plain map carries the place under the pointer.
  QTest::mouseClick(f.view.get(), Qt::LeftButton, {}, QPoint(100, 50));
  // Exactly one in the whole test, so none of the earlier clicks was reported late.
  ASSERT_EQ(clicks.count(), 1);
  const auto at = clicks.first().at(0).value<GeoPoint>();
  // (100, 50) lies 200 px left of and 100 px above the centre, where kSeoul is drawn.
  const GeoPoint expected = offset(kSeoul, 8, 100 - kWidth / 2.0, 50 - kHeight / 2.0);
  EXPECT_NEAR(at.lat, expected.lat, 1e-9);
  EXPECT_NEAR(at.lon, expected.lon, 1e-9);
  EXPECT_EQ(clicks.first().at(1).toPointF(), QPointF(100, 50));
}

TEST(MapInput, WheelAndKeysMoveTheCameraAboutThePointer) {
  Fixture f(kSeoul, 12);
  f.view->setZoomLimits(5, 17);
  f.view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
  // Away from the centre on purpose: zooming about the centre would shift the place under this
  // point and fail the checks below.
  const QPointF pointer(450, 80);
  const GeoPoint under = f.view->fromWidget(pointer);
  // An angle of 240 is two notches of an ordinary wheel, with no pixel distance given.
  QWheelEvent wheel(pointer, f.view->mapToGlobal(pointer), {}, {0, 240}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(f.view.get(), &wheel);
  EXPECT_GT(f.view->zoom(), 12);
  EXPECT_NEAR(f.view->toWidget(under).x(), pointer.x(), 1e-6);
  EXPECT_NEAR(f.view->toWidget(under).y(), pointer.y(), 1e-6);

  f.view->moveCamera(kSeoul, 16.5);
  f.view->setFocus();
  // From 16.5 a full step would pass the limit, so the zoom has to stop at exactly 17.
  QTest::keyClick(f.view.get(), Qt::Key_Plus);
  EXPECT_EQ(f.view->zoom(), 17);
  QTest::keyClick(f.view.get(), Qt::Key_Plus);
  EXPECT_EQ(f.view->zoom(), 17) << "held at the limit";
  const QPointF before = f.view->toWidget(kSeoul);
  QTest::keyClick(f.view.get(), Qt::Key_Right);
  // The key moves the camera east, so the place itself slides left on the screen.
  EXPECT_LT(f.view->toWidget(kSeoul).x(), before.x());
  EXPECT_EQ(f.view->toWidget(kSeoul).y(), before.y());
  EXPECT_EQ(f.view->focusPolicy(), Qt::StrongFocus);
  // The pixel next to the left edge belongs to the frame while the view has focus and to the map
  // after it is cleared.
  EXPECT_EQ(f.pixel(QPointF(1, kHeight / 2.0)), f.view->palette().color(QPalette::Highlight)) << "a visible focus frame";
  f.view->clearFocus();
  EXPECT_EQ(f.pixel(QPointF(1, kHeight / 2.0)), kBackground);

  // A drag pans by what the pointer moved and is not a click.
  QSignalSpy clicks(f.view.get(), &MapView::clicked);
  const QPointF start = f.view->toWidget(kSeoul);
  QTest::mousePress(f.view.get(), Qt::LeftButton, {}, QPoint(300, 150));
  for (int i = 1; i <= 10; ++i) {
    // Ten moves of 4 px, 40 px in all. Each event names the left button as held, which marks it as
    // part of a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(300 - 4 * i, 150), f.view->mapToGlobal(QPointF(300 - 4 * i, 150)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(f.view.get(), &move);
  }
  QTest::qWait(200);  // slow release: no fling
  QTest::mouseRelease(f.view.get(), Qt::LeftButton, {}, QPoint(260, 150));
  EXPECT_NEAR(f.view->toWidget(kSeoul).x(), start.x() - 40, 1e-6);
  EXPECT_EQ(clicks.count(), 0);

  // A quick drag flings on after the release, a short way, then stops.
  const double released = f.view->toWidget(kSeoul).x() - 40;
  QTest::mousePress(f.view.get(), Qt::LeftButton, {}, QPoint(300, 150));
  for (int i = 1; i <= 10; ++i) {
    // Short pauses spread the 40 px over some 50 ms, which gives the pointer a speed at release.
    QTest::qWait(5);
    QMouseEvent move(QEvent::MouseMove, QPointF(300 - 4 * i, 150), f.view->mapToGlobal(QPointF(300 - 4 * i, 150)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(f.view.get(), &move);
  }
  QTest::mouseRelease(f.view.get(), Qt::LeftButton, {}, QPoint(260, 150));
  // The fling is over once two readings 100 ms apart are equal; the inner wait keeps the animation
  // running between them.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const double x = f.view->toWidget(kSeoul).x();
    QTest::qWait(100);
    return f.view->toWidget(kSeoul).x() == x;
  }, 3000));
  // Positive when the map went on to the left, the direction of the drag.
  const double flung = released - f.view->toWidget(kSeoul).x();
  EXPECT_GT(flung, 5);
  EXPECT_LT(flung, 1000);
  // The drag was level, so neither it nor the fling may change the height, still the one read
  // before the right arrow key.
  EXPECT_EQ(f.view->toWidget(kSeoul).y(), before.y());
  EXPECT_EQ(clicks.count(), 0);
}

}  // namespace
}  // namespace zavix::platform
