// The map's tiles: which are asked for, how, what the cache saves, what is aborted, what is drawn
// where, and the connectivity check.

#include <cmath>
#include <memory>
#include <optional>
#include <set>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/map/geo.h"
#include "platform/map/map_view.h"
#include "platform/map/network_check.h"
#include "platform/map/tile_source.h"
#include "tests/platform/map_test_server.h"

namespace zavix::platform {
namespace {

using test::TileServer;
using test::tileColour;

// Both makeView and coveringPaths use this size, so the widget and the tile set expected of it
// change together. The tests also read colours at its centre, (300, 150), where the camera's place
// is drawn.
constexpr int kWidth = 600;
constexpr int kHeight = 300;
const QByteArray kAgent = "ZavixViewer/1.0 (com.zavix.mac.viewer)";

// The zoom may be fractional or lie beyond the deepest tile level; coveringPaths turns it into a
// whole level and a scale.
struct Place {
  GeoPoint centre;
  double zoom;
};

// The tiles of the view's level that a view of kWidth × kHeight on this place overlaps.
std::set<QString> coveringPaths(const Place& place) {
  // Zoom 13.5 uses the tiles of level 13, and 20.3 stays at 19, the deepest level asked for.
  const int level = std::min(19, static_cast<int>(std::floor(place.zoom)));
  // Each tile is drawn enlarged by this factor, so the view spans fewer pixels of the level. At
  // zoom 13.5 it is about 1.41, and the 300 px half width covers only about 212 px of level 13.
  const double shrink = std::exp2(place.zoom - level);
  const QPointF c = worldPixel(place.centre, level);
  const double halfW = kWidth / 2.0 / shrink, halfH = kHeight / 2.0 / shrink;
  std::set<QString> paths;
  // Both ends are inclusive, so a tile that only just reaches into the view counts. Indices are
  // neither wrapped nor clamped, so a test place must lie away from the edges of the world.
  for (int x = static_cast<int>(std::floor((c.x() - halfW) / 256)); x <= std::floor((c.x() + halfW) / 256); ++x)
    for (int y = static_cast<int>(std::floor((c.y() - halfH) / 256)); y <= std::floor((c.y() + halfH) / 256); ++y)
      paths.insert(QStringLiteral("/%1/%2/%3.png").arg(level).arg(x).arg(y));
  return paths;
}

// Duplicates collapse in the set, so a caller that cares about repeated requests has to compare
// the request count as well.
std::set<QString> pathsOf(const std::vector<TileServer::Request>& requests) {
  std::set<QString> paths;
  for (const auto& r : requests) paths.insert(r.path);
  return paths;
}

// The agent is set before the template and the camera, so it is in place before the view knows
// what to load. The view is not shown; the tests read it through grab().
std::unique_ptr<MapView> makeView(const QString& urlTemplate, const Place& place) {
  auto view = std::make_unique<MapView>();
  view->resize(kWidth, kHeight);
  view->setUserAgent(kAgent);
  view->setTileUrlTemplate(urlTemplate);
  view->moveCamera(place.centre, place.zoom);
  return view;
}

// A point inside a tile of the view's level (fx, fy: where across it), in widget pixels.
QPoint inTile(const MapView& view, int level, int x, int y, double fx = 0.5, double fy = 0.5) {
  // The fraction is added before scaling to pixels: x = 3 with fx = 0.05 gives 780.8, just inside
  // the left edge of tile 3.
  const QPointF world((x + fx) * 256, (y + fy) * 256);
  return view.toWidget(fromWorldPixel(world, level)).toPoint();
}

// Each call paints the widget anew, which makes this usable as a wait condition. The match is
// exact, so a blended colour fails, and a point outside the image gives false instead of an
// invalid read.
bool showsColour(MapView& view, QPoint at, QColor colour) {
  const QImage image = view.grab().toImage();
  return image.rect().contains(at) && QColor(image.pixel(at)) == colour;
}

TEST(MapTiles, AsksExactlyForTheTilesCoveringTheViewAndDrawsEachInItsPlace) {
  const struct {
    const char* name;
    Place place;
  } cases[] = {
      {"integer zoom", {{37.5052, 127.0505}, 12}},
      {"fractional zoom scales the lower level", {{48.8566, 2.3522}, 13.5}},
      {"beyond the native zooms scales level 19", {{-33.8688, 151.2093}, 20.3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TileServer server;
    ASSERT_TRUE(server.listening());
    auto view = makeView(server.urlTemplate(), c.place);
    const std::set<QString> expected = coveringPaths(c.place);
    // This waits for the count only; which tiles were asked for is compared after the pause below,
    // when surplus requests would have shown up too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() >= expected.size(); }, 10000));
    QTest::qWait(100);  // nothing more may come
    EXPECT_EQ(pathsOf(server.requests), expected);
    EXPECT_EQ(server.requests.size(), expected.size()) << "a tile was asked for twice";
    for (const auto& r : server.requests) EXPECT_EQ(r.userAgent, kAgent) << r.path.toStdString();

    const int level = std::min(19, static_cast<int>(std::floor(c.place.zoom)));
    // Dividing by 256 turns level pixels into tile units. For longitude 2.3522 at level 13 this
    // gives x = 4149.53, so the camera is in column 4149.
    const QPointF middle = worldPixel(c.place.centre, level) / 256;
    const int x = static_cast<int>(middle.x()), y = static_cast<int>(middle.y());
    const QPoint centre(kWidth / 2, kHeight / 2);  // inside the tile under the camera
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsColour(*view, centre, tileColour(level, x, y)); }, 5000));
  }
}

TEST(MapTiles, PanningFarAwayAbortsThePendingRequests) {
  TileServer server;
  // Set before the view exists, so that no tile can be answered ahead of the camera move.
  server.hold = true;
  const Place seoul{{37.5052, 127.0505}, 14};
  auto view = makeView(server.urlTemplate(), seoul);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount() > 0; }, 5000));
  // Gives the remaining first requests time to arrive, so that the count taken next covers them.
  QTest::qWait(100);
  const int held = server.heldCount();
  const std::set<QString> seoulTiles = coveringPaths(seoul);

  view->moveCamera({40.7128, -74.0060}, 14);
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<int>(server.closedUnanswered.size()) >= held; }, 5000))
      << server.closedUnanswered.size() << " of " << held << " held requests were closed";
  // Only tiles of the place left behind may be dropped; an aborted request for the new place would
  // fail here.
  for (const QString& path : server.closedUnanswered) EXPECT_TRUE(seoulTiles.count(path)) << path.toStdString();
  // The new place is asked for in their stead.
  const std::set<QString> newYork = coveringPaths({{40.7128, -74.0060}, 14});
  // The latest request is the one to look at, because the earlier entries still belong to the
  // first place.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests.empty() && newYork.count(server.requests.back().path); }, 5000));
  server.release();
}

TEST(MapTiles, ALoadedParentStandsInWhileItsChildrenLoad) {
  TileServer server;
  const Place place{{51.5007, -0.1246}, 11};
  auto view = makeView(server.urlTemplate(), place);
  const QPointF middle = worldPixel(place.centre, 11) / 256;
  const int x = static_cast<int>(middle.x()), y = static_cast<int>(middle.y());
  const QPoint centre(kWidth / 2, kHeight / 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return showsColour(*view, centre, tileColour(11, x, y)); }, 5000));

  // From here no child tile can arrive, so what is drawn after the zoom has to come from the level
  // 11 tile already loaded.
  server.hold = true;
  view->moveCamera(place.centre, 12);
  // Checked once without waiting: the parent must be there in the first picture after the move,
  // with no blank moment.
  EXPECT_TRUE(showsColour(*view, centre, tileColour(11, x, y)));
  server.release();
  // One level deeper the tile indices double, give or take one: column 1023 at level 11 becomes
  // 2046 here.
  const QPointF child = worldPixel(place.centre, 12) / 256;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return showsColour(*view, centre, tileColour(12, int(child.x()), int(child.y()))); }, 5000));
}

TEST(MapTiles, ASecondViewOfTheSameAreaIsServedFromTheDiskCache) {
  TileServer server;
  const Place place{{35.6586, 139.7454}, 15};
  const std::set<QString> expected = coveringPaths(place);
  const QPointF middle = worldPixel(place.centre, 15) / 256;
  const int x = static_cast<int>(middle.x()), y = static_cast<int>(middle.y());
  {
    // The inner scope destroys this view before the second is made, so nothing it holds itself can
    // serve the second.
    auto first = makeView(server.urlTemplate(), place);
    // This needs a cache without these tiles at the start, since a tile found there would never
    // reach the server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() >= expected.size(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] {
      return showsColour(*first, inTile(*first, 15, x, y), tileColour(15, x, y));
    }, 5000));
    QTest::qWait(200);  // every answer stored
  }
  // Whatever is recorded from now on was asked for by the second view.
  server.requests.clear();
  auto second = makeView(server.urlTemplate(), place);
  EXPECT_TRUE(QTest::qWaitFor([&] { return showsColour(*second, inTile(*second, 15, x, y), tileColour(15, x, y)); }, 5000));
  QTest::qWait(200);
  // The message is evaluated only when the check fails, and then the list has an element, so
  // front() is valid.
  EXPECT_TRUE(server.requests.empty()) << server.requests.size() << " requests, first "
                                       << server.requests.front().path.toStdString();
  EXPECT_TRUE(QDir(TileSource::defaultCacheDirectory()).exists());
}

TEST(MapTiles, FileTemplatesAreReadDirectlyAndAMissingTileLeavesTheBackground) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const Place place{{37.5665, 126.9780}, 16};
  const QPointF middle = worldPixel(place.centre, 16) / 256;
  const int cx = static_cast<int>(middle.x()), cy = static_cast<int>(middle.y());
  for (const QString& path : coveringPaths(place)) {
    // Takes off the leading slash and the four characters of ".png": "/16/3/5.png" becomes 16, 3
    // and 5.
    const QStringList parts = path.mid(1).chopped(4).split(QLatin1Char('/'));
    const int z = parts[0].toInt(), x = parts[1].toInt(), y = parts[2].toInt();
    // The tile right of the middle one is always in view: its left edge is at most 256 px from the
    // centre, and the view reaches 300 px.
    if (x == cx + 1 && y == cy) continue;  // the one that fails
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("%1/%2").arg(z).arg(x)));
    QFile file(dir.filePath(QStringLiteral("%1/%2/%3.png").arg(z).arg(x).arg(y)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test::tilePng(z, x, y));
  }
  // The placeholders are appended after the path has become a URL, so the conversion cannot touch
  // their braces.
  const QString urlTemplate = QUrl::fromLocalFile(dir.path()).toString() + QStringLiteral("/{z}/{x}/{y}.png");
  auto view = makeView(urlTemplate, place);
  const QColor background(0xE0, 0xE0, 0xE0);
  view->setBackgroundColour(background);
  EXPECT_TRUE(QTest::qWaitFor([&] { return showsColour(*view, inTile(*view, 16, cx, cy), tileColour(16, cx, cy)); }, 5000));
  QTest::qWait(150);  // past every fade
  // Sampling 0.05 into the neighbour, about 13 px past its edge, stays within 269 px of the centre
  // and so inside the view. The 0.95 below does the same on the left side.
  EXPECT_TRUE(showsColour(*view, inTile(*view, 16, cx + 1, cy, 0.05), background));
  EXPECT_TRUE(showsColour(*view, inTile(*view, 16, cx - 1, cy, 0.95), tileColour(16, cx - 1, cy)));
}

TEST(MapConnectivity, ProbesTheTileSourceWhereTheSystemCannotTell) {
  TileServer server;
  QTcpServer closed;
  // Port 0 lets the system pick a free port. Its number has to be read before close(), after which
  // nobody listens there.
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const QString refused = QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(closed.serverPort());
  closed.close();
  QTemporaryDir withTiles, empty;
  ASSERT_TRUE(QDir(withTiles.path()).mkpath(QStringLiteral("14/3/7")));
  QFile png(withTiles.filePath(QStringLiteral("14/3/7/5.png")));
  ASSERT_TRUE(png.open(QIODevice::WriteOnly));
  png.write(test::tilePng(14, 3, 5));
  png.close();
  ASSERT_TRUE(QDir(empty.path()).mkpath(QStringLiteral("14/3")));  // a level folder without tiles
  auto fileTemplate = [](const QTemporaryDir& d) {
    return QUrl::fromLocalFile(d.path()).toString() + QStringLiteral("/{z}/{x}/{y}.png");
  };

  const struct {
    const char* name;
    QString urlTemplate;
    bool connected;
  } cases[] = {
      {"a server that answers", server.urlTemplate(), true},
      {"nobody listening", refused, false},
      {"a folder holding tiles", fileTemplate(withTiles), true},
      {"a folder without tiles", fileTemplate(empty), false},
      {"not a tile URL", QStringLiteral("ftp://127.0.0.1/{z}/{x}/{y}.png"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QObject context;
    int calls = 0;
    // Starts as the wrong answer, so a case passes only if the callback really delivers the
    // expected one.
    bool answer = !c.connected;
    checkConnectivity(c.urlTemplate, kAgent, &context, [&](bool connected) {
      ++calls;
      answer = connected;
    });
    // The callback must come through the event loop, even where the answer is known at once, so
    // callers can finish their setup first.
    EXPECT_EQ(calls, 0) << "answered before returning";
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 8000));
    // Leaves time for a second call, which the count below would catch.
    QTest::qWait(50);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answer, c.connected);
  }
  ASSERT_FALSE(server.requests.empty());
  // The server's template is used by the first case alone, so this is that case's probe: the
  // single tile of level 0.
  EXPECT_EQ(server.requests.front().path, QStringLiteral("/0/0/0.png"));
  EXPECT_EQ(server.requests.front().userAgent, kAgent);

  // The context goes before the answer: nothing is called.
  bool called = false;
  auto* context = new QObject;
  checkConnectivity(server.urlTemplate(), context, [&](bool) { called = true; });
  // No event has been processed since the check began, so the answer cannot have arrived before
  // the context goes.
  delete context;
  // A late answer gets its chance here; without the wait the last check would pass whatever
  // happened.
  QTest::qWait(300);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace zavix::platform
