// The info controller on replies of a stand-in native side: loading records texts and driving-record
// documents, the records that apply at a play position, the series, the event list, and the
// loading flag.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/model/file_list/file_list_model.h"
#include "app/model/subtitle_data/mp4/tlgx_data_struct.h"
#include "app/model/subtitle_data/mp4/vigl_data_struct.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/googlemap/google_map_controller.h"
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_ktl.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/report/info/report_info_data_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "tests/runner/channel_test_util.h"

namespace zavix::app {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::microseconds;

// Drives the info controller with replies that the tests compose themselves, so no recording is
// needed. The helpers build JSON samples; MP4 ones are joined into a text of lines, recorder ones
// are wrapped in a document, and the fixture's channel handler hands the result to the controller.
// A load decides the family kept in the main controller and fills the records, the chart series
// and the event list. showSubtitle then picks the record for a play position and moves the car on
// the map, so the tests load first and show a position afterwards.
json traxLine(int64_t key, const json& fields = json::object(), const char* model = "TRAX") {
  json sample = {{"MODEL", model}, {"VERSION", "1.4.2"}, {"CAN_SPEED", 0}, {"RPM", 800}};
  if (fields.is_object()) sample.merge_patch(fields);
  return {{std::to_string(key), sample}};
}

// The key is text, unlike the number traxLine takes, so that a test can pass a key that is no
// number. The merge goes into nested objects such as GPS and GSENSOR.
json viglLine(const std::string& key, const json& fields = json::object()) {
  json sample = {{"MODEL", "VIGL40"}, {"VERSION", "2.4.1"}};
  if (fields.is_object()) sample.merge_patch(fields);
  return {{key, sample}};
}

// Builds a complete frame and merges the patch into it: a patch of {"gsensor": {"Z": 998.3}}
// changes Z and leaves X at 205.5. A null in a patch would remove the field instead of setting it.
json ktlFrame(int second, const json& patch = json::object()) {
  char time[40];
  std::snprintf(time, sizeof time, "2024-05-01T17:30:%02d+09:00", second);
  json frame = json::parse(R"({"speed": {"speed": 693.0, "rpm": 2184}, "error": null,
    "gsensor": {"X": 205.5, "Y": 0.6, "Z": 1000.0}, "gyro": {"X": 0.1239, "Y": 0.0426, "Z": 0.0224}, "gps": null,
    "can": {"signal": {}},
    "adas": {"hmw": {"state": "none", "hmw_ttc": 0.0, "distance": 0.0},
             "ldw": {"left": {"state": "none"}, "right": {"state": "none"}}},
    "event": {}, "sum_duration": {"sum_duration": 1, "sum_distance": 0.0}})");
  // The time goes in before the patch, so a patch that carries its own time wins.
  frame["time"] = time;
  frame.merge_patch(patch);
  return frame;
}

// DRV holds the document as a JSON string, not as a nested object, hence the two dumps: the inner
// one makes the text, the outer one escapes it into the reply.
std::string rcvReply(const std::vector<json>& frames) {
  return json{{"res", "ok"}, {"DRV", json{{"frames", frames}}.dump()}}.dump();
}

// Every line gets its CR LF, the last one too, and an empty element becomes a blank line in the
// text.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

// dump() without an indent writes no line breaks, so each sample stays on one line of the records
// text.
std::vector<std::string> dumped(const std::vector<json>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.dump());
  return out;
}

// A selected recording as the file list holds one: the MP4 entry the loads below read from.
std::shared_ptr<FileListModel> someEntry() {
  auto entry = std::make_shared<FileListModel>();
  entry->title = QStringLiteral("2024.03.15 14:25:30");
  entry->event = FileEvent::NORMAL;
  entry->eventName = QStringLiteral("N");
  entry->filePath = QStringLiteral("/rec/front.mp4");
  entry->dateTime = QDateTime(QDate(2024, 3, 15), QTime(14, 25, 30));
  entry->cameraType = CameraChannelType::CH_1;
  entry->isSelected = true;
  return entry;
}

// Each test gets a fresh set of controllers on its own channel. The handler answers with whatever
// nativeReply holds when the call arrives, so a test prepares the reply, starts a load and waits
// for the callback.
class InfoTest : public ::testing::Test {
 protected:
  // The call is noted before the reply is chosen, so failed calls appear in the list as well. An
  // entry is the method name, a space and the arguments as JSON.
  void SetUp() override {
    channel.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      calls.push_back(call.method + " " + toJson(call.arguments));
      if (nativeFails) result->error("boom", "native side failed");
      else result->success(nativeReply);
    });
    // The car moves the map's camera to each position it is given.
    map->mapController().onMove = [this](LatLng centre, double) { carMoves.push_back(centre); };
  }

  // Wraps the lines in a successful reply and loads them. To test another kind of reply, set
  // nativeReply and call loadMp4Reply directly, because this method overwrites it.
  std::optional<ChannelValue> loadMp4(const std::vector<std::string>& lines) {
    nativeReply = ChannelMap{{"result", "success"}, {"stringlist", joinLines(lines)}, {"encoder", "Lavf57.66.102"}};
    return loadMp4Reply();
  }
  // Loads with the reply already in nativeReply, into the given controller or, for null, into the
  // application's one. An empty result means that the controller handed nothing back.
  std::optional<ChannelValue> loadMp4Reply(InfoDataController* target = nullptr) {
    bool done = false;
    std::optional<ChannelValue> out;
    (target ? target : info)->initSubtitleDataFromMP4("/rec/front.mp4", [&](std::optional<ChannelValue> r) {
      out = std::move(r);
      done = true;
    });
    // The reply arrives after the load call has returned, so the wait has to come before the
    // result is read.
    EXPECT_TRUE(test::waitUntil([&] { return done; }));
    return out;
  }
  // The recorder's counterpart of loadMp4: the reply is plain text and the callback gives only
  // success or failure.
  bool loadRcv(const std::string& reply, InfoDataController* target = nullptr) {
    nativeReply = reply;
    bool done = false, loaded = false;
    (target ? target : info)->initSubtitleDataFromRCV("/rec/drive.rcv", [&](bool ok) {
      loaded = ok;
      done = true;
    });
    EXPECT_TRUE(test::waitUntil([&] { return done; }));
    return loaded;
  }

  // Lists the keys in the order the controller stores them, so comparisons check the order too.
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const auto& e : info->subtitleMap().entries()) out.push_back(e.key);
    return out;
  }
  // Gives the controller's own object, so comparing it with currentData() checks that the very
  // same record is shown, not an equal copy.
  const DataStructAbstract* record(const std::string& key) const { return info->subtitleMap().find(key); }
  // Needs a successful recorder load first, since the document is dereferenced unchecked; an index
  // past the last frame throws.
  const KTLDrvFrame* frame(size_t i) const { return &info->drvData()->drvFrameList.at(i); }

  // The declaration order matters: the controllers below are created by member initialisers that
  // use the channel and the registry, so both have to be constructed before them. The registry is
  // also destroyed before the channel.
  MethodChannel channel{"com.zavix.viewer"};
  ChannelValue nativeReply;
  bool nativeFails = false;
  std::vector<std::string> calls;
  std::vector<LatLng> carMoves;
  ControllerRegistry registry;
  // The registry owns the controllers; these plain pointers are valid as long as it lives and must
  // not be deleted.
  MainController* main = registry.emplace<MainController>(registry, channel);
  MainVideoController* video = registry.emplace<MainVideoController>(registry, channel);
  InfoDataController* info = registry.emplace<InfoDataController>(registry, channel);
  UserGoogleMapController* map = registry.emplace<UserGoogleMapController>(registry);
};

// The times 1000, 1400 and 1999 ms share the whole second 1000 and are folded into one record,
// while 2000 starts the next.
TEST_F(InfoTest, SamplesOfOneSecondBecomeOneTraxRecord) {
  const auto reply = loadMp4(dumped({
      traxLine(1000, {{"CAN_SPEED", 5}, {"GSENSOR_X", 0.1}}),
      traxLine(1400, {{"CAN_SPEED", 9}, {"GSENSOR_X", 0.2}, {"PCW_STATUS", 3}}),
      traxLine(1999, {{"CAN_SPEED", 7}, {"GSENSOR_X", 0.05}}),
      traxLine(2000, {{"CAN_SPEED", 1}, {"GSENSOR_X", 0.0}}),
  }));
  ASSERT_TRUE(reply);
  EXPECT_EQ(*findKey(*reply, "encoder"), ChannelValue("Lavf57.66.102"));
  EXPECT_EQ(calls, std::vector<std::string>{R"(getSubtitle {"src":"/rec/front.mp4"})"});
  EXPECT_EQ(main->modelType(), ModelType::TRAX);
  EXPECT_EQ(main->modelName(), "TRAX");
  EXPECT_EQ(keys(), (std::vector<std::string>{"1000", "2000"}));
  const auto* second = dynamic_cast<const TLGXDataStruct*>(record("1000"));
  ASSERT_TRUE(second);
  // The largest speed of the second is kept, 9 from the middle sample, not the last one's 7.
  EXPECT_EQ(second->canSpeed, 9);
  EXPECT_EQ(info->gSensorXList(), (std::vector<double>{0.2 * 5000, 0.0}));
  EXPECT_TRUE(info->gyroXList().empty());
  // The pedestrian warning of 1.4 s belongs to the record of the whole second.
  ASSERT_EQ(info->getEventImageList().size(), 1u);
  EXPECT_EQ(info->getEventImageList()[0].image, InfoImageNumber::PCW_SERIOUS);
  EXPECT_EQ(info->getEventImageList()[0].time, 1000);
}

// The model of the first line that loads fixes the family for the whole recording. A later PRZ
// line in a TRAX recording is still stored but changes nothing, and VIGL wins when a name contains
// both VIGL and PRZ. An unknown model keeps its name but gets no records.
TEST_F(InfoTest, TheFirstLoadedModelDecidesTheFamily) {
  const json noModel = {{"0", {{"VERSION", "1.0.0"}}}};
  // Version 0.0.0 marks a sample that does not count: although its model says TRAX, neither a
  // family nor a name comes of it.
  const json blank = traxLine(0, {{"VERSION", "0.0.0"}});
  struct Row {
    std::vector<json> lines;
    ModelType family;
    std::string name;
    size_t records;
  };
  const Row rows[] = {
      {{traxLine(0, {}, "PRZ-60")}, ModelType::PRZ, "PRZ-60", 1},
      {{viglLine("0", {{"MODEL", "VIGL-PRZ"}})}, ModelType::VIGL, "VIGL-PRZ", 1},
      {{traxLine(0), traxLine(1000, {}, "PRZ-60")}, ModelType::TRAX, "TRAX", 2},
      {{traxLine(0, {}, "DASHCAM"), traxLine(1000, {}, "DASHCAM")}, ModelType::UNKNOWN, "DASHCAM", 0},
      // A line without a model decides nothing; the next one does.
      {{noModel, traxLine(1000)}, ModelType::TRAX, "TRAX", 1},
      {{blank, blank}, ModelType::UNKNOWN, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lines[0].dump());
    // The controllers live through all the rows, so the name and the records of the row before are
    // cleared first.
    main->setModelName("");
    info->init();
    ASSERT_TRUE(loadMp4(dumped(row.lines)));
    EXPECT_EQ(main->modelType(), row.family);
    EXPECT_EQ(main->modelName(), row.name);
    EXPECT_EQ(info->subtitleMap().size(), row.records);
  }
}

// A bad line costs only itself. The family comes from the first line that can be read, here the
// one at 4000, and the loaded keys show that none of the earlier lines left a record.
TEST_F(InfoTest, BadLinesAreSkippedAndTheOthersLoad) {
  ASSERT_TRUE(loadMp4({
      "not json",
      "[1, 2]",
      traxLine(1000, {{"VERSION", 7}}).dump(),
      traxLine(2000, {{"CAN_SPEED", 1.5}}).dump(),  // an integer field written as a real
      json{{"3k", traxLine(0)["0"]}}.dump(),        // a key that is no number
      "",
      traxLine(4000).dump(),
      traxLine(5000).dump(),
  }));
  EXPECT_EQ(main->modelType(), ModelType::TRAX);
  EXPECT_EQ(keys(), (std::vector<std::string>{"4000", "5000"}));
}

// Covers two kinds of failure: a reply that says the load was refused, and a call that ends in an
// error. A good load comes before each, so that there is something to be emptied.
TEST_F(InfoTest, NativeFailures) {
  ASSERT_TRUE(loadMp4(dumped({traxLine(1000)})));
  // A refusal is handed back to the caller, with no records and no family.
  nativeReply = ChannelMap{{"result", "failed"}};
  const auto refused = loadMp4Reply();
  ASSERT_TRUE(refused);
  EXPECT_EQ(*findKey(*refused, "result"), ChannelValue("failed"));
  EXPECT_EQ(main->modelType(), ModelType::UNKNOWN);
  EXPECT_EQ(info->subtitleMap().size(), 0u);

  // A failed call empties everything and hands back nothing.
  ASSERT_TRUE(loadMp4(dumped({traxLine(1000)})));
  // Showing a position makes a record current, which the failed load then has to drop.
  info->showSubtitle(milliseconds(1000));
  nativeFails = true;
  EXPECT_FALSE(loadMp4Reply());
  EXPECT_EQ(main->modelType(), ModelType::UNKNOWN);
  EXPECT_EQ(main->modelName(), "");
  EXPECT_EQ(info->currentData(), nullptr);
  EXPECT_TRUE(info->gSensorXList().empty());
}

// The callback of a load that was overtaken still runs, but with nothing, and its records do not
// reach the controller.
TEST_F(InfoTest, AReplyToAReplacedLoadIsNotApplied) {
  nativeReply = ChannelMap{{"result", "success"}, {"stringlist", joinLines(dumped({traxLine(1000)}))}};
  bool done = false;
  // Starts out holding a value, so the check below can only pass if the callback really handed
  // back an empty one.
  std::optional<ChannelValue> out = ChannelValue{};
  info->initSubtitleDataFromMP4("/rec/old.mp4", [&](std::optional<ChannelValue> r) {
    out = std::move(r);
    done = true;
  });
  info->init();  // another recording was chosen before the reply came
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  EXPECT_FALSE(out);
  EXPECT_TRUE(info->subtitleMap().empty());
}

// A record applies from 300 ms before its time to 300 ms after it, both ends included. Positions
// are cut to whole milliseconds first: 4699.999 ms becomes 4699, which is 301 away and out of
// reach, while 5300.999 becomes 5300 and is still in. Out of reach, the record shown before stays.
TEST_F(InfoTest, Mp4RecordsApplyWithin300Milliseconds) {
  ASSERT_TRUE(loadMp4(dumped({traxLine(1000, {{"GPS_SIGNAL", 1}, {"GPS_FIX", 2}, {"GPS_LAT", 35.1}, {"GPS_LON", 129.1}}),
                              traxLine(5000, {{"GPS_SIGNAL", 1}, {"GPS_FIX", 2}, {"GPS_LAT", 35.1}, {"GPS_LON", 129.5}})})));
  struct Row {
    microseconds position;
    const char* shown;  // after first showing 1 s
  };
  const Row rows[] = {
      {milliseconds(4700), "5000"}, {milliseconds(5000), "5000"}, {milliseconds(5300), "5000"},
      {milliseconds(5400), "1000"}, {microseconds(4699999), "1000"}, {microseconds(5300999), "5000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.position.count());
    // Every row starts from the record at 1 s, so a row that finds nothing visibly keeps it. This
    // also moves the car, which is why the moves are cleared afterwards.
    info->showSubtitle(milliseconds(1000));
    carMoves.clear();
    info->showSubtitle(row.position);
    EXPECT_EQ(info->currentPositionMs(), row.position.count() / 1000);
    EXPECT_EQ(info->currentData(), record(row.shown));
    // The car only moves when a record is in reach.
    const std::vector<LatLng> moved = std::string(row.shown) == "5000" ? std::vector<LatLng>{{35.1, 129.5}} : std::vector<LatLng>{};
    EXPECT_EQ(carMoves, moved);
  }
}

// At 1100 ms both records are within 300 ms. The earlier one is shown and takes over the larger
// values of the later one, so its speed goes from 3 to 8 and its position to 35.2, 129.2.
TEST_F(InfoTest, VIGLWindowMergesIntoItsFirstRecord) {
  ASSERT_TRUE(loadMp4(dumped({viglLine("1000", {{"SPEED", 3}, {"GPS", {{"FIX", 1}, {"LA", 35.1}, {"LO", 129.1}}}}),
                              viglLine("1200", {{"SPEED", 8}, {"GPS", {{"FIX", 1}, {"LA", 35.2}, {"LO", 129.2}}}})})));
  EXPECT_EQ(main->modelType(), ModelType::VIGL);
  info->showSubtitle(milliseconds(1100));
  EXPECT_EQ(info->currentData(), record("1000"));
  EXPECT_EQ(dynamic_cast<const VIGLDataStruct*>(record("1000"))->speed, 8);  // merged into the stored record
  EXPECT_EQ(carMoves, (std::vector<LatLng>{{35.2, 129.2}}));  // the first record, with the merged larger position
  // The window now starts at 1200, so the record at 1000 is out and the one at 1200 is just in.
  info->showSubtitle(milliseconds(1500));
  EXPECT_EQ(info->currentData(), record("1200"));
}

// The lookup does not rely on sorted keys: around 1100 ms only the key 1000 is in reach, although
// it was stored second.
TEST_F(InfoTest, KeysOutOfOrderAreStillFound) {
  ASSERT_TRUE(loadMp4(dumped({viglLine("3000"), viglLine("1000"), viglLine("2000")})));
  info->showSubtitle(milliseconds(1100));
  EXPECT_EQ(info->currentData(), record("1000"));
  info->showSubtitle(milliseconds(2900));
  EXPECT_EQ(info->currentData(), record("3000"));

  // VIGL keys are kept as written; one that is no number makes the lookup fail as a whole.
  info->init();
  // The key 1000 would match the position exactly, yet nothing is shown because of the other key.
  // The play position is updated all the same.
  ASSERT_TRUE(loadMp4(dumped({viglLine("1000"), viglLine("later")})));
  info->showSubtitle(milliseconds(1000));
  EXPECT_EQ(info->currentData(), nullptr);
  EXPECT_EQ(info->currentPositionMs(), 1000);
}

// Each family has its own scale: TRAX 0.2 times 5000 gives 1000, PRZ 98 times 10 gives 980, and
// VIGL 12.5 is taken as it is.
TEST_F(InfoTest, ChartSeriesInMilliG) {
  struct Row {
    json line;
    double x;
  };
  const Row rows[] = {
      {traxLine(0, {{"GSENSOR_X", 0.2}}), 1000},
      {traxLine(0, {{"GSENSOR_X", 98}}, "PRZ-60"), 980},
      {viglLine("0", {{"GSENSOR", {{"X", 12.5}}}}), 12.5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line.dump());
    info->init();
    ASSERT_TRUE(loadMp4({row.line.dump()}));
    EXPECT_EQ(info->gSensorXList(), std::vector<double>{row.x});
    EXPECT_TRUE(info->gyroZList().empty());
  }
  // The recorder load replaces the MP4 series without an init() in between. Its values are cut to
  // whole numbers: 205.5 becomes 205, and a gyro value of 0.1239 times 1000 becomes 123.
  ASSERT_TRUE(loadRcv(rcvReply({ktlFrame(0), ktlFrame(1, {{"gsensor", {{"Z", 998.3}}}})})));
  // Z is cut before the 1000 is taken off: 998.3 becomes 998 and then -2. The other way round,
  // -1.7 would be cut to -1.
  EXPECT_EQ(info->gSensorZList(), (std::vector<double>{0, -2}));  // the resting 1 g removed
  EXPECT_EQ(info->gSensorXList(), (std::vector<double>{205, 205}));
  EXPECT_EQ(info->gyroXList(), (std::vector<double>{123, 123}));
}

// The frames lie at 0 to 4 s and their latitudes run from 35 to 39, so each car move tells which
// frame caused it.
TEST_F(InfoTest, RcvFramesApplyWithin500Milliseconds) {
  std::vector<json> frames;
  for (int i = 0; i < 5; ++i) frames.push_back(ktlFrame(i, {{"gps", {{"lat", 35.0 + i}, {"lon", 129.0}, {"head", 0}}}}));
  frames[3]["event"] = {{"fcw", "FCW2"}};
  ASSERT_TRUE(loadRcv(rcvReply(frames)));
  EXPECT_EQ(calls.back(), R"(rcv2Json {"src":"/rec/drive.rcv"})");
  EXPECT_EQ(main->modelType(), ModelType::KTL);
  EXPECT_EQ(main->modelName(), "KTL-4");
  ASSERT_EQ(info->drvData()->drvFrameList.size(), 5u);
  // Frame 3's event is on the bars at 3 s.
  ASSERT_FALSE(info->getEventImageList().empty());
  for (const auto& e : info->getEventImageList()) EXPECT_EQ(e.time, 3000);

  // Frame 2 is 600 ms away and frame 3 is 400 ms away, so only frame 3 applies.
  info->showSubtitle(milliseconds(2600));
  EXPECT_EQ(info->currentData(), frame(3));
  // Has to be checked before 2500 ms is shown, because that lookup changes the stored frame 2.
  EXPECT_FALSE(frame(2)->event.fcw2.active);
  // Both frames are exactly 500 ms away. The earlier one is shown with the event of the later one
  // added, but the car goes to its own latitude of 37, unlike VIGL records, whose positions are
  // merged as well.
  info->showSubtitle(milliseconds(2500));
  EXPECT_EQ(info->currentData(), frame(2));
  EXPECT_TRUE(frame(2)->event.fcw2.active);  // merged from frame 3
  EXPECT_EQ(info->drvData()->duration, milliseconds(2500));
  EXPECT_EQ(carMoves, (std::vector<LatLng>{{38, 129}, {37, 129}}));  // frames 3 and 2

  // Beyond the last frame: the last one, without moving the car.
  info->showSubtitle(milliseconds(9000));
  EXPECT_EQ(info->currentData(), frame(4));
  EXPECT_EQ(carMoves.size(), 2u);
}

// An empty frame list is still a successful load. Showing a position then gives a frame with
// everything at rest, without a GPS fix, so the car stays where it is.
TEST_F(InfoTest, RcvWithoutFramesShowsADefaultFrame) {
  ASSERT_TRUE(loadRcv(rcvReply({})));
  info->showSubtitle(milliseconds(1500));
  const auto* shown = dynamic_cast<const KTLDrvFrame*>(info->currentData());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->speed.speed, 0);
  EXPECT_EQ(shown->gSensor.z, 0);
  EXPECT_EQ(shown->event, FrameEvent::init());
  EXPECT_FALSE(shown->error.adasCameraError || shown->can.signal.signalLeft || shown->gps.state == GpsState::connected);
  EXPECT_TRUE(carMoves.empty());
}

// A refused reply, or one without a document, leaves the family alone. A reply or document that
// cannot be read as expected resets it to UNKNOWN: text that is no JSON, a document that is an
// array, or frames that are no list.
TEST_F(InfoTest, RcvRefusals) {
  struct Row {
    std::string reply;
    ModelType family;  // set to TRAX before
  };
  const Row rows[] = {
      {R"({"res": "failed"})", ModelType::TRAX},
      {R"({"res": "ok"})", ModelType::TRAX},
      {"not json", ModelType::UNKNOWN},
      {R"({"res": "ok", "DRV": "[1]"})", ModelType::UNKNOWN},
      {R"({"res": "ok", "DRV": "{\"frames\": 5}"})", ModelType::UNKNOWN},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reply);
    // Set again for each row, since the row before may have reset it.
    main->setModelType(ModelType::TRAX);
    EXPECT_FALSE(loadRcv(row.reply));
    EXPECT_EQ(main->modelType(), row.family);
  }
}

// Without a known family showSubtitle does nothing at all: even the position stays at 0, whereas a
// VIGL lookup that fails still updates it.
TEST_F(InfoTest, UnknownFamilyShowsNothing) {
  ASSERT_TRUE(loadMp4(dumped({traxLine(1000, {}, "DASHCAM")})));
  int changes = 0;
  // Connected after the load, so only signals from showSubtitle are counted.
  QObject::connect(info, &InfoDataController::currentDataChanged, [&] { ++changes; });
  info->showSubtitle(milliseconds(1000));
  EXPECT_EQ(info->currentPositionMs(), 0);
  EXPECT_EQ(changes, 0);
}

// The sample carries a pedestrian warning so that the event list is filled before init() empties
// it. Whether the panel is shown belongs to the viewer's settings, not to the recording, and
// survives.
TEST_F(InfoTest, InitEmptiesTheRecordingButKeepsThePanelSettings) {
  ASSERT_TRUE(loadMp4(dumped({traxLine(1000, {{"PCW_STATUS", 3}})})));
  info->showSubtitle(milliseconds(1000));
  info->setShowInfoScreen(false);
  info->init();
  EXPECT_EQ(info->currentData(), nullptr);
  EXPECT_EQ(info->currentPositionMs(), 0);
  EXPECT_TRUE(info->subtitleMap().empty());
  EXPECT_TRUE(info->getEventImageList().empty());
  EXPECT_TRUE(info->gSensorXList().empty());
  EXPECT_FALSE(info->showInfoScreen());
  // The same again for a recorder document, which fills the frames and the gyro series that an MP4
  // load of TRAX leaves empty.
  ASSERT_TRUE(loadRcv(rcvReply({ktlFrame(0)})));
  info->init();
  EXPECT_FALSE(info->drvData());
  EXPECT_TRUE(info->gyroXList().empty());
}

// Loading means that a recording is selected and either the players are not ready or the duration
// is still 0. Without a selection the other two values make no difference.
TEST_F(InfoTest, DataIsLoadingWhileASelectedRecordingIsNotReady) {
  struct Row {
    bool selected, playersReady;
    int64_t duration;
    bool loading;
  };
  const Row rows[] = {
      {false, false, 0, false}, {false, true, 30, false}, {true, false, 30, true},
      {true, true, 0, true},    {true, true, 30, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.selected << row.playersReady << row.duration);
    main->setSelectedFile(row.selected ? someEntry() : nullptr);
    video->setIsVideoLoaded(row.playersReady);
    info->setVideoDurationSec(row.duration);
    EXPECT_EQ(info->getIsDataLoading(), row.loading);
    EXPECT_EQ(info->isDataLoading(), row.loading);
  }
}

// The exact spacing counts: a single part has no space after its colon, while both together have
// one. The DSM part begins with a line break even when it stands alone.
TEST_F(InfoTest, KtlEventTextOfTheOverlay) {
  main->setModelType(ModelType::KTL);
  const auto adas = *KTLDrvFrame::fromJson(ktlFrame(0, {{"event", {{"fcw", "FCW2"}}}}));
  const auto dsm = *KTLDrvFrame::fromJson(ktlFrame(0, {{"event", {{"drowsiness", true}}}}));
  const auto both = *KTLDrvFrame::fromJson(ktlFrame(0, {{"event", {{"fcw", "FCW2"}, {"drowsiness", true}}}}));
  const auto none = *KTLDrvFrame::fromJson(ktlFrame(0));
  const std::string a = ViewModelSubtitleInfoKTL::getKTLEventStringADAS(adas);
  const std::string d = ViewModelSubtitleInfoKTL::getKTLEventStringDSM(dsm);
  // Empty names would let the comparisons below pass without showing that an event was named.
  ASSERT_FALSE(a.empty() || d.empty());
  EXPECT_EQ(info->eventInfoStateToString(adas), "ADAS EVENT :" + a);
  EXPECT_EQ(info->eventInfoStateToString(dsm), "\nDSM EVENT :" + d);
  EXPECT_EQ(info->eventInfoStateToString(both), "ADAS EVENT : " + a + "\nDSM EVENT : " + d);
  EXPECT_EQ(info->eventInfoStateToString(none), "");
  // The same frame gives no text once the family is no longer KTL.
  main->setModelType(ModelType::UNKNOWN);
  EXPECT_EQ(info->eventInfoStateToString(both), "");
}

// The report's controller lives in the registry beside the application's one. Loading into it
// works while the main family is TRAX and leaves that family as it was.
TEST_F(InfoTest, ReportControllerIsAlwaysKtlAndKeepsItsOwnLoadingFlag) {
  auto* report = registry.emplace<ReportInfoDataController>(registry, channel);
  ASSERT_TRUE(report);
  main->setModelType(ModelType::TRAX);
  ASSERT_TRUE(loadRcv(rcvReply({ktlFrame(0), ktlFrame(1)}), report));
  EXPECT_EQ(main->modelType(), ModelType::TRAX);
  report->showSubtitle(milliseconds(1000));
  EXPECT_EQ(report->currentData(), &report->drvData()->drvFrameList[1]);
  EXPECT_EQ(report->gSensorZList().size(), 2u);
  EXPECT_FALSE(info->drvData());  // the application's controller is untouched

  // With a file selected and no players ready, the application's controller would report loading.
  // The report's flag follows only its own setter.
  main->setSelectedFile(someEntry());
  EXPECT_FALSE(report->getIsDataLoading());
  report->setIsDataLoading(true);
  EXPECT_TRUE(report->getIsDataLoading());
}

// put() hands back the stored object, or null when its type is already there, and find() gives
// null for a type it was not given.
TEST(ControllerRegistry, FindsEachTypeItWasGivenAndTearsDownInReverse) {
  std::vector<int> gone;
  struct A {
    std::vector<int>* log;
    ~A() { log->push_back(1); }
  };
  struct B {
    std::vector<int>* log;
    ~B() { log->push_back(2); }
  };
  {
    ControllerRegistry r;
    A* a = r.put(std::make_unique<A>(A{&gone}));
    EXPECT_EQ(r.find<A>(), a);
    EXPECT_EQ(r.find<B>(), nullptr);
    EXPECT_EQ(r.put(std::make_unique<A>(A{&gone})), nullptr);  // a second one is refused
    EXPECT_EQ(r.find<A>(), a);
    r.put(std::make_unique<B>(B{&gone}));
    // The temporaries passed to make_unique and the refused second A have already logged their
    // destruction. Clearing here leaves only what the registry destroys at the end of the scope:
    // B, then A.
    gone.clear();
  }
  EXPECT_EQ(gone, (std::vector<int>{2, 1}));
}

}  // namespace
}  // namespace zavix::app
