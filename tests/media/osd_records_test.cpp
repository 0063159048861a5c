// The display records of the telemetry payloads and the start time read from a camera file name.
// Values a camera cannot mean (NaN, numbers beyond every range) come out as defined ones.

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "media/osd_records.h"
#include "tests/media/diagnostic_capture.h"

namespace media = zavix::media;

namespace {

// TZ for the life of the object, then the previous one again.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (previous_) setenv("TZ", previous_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> previous_;
};

}  // namespace

// The TRAX line carries g, the display mG; its scale ends at 1 g upwards.
TEST(OsdRecords, TraxGSensorInMilliG) {
  struct Row {
    const char* g;
    int32_t mg;
  };
  const Row rows[] = {
      {"0.125", 625},
      {"-0.0625", -312},  // truncated toward zero
      {"0.25", 1000},
      {"inf", 1000},
      {"-inf", std::numeric_limits<int32_t>::min()},
      {"-1e30", std::numeric_limits<int32_t>::min()},
      {"nan", 0},
  };
  for (const Row& row : rows) {
    const std::string line = std::string("63,2150,1,0,1/1,3,61,37.5,127.25,275/") + row.g + "," + row.g +
                             ",0.125,1,2,0,-35,120,-1/2.4.1,4,0,1,2,80";
    const media::TraxPrzDisplayRecord r = media::traxRecord(line);
    EXPECT_EQ(r.gsensorX, row.mg) << line;
    EXPECT_EQ(r.gsensorY, row.mg) << line;
    EXPECT_EQ(r.gsensorZ, 625) << line;
    EXPECT_EQ(r.canSpeed, 63) << line;
    EXPECT_DOUBLE_EQ(r.gpsLon, 127.25) << line;
    EXPECT_EQ(r.slrSpeedLimit, 80) << line;
  }
}

// VIGL G-sensor reals are shown as whole mG, whatever size the camera wrote.
TEST(OsdRecords, ViglGSensorTruncatedAndBounded) {
  struct Row {
    const char* x;
    int64_t mg;
  };
  const Row rows[] = {
      {"12.7", 12},
      {"-12.7", -12},
      {"1e46", std::numeric_limits<int64_t>::max()},
      {"-1e46", std::numeric_limits<int64_t>::min()},
      {"NaN", 0},
  };
  for (const Row& row : rows) {
    const std::string text = std::string("{\"MODEL\":\"VIGL40\",\"GSENSOR\":{\"X\":") + row.x + ",\"Y\":3,\"Z\":-4.5}}";
    media::ViglDisplayRecord d;
    ASSERT_TRUE(media::viglRecord(text, d)) << text;
    EXPECT_EQ(d.gsensorX, row.mg) << text;
    EXPECT_EQ(d.gsensorY, 3) << text;
    EXPECT_EQ(d.gsensorZ, -4) << text;
    EXPECT_EQ(d.model, "VIGL40") << text;
  }
  media::ViglDisplayRecord untouched;
  untouched.speed = 7;
  EXPECT_FALSE(media::viglRecord("[1,2]", untouched));
  EXPECT_EQ(untouched.speed, 7);
}

TEST(OsdRecords, StartTimeFromTheCameraFileName) {
  const TimeZone utc("UTC");
  zavix::test::DiagnosticCapture quiet;
  struct Row {
    const char* path;
    int64_t start;
  };
  const Row rows[] = {
      {"/media/card/20240315_142530_N_CH0.mp4", 1710512730},
      {"C:\\DCIM\\20240315_142530F_N.mp4", 1710512730},
      {"20231231_235959_EVT.mp4", 1704067199},
      {"/a_b/20231231_235959", 1704067199},  // only the name after the last separator counts
      {"/rec/clip_00001.mp4", 0},
      {"/rec/20240315-142530_N.mp4", 0},
      {"", 0},
  };
  for (const Row& row : rows) EXPECT_EQ(media::startTimeFromName(row.path), row.start) << row.path;
}
