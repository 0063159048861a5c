// Sample recordings of every family loaded through the real dispatcher, as the viewer does: the
// family, the model, the records, the chart series and the event list against what the sample
// writer scripted into the recording.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <nlohmann/json.hpp>

#include "app/model/subtitle_data/mp4/tlgx_data_struct.h"
#include "app/model/subtitle_data/mp4/vigl_data_struct.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_common.h"
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_vigl.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "runner/dispatcher.h"
#include "tests/app/telemetry_load.h"
#include "tests/runner/channel_test_util.h"
#include "tests/support/test_support.h"

namespace zavix::app {
namespace {

using nlohmann::json;

// Loads generated recordings through the real dispatcher and compares the controller's state with
// a manifest that the sample generator writes beside each recording. The tests rebuild the
// expected records, series and events from the manifest, folding samples where the family does so,
// and then compare them in order. The dispatcher is installed on the channel before each test, so
// the controllers' calls are answered by native code instead of prepared replies.
class InfoEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { dispatcher.install(); }

  bool loadMp4(const std::string& path) { return test_load::loadMp4Telemetry(*info, path); }
  bool loadRcv(const std::string& path) { return test_load::loadRcvTelemetry(*info, path); }

  // The dispatcher and the controllers are built from the members above them, so the channel has
  // to stay first and the registry ahead of the controllers.
  MethodChannel channel{kChannelName};
  Dispatcher dispatcher{channel, defaultNativeServices()};
  ControllerRegistry registry;
  MainController* main = registry.emplace<MainController>(registry, channel);
  InfoDataController* info = registry.emplace<InfoDataController>(registry, channel);
  test::TempDir dir;
};

// Both families store one record per second and differ in the scale of their chart values and in
// where the model name comes from: PRZ builds it from the product number of the first sample.
TEST_F(InfoEndToEnd, TraxAndPrzRecordingsGiveOneRecordPerSecond) {
  struct Row {
    const char* family;
    ModelType type;
    double scale;
  };
  for (const Row row : {Row{"trax", ModelType::TRAX, 5000}, Row{"prz", ModelType::PRZ, 10}}) {
    SCOPED_TRACE(row.family);
    const std::string file = dir.file(std::string(row.family) + ".mp4");
    test::samplegen({"mp4", file, "--family", row.family, "--duration", "40", "--size", "160x90", "--manifest",
                     file + ".json"});
    const json manifest = json::parse(test::readFile(file + ".json"));
    // The controller is shared by both rows, so the first family's recording is dropped before the
    // second is loaded.
    info->init();
    ASSERT_TRUE(loadMp4(file));
    EXPECT_EQ(main->modelType(), row.type);
    const json& first = manifest["samples"][0]["fields"];
    EXPECT_EQ(main->modelName(), row.type == ModelType::TRAX ? "TRAX" : "PRZ-" + std::to_string(first["PRODUCT"].get<int>()));

    // The scripted samples of each second, folded as the camera's seconds are.
    std::map<int64_t, TLGXDataStruct> seconds;
    for (const json& s : manifest["samples"]) {
      const auto r = TLGXDataStruct::fromJson(s["fields"]);
      ASSERT_TRUE(r);
      // The integer division cuts to the whole second: 1400 / 1000 * 1000 is 1000.
      const int64_t second = s["ms"].get<int64_t>() / 1000 * 1000;
      // The first sample of a second starts its record and the later ones raise its values. The
      // map sorts by time, which the comparison by index below relies on.
      if (auto it = seconds.find(second); it != seconds.end()) it->second.updateWithLargerValues(*r);
      else seconds.emplace(second, *r);
    }
    ASSERT_EQ(info->subtitleMap().size(), seconds.size());
    ASSERT_EQ(info->gSensorXList().size(), seconds.size());
    std::vector<EventImageData> events;
    size_t i = 0;
    for (const auto& [second, r] : seconds) {
      SCOPED_TRACE(second);
      EXPECT_EQ(info->subtitleMap().entries()[i].key, std::to_string(second));
      // The records text writes reals with six decimals.
      EXPECT_NEAR(info->gSensorXList()[i], r.gSensorX * row.scale, 5e-7 * row.scale);
      // Half a unit of the sixth decimal is 5e-7. Scaled like the value itself, the tolerance is
      // 0.0025 for TRAX and 0.000005 for PRZ.
      EXPECT_NEAR(info->gSensorYList()[i], r.gSensorY * row.scale, 5e-7 * row.scale);
      EXPECT_NEAR(info->gSensorZList()[i], r.gSensorZ * row.scale, 5e-7 * row.scale);
      // The events are worked out from the folded record, not from single samples, and carry the
      // time of the whole second.
      const auto found = ViewModelSubtitleInfoCommon::commonEventImageData(r, static_cast<double>(second));
      events.insert(events.end(), found.begin(), found.end());
      ++i;
    }
    // Two empty lists would be equal too, so the recording has to contain events for the next
    // check to mean anything.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(info->getEventImageList(), events);
  }
}

// VIGL samples are not folded: there are as many records as samples, each under its own
// millisecond time.
TEST_F(InfoEndToEnd, ViglRecordingKeepsEverySample) {
  const std::string file = dir.file("vigl.mp4");
  test::samplegen({"mp4", file, "--family", "vigl", "--model", "VIGL-X9", "--duration", "40", "--size", "160x90",
                   "--manifest", file + ".json"});
  const json manifest = json::parse(test::readFile(file + ".json"));
  ASSERT_TRUE(loadMp4(file));
  EXPECT_EQ(main->modelType(), ModelType::VIGL);
  EXPECT_EQ(main->modelName(), "VIGL-X9");
  const json& samples = manifest["samples"];
  ASSERT_EQ(info->subtitleMap().size(), samples.size());
  std::vector<EventImageData> events;
  std::set<int64_t> drowsy;
  for (size_t i = 0; i < samples.size(); ++i) {
    // The manifest holds the payload as JSON text inside a string, so it needs a parse of its own.
    const json payload = json::parse(samples[i]["fields"]["payload"].get<std::string>());
    const int64_t ms = samples[i]["ms"].get<int64_t>();
    EXPECT_EQ(info->subtitleMap().entries()[i].key, std::to_string(ms));
    // Compared exactly, because VIGL values reach the series without scaling.
    EXPECT_EQ(info->gSensorXList()[i], payload["GSENSOR"]["X"].get<double>());
    EXPECT_EQ(info->gSensorZList()[i], payload["GSENSOR"]["Z"].get<double>());
    const auto r = VIGLDataStruct::fromJson(payload);
    ASSERT_TRUE(r);
    const auto found = ViewSubtitleInfoVIGL::viglEventImageData(*r, static_cast<double>(ms));
    events.insert(events.end(), found.begin(), found.end());
  }
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(info->getEventImageList(), events);

  // Playing through: each tick shows the sample nearest at or after the window's start.
  info->showSubtitle(std::chrono::milliseconds(12'340));
  // The window around 12340 starts at 12040, and the first sample from there on is the one at
  // 12100. A sample closer to the position does not take precedence.
  EXPECT_EQ(info->currentData(), info->subtitleMap().find("12100"));
}

// The recorder writes several records a second; the controller gives one frame for each second,
// with averaged sensor values.
TEST_F(InfoEndToEnd, KtlRecordingGivesOneFramePerSecond) {
  const std::string file = dir.file("drive.rcv");
  test::samplegen({"rcv", file, "--duration", "60", "--size", "160x90", "--manifest", file + ".json"});
  const json manifest = json::parse(test::readFile(file + ".json"));
  ASSERT_TRUE(loadRcv(file));
  EXPECT_EQ(main->modelType(), ModelType::KTL);
  EXPECT_EQ(main->modelName(), "KTL-4");

  const int64_t start = manifest["drv"][0]["fields"]["time"].get<int64_t>();
  std::map<int64_t, std::vector<json>> seconds;
  // Groups the records by seconds since the first one, so the keys begin at 0 and can serve as
  // indexes into the series.
  for (const json& d : manifest["drv"]) seconds[d["fields"]["time"].get<int64_t>() - start].push_back(d["fields"]);
  ASSERT_EQ(info->drvData()->drvFrameList.size(), seconds.size());
  ASSERT_EQ(info->gSensorZList().size(), seconds.size());
  for (const auto& [second, records] : seconds) {
    int64_t gz = 0;
    for (const json& r : records) gz += r["gsensor_z"].get<int64_t>();
    // The average is cut to a whole number before the resting 1000 is taken off: a sum of 1997
    // over two records gives 998.5, then 998, and the chart shows -2.
    const auto z = static_cast<int64_t>(static_cast<double>(gz) / static_cast<double>(records.size()));
    EXPECT_EQ(info->gSensorZList()[static_cast<size_t>(second)], static_cast<double>(z - 1000)) << second;
  }

  // Each driver-state alert is on the bars at the seconds the drive was scripted with it.
  const std::pair<const char*, EventKey> alerts[] = {
      {"drowsiness", EventKey::DROWSINESS_ALERT}, {"distraction", EventKey::DISTRACTION_ALERT},
      {"yawning", EventKey::YAWNING_ALERT},       {"phone", EventKey::PHONE_ALERT},
      {"smoking", EventKey::SMOKING_ALERT},       {"noseatbelt", EventKey::NO_SEATBELT_ALERT},
  };
  for (const auto& [field, key] : alerts) {
    SCOPED_TRACE(field);
    // Sets, because an alert may be scripted in several records of one second but counts once for
    // it. Both hold milliseconds, so second 12 is 12000.
    std::set<double> scripted, shown;
    for (const auto& [second, records] : seconds)
      for (const json& r : records)
        if (r[field].get<int64_t>() != 0) scripted.insert(static_cast<double>(second * 1000));
    for (const EventImageData& e : info->getEventImageList())
      if (e.eventKey == key) shown.insert(e.time);
    // Makes sure that the drive contains this alert at all; otherwise two empty sets would compare
    // equal.
    EXPECT_FALSE(scripted.empty());
    EXPECT_EQ(shown, scripted);
  }
}

}  // namespace
}  // namespace zavix::app
