// Real native replies: the records text of "getSubtitle" and the document of "rcv2Json" for
// sample recordings, read into records without losing a line or a frame.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "app/model/report/drv/drv_data_struct.h"
#include "app/model/subtitle_data/mp4/tlgx_data_struct.h"
#include "app/model/subtitle_data/mp4/vigl_data_struct.h"
#include "tests/support/test_support.h"

namespace zavix::app {
namespace {

using nlohmann::json;

// Runs the command line tool as a child process and hands back the "reply" member of the JSON it
// prints. A non-zero exit is recorded without stopping, so the output is still parsed, and text
// that is not JSON throws and fails the test. The reply's type depends on the method: an object
// for "getSubtitle", a string holding further JSON for "rcv2Json".
json callCli(const std::string& method, const std::string& src) {
  const auto r = test::run({ZAVIX_CLI, "call", method, "src=" + src});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return json::parse(r.out)["reply"];
}

TEST(NativeReply, EverySubtitleLineBecomesARecord) {
  test::TempDir dir;
  for (const std::string family : {"trax", "prz", "vigl"}) {
    SCOPED_TRACE(family);
    const std::string file = dir.file(family + ".mp4");
    test::samplegen({"mp4", file, "--family", family, "--duration", "30", "--size", "160x90", "--manifest",
                     file + ".json"});
    const json manifest = json::parse(test::readFile(file + ".json"));
    const json reply = callCli("getSubtitle", file);
    ASSERT_EQ(reply["result"], "success");
    const auto lines = test::splitCrLf(reply["stringlist"].get<std::string>());
    // Lines and manifest samples are paired by index below, so a differing count has to end the
    // test here.
    ASSERT_EQ(lines.size(), manifest["samples"].size());

    for (size_t i = 0; i < lines.size(); ++i) {
      const json line = json::parse(lines[i]);
      // A line is an object with a single member, the time in milliseconds as key and the record
      // as value; an empty one would leave nothing to unpack next.
      ASSERT_TRUE(line.is_object() && line.size() == 1) << lines[i];
      const auto& [key, sample] = *line.items().begin();
      const json& expected = manifest["samples"][i];
      ASSERT_EQ(key, std::to_string(expected["ms"].get<int64_t>()));
      ASSERT_TRUE(sample["VERSION"].is_string());

      if (family == "vigl") {
        const auto r = VIGLDataStruct::fromJson(sample);
        ASSERT_TRUE(r) << lines[i];
        // For this family the manifest keeps the payload as JSON text inside a string, hence a
        // second parse.
        const json payload = json::parse(expected["fields"]["payload"].get<std::string>());
        EXPECT_EQ(r->speed, payload["SPEED"].get<int64_t>());
        EXPECT_EQ(r->gSensorZ, payload["GSENSOR"]["Z"].get<double>());
        EXPECT_EQ(r->pfid, payload["ALGO"]["PFID"].get<int64_t>());
        EXPECT_EQ(r->psr, payload["ALGO"]["PSR"].get<int64_t>());
        EXPECT_EQ(r->gpsLat, payload["GPS"]["LA"].get<double>());
        EXPECT_EQ(r->model, payload["MODEL"].get<std::string>());
      } else {
        const auto r = TLGXDataStruct::fromJson(sample);
        ASSERT_TRUE(r) << lines[i];
        const json& f = expected["fields"];
        EXPECT_EQ(r->canSpeed, f["CAN_SPEED"].get<int64_t>());
        EXPECT_EQ(r->rpm, f["RPM"].get<int64_t>());
        EXPECT_EQ(r->FCWStatus, f["FCW_STATUS"].get<int64_t>());
        EXPECT_EQ(r->SLRSpeedLimit, f["SLR_SPEED_LIMIT"].get<int64_t>());
        EXPECT_EQ(r->signalL, f["SIGNAL_L"].get<int64_t>() != 0);
        // The records text writes reals with six decimals.
        EXPECT_NEAR(r->gSensorX, f["GSENSOR_X"].get<double>(), 5e-7);
        // Rounding to six decimals moves a value by at most half the last digit: 12.3456784
        // becomes 12.345678, off by 4e-7.
        EXPECT_NEAR(r->gpsLat, f["GPS_LAT"].get<double>(), 5e-7);
      }
    }
  }
}

TEST(NativeReply, EveryDrivingRecordSecondBecomesAFrame) {
  test::TempDir dir;
  const std::string file = dir.file("drive.rcv");
  test::samplegen({"rcv", file, "--duration", "60", "--size", "160x90", "--manifest", file + ".json"});
  const json manifest = json::parse(test::readFile(file + ".json"));
  const json reply = json::parse(callCli("rcv2Json", file).get<std::string>());
  ASSERT_EQ(reply["res"], "ok");
  // "DRV" is again JSON text inside the reply, which makes this the third parse of nested text.
  const auto doc = DrvDataStruct::fromJson(DrvHeaderInfo{}, json::parse(reply["DRV"].get<std::string>()));
  ASSERT_TRUE(doc);

  // The records of one second, in order, as the recorder folds them.
  std::map<int64_t, std::vector<json>> seconds;
  // The map sorts by second, giving the order in which frames are matched; push_back keeps
  // manifest order within a second, so records[0] is its first record.
  for (const json& d : manifest["drv"]) seconds[d["fields"]["time"].get<int64_t>()].push_back(d["fields"]);
  ASSERT_EQ(doc->drvFrameList.size(), seconds.size());

  // These two flags prove that the sample contained the cases at all; without them, frames full of
  // zeros could match.
  bool sawBlockedDriverCamera = false;
  bool sawHeadwayTime = false;
  size_t i = 0;
  for (const auto& [time, records] : seconds) {
    SCOPED_TRACE(time);
    const KTLDrvFrame& frame = doc->drvFrameList[i++];
    EXPECT_EQ(frame.time.toSecsSinceEpoch(), time);
    // Never zero, as a second enters the map only along with a record.
    const auto n = static_cast<int64_t>(records.size());
    int64_t speed = 0, gz = 0, headway = 0, errors = 0;
    for (const json& r : records) {
      speed += r["speed"].get<int64_t>();
      gz += r["gsensor_z"].get<int64_t>();
      headway += r["headway_time"].get<int64_t>();
      // The largest code wins and the bits are not merged: 32 and 64 in one second give 64, not
      // 96.
      errors = std::max(errors, r["error"].get<int64_t>());
    }
    // The mean is cut to a whole number before the cast: 50 and 51 give 50.0, not 50.5.
    EXPECT_EQ(frame.speed.speed, static_cast<double>(speed / n));
    EXPECT_EQ(frame.gSensor.z, static_cast<int64_t>(static_cast<double>(gz) / static_cast<double>(n)));
    // Headway is in tenths and keeps its fraction: 12 and 15 give 27 / 10.0 / 2 = 1.35.
    EXPECT_DOUBLE_EQ(frame.adas.hmw.hmwttc, headway / 10.0 / static_cast<double>(n));
    sawHeadwayTime |= frame.adas.hmw.hmwttc > 0;
    // The first record alone decides the fix for the second, and a latitude of exactly 0 counts as
    // none even when flagged valid.
    const bool fix = records[0]["gps_valid"].get<int64_t>() != 0 && records[0]["lat"].get<double>() != 0;
    EXPECT_EQ(frame.gps.state, fix ? GpsState::connected : GpsState::noSignal);
    // 128 is the highest error bit, so it alone names the frame's error.
    EXPECT_EQ(frame.error.dsmCameraBlock, (errors & 128) != 0);
    // Bit 32 counts only with 64 and 128 clear: 33 passes, 96 does not.
    EXPECT_EQ(frame.error.adasCameraError, (errors & (32 | 64 | 128)) == 32);
    sawBlockedDriverCamera |= frame.error.dsmCameraBlock;
  }
  EXPECT_TRUE(sawBlockedDriverCamera);
  EXPECT_TRUE(sawHeadwayTime);
  // Counts seconds that have records, not the span between first and last: 10, 11 and 13 make
  // three.
  EXPECT_EQ(doc->duration, std::chrono::seconds(static_cast<int64_t>(seconds.size())));
  EXPECT_DOUBLE_EQ(doc->odometerFrom, manifest["drv"][0]["fields"]["odometer"].get<int64_t>() / 10.0);
}

}  // namespace
}  // namespace zavix::app
