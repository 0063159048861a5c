/*
 * Parses one second of a driving record into typed blocks and prints them for diagnostics.
 * KTLDrvFrame::fromJson hands each nested object to that block's own fromJson, and every block
 * answers with a value or nothing. One block that fails makes the whole frame fail, so no
 * half-filled frame is returned. Absent optional blocks get defaults, while the required ones have
 * none.
 */
#include "app/model/report/drv/frame_data.h"

#include <nlohmann/json.hpp>

#include "app/model/json_fields.h"

namespace zavix::app {

namespace {

// A distance or headway time written either as a number or as a text holding one.
double numberOrDecimalText(JsonFields& f, const char* key) {
  // An absent member is 0.0, and "1.8" and 1.8 read the same. A JSON null, or a text that is not
  // entirely a number, marks f failed.
  const nlohmann::json* v = f.find(key);
  if (v == nullptr) return 0.0;
  if (v->is_number()) return v->get<double>();
  if (v->is_string()) {
    if (const auto d = parseDecimal(v->get<std::string>())) return *d;
  }
  f.fail();
  return 0.0;
}

// Called last in a block's fromJson, once all reads have had their chance to set the flag.
template <typename T>
std::optional<T> ifOk(const JsonFields& f, T value) {
  if (!f.ok()) return std::nullopt;
  return value;
}

// Reads an optional block: absent or JSON null gives the default.
template <typename T, typename Default>
std::optional<T> optionalBlock(const JsonFields& f, const char* key, Default makeDefault) {
  // find also returns null when f holds no object, so a malformed parent yields defaults here.
  // Callers building a block therefore test f.ok() as well as the returned optional.
  const nlohmann::json* v = f.find(key);
  if (v == nullptr || v->is_null()) return makeDefault();
  // The block is read with its own failure flag. Its failure comes back as an empty optional and
  // does not mark f.
  return T::fromJson(*v);
}

}  // namespace

const char* hmwStateName(HmwState state) {
  // There is no default label, so a compiler can warn when a new state is left out; a value
  // outside the enum falls through to "none".
  switch (state) {
    case HmwState::normal: return "normal";
    case HmwState::warning: return "warning";
    case HmwState::alert: return "alert";
    case HmwState::near: return "near";
    case HmwState::none: break;
  }
  return "none";
}

const char* lineStateName(LineState state) {
  switch (state) {
    case LineState::warning: return "warning";
    case LineState::normal: return "normal";
    case LineState::alert: return "alert";
    case LineState::none: break;
  }
  return "none";
}

// Speed may be any JSON number, but rpm and limit must be integers, so an rpm of 1500.0 fails the
// block.
std::optional<Speed> Speed::fromJson(const nlohmann::json& object) {
  JsonFields f(object);
  Speed s;
  s.unit = f.text("unit", "kmh");
  s.speed = f.number("speed", 0);
  s.rpm = f.integer("rpm", 0);
  s.limit = f.integer("limit", 0);
  return ifOk(f, s);
}

std::string Speed::toString() const {
  return DebugText("Speed").field("unit", unit).field("speed", speed).field("rpm", rpm).field("limit", limit).str();
}

std::optional<GpsData> GpsData::fromJson(const nlohmann::json* object) {
  // No block is a valid answer and gives the default GpsData, so a frame without GPS is kept.
  if (object == nullptr || object->is_null()) return GpsData{};
  JsonFields f(*object);
  GpsData g;
  // A block that is present counts as connected, even when its coordinates are missing and default
  // to 0.
  g.state = GpsState::connected;
  g.latitude = f.real("lat", 0.0);
  g.longitude = f.real("lon", 0.0);
  // The heading is read from its text form, so a number and a text holding one both serve.
  const nlohmann::json* head = f.find("head");
  // The heading is the one required member of the block: when it is absent, null or not numeric,
  // the GPS fails and the frame with it. 87.5 and "87.5" both parse.
  const auto parsed = head != nullptr ? parseDecimal(jsonText(*head)) : std::nullopt;
  if (!parsed) return std::nullopt;
  g.head = *parsed;
  return ifOk(f, g);
}

std::string GpsData::toString() const {
  return DebugText("GpsData")
      .field("state", state == GpsState::connected ? "connected" : "noSignal")
      .field("latitude", latitude)
      .field("longitude", longitude)
      .field("head", head)
      .str();
}

std::optional<FrameGSensor> FrameGSensor::fromJson(const nlohmann::json& object) {
  JsonFields f(object);
  FrameGSensor g;
  // The keys are upper case. Fractions lose their decimals toward zero, so 12.9 becomes 12 and
  // -0.9 becomes 0.
  g.x = f.truncated("X", 0);
  g.y = f.truncated("Y", 0);
  g.z = f.truncated("Z", 0);
  return ifOk(f, g);
}

std::string FrameGSensor::toString() const {
  return DebugText("FrameGSensor").field("x", x).field("y", y).field("z", z).str();
}

std::optional<FrameDuration> FrameDuration::fromJson(const nlohmann::json& object) {
  JsonFields f(object);
  FrameDuration d;
  // Both totals accept integers and reals, unlike the GPS coordinates, which must be reals.
  d.duration = f.number("sum_duration", 0.0);
  d.distance = f.number("sum_distance", 0.0);
  return ifOk(f, d);
}

std::string FrameDuration::toString() const {
  return DebugText("FrameDuration").field("duration", duration).field("distance", distance).str();
}

std::optional<Signal> Signal::fromJson(const nlohmann::json& object) {
  JsonFields f(object);
  Signal s;
  s.brake = f.boolean("brake", false);
  s.signalLeft = f.boolean("signal_left", false);
  s.signalRight = f.boolean("signal_right", false);
  return ifOk(f, s);
}

std::string Signal::toString() const {
  return DebugText("Signal")
      .field("brake", brake)
      .field("signalLeft", signalLeft)
      .field("signalRight", signalRight)
      .str();
}

// Keeps the signal block alone. FrameEvent::fromJson reads the same JSON again for its own signal
// events, so a change to these keys has to be made in both places.
std::optional<Can> Can::fromJson(const nlohmann::json& object) {
  JsonFields f(object);
  f.real("volt", 0.0);  // checked, not kept
  const auto signal = optionalBlock<Signal>(f, "signal", Signal::init);
  // Covers two separate failures: a malformed signal block, and a "volt" that is not a real or a
  // "can" that is not an object.
  if (!signal || !f.ok()) return std::nullopt;
  return Can{*signal};
}

std::string Can::toString() const { return DebugText("Can").field("signal", signal.toString()).str(); }

std::optional<Line> Line::fromJson(const nlohmann::json& object) {
  JsonFields f(object);
  const std::string state = f.text("state", "none");
  Line l;
  // A state text that matches none of these becomes none and the line stays valid; a state that is
  // not text fails it.
  l.state = state == "alert"     ? LineState::alert
            : state == "warning" ? LineState::warning
            : state == "normal"  ? LineState::normal
                                 : LineState::none;
  return ifOk(f, l);
}

std::string Line::toString() const { return DebugText("Line").field("state", lineStateName(state)).str(); }

// Both figures may be numbers or numeric texts. The choice of headway key tests presence alone, so
// an "hmwttc" of null is still picked and fails the block, even beside a good "hmw_ttc".
std::optional<HMW> HMW::fromJson(const nlohmann::json& object) {
  JsonFields f(object);
  HMW h;
  h.distance = numberOrDecimalText(f, "distance");
  // Recorders write the headway time as "hmw_ttc"; the older key wins when both are there.
  h.hmwttc = numberOrDecimalText(f, f.has("hmwttc") ? "hmwttc" : "hmw_ttc");
  const std::string state = f.text("state", "none");
  // "danger" and "alert" both map to alert, and hmwStateName prints "alert" for either. An unknown
  // text gives none without failing.
  h.hmwState = state == "normal"                       ? HmwState::normal
               : state == "warning"                    ? HmwState::warning
               : state == "danger" || state == "alert" ? HmwState::alert
               : state == "near"                       ? HmwState::near
                                                       : HmwState::none;
  return ifOk(f, h);
}

std::string HMW::toString() const {
  return DebugText("HMW")
      .field("distance", distance)
      .field("hmwttc", hmwttc)
      .field("hmwState", hmwStateName(hmwState))
      .str();
}

std::optional<LDW> LDW::fromJson(const nlohmann::json& object) {
  JsonFields f(object);
  const auto left = optionalBlock<Line>(f, "left", Line::initDefault);
  const auto right = optionalBlock<Line>(f, "right", Line::initDefault);
  // f.ok() matters even though f reads no typed member here: it catches an "ldw" that is not an
  // object, for which both lines would have come back as defaults.
  if (!left || !right || !f.ok()) return std::nullopt;
  LDW l;
  l.leftLine = *left;
  l.rightLine = *right;
  return l;
}

std::string LDW::toString() const {
  return DebugText("LDW").field("rightLine", rightLine.toString()).field("leftLine", leftLine.toString()).str();
}

std::optional<ADAS> ADAS::fromJson(const nlohmann::json& object) {
  JsonFields f(object);
  const auto hmw = optionalBlock<HMW>(f, "hmw", HMW::initDefault);
  const auto ldw = optionalBlock<LDW>(f, "ldw", LDW::initDefault);
  const int64_t accelhline = f.integer("accelhline", 0);
  // A failure deep inside, such as a line state that is not text, climbs through LDW and this test
  // up to the frame.
  if (!hmw || !ldw || !f.ok()) return std::nullopt;
  return ADAS{*hmw, *ldw, accelhline};
}

std::string ADAS::toString() const {
  return DebugText("ADAS")
      .field("hmw", hmw.toString())
      .field("ldw", ldw.toString())
      .field("accelhline", accelhline)
      .str();
}

// Unlike the other blocks, an object here cannot fail on its contents, because unknown codes and
// values that are not text simply match nothing.
std::optional<DrvError> DrvError::fromJson(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  DrvError e;
  // The codes are the values; the keys are not looked at. {"0": "sim", "1": "network"} clears
  // simExist and network.
  for (const auto& [key, value] : object.items()) {
    const std::string code = jsonText(value);
    // Each value matches at most one code. The camera codes raise a fault flag, while the SIM and
    // network codes set their flag to false, since those flags state that something works.
    if (code == "adas_camera_fail") e.adasCameraError = true;
    else if (code == "adas_camera_block_fail") e.adasCameraBlock = true;
    else if (code == "adas_camera_low_visibility_fail") e.adasCameraLowVisibility = true;
    else if (code == "adas_camera_angle_fail") e.adasCameraAngle = true;
    else if (code == "dsm_camera_fail") e.dsmCameraError = true;
    // Recorders spell the driver-camera block "blocked"; both mean the same fault.
    else if (code == "dsm_camera_block_fail" || code == "dsm_camera_blocked_fail") e.dsmCameraBlock = true;
    else if (code == "sim_use_fail") e.simEnable = false;
    else if (code == "sim") e.simExist = false;
    else if (code == "network") e.network = false;
    // "gps" is known but does not set gpsError; other codes are ignored.
  }
  return e;
}

std::string DrvError::toString() const {
  return DebugText("DrvError")
      .field("adasCameraError", adasCameraError)
      .field("adasCameraBlock", adasCameraBlock)
      .field("adasCameraLowVisibility", adasCameraLowVisibility)
      .field("adasCameraAngle", adasCameraAngle)
      .field("dsmCameraError", dsmCameraError)
      .field("dsmCameraBlock", dsmCameraBlock)
      .field("gpsError", gpsError)
      .field("simExist", simExist)
      .field("simEnable", simEnable)
      .field("network", network)
      .str();
}

// The empty name makes the text start at the brace, so each toString can put its own type name in
// front.
std::string DrvFrame::fieldsText() const {
  return DebugText("")
      .field("timeString", timeString)
      .field("time", time.toString(Qt::ISODateWithMs).toStdString())
      .field("speed", speed.toString())
      .field("gps", gps.toString())
      .field("gSensor", gSensor.toString())
      .field("error", error.toString())
      .field("event", event.toString())
      .str();
}

std::string DrvFrame::toString() const { return "DrvFrame" + fieldsText(); }

// Reads everything into locals and fills the frame at the end. Time, speed, event, gsensor, gyro
// and sum_duration are required; gps, can, adas and error may be absent or null.
std::optional<KTLDrvFrame> KTLDrvFrame::fromJson(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  JsonFields f(object);
  KTLDrvFrame frame;

  const nlohmann::json* time = f.find("time");
  if (time == nullptr || !time->is_string()) return std::nullopt;
  frame.timeString = time->get<std::string>();
  const QDateTime parsed = QDateTime::fromString(QString::fromStdString(frame.timeString), Qt::ISODateWithMs);
  if (!parsed.isValid()) return std::nullopt;
  // A time with an offset is converted: "2024-05-01T10:00:00Z" becomes 19:00 on a machine at
  // UTC+9. A time without one is already taken as local and stays the same. timeString keeps the
  // text as recorded.
  frame.time = parsed.toLocalTime();

  const nlohmann::json* speed = f.find("speed");
  if (speed == nullptr) return std::nullopt;
  const auto s = Speed::fromJson(*speed);
  const auto gps = GpsData::fromJson(f.find("gps"));
  const nlohmann::json* canJson = f.find("can");
  // A null block is treated like an absent one, so FrameEvent::fromJson leaves its vehicle signals
  // inactive in both cases.
  if (canJson != nullptr && canJson->is_null()) canJson = nullptr;
  const auto can = optionalBlock<Can>(f, "can", Can::initDefault);
  const auto adas = optionalBlock<ADAS>(f, "adas", ADAS::initDefault);
  // The recorder writes null for a second without device errors.
  const auto error = optionalBlock<DrvError>(f, "error", DrvError::init);
  // f itself is not tested, because it is used here for lookups alone and each block reports
  // through its own optional.
  if (!s || !gps || !can || !adas || !error) return std::nullopt;

  const nlohmann::json* event = f.find("event");
  const nlohmann::json* gsensor = f.find("gsensor");
  const nlohmann::json* gyro = f.find("gyro");
  const nlohmann::json* totals = f.find("sum_duration");
  // This tests presence alone. A null event, gsensor or sum_duration gets past it and then fails
  // in its own fromJson as a non-object.
  if (event == nullptr || gsensor == nullptr || gyro == nullptr || totals == nullptr) return std::nullopt;
  // Needs the raw "can" JSON as well as the event, since the brake event combines the pedal signal
  // with a harsh brake.
  const auto e = FrameEvent::fromJson(*event, canJson);
  const auto g = FrameGSensor::fromJson(*gsensor);
  const auto gy = FrameGyroSensor::fromJson(*gyro);
  const auto d = FrameDuration::fromJson(*totals);
  if (!e || !g || !gy || !d) return std::nullopt;

  frame.speed = *s;
  frame.gps = *gps;
  frame.can = *can;
  frame.adas = *adas;
  frame.error = *error;
  frame.event = *e;
  frame.gSensor = *g;
  frame.gyroSensor = *gy;
  frame.totals = *d;
  return frame;
}

// Gives a frame stamped with the current time for use without a record. timeString and the two
// motion sensors keep their member defaults.
KTLDrvFrame KTLDrvFrame::init() {
  KTLDrvFrame frame;
  frame.time = QDateTime::currentDateTime();
  frame.speed = Speed::init();
  frame.gps = GpsData::init();
  frame.error = DrvError::init();
  frame.event = FrameEvent::init();
  frame.adas = ADAS::initDefault();
  frame.can = Can::initDefault();
  frame.totals = FrameDuration::init();
  return frame;
}

std::string KTLDrvFrame::toString() const {
  std::string base = fieldsText();
  // fieldsText ends in "}", so dropping one character leaves the list open for more fields.
  base.pop_back();  // reopen the braces for the frame's own blocks
  // The second text's opening brace is replaced by ", ", which joins the two lists: "{event: x}"
  // and "{adas: y}" become "KTLDrvFrame{event: x, adas: y}".
  return "KTLDrvFrame" + base +
         DebugText("")
             .field("adas", adas.toString())
             .field("can", can.toString())
             .field("gyroSensor", gyroSensor.toString())
             .field("totals", totals.toString())
             .str()
             .replace(0, 1, ", ");
}

}  // namespace zavix::app
