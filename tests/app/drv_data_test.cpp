// The driving-record document of an RCV recording: frames with their blocks, the repair of
// clockless frame times, and the document's totals.

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "app/model/report/drv/drv_data_struct.h"
#include "app/model/report/drv/event_data.h"
#include "app/model/report/drv/frame_data.h"

namespace zavix::app {
namespace {

using nlohmann::json;

// A frame as the recorder writes it, with no events, errors or fix.
json recorderFrame(const std::string& time = "2024-05-01T17:30:00+09:00") {
  // The time is spliced into the JSON text as it stands, so it must not hold a quote or backslash.
  // "speed" has no "unit" and "gps" and "error" are null, so these parts of the parsed frame come
  // from the parser's defaults.
  return json::parse(R"({"time": ")" + time + R"(", "speed": {"speed": 693.0, "rpm": 2184}, "error": null,
    "gsensor": {"X": 205.5, "Y": 0.6, "Z": 998.3}, "gyro": {"X": 0.1239, "Y": 0.0426, "Z": 0.0224}, "gps": null,
    "can": {"volt": 13.0, "rpm": 2184, "ignition": true, "odometer": 1234.5, "protocol": "OBD", "signal": {}},
    "adas": {"hmw": {"state": "none", "hmw_ttc": 0.0, "distance": 0.0},
             "ldw": {"left": {"state": "none"}, "right": {"state": "none"}}},
    "event": {"fvsa": false, "fcw": "NONE", "gsensor": "NONE", "panic": false, "speed": false, "hmw": "NONE"},
    "sum_duration": {"sum_duration": 1, "sum_distance": 0.00025}})");
}

// merge_patch merges objects member by member, replaces other values and removes a member patched
// to null. So {"can": {"signal": {"signal_left": true}}} keeps the voltage, while {"can": null}
// gives a frame without the block. The result is empty when the patched frame fails to parse.
std::optional<KTLDrvFrame> frameWith(const json& patch) {
  json frame = recorderFrame();
  frame.merge_patch(patch);
  return KTLDrvFrame::fromJson(frame);
}

TEST(KTLDrvFrame, ReadsWhatTheRecorderWrites) {
  const auto f = KTLDrvFrame::fromJson(recorderFrame());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->timeString, "2024-05-01T17:30:00+09:00");
  // 17:30 at +09:00 is 08:30 UTC. Dropping the offset would move the result by nine hours, or
  // 32400 seconds.
  EXPECT_EQ(f->time.toSecsSinceEpoch(), 1714552200);
  // The frame names no unit, so this is the parser's default. It differs from the "0" that init()
  // gives.
  EXPECT_EQ(f->speed.unit, "kmh");
  EXPECT_EQ(f->speed.speed, 693.0);
  EXPECT_EQ(f->speed.rpm, 2184);
  EXPECT_EQ(f->gps.state, GpsState::noSignal);
  // The acceleration is cut to a whole number: 205.5 becomes 205 and 998.3 becomes 998.
  EXPECT_EQ(f->gSensor.x, 205);
  EXPECT_EQ(f->gSensor.z, 998);
  // The gyro value is scaled by 1000 and then cut, not rounded: 0.1239 becomes 123.9 and is kept
  // as 123.
  EXPECT_EQ(f->gyroSensor.x, 123);
  EXPECT_FALSE(f->error.adasCameraError);
  // These three flags mean "working", unlike the camera flags above, so a null "error" leaves them
  // true and the camera errors false.
  EXPECT_TRUE(f->error.simExist && f->error.simEnable && f->error.network);
  EXPECT_EQ(f->totals.duration, 1.0);
  EXPECT_EQ(f->event, FrameEvent::init());
}

// Each row patches one recorder frame and checks only the fields that the patch should move.
// Several rows compare the whole event with an expected one, which also proves that no other event
// was switched on.
TEST(KTLDrvFrame, BlocksAndEventsFromTheirKeys) {
  struct Row {
    const char* patch;
    std::function<void(const KTLDrvFrame&)> check;
  };
  const Row rows[] = {
      {R"({"gps": {"lat": 37.5, "lon": 127.25, "head": 306.3}})",
       [](const KTLDrvFrame& f) {
         EXPECT_EQ(f.gps.state, GpsState::connected);
         EXPECT_EQ(f.gps.latitude, 37.5);
         EXPECT_EQ(f.gps.head, 306.3);
       }},
      {R"({"gps": {"lat": 37.5, "lon": 127.25, "head": "12.5"}})",
       [](const KTLDrvFrame& f) { EXPECT_EQ(f.gps.head, 12.5); }},
      {R"({"error": {"error_code": "adas_camera_fail"}})",
       [](const KTLDrvFrame& f) {
         EXPECT_TRUE(f.error.adasCameraError);
         EXPECT_FALSE(f.error.adasCameraBlock || f.error.dsmCameraError || f.error.dsmCameraBlock);
         // A camera fault leaves the flags that mean "working" as they were.
         EXPECT_TRUE(f.error.network);
       }},
      // The recorder's spelling of the blocked driver camera.
      {R"({"error": {"error_code": "dsm_camera_blocked_fail"}})",
       [](const KTLDrvFrame& f) { EXPECT_TRUE(f.error.dsmCameraBlock); }},
      {R"({"error": {"a": "sim", "b": "network", "c": "gps", "d": "sim_use_fail"}})",
       [](const KTLDrvFrame& f) {
         // The codes are found by their values, whatever key they stand under: "a" to "d" work as
         // well as "error_code". "sim", "network" and "sim_use_fail" each turn a working flag off.
         EXPECT_FALSE(f.error.simExist || f.error.network || f.error.simEnable);
         EXPECT_FALSE(f.error.gpsError);
       }},
      {R"({"event": {"gsensor": "HARSH_BRAKE"}, "can": {"signal": {"signal_left": true}}})",
       [](const KTLDrvFrame& f) {
         EXPECT_TRUE(f.event.harshBrake.active);
         // A harsh brake also raises the plain brake event when the frame has a "can" block, even
         // though its signal says nothing of the brake. The next row removes the block and expects
         // the harsh brake alone.
         EXPECT_TRUE(f.event.brake.active);
         EXPECT_TRUE(f.event.signalLeft.active);
         EXPECT_TRUE(f.can.signal.signalLeft);
         EXPECT_FALSE(f.event.signalRight.active);
       }},
      {R"({"event": {"gsensor": "HARSH_BRAKE"}, "can": null})",
       [](const KTLDrvFrame& f) {
         EXPECT_TRUE(f.event.harshBrake.active);
         EXPECT_FALSE(f.event.brake.active);
       }},
      {R"({"event": {"ldw": "LDWL", "fcw": "FCW2", "hmw": "HMW", "gsensor": "E-CALL"}})",
       [](const KTLDrvFrame& f) {
         FrameEvent expected;
         // One frame can carry several events at once. The text under each key picks the event, so
         // "LDWL" sets the left line and "E-CALL" under "gsensor" sets the emergency call.
         expected.ldwLeft.active = expected.fcw2.active = expected.hmw.active = expected.eCall.active = true;
         EXPECT_EQ(f.event, expected);
       }},
      {R"({"event": {"ldw": "RLC", "fcw": 1, "gsensor": "HARSH_RUN"}})",
       [](const KTLDrvFrame& f) {
         FrameEvent expected;
         // An unknown text ("RLC" under "ldw") and a number under "fcw" are passed over without
         // failing the frame. A flag of the wrong type, such as "fvsa": 1, does fail it in the
         // test below.
         expected.harshAccel.active = true;
         EXPECT_EQ(f.event, expected);
       }},
      {R"({"event": {"slr": 80}})",
       [](const KTLDrvFrame& f) { EXPECT_EQ(f.event.slr, (EventValue{true, 80})); }},
      {R"({"event": {"slr": 0, "pcw": true, "noseatbelt": true, "rdcel": true}})",
       [](const KTLDrvFrame& f) {
         // A limit of 0 means no limit, so the event stays inactive although the key is there. The
         // row also fixes that the key "rdcel" feeds the rlc event.
         EXPECT_FALSE(f.event.slr.active);
         EXPECT_TRUE(f.event.pcw.active && f.event.noSeatbelt.active && f.event.rlc.active);
       }},
      {R"({"adas": {"hmw": {"state": "danger", "hmw_ttc": 1.5, "distance": "12.5"}}})",
       [](const KTLDrvFrame& f) {
         // "danger" is read as the alert state. The distance may be a real or a string holding
         // one, so "12.5" gives 12.5.
         EXPECT_EQ(f.adas.hmw.hmwState, HmwState::alert);
         EXPECT_EQ(f.adas.hmw.hmwttc, 1.5);
         EXPECT_EQ(f.adas.hmw.distance, 12.5);
         EXPECT_EQ(f.adas.ldw.leftLine.state, LineState::none);
       }},
      {R"({"adas": {"hmw": {"state": "DANGER", "hmwttc": "0.8", "hmw_ttc": 2.0}, "ldw": {"left": {"state": "alert"}}}})",
       [](const KTLDrvFrame& f) {
         // State names are case-sensitive: "DANGER" matches nothing and falls back to none. When
         // both spellings of the time key are present, "hmwttc" wins, so 0.8 is taken and not 2.0.
         EXPECT_EQ(f.adas.hmw.hmwState, HmwState::none);
         EXPECT_EQ(f.adas.hmw.hmwttc, 0.8);
         EXPECT_EQ(f.adas.ldw.leftLine.state, LineState::alert);
         // The patch names only the left line, so the right one keeps the "none" of the recorder
         // frame.
         EXPECT_EQ(f.adas.ldw.rightLine.state, LineState::none);
       }},
      {R"({"adas": null})",
       [](const KTLDrvFrame& f) {
         // A missing "adas" block gives a distance of -1, which can be told apart from the 0.0
         // that the recorder writes.
         EXPECT_EQ(f.adas.hmw.distance, -1.0);
         EXPECT_EQ(f.adas.hmw.hmwState, HmwState::none);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.patch);
    const auto f = frameWith(json::parse(row.patch));
    // This must be fatal, because the check on the next line dereferences the frame.
    ASSERT_TRUE(f.has_value());
    row.check(*f);
  }
}

// One bad part fails the whole frame. The types are strict about kind: the integer 13 is refused
// where a real is wanted, and 80.0 and 1.5 are refused where an integer is wanted. Text passes for
// the headway distance only when it is a number, so "far" fails although "12.5" is read above.
TEST(KTLDrvFrame, FailsOnAMissingRequiredPartOrAWrongType) {
  for (const char* patch : {
           R"({"gyro": null})", R"({"gsensor": null})", R"({"event": null})", R"({"sum_duration": null})",
           R"({"speed": null})", R"({"time": null})", R"({"time": 5})", R"({"time": "yesterday"})",
           R"({"gps": {"lat": 37.5, "lon": 127.25}})",       // no heading
           R"({"gps": {"lat": 37, "lon": 127.25, "head": 1}})",  // position must be a real
           R"({"can": {"volt": 13}})",                        // the voltage must be a real
           R"({"can": {"signal": {"brake": 1}}})",
           R"({"event": {"fvsa": 1}})", R"({"event": {"slr": 80.0}})", R"({"speed": {"rpm": 1.5}})",
           R"({"gsensor": {"X": "1"}})", R"({"adas": {"hmw": {"distance": "far"}}})",
           R"({"adas": {"ldw": {"left": {"state": 1}}}})", R"({"error": 5})",
       }) {
    json p = json::parse(patch);
    json frame = recorderFrame();
    // merge_patch drops members patched to null; that is the "missing" case.
    frame.merge_patch(p);
    EXPECT_FALSE(KTLDrvFrame::fromJson(frame).has_value()) << patch;
  }
}

// The empty frame is not the same as a parsed frame without optional blocks: its unit is "0", not
// "kmh".
TEST(KTLDrvFrame, InitIsAnEmptyFrame) {
  const KTLDrvFrame f = KTLDrvFrame::init();
  EXPECT_EQ(f.timeString, "");
  // The time is a valid one even though its text is empty, so code that uses it needs no special
  // case for an empty frame.
  EXPECT_TRUE(f.time.isValid());
  EXPECT_EQ(f.speed.unit, "0");
  EXPECT_EQ(f.speed.speed, 0.0);
  EXPECT_EQ(f.gps.state, GpsState::noSignal);
  EXPECT_EQ(f.gSensor.z, 0);
  EXPECT_EQ(f.gyroSensor.z, 0);
  EXPECT_EQ(f.event, FrameEvent::init());
  EXPECT_EQ(f.adas.hmw.distance, -1.0);
  EXPECT_TRUE(f.error.network);
  EXPECT_FALSE(f.error.gpsError);
}

TEST(FrameEvent, MergeTakesEveryActiveEventOfTheOther) {
  FrameEvent mine;
  mine.slr = {true, 60};
  mine.fcw = {true, 0};
  FrameEvent inactive;
  inactive.slr = {false, 0};
  // An inactive event must not overwrite an active one: the limit stays 60 instead of falling to
  // 0, and fcw stays on.
  mine.updateWithLargerValues(inactive);
  EXPECT_EQ(mine.slr, (EventValue{true, 60}));
  EXPECT_TRUE(mine.fcw.active);

  FrameEvent other;
  other.slr = {true, 80};
  other.phone = {true, 0};
  // The active limit 80 replaces 60 and phone is added. fcw is inactive in the other event and
  // survives the merge.
  mine.updateWithLargerValues(other);
  EXPECT_EQ(mine.slr, (EventValue{true, 80}));
  EXPECT_TRUE(mine.phone.active);
  EXPECT_TRUE(mine.fcw.active);

  // Every member takes part, the last one too.
  FrameEvent brake;
  brake.brake = {true, 0};
  mine.updateWithLargerValues(brake);
  EXPECT_TRUE(mine.brake.active);
}

// The totals are merged at the top level beside "frames". Each member takes part in the merge
// patch, so a total given as null would be absent from the document.
json documentWith(const std::vector<json>& frames, const json& totals) {
  json doc = {{"frames", frames}};
  doc.merge_patch(totals);
  return doc;
}

TEST(DrvDataStruct, DropsFailedFramesAndReadsTheTotals) {
  json bad = recorderFrame("2024-05-01T17:30:01+09:00");
  // Without "gyro" this frame cannot be parsed, as the frame tests show.
  bad.erase("gyro");
  const auto doc = DrvDataStruct::fromJson(
      DrvHeaderInfo{}, documentWith({recorderFrame("2024-05-01T17:30:00+09:00"), bad,
                                     recorderFrame("2024-05-01T17:30:02+09:00")},
                                    json::parse(R"({"distance": 5.5, "duration": "01:02:03",
                                                    "odometer_from": "1234.5", "odometer_to": "1240.0"})")));
  ASSERT_TRUE(doc);
  // A frame that fails is left out and the document still loads. The others keep their order, so
  // the third input frame is found at index 1.
  ASSERT_EQ(doc->drvFrameList.size(), 2u);
  EXPECT_EQ(doc->drvFrameList[1].timeString, "2024-05-01T17:30:02+09:00");
  EXPECT_EQ(doc->distance, 5.5);
  // One hour, two minutes and three seconds: 3600 + 120 + 3 = 3723.
  EXPECT_EQ(doc->duration, std::chrono::seconds(3723));
  // The document's odometer readings are strings, while its distance is a real number. Swapping
  // the types fails the document, as the next test shows.
  EXPECT_EQ(doc->odometerFrom, 1234.5);
  EXPECT_EQ(doc->odometerTo, 1240.0);
  EXPECT_EQ(doc->driver, "UNKNOWN");
  EXPECT_EQ(doc->header.modelType, ModelType::KTL);
  // With no date given, the document carries this fixed date and not an invalid one.
  EXPECT_EQ(doc->date.date(), QDate(1900, 1, 1));

  // Every total is optional, and so is the frame list. A missing odometer reading becomes -1, so
  // it cannot be taken for a real 0, while distance and duration fall back to 0.
  const auto bare = DrvDataStruct::fromJson(DrvHeaderInfo{}, json::object());
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->drvFrameList.empty());
  EXPECT_EQ(bare->odometerFrom, -1.0);
  EXPECT_EQ(bare->odometerTo, -1.0);
  EXPECT_EQ(bare->distance, 0.0);
  EXPECT_EQ(bare->duration.count(), 0);
}

// A total that is present but malformed fails the document, where a bad frame is only dropped. The
// duration needs all three parts as numbers, so both "01:02" and "aa:02:03" are refused.
TEST(DrvDataStruct, MalformedTotalsFailTheDocument) {
  for (const char* totals : {R"({"duration": "01:02"})", R"({"duration": "aa:02:03"})", R"({"duration": 60})",
                             R"({"distance": 5})", R"({"distance": "5.5"})", R"({"odometer_from": "12a"})",
                             R"({"odometer_to": 1240.0})", R"({"driver": 3})", R"({"frames": {}})"}) {
    json doc = documentWith({recorderFrame()}, json::object());
    // The one frame is valid, so only the patched total can cause the failure. For "frames",
    // patching an array with {} replaces it with an empty object, which is the wrong type for the
    // list.
    doc.merge_patch(json::parse(totals));
    EXPECT_FALSE(DrvDataStruct::fromJson(DrvHeaderInfo{}, doc).has_value()) << totals;
  }
}

// A frame whose clock lies decades before the frame ahead of it takes that frame's time plus one
// second. In the first row 1970 follows 10:00:00 and becomes 10:00:01.
TEST(DrvDataStruct, FramesDecadesOffFollowTheFrameBefore) {
  struct Row {
    std::vector<std::string> times;
    std::vector<std::string> repaired;  // local "yyyy-MM-dd HH:mm:ss" in UTC+9 terms, compared in UTC
  };
  // Only jumps back are repaired: in the second row 2024 follows 1970 and stays. Then 1980 becomes
  // 10:00:01, and 1971 is measured against that repaired time, not against 1980, and becomes
  // 10:00:02.
  const Row rows[] = {
      {{"2024-05-01T10:00:00+00:00", "1970-01-01T00:00:05+00:00", "2024-05-01T10:00:02+00:00"},
       {"2024-05-01T10:00:00Z", "2024-05-01T10:00:01Z", "2024-05-01T10:00:02Z"}},
      // A run of clockless frames becomes consecutive seconds; the first frame is never touched.
      {{"1970-01-01T00:00:00+00:00", "2024-05-01T10:00:00+00:00", "1980-01-01T00:00:00+00:00",
        "1971-01-01T00:00:00+00:00"},
       {"1970-01-01T00:00:00Z", "2024-05-01T10:00:00Z", "2024-05-01T10:00:01Z", "2024-05-01T10:00:02Z"}},
      // Nine years back is kept.
      {{"2015-05-01T10:00:00+00:00", "2024-05-01T10:00:00+00:00"}, {"2015-05-01T10:00:00Z", "2024-05-01T10:00:00Z"}},
  };
  for (const Row& row : rows) {
    std::vector<json> frames;
    for (const auto& t : row.times) frames.push_back(recorderFrame(t));
    const auto doc = DrvDataStruct::fromJson(DrvHeaderInfo{}, documentWith(frames, json::object()));
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->drvFrameList.size(), row.repaired.size());
    for (size_t i = 0; i < row.repaired.size(); ++i) {
      // Both sides are compared as moments in UTC, so the machine's own time zone has no
      // influence.
      EXPECT_EQ(doc->drvFrameList[i].time.toUTC(), QDateTime::fromString(QString::fromStdString(row.repaired[i]), Qt::ISODate))
          << row.times[i];
      // The repair changes only the parsed time. The text stays as the recorder wrote it.
      EXPECT_EQ(doc->drvFrameList[i].timeString, row.times[i]);
    }
  }
}

}  // namespace
}  // namespace zavix::app
