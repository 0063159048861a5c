// The map pane over the real controllers: which face and cover it shows for the recording, the
// network and the fix; and, with a recording played by the real players, the track and the car
// where the projection puts them and a click on the track seeking there.

#include <QDir>
#include <QImage>
#include <QTest>

#include "app/model/subtitle_data/mp4/vigl_data_struct.h"
#include "app/view/googlemap/google_map_screen.h"
#include "app/view_model/controller/googlemap/google_map_controller.h"
#include "platform/map/geo.h"
#include "tests/app/playback/playback_fixture.h"

namespace zavix::app::playback_test {
namespace {

// A tile folder with one tile: enough for the source to count as there; the rest of the map is
// the background, on which the track's colours are plain to see.
class TileFolder {
 public:
  TileFolder() {
    QDir().mkpath(QString::fromStdString(dir.file("0/0")));
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor(0xE0, 0xE0, 0xE0));
    tile.save(QString::fromStdString(dir.file("0/0/0.png")));
    qputenv("ZAVIX_TILE_URL", ("file://" + dir.path().string() + "/{z}/{x}/{y}.png").c_str());
  }
  ~TileFolder() { qunsetenv("ZAVIX_TILE_URL"); }
  test::TempDir dir;
};

struct MapSamples {
  test::TempDir dir;
  std::string vigl;
  static const MapSamples& get() {
    static const std::unique_ptr<MapSamples> samples = [] {
      auto s = std::make_unique<MapSamples>();
      s->vigl = s->dir.file("vigl.mp4");
      // Cruising, so that the track is long enough to be seen beside its markers.
      test::samplegen({"mp4", s->vigl, "--family", "vigl", "--duration", "20", "--drive-offset", "40", "--size", "160x90",
                       "--no-encoder", "--no-audio"});
      return s;
    }();
    return *samples;
  }
};

class MapPane : public PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    host.resize(420, 300);
    screen = new GoogleMapScreen(registry, &host);
    screen->setGeometry(0, 0, 420, 300);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  }
  void TearDown() override {
    delete screen;
    PlaybackTest::TearDown();
  }

  // Runs initMap with the network answering `connected`.
  void initMap(bool connected) {
    map->setConnectivityCheck([connected](std::function<void(bool)> done) { done(connected); });
    std::optional<bool> result;
    map->initMap([&](bool ok) { result = ok; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    test::drainEvents();
  }

  QImage picture() const {
    QImage image(screen->size(), QImage::Format_RGB32);
    screen->render(&image);
    return image;
  }

  TileFolder tiles;
  QWidget host;
  GoogleMapScreen* screen = nullptr;
};

TEST_F(MapPane, FacesFollowTheRecordingTheNetworkAndTheFix) {
  // Connected, nothing loaded: the offline face says there is no GPS data.
  map->setInternetConnected(true);
  EXPECT_EQ(screen->face(), GoogleMapScreen::Face::Offline);
  EXPECT_EQ(screen->offlineText(), qtTrId("google_map.error_no_gps_data"));

  // A recording with a track, but no network: the offline face says so.
  ASSERT_TRUE(load(mp4Entry(MapSamples::get().vigl)));
  main->setSelectedFile(std::make_shared<FileListModel>());
  initMap(false);
  EXPECT_EQ(screen->face(), GoogleMapScreen::Face::Offline);
  EXPECT_EQ(screen->offlineText(), qtTrId("google_map.error_no_internet"));
  EXPECT_EQ(screen->accessibleName(), screen->offlineText());

  // With the network the map shows, uncovered while the car has a fix.
  initMap(true);
  ASSERT_FALSE(map->polylines().empty());
  EXPECT_EQ(screen->face(), GoogleMapScreen::Face::Map);
  EXPECT_TRUE(screen->mapView()->isVisible());
  EXPECT_EQ(screen->coverText(), QString());

  // A record without a fix covers the map with "No Signal"; the next good one uncovers it.
  VIGLDataStruct lost;
  lost.gpsFix = 0;
  map->moveCarMarker(lost);
  EXPECT_EQ(screen->coverText(), "No Signal");
  EXPECT_EQ(screen->accessibleName(), "No Signal");
  const auto* good = info->currentData();
  ASSERT_NE(good, nullptr);
  map->moveCarMarker(*good);
  EXPECT_EQ(screen->coverText(), QString());

  // A selected entry whose play failed is covered whatever the fix.
  main->selectedFile()->playFailed = true;
  EXPECT_EQ(screen->coverText(), "No Signal");

  // A recording without any position: "No Data".
  info->init();
  initMap(true);
  EXPECT_TRUE(map->polylines().empty());
  EXPECT_EQ(screen->coverText(), "No Data");
}

TEST_F(MapPane, TrackAndCarWhereProjectedAndAClickOnTheTrackSeeksThere) {
  auto entry = mp4Entry(MapSamples::get().vigl);
  main->setSelectedFile(entry);
  ASSERT_TRUE(load(entry));
  await([&](auto done) { video->pauseVideo(done); });
  map->setZoom(17);
  initMap(true);
  ASSERT_EQ(screen->face(), GoogleMapScreen::Face::Map);
  ASSERT_FALSE(map->polylines().empty());

  // The track is drawn in its colour where the view projects its points.
  const QImage image = picture();
  const platform::MapView* view = screen->mapView();
  // Markers, the car and the track's ends lie over the line; points under them are not looked at.
  std::vector<QPointF> covers;
  for (const MapMarkerData& m : map->eventMarkers()) covers.push_back(view->toWidget({m.position.lat, m.position.lon}));
  covers.push_back(view->toWidget({map->carPosition().lat, map->carPosition().lon}));
  for (const PolyLineData& segment : {map->polylines().front(), map->polylines().back()}) {
    covers.push_back(view->toWidget({segment.list.front().lat, segment.list.front().lon}));
    covers.push_back(view->toWidget({segment.list.back().lat, segment.list.back().lon}));
  }
  const auto covered = [&](QPointF at) {
    return std::any_of(covers.begin(), covers.end(), [&](QPointF c) { return QLineF(c, at).length() < 24; });
  };
  int onTrack = 0, inView = 0;
  const QColor green = trackLineStyle(GpsState::connected).colour;
  for (const PolyLineData& segment : map->polylines()) {
    if (segment.gpsState != GpsState::connected) continue;
    for (const LatLng& p : segment.list) {
      const QPoint at = view->toWidget({p.lat, p.lon}).toPoint();
      if (!image.rect().adjusted(3, 3, -3, -3).contains(at) || covered(at)) continue;
      ++inView;
      bool found = false;
      for (int dy = -2; dy <= 2 && !found; ++dy)
        for (int dx = -2; dx <= 2 && !found; ++dx)
          found = QColor(image.pixel(at + QPoint(dx, dy))) == green;
      onTrack += found;
    }
  }
  ASSERT_GT(inView, 5);
  EXPECT_GE(onTrack, inView * 9 / 10) << onTrack << " of " << inView;

  // The car sits on its position: the pixels there are not the background.
  const QPoint car = view->toWidget({map->carPosition().lat, map->carPosition().lon}).toPoint();
  ASSERT_TRUE(image.rect().contains(car));
  EXPECT_NE(QColor(image.pixel(car)), QColor(0xE0, 0xE0, 0xE0));

  // A click on a track point in view seeks both players to its time.
  const PolyLineData& segment = map->polylines().front();
  std::optional<std::pair<QPoint, int64_t>> target;
  for (size_t i = 0; i < segment.list.size() && !target; ++i) {
    const QPoint at = view->toWidget({segment.list[i].lat, segment.list[i].lon}).toPoint();
    if (image.rect().adjusted(20, 20, -20, -20).contains(at) && !covered(at))
      target = std::make_pair(at, segment.timesMs[i]);
  }
  ASSERT_TRUE(target);
  // Points a pixel apart are one to the pointer: the time is that of one of them.
  const auto time = screen->trackTimeAt(target->first);
  ASSERT_TRUE(time);
  EXPECT_NEAR(static_cast<double>(*time), static_cast<double>(target->second), 500.0);
  QTest::mouseClick(screen->mapView(), Qt::LeftButton, {}, target->first);
  EXPECT_TRUE(waitPosition(front(), milliseconds(*time))) << front()->value().position.count() << " vs " << *time;
  // Far from the track a click seeks nowhere.
  EXPECT_FALSE(screen->trackTimeAt(QPointF(-500, -500)));
}

}  // namespace
}  // namespace zavix::app::playback_test
