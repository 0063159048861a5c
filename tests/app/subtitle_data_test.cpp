// Telemetry samples of the MP4 families: building them from JSON by the type rules, and merging
// the samples that fall into one display window.

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "app/model/subtitle_data/data_struct_abstract.h"
#include "app/model/subtitle_data/mp4/tlgx_data_struct.h"
#include "app/model/subtitle_data/mp4/vigl_data_struct.h"

namespace zavix::app {
namespace {

using nlohmann::json;

// Feeds small JSON samples to the fromJson functions of the telemetry types and checks the fields
// or the refusal that comes back. fromJson returns an optional: a missing key leaves the field's
// default, while a value of the wrong type rejects the whole sample. The merge tests parse two
// samples and fold the second into the first with updateWithLargerValues, which changes the first
// in place. Most tests are tables whose rows pair a sample with its expected values, so a new rule
// usually needs just a new row.
TEST(TLGXDataStruct, FromJsonReadsKeysWithTheirDefaults) {
  struct Row {
    const char* sample;
    std::function<void(const TLGXDataStruct&)> check;
  };
  const Row rows[] = {
      {R"({})",
       [](const TLGXDataStruct& r) {
         // Speed and rpm default to -1, which keeps a missing value apart from a measured 0. It
         // also suits merging, since any real reading is larger.
         EXPECT_EQ(r.model, "");
         EXPECT_EQ(r.canSpeed, -1);
         EXPECT_EQ(r.rpm, -1);
         EXPECT_EQ(r.SLRResult, 3);
         EXPECT_EQ(r.SLRSpeedLimit, 0);
         EXPECT_FALSE(r.signalL || r.signalR || r.signalBrake);
         EXPECT_EQ(r.gpsLat, 0.0);
         EXPECT_EQ(r.forwardTTC, 0);
       }},
      {R"({"SIGNAL_L": 200, "SIGNAL_R": 0, "SIGNAL_BRAKE": 1})",
       [](const TLGXDataStruct& r) {
         // Any number other than 0 counts as on, so 200 is true and not an error.
         EXPECT_TRUE(r.signalL);
         EXPECT_FALSE(r.signalR);
         EXPECT_TRUE(r.signalBrake);
       }},
      // A JSON false is "off", not "something other than 0".
      {R"({"SIGNAL_L": false, "SIGNAL_R": true, "SIGNAL_BRAKE": null})",
       [](const TLGXDataStruct& r) {
         EXPECT_FALSE(r.signalL);
         EXPECT_TRUE(r.signalR);
         // For a signal null means off, whereas null for CAN_SPEED fails the sample.
         EXPECT_FALSE(r.signalBrake);
       }},
      {R"({"GSENSOR_X": 1, "GSENSOR_Y": -0.25, "GPS_LAT": 37.5, "GPS_LON": 127.0})",
       [](const TLGXDataStruct& r) {
         // The acceleration fields take the integer 1 and store 1.0. GPS_LAT is stricter: the
         // integer 37 is refused in the next test, while 37.5 passes.
         EXPECT_EQ(r.gSensorX, 1.0);
         EXPECT_EQ(r.gSensorY, -0.25);
         EXPECT_EQ(r.gpsLat, 37.5);
         EXPECT_EQ(r.gpsLon, 127.0);
       }},
      // What the native reader writes for values that were not numbers: the sample still loads.
      {R"({"GPS_LAT": null, "GPS_LON": null, "GSENSOR_X": null, "GSENSOR_Y": null, "GSENSOR_Z": null,
           "CAN_SPEED": 5})",
       [](const TLGXDataStruct& r) {
         EXPECT_EQ(r.gpsLat, 0.0);
         EXPECT_EQ(r.gpsLon, 0.0);
         EXPECT_EQ(r.gSensorX, 0.0);
         EXPECT_EQ(r.canSpeed, 5);
       }},
      {R"({"MODEL": "PRZ-60", "CAN_SPEED": 42, "RPM": 1800, "FORWARD_TTC": -1, "IS_MPH": 1,
           "SLR_RESULT": 1, "SLR_SPEED_LIMIT": 80, "VERSION": "1.0.0"})",
       [](const TLGXDataStruct& r) {
         EXPECT_EQ(r.model, "PRZ-60");
         EXPECT_EQ(r.canSpeed, 42);
         EXPECT_EQ(r.rpm, 1800);
         EXPECT_EQ(r.forwardTTC, -1);
         // The key IS_MPH is stored in isInch.
         EXPECT_EQ(r.isInch, 1);
         EXPECT_EQ(r.SLRSpeedLimit, 80);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sample);
    const auto r = TLGXDataStruct::fromJson(json::parse(row.sample));
    // Stops the test before the optional is dereferenced.
    ASSERT_TRUE(r.has_value());
    row.check(*r);
  }
}

// One bad field is enough to lose the sample, and nothing is converted: "1800" is not read as
// 1800, nor 40.0 as 40. The samples are themselves valid JSON, so json::parse succeeds and the
// refusal comes from fromJson. The PRODUCT value is 2^64 - 1, which the JSON library holds as
// unsigned but which exceeds the signed maximum of 2^63 - 1.
TEST(TLGXDataStruct, FromJsonFailsOnAWrongType) {
  for (const char* sample : {
           R"({"GPS_LAT": 37})",             // position must be a real
           R"({"CAN_SPEED": 40.0})",         // integers must be integers
           R"({"RPM": "1800"})",
           R"({"CAN_SPEED": null})",         // only a measured real may be missing as null
           R"({"MODEL": 5})",
           R"({"GSENSOR_Z": "0.1"})",
           R"({"PRODUCT": 18446744073709551615})",  // beyond a signed 64-bit integer
           R"([1, 2])",
       }) {
    EXPECT_FALSE(TLGXDataStruct::fromJson(json::parse(sample)).has_value()) << sample;
  }
}

TEST(TLGXDataStruct, DiagnosticTextListsFieldsInOrder) {
  auto r = TLGXDataStruct::fromJson(json::parse(R"({"MODEL": "TRAX", "GSENSOR_X": 1})"));
  ASSERT_TRUE(r);
  const std::string text = r->toString();
  // rfind with position 0 can match just at the start, so this tests the prefix. Fields that were
  // not in the sample are printed with their defaults.
  EXPECT_EQ(text.rfind("TLGXDataStruct{model: TRAX, canSpeed: -1, rpm: -1, signalL: false, ", 0), 0u) << text;
  // GSENSOR_X came in as the integer 1, but a real is printed with its fraction.
  EXPECT_NE(text.find("gSensorX: 1.0, "), std::string::npos) << text;
  const std::string tail = "SLRResult: 3, SLRSpeedLimit: 0}";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

// Numbers are compared with their sign, so -0.2 beats -0.5 although its magnitude is smaller. Text
// does not go by order: a non-empty model from the other sample replaces "TRAX" with "PRZ-60", and
// an empty one changes nothing.
TEST(TLGXDataStruct, MergeKeepsLargerValuesAndGatesTheSpeedLimit) {
  struct Row {
    const char* mine;
    const char* other;
    std::function<void(const TLGXDataStruct&)> check;
  };
  const Row rows[] = {
      {R"({"CAN_SPEED": 40})", R"({})", [](const TLGXDataStruct& r) { EXPECT_EQ(r.canSpeed, 40); }},
      {R"({})", R"({"CAN_SPEED": 40})", [](const TLGXDataStruct& r) { EXPECT_EQ(r.canSpeed, 40); }},
      {R"({"MODEL": "TRAX"})", R"({"MODEL": ""})", [](const TLGXDataStruct& r) { EXPECT_EQ(r.model, "TRAX"); }},
      {R"({"MODEL": "TRAX"})", R"({"MODEL": "PRZ-60"})",
       [](const TLGXDataStruct& r) { EXPECT_EQ(r.model, "PRZ-60"); }},
      {R"({"GSENSOR_X": -0.5, "GPS_LAT": 37.1, "FCW_STATUS": 2})",
       R"({"GSENSOR_X": -0.2, "GPS_LAT": 36.9, "FCW_STATUS": 5})",
       [](const TLGXDataStruct& r) {
         EXPECT_EQ(r.gSensorX, -0.2);
         EXPECT_EQ(r.gpsLat, 37.1);
         EXPECT_EQ(r.FCWStatus, 5);
       }},
      // Signals are never merged, in either direction.
      {R"({"SIGNAL_L": 1})", R"({"SIGNAL_L": 0, "SIGNAL_R": 1})",
       [](const TLGXDataStruct& r) {
         EXPECT_TRUE(r.signalL);
         EXPECT_FALSE(r.signalR);
       }},
      {R"({"SLR_RESULT": 1, "SLR_SPEED_LIMIT": 60})", R"({"SLR_RESULT": 3, "SLR_SPEED_LIMIT": 100, "SLR_ACTIVE": 1})",
       [](const TLGXDataStruct& r) {
         // The other sample has the larger limit, 100, but its result is 3, so its limit, result
         // and active flag are all left out together. A plain maximum would give 100, 3 and 1.
         EXPECT_EQ(r.SLRSpeedLimit, 60);
         EXPECT_EQ(r.SLRResult, 1);
         EXPECT_EQ(r.SLRActive, 0);
       }},
      {R"({"SLR_RESULT": 1, "SLR_SPEED_LIMIT": 60})", R"({"SLR_RESULT": 1, "SLR_SPEED_LIMIT": 80, "SLR_ACTIVE": 1})",
       [](const TLGXDataStruct& r) {
         // With result 1 on the other side the limit of 80 passes and brings its active flag
         // along.
         EXPECT_EQ(r.SLRSpeedLimit, 80);
         EXPECT_EQ(r.SLRActive, 1);
       }},
      {R"({"SLR_RESULT": 2, "SLR_SPEED_LIMIT": 60})", R"({"SLR_RESULT": 1, "SLR_SPEED_LIMIT": 0})",
       [](const TLGXDataStruct& r) {
         // A limit of 0 does not wipe out the 60 already there, and result 2 stays with it.
         EXPECT_EQ(r.SLRSpeedLimit, 60);
         EXPECT_EQ(r.SLRResult, 2);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.mine) + " <- " + row.other);
    auto mine = TLGXDataStruct::fromJson(json::parse(row.mine));
    const auto other = TLGXDataStruct::fromJson(json::parse(row.other));
    ASSERT_TRUE(mine && other);
    mine->updateWithLargerValues(*other);
    row.check(*mine);
  }
}

// Position, acceleration and driver data sit in the nested objects GPS, GSENSOR and ALGO; an
// object that is absent leaves its fields at their defaults. The type rules differ from the flat
// family: the integer 37 is accepted as a latitude, and a numeric SERIAL becomes the text "12345".
TEST(VIGLDataStruct, FromJsonReadsNestedObjects) {
  struct Row {
    const char* sample;
    std::function<void(const VIGLDataStruct&)> check;
  };
  const Row rows[] = {
      {R"({"MODEL": "VIGL40", "GSENSOR": {"X": 2.5, "Y": -1, "Z": 998}})",
       [](const VIGLDataStruct& r) {
         EXPECT_EQ(r.gpsFix, 0);
         EXPECT_EQ(r.gpsLat, 0.0);
         EXPECT_EQ(r.gpsLon, 0.0);
         EXPECT_EQ(r.gSensorX, 2.5);
         EXPECT_EQ(r.gSensorY, -1.0);
         EXPECT_EQ(r.speedSource, 1);
         EXPECT_EQ(r.driver, "");
       }},
      {R"({"SERIAL": 12345})", [](const VIGLDataStruct& r) { EXPECT_EQ(r.serial, "12345"); }},
      {R"({"SERIAL": "VG97024715"})", [](const VIGLDataStruct& r) { EXPECT_EQ(r.serial, "VG97024715"); }},
      {R"({"GPS": {"FIX": 1, "LA": 37, "LO": 127.25}, "ALGO": {"DRIVER": "D-1", "PSR": 6, "PFID": 2097152}})",
       [](const VIGLDataStruct& r) {
         EXPECT_EQ(r.gpsFix, 1);
         EXPECT_EQ(r.gpsLat, 37.0);
         EXPECT_EQ(r.gpsLon, 127.25);
         EXPECT_EQ(r.driver, "D-1");
         EXPECT_EQ(r.psr, 6);
         // 2097152 is 0x200000, a single bit, written in hex because the field is a bit set.
         EXPECT_EQ(r.pfid, 0x200000);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sample);
    const auto r = VIGLDataStruct::fromJson(json::parse(row.sample));
    ASSERT_TRUE(r.has_value());
    row.check(*r);
  }
  // A numeric DRIVER or VERSION is refused, so turning a number into text is not a general rule
  // for this type's strings. A nested key must also hold an object: GSENSOR with a bare 5 fails.
  for (const char* bad : {R"({"ALGO": {"PSR": 1.5}})", R"({"GSENSOR": 5})", R"({"GPS": {"FIX": "1"}})",
                          R"({"VERSION": 2})", R"({"ALGO": {"DRIVER": 7}})"}) {
    EXPECT_FALSE(VIGLDataStruct::fromJson(json::parse(bad)).has_value()) << bad;
  }
}

TEST(VIGLDataStruct, MergeComparesBitSetsAsNumbersAndKeepsIdentity) {
  auto mine = VIGLDataStruct::fromJson(json::parse(
      R"({"MODEL": "VIGL40", "SERIAL": "A", "SPEED": 50, "GSENSOR": {"X": -3.0}, "ALGO": {"PSR": 8, "PFID": 4, "DRIVER": "D1"}})"));
  const auto other = VIGLDataStruct::fromJson(json::parse(
      R"({"MODEL": "", "SERIAL": "B", "SPEED": 40, "SPEEDUNIT": 1, "GSENSOR": {"X": -1.0}, "ALGO": {"PSR": 6, "PFID": 32, "DRIVER": "D2"}})"));
  ASSERT_TRUE(mine && other);
  mine->updateWithLargerValues(*other);
  EXPECT_EQ(mine->model, "VIGL40");
  EXPECT_EQ(mine->serial, "A");
  EXPECT_EQ(mine->driver, "D1");
  // The unit stays with the sample being updated, even though the other has the larger value 1.
  EXPECT_EQ(mine->speedUnit, 0);
  EXPECT_EQ(mine->speed, 50);
  EXPECT_EQ(mine->gSensorX, -1.0);
  EXPECT_EQ(mine->psr, 8);    // 8 > 6: phone and smoking bits of the other are not added
  // 32 replaces 4 as the larger number; combining the bits would give 36.
  EXPECT_EQ(mine->pfid, 32);
}

// Each value is multiplied by 1000 and cut towards zero: 1.2345 becomes 1234.5 and then 1234, and
// -0.0015 becomes -1.5 and then -1, where rounding down would give -2. A missing axis is 0.
TEST(FrameGyroSensor, RestoresTheRawIntegers) {
  struct Row {
    const char* json;
    int64_t x, y, z;
  };
  const Row rows[] = {
      {R"({"X": 1.2345, "Y": -0.0015, "Z": 2})", 1234, -1, 2000},
      {R"({"Y": 0.031})", 0, 31, 0},
      {R"({})", 0, 0, 0},
  };
  for (const Row& row : rows) {
    const auto g = FrameGyroSensor::fromJson(json::parse(row.json));
    ASSERT_TRUE(g) << row.json;
    EXPECT_EQ(g->x, row.x) << row.json;
    EXPECT_EQ(g->y, row.y) << row.json;
    EXPECT_EQ(g->z, row.z) << row.json;
  }
  // 1e300 is a valid real but far beyond a 64-bit integer once scaled, so it must be refused
  // before the conversion, which C++ leaves undefined for such values.
  for (const char* bad : {R"({"X": "1"})", R"({"X": 1e300})", R"(null)"}) {
    EXPECT_FALSE(FrameGyroSensor::fromJson(json::parse(bad))) << bad;
  }
}

TEST(EventVocabulary, BarIconsFollowTheImageOrdinals) {
  EXPECT_STREQ(eventBarIconAsset(InfoImageNumber::SLR_ALERT), "assets/event/bar/slr-icon.png");
  EXPECT_STREQ(eventBarIconAsset(InfoImageNumber::HMW2), "assets/event/bar/hmw2-icon.png");
  EXPECT_STREQ(eventBarIconAsset(InfoImageNumber::BAR_LDW_L_WARNING_R_WARNING),
               "assets/event/bar/adas/ldw_l_warning_r_warning.png");
  // The count cast to the enum is not an image ordinal. The answer must be an empty string and not
  // a null pointer, which EXPECT_STREQ tells apart.
  EXPECT_STREQ(eventBarIconAsset(static_cast<InfoImageNumber>(kInfoImageCount)), "");
}

}  // namespace
}  // namespace zavix::app
