// The map controller on telemetry loaded through the real parsers: the track's segments, the
// event markers of each family with their thinning and fallback positions, the car and the camera,
// the connectivity checks and initMap runs that overtake each other, and the marker pictures.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QDateTime>
#include <QImage>
#include <nlohmann/json.hpp>

#include "app/model/report/drv/frame_data.h"
#include "app/model/subtitle_data/mp4/tlgx_data_struct.h"
#include "app/model/subtitle_data/mp4/vigl_data_struct.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/googlemap/flavor/view_model_googlemap_common.h"
#include "app/view_model/controller/googlemap/flavor/view_model_googlemap_ktl.h"
#include "app/view_model/controller/googlemap/flavor/view_model_googlemap_vigl.h"
#include "app/view_model/controller/googlemap/google_map_controller.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "tests/runner/channel_test_util.h"

namespace zavix::app {

// Stands in the namespace of LatLng and outside the unnamed one, because gtest finds a PrintTo
// through the argument's namespace. Without it a failed comparison would not show readable
// coordinates.
void PrintTo(const LatLng& p, std::ostream* os) { *os << "(" << p.lat << ", " << p.lon << ")"; }

namespace {

using nlohmann::json;

constexpr int64_t kBaseSec = 1714552200;  // 2024-05-01 17:30:00 +09:00

// One record is an object with a single key, the time in milliseconds written as text. ALGO is
// left out when empty, which gives a record without that block instead of one with an empty block.
json viglLine(int64_t key, int fix, double lat, double lon, const json& algo = json::object()) {
  json sample = {{"MODEL", "VIGL40"}, {"VERSION", "2.4.1"}, {"GPS", {{"FIX", fix}, {"LA", lat}, {"LO", lon}}}};
  if (!algo.empty()) sample["ALGO"] = algo;
  return {{std::to_string(key), sample}};
}

json traxLine(int64_t key, const json& fields) {
  json sample = {{"MODEL", "TRAX"},   {"VERSION", "1.4.2"}, {"CAN_SPEED", 50}, {"RPM", 1200},
                 {"GPS_SIGNAL", 1},   {"GPS_FIX", 2},       {"GPS_LAT", 35.1}, {"GPS_LON", 129.1}};
  // merge_patch overwrites the named fields and keeps the rest. The test for an object is needed
  // because a caller's {} arrives as JSON null, and a patch that is not an object would replace
  // the whole sample.
  if (fields.is_object()) sample.merge_patch(fields);
  return {{std::to_string(key), sample}};
}

// A frame of an "rcv2Json" document at this wall-clock second; gps null is no fix.
json ktlFrame(int64_t second, const json& gps, const json& event = json::object()) {
  json frame = json::parse(R"({"speed": {"speed": 693.0, "rpm": 2184}, "error": null,
    "gsensor": {"X": 0, "Y": 0, "Z": 1000.0}, "gyro": {"X": 0, "Y": 0, "Z": 0}, "can": {"signal": {}},
    "adas": {"hmw": {"state": "none", "hmw_ttc": 0.0, "distance": 0.0},
             "ldw": {"left": {"state": "none"}, "right": {"state": "none"}}},
    "sum_duration": {"sum_duration": 1, "sum_distance": 0.0}})");
  // The text carries its offset: kBaseSec becomes 2024-05-01T17:30:00+09:00.
  frame["time"] = QDateTime::fromSecsSinceEpoch(second, Qt::OffsetFromUTC, 9 * 3600).toString(Qt::ISODate).toStdString();
  frame["gps"] = gps;
  frame["event"] = event;
  return frame;
}

json fixAt(double lat, double lon) { return {{"lat", lat}, {"lon", lon}, {"head", 90}}; }

// A point of a track table: valid fix, no fix without a position, no fix with a position.
enum class Pt { V, N, P };
// Each index has its own place, 3 for example lies at 35.003, 129.003, so a position found in the
// result tells which record it came from.
LatLng pointOf(int i) { return {35.0 + i * 0.001, 129.0 + i * 0.001}; }

struct Segment {
  GpsState state;
  std::vector<int> points;  // record indices
};

class MapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Takes the place of a map on screen: moves are written down, so tests can count them and
    // check centre and zoom.
    map->mapController().onMove = [this](LatLng centre, double zoom) { cameraMoves.push_back({centre, zoom}); };
  }

  // Ends the recording before with init(), so one test can load several in turn. The records are
  // joined with CR LF into one text and wrapped like a reply of the platform channel.
  void loadMp4(const std::vector<json>& lines) {
    info->init();
    std::string text;
    for (const json& l : lines) text += l.dump() + "\r\n";
    ASSERT_TRUE(info->loadSubtitleReplyMP4(ChannelMap{{"result", "success"}, {"stringlist", text}}));
  }
  void loadKtl(const std::vector<json>& frames) {
    info->init();
    // The DRV field is itself a JSON document kept as a string, hence one dump() inside the other.
    ASSERT_TRUE(info->loadRcv2JsonReply(json{{"res", "ok"}, {"DRV", json{{"frames", frames}}.dump()}}.dump()));
    // A frame that the parser dropped would shift the indices the tests use, so it is caught here
    // and not in a later comparison.
    ASSERT_EQ(info->drvData()->drvFrameList.size(), frames.size());
  }
  // Runs initMap to its end; its result.
  bool initMap() {
    std::optional<bool> result;
    map->initMap([&](bool ok) { result = ok; });
    // The callback must come later even when a check answers at once, so that callers can rely on
    // initMap having returned before done runs.
    EXPECT_FALSE(result) << "done ran inside initMap";
    EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    return result.value_or(false);
  }
  // The record of this key, as the info controller holds it.
  const DataStructAbstract& record(int64_t key) const { return *info->subtitleMap().find(std::to_string(key)); }

  struct CameraMove {
    LatLng centre;
    double zoom;
  };

  // The controllers receive references to the channel and the registry, so these are declared
  // before them and outlive them.
  MethodChannel channel{"com.zavix.viewer"};
  ControllerRegistry registry;
  MainController* main = registry.emplace<MainController>(registry, channel);
  InfoDataController* info = registry.emplace<InfoDataController>(registry, channel);
  UserGoogleMapController* map = registry.emplace<UserGoogleMapController>(registry);
  std::vector<CameraMove> cameraMoves;
};

TEST_F(MapTest, TrackSegmentsFromTheFixOfEachRecord) {
  using enum Pt;
  struct Row {
    const char* name;
    std::vector<Pt> records;
    std::vector<Segment> expected;
  };
  // Take "gap of three": records 0 and 1 form a connected segment, 2 to 4 have no position and add
  // nothing, and 5, the first with a fix again, closes the gap as the single point of a noSignal
  // segment. 6 and 7 start the next connected one. With positions but no fix, 2 and 3 go into the
  // gap segment and 4 closes it, which leaves 5 for the connected one.
  const Row rows[] = {
      {"all valid", {V, V, V, V}, {{GpsState::connected, {0, 1, 2, 3}}}},
      {"gap of three",
       {V, V, N, N, N, V, V, V},
       {{GpsState::connected, {0, 1}}, {GpsState::noSignal, {5}}, {GpsState::connected, {6, 7}}}},
      {"gap first", {N, N, V, V}, {{GpsState::noSignal, {2}}, {GpsState::connected, {3}}}},
      {"positions without fix join the gap",
       {V, V, P, P, V, V},
       {{GpsState::connected, {0, 1}}, {GpsState::noSignal, {2, 3, 4}}, {GpsState::connected, {5}}}},
      // Before any segment exists such a position has nothing to join.
      {"position without fix first", {P, V, V}, {{GpsState::noSignal, {1}}, {GpsState::connected, {2}}}},
      {"none valid", {N, P, N}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<json> lines;
    for (size_t i = 0; i < row.records.size(); ++i) {
      // N gets the position 0, 0, while P keeps a real one and differs from V in the fix flag
      // alone.
      const LatLng p = row.records[i] == N ? LatLng{} : pointOf(static_cast<int>(i));
      lines.push_back(viglLine(static_cast<int64_t>(i) * 1000, row.records[i] == V ? 1 : 0, p.lat, p.lon));
    }
    loadMp4(lines);
    // Moves from the row before must not count, since exactly one is expected from this initMap.
    cameraMoves.clear();
    ASSERT_TRUE(initMap());

    ASSERT_EQ(map->polylines().size(), row.expected.size());
    for (size_t s = 0; s < row.expected.size(); ++s) {
      const PolyLineData& got = map->polylines()[s];
      EXPECT_EQ(got.gpsState, row.expected[s].state) << s;
      std::vector<LatLng> points;
      std::vector<int64_t> times;
      for (int i : row.expected[s].points) {
        points.push_back(pointOf(i));
        // The records were keyed i * 1000, so the times must follow the points one to one.
        times.push_back(i * 1000);
      }
      EXPECT_EQ(got.list, points) << s;
      EXPECT_EQ(got.timesMs, times) << s;
    }
    // The camera opens on the first point with a fix, or the default place.
    const bool hasTrack = !row.expected.empty();
    // If the track opens with a gap segment, the centre comes from the connected one after it. For
    // "gap first" that is record 3, not record 2, although record 2 has a fix as well.
    const LatLng centre = hasTrack ? pointOf(row.expected[0].state == GpsState::connected ? row.expected[0].points[0]
                                                                                          : row.expected[1].points[0])
                                   : kDefaultMapCenter;
    EXPECT_EQ(map->initialCenter(), centre);
    // Without a track the car and the camera differ: the camera goes to the default place, while
    // the car keeps an empty position and is not valid.
    EXPECT_EQ(map->carPosition(), hasTrack ? centre : LatLng{});
    EXPECT_EQ(map->isCarGpsValid(), hasTrack);
    EXPECT_EQ(map->showTrackEnds(), hasTrack);
    ASSERT_EQ(cameraMoves.size(), 1u);
    EXPECT_EQ(cameraMoves[0].centre, centre);
    EXPECT_EQ(cameraMoves[0].zoom, kDefaultMapZoom);
  }
}

TEST_F(MapTest, EachFamilyHasItsOwnFixRule) {
  struct Row {
    const char* name;
    std::function<void()> load;
    bool track;  // the record counts for the track
    bool car;    // and for the car
  };
  // The factories return functions that run later from the table, so the fields are captured by
  // value; a reference to the parameter would dangle by then.
  auto trax = [this](json fields) { return [this, fields] { loadMp4({traxLine(1000, fields), traxLine(2000, fields)}); }; };
  auto vigl = [this](int fix, double lat) { return [=, this] { loadMp4({viglLine(1000, fix, lat, 129.1), viglLine(2000, fix, lat, 129.1)}); }; };
  auto ktl = [this](json gps) { return [this, gps] { loadKtl({ktlFrame(kBaseSec, gps), ktlFrame(kBaseSec + 1, gps)}); }; };
  // The same fix number means different things: 1 is not enough for trax, whose default here is 2,
  // but it is a full fix for vigl. In both families a coordinate of exactly 0 counts as no
  // position.
  const Row rows[] = {
      {"trax fixed", trax({}), true, true},
      {"trax without signal", trax({{"GPS_SIGNAL", 0}}), false, false},
      {"trax 2d fix", trax({{"GPS_FIX", 1}}), false, false},
      {"trax at longitude 0", trax({{"GPS_LON", 0}}), false, false},
      {"vigl fixed", vigl(1, 35.1), true, true},
      {"vigl without fix", vigl(0, 35.1), false, false},
      {"vigl at latitude 0", vigl(1, 0), false, false},
      {"ktl fixed", ktl(fixAt(35.1, 129.1)), true, true},
      {"ktl without gps", ktl(nullptr), false, false},
      // A connected block counts for the track whatever it says; the car needs a position.
      {"ktl connected at latitude 0", ktl(fixAt(0, 129.1)), true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.load();
    ASSERT_TRUE(initMap());
    EXPECT_EQ(!map->polylines().empty(), row.track);
    // Right after initMap the car follows the track's rule. The last row shows the difference: the
    // car is valid here and turns invalid once moveCarMarker applies the rule for the car itself.
    EXPECT_EQ(map->isCarGpsValid(), row.track);
    // KTL keeps its records as frames in a list, the MP4 families keep theirs in a map by time.
    // The cast gives both arms of the conditional one common base type.
    const DataStructAbstract& first = main->modelType() == ModelType::KTL
                                          ? static_cast<const DataStructAbstract&>(info->drvData()->drvFrameList[0])
                                          : record(1000);
    map->moveCarMarker(first);
    EXPECT_EQ(map->isCarGpsValid(), row.car);
  }
}

TEST_F(MapTest, AFamilyTheMapDoesNotKnowBuildsNothing) {
  loadMp4({viglLine(1000, 1, 35.1, 129.1, {{"PFID", 0x20}}), viglLine(2000, 1, 35.2, 129.2)});
  // Set after loading, so there are real records with a fix and an event that the map has to leave
  // alone.
  main->setModelType(ModelType::UNKNOWN);
  // Having nothing to build is not a failure: initMap still reports true.
  EXPECT_TRUE(initMap());
  EXPECT_TRUE(map->polylines().empty());
  EXPECT_TRUE(map->eventMarkers().empty());
  EXPECT_FALSE(map->isCarGpsValid());
  map->moveCarMarker(record(1000));
  EXPECT_FALSE(map->isCarGpsValid());
}

// Repeats of one event closer than 3 s to the one before add no marker, in both forms' units.
TEST_F(MapTest, RepeatsOfAnEventAreThinned) {
  struct Row {
    const char* name;
    bool rcv;
    std::vector<int64_t> times;   // ms from the start (MP4), seconds after the first frame (RCV)
    std::vector<int64_t> marked;  // the times that got a marker
  };
  // Both lists show that thinning does not begin at once. In the MP4 row 10000, 10100 and 10200
  // each get a marker, and the fourth, 10300, is the first to be dropped. After the long gap 20000
  // and 20100 are marked again. In the RCV row 3 and 5 fall away, and 9, four seconds after 5, is
  // marked.
  const Row rows[] = {
      {"mp4", false, {10000, 10100, 10200, 10300, 20000, 20100}, {10000, 10100, 10200, 20000, 20100}},
      // 2 s apart thinned; 4 s and 10 minutes after the one before are markers again.
      {"rcv", true, {0, 1, 2, 3, 5, 9, 609, 1209}, {0, 1, 2, 9, 609, 1209}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A marker holds no time, so it is traced back to its record through the latitude, which
    // pointOf makes different for each one. The lookup needs the exact double, and at() throws if
    // the value changed on its way through the JSON text.
    std::map<double, int64_t> timeAtLatitude;
    std::vector<json> records;
    for (size_t i = 0; i < row.times.size(); ++i) {
      const LatLng p = pointOf(static_cast<int>(i));
      timeAtLatitude[p.lat] = row.times[i];
      // The same event in two forms: a flag in the RCV frame, the bit 0x20 of PFID in the MP4
      // record. That lets one loop check both against DROWSINESS_ALERT.
      if (row.rcv) records.push_back(ktlFrame(kBaseSec + row.times[i], fixAt(p.lat, p.lon), {{"drowsiness", true}}));
      else records.push_back(viglLine(row.times[i], 1, p.lat, p.lon, {{"PFID", 0x20}}));
    }
    row.rcv ? loadKtl(records) : loadMp4(records);
    ASSERT_TRUE(initMap());
    std::vector<int64_t> marked;
    for (const MapMarkerData& m : map->eventMarkers()) {
      EXPECT_EQ(m.kind, InfoImageNumber::DROWSINESS_ALERT);
      marked.push_back(timeAtLatitude.at(m.position.lat));
    }
    EXPECT_EQ(marked, row.marked);
  }
}

TEST_F(MapTest, MarkersWithoutAPositionAndTheFallback) {
  // The first record with a fix gives the fallback; it has no event itself.
  loadMp4({viglLine(0, 1, 35.0, 129.0), viglLine(1000, 1, 0, 129.1, {{"PFID", 0x20}}),
           viglLine(4500, 1, 35.45, 0, {{"PFID", 0x20}}), viglLine(4600, 1, 35.46, 129.46, {{"PFID", 0x20}})});
  ASSERT_TRUE(initMap());
  std::vector<LatLng> at;
  for (const MapMarkerData& m : map->eventMarkers()) at.push_back(m.position);
  // A first occurrence stands where recorded even at latitude 0; the repeat more than 3 s later
  // without a longitude goes to the fallback; the one after it is a first occurrence again.
  EXPECT_EQ(at, (std::vector<LatLng>{{0, 129.1}, {35.0, 129.0}, {35.46, 129.46}}));

  // The same through the slot rule directly: a repeat after the gap without a position.
  PreEventSlots slotTable{};
  // Called by hand, the rule can be tested without records or a parser. The same slot table goes
  // through all three calls, since it is what carries the memory of earlier events.
  std::vector<MapMarkerData> list;
  const LatLng fallback{35.0, 129.0};
  const QString asset = QStringLiteral("assets/googlemap/ldw_marker.png");
  map->addEventMarker(list, InfoImageNumber::LDWL, asset, slotTable, fallback, 35.1, 129.1, 1000, kMp4MarkerGapMs);
  // 5000 - 1000 = 4000 ms is past the 3 s gap and the latitude is 0, so this repeat is put at the
  // fallback.
  map->addEventMarker(list, InfoImageNumber::LDWL, asset, slotTable, fallback, 0, 129.5, 5000, kMp4MarkerGapMs);
  // Same time and also no latitude, but LDWR has not occurred before, so it keeps the place it was
  // given.
  map->addEventMarker(list, InfoImageNumber::LDWR, asset, slotTable, fallback, 0, 129.6, 5000, kMp4MarkerGapMs);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].position, fallback);
  EXPECT_EQ(list[2].position, (LatLng{0, 129.6}));  // another kind, another slot: a first occurrence
}

TEST_F(MapTest, MarkerTablesOfEachFamily) {
  using K = InfoImageNumber;
  struct Expected {
    InfoImageNumber kind;
    const char* asset;
  };
  struct Row {
    const char* name;
    std::function<void()> load;
    std::vector<Expected> markers;
  };
  // Sets off each trax row that the first case expects; the later cases take single fields out or
  // change them. An SLR_RESULT of 0 counts as a result, whereas 3 gives no sign.
  const json allTrax = {{"SIGNAL_BRAKE", 1}, {"SLR_RESULT", 0}, {"SLR_SPEED_LIMIT", 60}, {"FORWARD_TTC", 5},
                        {"FCW_STATUS", 2},   {"LDW_STATUS", 1}};
  auto trax = [this](json fields) { return [this, fields] { loadMp4({traxLine(1000, fields)}); }; };
  auto vigl = [this](json algo) { return [this, algo] { loadMp4({viglLine(1000, 1, 35.1, 129.1, algo)}); }; };
  auto ktl = [this](json event) { return [this, event] { loadKtl({ktlFrame(kBaseSec, fixAt(35.1, 129.1), event)}); }; };
  // A copy with just the speed changed: the brake, HMW and lane markers then fall away and the
  // sign alone stays.
  json noCan = allTrax;
  noCan["CAN_SPEED"] = -1;
  // Markers are compared by index, so their order within a record is part of the expectation. The
  // speed limit selects the picture, 60 giving slr_60.png, and 65 gives no marker. In "vigl 0x30"
  // two bits are set, 0x10 and 0x20, and they must yield one marker between them. PSR 0xE is 0x2,
  // 0x4 and 0x8 together, which makes three of the five markers in the row after it. For ktl,
  // yawning is a kind of its own but shows the drowsiness picture.
  const Row rows[] = {
      {"trax, all rows",
       trax(allTrax),
       {{K::HARSH_BRAKE, "assets/googlemap/harsh_brake_marker.png"},
        {K::SLR_ALERT, "assets/event/slr/m/slr_60.png"},
        {K::HMW, "assets/googlemap/hmw_marker.png"},
        {K::LINE_LEFT_ALERT, "assets/googlemap/ldw_marker.png"}}},
      {"trax without vehicle bus: the sign only", trax(noCan), {{K::SLR_ALERT, "assets/event/slr/m/slr_60.png"}}},
      {"trax, no sign for 65", trax({{"SLR_RESULT", 0}, {"SLR_SPEED_LIMIT", 65}}), {}},
      {"trax, no sign without a result", trax({{"SLR_RESULT", 3}, {"SLR_SPEED_LIMIT", 60}}), {}},
      {"trax, right lane and FCW 4", trax({{"LDW_STATUS", 2}, {"FCW_STATUS", 4}}),
       {{K::LINE_RIGHT_ALERT, "assets/googlemap/ldw_marker.png"}}},
      {"vigl 0x30: drowsiness once", vigl({{"PFID", 0x30}}), {{K::DROWSINESS_ALERT, "assets/googlemap/drowsiness_marker.png"}}},
      {"vigl, the other bits",
       vigl({{"PFID", 0x100400}, {"PSR", 0xE}}),
       {{K::DISTRACTION_ALERT, "assets/googlemap/distraction_marker.png"},
        {K::YAWNING_ALERT, "assets/googlemap/yawning_marker.png"},
        {K::PHONE_ALERT, "assets/googlemap/phone_marker.png"},
        {K::SMOKING_ALERT, "assets/googlemap/smoking_marker.png"},
        {K::NO_SEATBELT_ALERT, "assets/googlemap/no_seatbelt_marker.png"}}},
      {"ktl drowsiness and yawning",
       ktl({{"drowsiness", true}, {"yawning", true}}),
       {{K::DROWSINESS_ALERT, "assets/googlemap/drowsiness_marker.png"},
        {K::YAWNING_ALERT, "assets/googlemap/drowsiness_marker.png"}}},
      {"ktl levels",
       ktl({{"ldw", "LDWR"}, {"fcw", "FCW2"}, {"hmw", "HMW2"}, {"gsensor", "HARSH_RUN"}, {"distraction2", true}}),
       {{K::LDWR, "assets/googlemap/ldw_marker.png"},
        {K::FCW2, "assets/googlemap/fcw_marker.png"},
        {K::HMW2, "assets/googlemap/hmw_marker.png"},
        {K::HARSH_ACCEL, "assets/googlemap/harsh_accel_marker.png"},
        {K::DISTRACTION_ALERT, "assets/googlemap/distraction_marker.png"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.load();
    ASSERT_TRUE(initMap());
    // An assertion, because the loop reads both lists up to the expected size.
    ASSERT_EQ(map->eventMarkers().size(), row.markers.size());
    for (size_t i = 0; i < row.markers.size(); ++i) {
      EXPECT_EQ(map->eventMarkers()[i].kind, row.markers[i].kind) << i;
      EXPECT_EQ(map->eventMarkers()[i].asset.toStdString(), row.markers[i].asset) << i;
      EXPECT_EQ(map->eventMarkers()[i].position, (LatLng{35.1, 129.1})) << i;
    }
  }
}

TEST_F(MapTest, TheCarFollowsValidFixesOnly) {
  // The record at 2000 has real coordinates but fix 0, so it shows that the fix decides and not
  // the position.
  loadMp4({viglLine(1000, 1, 35.1, 129.1), viglLine(2000, 0, 35.2, 129.2), viglLine(3000, 1, 35.3, 129.3)});
  ASSERT_TRUE(initMap());
  std::vector<bool> validity;
  // Connected after initMap, when the car is already valid, so the list holds just the changes the
  // moves below cause.
  QObject::connect(map, &UserGoogleMapController::isCarGpsValidChanged, [&](bool v) { validity.push_back(v); });
  map->setZoom(13);
  // Cleared after setZoom, so that the counts below belong to moveCarMarker alone.
  cameraMoves.clear();

  map->moveCarMarker(record(2000));
  EXPECT_FALSE(map->isCarGpsValid());
  // Losing the fix changes the validity only; the car stays at its last good place and the camera
  // does not move.
  EXPECT_EQ(map->carPosition(), (LatLng{35.1, 129.1}));
  EXPECT_TRUE(cameraMoves.empty());

  map->moveCarMarker(record(3000));
  EXPECT_TRUE(map->isCarGpsValid());
  EXPECT_EQ(map->carPosition(), (LatLng{35.3, 129.3}));
  ASSERT_EQ(cameraMoves.size(), 1u);
  EXPECT_EQ(cameraMoves[0].centre, (LatLng{35.3, 129.3}));
  // The camera follows with the zoom set above and does not jump back to the default.
  EXPECT_EQ(cameraMoves[0].zoom, 13);
  EXPECT_EQ(validity, (std::vector<bool>{false, true}));

  // A record of another family is no record for the car.
  KTLDrvFrame frame = KTLDrvFrame::init();
  // The frame is connected and has a position, so it would move the car if its family were not
  // checked against the loaded recording.
  frame.gps = {GpsState::connected, 36, 128, 0};
  map->moveCarMarker(frame);
  EXPECT_EQ(map->carPosition(), (LatLng{35.3, 129.3}));
  EXPECT_EQ(cameraMoves.size(), 1u);

  // The zoom the user left stays for the next recording.
  loadKtl({ktlFrame(kBaseSec, fixAt(36.1, 128.1)), ktlFrame(kBaseSec + 1, fixAt(36.2, 128.2))});
  map->setZoom(12);
  ASSERT_TRUE(initMap());
  ASSERT_FALSE(cameraMoves.empty());
  EXPECT_EQ(cameraMoves.back().centre, (LatLng{36.1, 128.1}));
  // initMap uses the current zoom, here 12, and not kDefaultMapZoom, which applied while nobody
  // had changed it.
  EXPECT_EQ(cameraMoves.back().zoom, 12);
  map->moveCarMarker(info->drvData()->drvFrameList[1]);
  EXPECT_EQ(map->carPosition(), (LatLng{36.2, 128.2}));
}

// A check whose answers the test gives by hand.
struct ManualCheck {
  // Questions wait here in the order they were asked, which lets a test decide when each initMap
  // goes on.
  std::vector<std::function<void(bool)>> pending;
  int asked = 0;
  // The returned function holds this object's address, so the object must stay alive as long as a
  // controller may ask through it.
  UserGoogleMapController::ConnectivityCheck check() {
    return [this](std::function<void(bool)> done) {
      ++asked;
      pending.push_back(std::move(done));
    };
  }
  // Answers the oldest question and lets the controller resume.
  void answer(bool connected) {
    ASSERT_FALSE(pending.empty());
    // The callback is taken out of the queue before it runs, because its answer can lead to the
    // next question, which adds to the same vector.
    auto done = std::move(pending.front());
    pending.erase(pending.begin());
    done(connected);
    // The controller goes on from the event loop, so without this the next question would not be
    // in the queue yet when a test answers it.
    test::drainEvents();
  }
};

TEST_F(MapTest, ConnectivityIsAskedTwicePerLoad) {
  loadMp4({viglLine(1000, 1, 35.1, 129.1), viglLine(2000, 1, 35.2, 129.2)});
  EXPECT_TRUE(initMap());
  EXPECT_FALSE(map->isInternetConnected());  // no check installed

  for (bool connected : {true, false}) {
    SCOPED_TRACE(connected);
    int asked = 0;
    // Replaces the check of the round before, and counts from 0 again because asked is declared
    // inside the loop.
    map->setConnectivityCheck([&](std::function<void(bool)> done) {
      ++asked;
      done(connected);  // at once: initMap still ends later
    });
    EXPECT_TRUE(initMap());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(map->isInternetConnected(), connected);
    // The track is built with or without a connection; the answer changes just the flag.
    EXPECT_EQ(map->polylines().size(), 1u);
  }
}

TEST_F(MapTest, ANewerInitMapOvertakesAnOlderOne) {
  ManualCheck network;
  map->setConnectivityCheck(network.check());
  loadMp4({viglLine(1000, 1, 35.1, 129.1), viglLine(2000, 1, 35.2, 129.2)});
  std::optional<bool> older, newer;
  // The answers then go out in this order: the older run's first and second check, then the newer
  // run's first and second, four in all.
  map->initMap([&](bool ok) { older = ok; });
  network.answer(true);  // the older one is between its two checks

  // Another recording is loaded between the older run's checks. It lies at 36.1, 128.1 instead of
  // 35.1, 129.1, so the positions at the end tell whose data was built.
  loadKtl({ktlFrame(kBaseSec, fixAt(36.1, 128.1)), ktlFrame(kBaseSec + 1, fixAt(36.2, 128.2))});
  map->initMap([&](bool ok) { newer = ok; });
  network.answer(true);  // the older one's second check: it ends, touching nothing
  EXPECT_EQ(older, false);
  // The older run was answered with true and still must not build anything, even though the new
  // recording is already there to build from.
  EXPECT_TRUE(map->polylines().empty());
  network.answer(true);
  network.answer(true);
  EXPECT_EQ(newer, true);
  // The older run asks nothing more after it was overtaken, or the count would be higher.
  EXPECT_EQ(network.asked, 4);
  ASSERT_EQ(map->polylines().size(), 1u);
  EXPECT_EQ(map->polylines()[0].list.front(), (LatLng{36.1, 128.1}));
  EXPECT_EQ(map->carPosition(), (LatLng{36.1, 128.1}));

  // A controller that goes while its check is out is not called back.
  ManualCheck lateNetwork;
  bool called = false;
  {
    // The controller is destroyed at the end of this block while its question is still waiting in
    // lateNetwork. The stored callback outlives it, so answering must neither reach the dead
    // controller nor run done.
    UserGoogleMapController lone(registry);
    lone.setConnectivityCheck(lateNetwork.check());
    lone.initMap([&](bool) { called = true; });
  }
  lateNetwork.answer(true);
  EXPECT_FALSE(called);
}

TEST(MapPictures, EveryMarkerPictureIsInTheResource) {
  ControllerRegistry registry;
  UserGoogleMapController map(registry);
  // Every row of every family's table, each in a fresh slot table so none is thinned.
  std::set<QString> assets;
  auto collect = [&](const std::vector<MapMarkerData>& markers) {
    for (const auto& m : markers) assets.insert(m.asset);
  };
  // From 30 to 120 in steps of 10 makes ten limits and so ten signs. The records go straight to
  // the family functions, without parser or initMap, which keeps the test on the pictures.
  for (int limit = 30; limit <= 120; limit += 10) {
    TLGXDataStruct r;
    r.canSpeed = r.rpm = 1;
    r.signalBrake = true;
    r.SLRResult = 0;
    r.SLRSpeedLimit = limit;
    r.FCWStatus = 1;
    // The first round takes the left lane and the others the right, so both rows of the table are
    // reached.
    r.LDWStatus = limit == 30 ? 1 : 2;
    PreEventSlots slotTable{};
    collect(commonGetMarkerDataList(map, r, slotTable, {}, 0));
  }
  VIGLDataStruct v;
  v.pfid = 0x4 | 0x20 | 0x400;
  // The bits are set together, so one call brings out the markers of this family.
  v.psr = 0x2 | 0x4 | 0x8;
  PreEventSlots viglSlots{};
  collect(viglGetMarkerDataList(map, v, viglSlots, {}, 0));
  KTLDrvFrame f = KTLDrvFrame::init();
  // members() lists each event with a pointer to its field, so a newly added event is switched on
  // here without a change to the loop.
  for (const auto& member : FrameEvent::members()) (f.event.*member.field).active = true;
  PreEventSlots ktlSlots{};
  const auto ktlMarkers = ktlGetMarkerDataList(map, f, ktlSlots, {}, 0);
  // Counted before the pictures go into the set, where markers that share one fall together. A new
  // ktl marker row changes this number, and a new picture changes the 30 below.
  EXPECT_EQ(ktlMarkers.size(), 23u);
  collect(ktlMarkers);
  EXPECT_EQ(assets.size(), 30u);  // 20 marker pictures and 10 signs

  for (const QString& asset : assets) {
    SCOPED_TRACE(asset.toStdString());
    // A missing resource gives a null image of size 0 x 0, so the size check also covers whether
    // the picture exists.
    const QImage image(QStringLiteral(":/") + asset);
    EXPECT_EQ(image.size(), QSize(30, 30));
  }
  // These pictures do not come out of the marker tables above, so they are named here, each with
  // its own size.
  const std::pair<const char*, QSize> others[] = {{"assets/googlemap/m1.png", {25, 25}},
                                                  {"assets/googlemap/start_marker.png", {25, 30}},
                                                  {"assets/googlemap/end_marker.png", {25, 30}}};
  for (const auto& [asset, size] : others) EXPECT_EQ(QImage(QStringLiteral(":/") + asset).size(), size) << asset;
}

}  // namespace
}  // namespace zavix::app
