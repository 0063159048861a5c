/*
 * Decodes fixed-offset little-endian driving records, folds consecutive ones into a running
 * aggregate and renders that aggregate as one JSON frame. A record goes through parseDrvRecord and
 * then addDrvRecord, and drvFrameJson turns the collected sums, maxima and flags into averages and
 * names. The aggregate is the only state carried between calls, and its count decides whether a
 * record starts a window or extends it. Records must be added in time order, because some fields
 * keep the first value and others the latest. The two escaping functions at the end work on plain
 * text and share their rules, so a length computed beforehand matches the bytes written.
 */
#include "media/drv_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <json-c/json.h>

#include "media/byte_order.h"

namespace zavix::media {

// The caller must supply at least 155 readable bytes, as the last one read is b[154]. The record's
// own size field is copied out but does not bound these reads.
DrvRecord parseDrvRecord(const uint8_t* b) {
  DrvRecord r;
  r.recordSize = le16(b + 4);
  r.time = le32(b + 6);
  r.tzOffset = le16(b + 10);
  r.recordState = b[15];
  r.speed = le16(b + 16);
  r.accMode = b[18];
  r.ignition = b[19];
  r.errorBits = le32(b + 20);
  r.opMode = b[24];
  r.gsensorEvents = b[32];
  r.panic = b[33];
  r.overSpeed = b[34];
  r.fvsa = b[35];
  r.fpw = b[36];
  r.fcw = b[37];
  r.ldw = b[38];
  r.hmw = b[39];
  r.pcw = b[41];
  r.speedLimit = b[42];
  r.laneState = b[45];
  r.headwayTime = b[46];
  r.headwayDistance = b[47];
  r.drowsiness = b[48];
  r.distraction = b[49];
  r.yawning = b[50];
  r.phone = b[51];
  r.smoking = b[52];
  r.noSeatBelt = b[53];
  r.gpsValid = b[64];
  r.latitude = leDouble(b + 72);
  r.longitude = leDouble(b + 80);
  // The cast through int16_t restores the sign: the raw value 0xFFFF becomes -1 instead of 65535.
  // The motion axes below need the same treatment.
  r.heading = static_cast<int16_t>(le16(b + 88));
  r.gsensorX = static_cast<int16_t>(le16(b + 96));
  r.gsensorY = static_cast<int16_t>(le16(b + 98));
  r.gsensorZ = static_cast<int16_t>(le16(b + 100));
  r.gyroX = static_cast<int32_t>(le32(b + 112));
  r.gyroY = static_cast<int32_t>(le32(b + 116));
  r.gyroZ = static_cast<int32_t>(le32(b + 120));
  r.voltage = le16(b + 128);
  r.rpm = le16(b + 132);
  r.odometer = le32(b + 138);
  r.breathalyzer = b[146];
  r.taxiState = b[147];
  r.drivingService = b[148];
  r.vehicleSignals = b[154];
  return r;
}

namespace {

// Event bytes: 0 off, 3 not reported by the device.
bool eventSet(uint8_t v) { return v != 0 && v != 3; }

// The latest set value wins, while 0 and 3 never overwrite: 1, 0, 2, 3 ends as 2. A window that
// opens with 3 keeps it until a set value arrives, so later zeros do not turn "not reported" into
// "off".
void takeEvent(uint8_t& current, uint8_t value) {
  if (eventSet(value)) current = value;
}
// Keeps the highest level seen rather than the latest. A 3 is filtered out before the comparison,
// since as a plain number it would outrank levels 1 and 2.
void takeLargerEvent(uint8_t& current, uint8_t value) {
  if (eventSet(value) && value > current) current = value;
}
template <class T> void takeMax(T& current, T value) { current = std::max(current, value); }

// The sums wrap like the recorders' 32-bit counters instead of overflowing a signed type.
void addWrapping(int32_t& sum, int32_t value) {
  sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(value));
}

}  // namespace

void addDrvRecord(DrvAggregate& a, const DrvRecord& r) {
  // Setting count to 0 is enough to start a new window, because every other field is then
  // replaced, apart from the two saved below.
  if (a.count == 0) {
    DrvAggregate fresh;
    // These two are not derived from records, so they are carried across the reset; otherwise
    // values set before the first record would be lost.
    fresh.frameDuration = a.frameDuration;
    fresh.runningDistance = a.runningDistance;
    a = fresh;
    a.count = 1;
    a.time = r.time;
    a.tzOffset = r.tzOffset;
    a.speedSum = r.speed;
    a.rpmSum = r.rpm;
    a.recordState = r.recordState;
    a.accMode = r.accMode;
    a.ignition = r.ignition;
    a.opMode = r.opMode;
    a.errorBits = r.errorBits;
    a.gsensorEvents = r.gsensorEvents;
    a.vehicleSignals = r.vehicleSignals;
    // Event bytes are seeded raw, including 3, because drvFrameJson needs that value to leave
    // unreported events out.
    a.panic = r.panic;
    a.overSpeed = r.overSpeed;
    a.fvsa = r.fvsa;
    a.fpw = r.fpw;
    a.pcw = r.pcw;
    a.drowsiness = r.drowsiness;
    a.distraction = r.distraction;
    a.yawning = r.yawning;
    a.phone = r.phone;
    a.smoking = r.smoking;
    a.noSeatBelt = r.noSeatBelt;
    a.fcw = r.fcw;
    a.ldw = r.ldw;
    a.hmw = r.hmw;
    a.speedLimit = r.speedLimit;
    a.laneState = r.laneState;
    a.breathalyzer = r.breathalyzer;
    a.taxiState = r.taxiState;
    a.drivingService = r.drivingService;
    a.headwayTimeSum = r.headwayTime;
    a.headwayDistanceSum = r.headwayDistance;
    a.gpsValid = r.gpsValid;
    a.latitude = r.latitude;
    a.longitude = r.longitude;
    a.heading = r.heading;
    a.gsensorSum[0] = r.gsensorX;
    a.gsensorSum[1] = r.gsensorY;
    a.gsensorSum[2] = r.gsensorZ;
    a.gyroSum[0] = r.gyroX;
    a.gyroSum[1] = r.gyroY;
    a.gyroSum[2] = r.gyroZ;
    a.voltage = r.voltage;
    a.firstOdometer = a.lastOdometer = r.odometer;
    return;
  }
  // Must advance once per record, as the averages divide by it. Fields not touched below, such as
  // time, mode, position, heading and voltage, keep the first record's value.
  ++a.count;
  a.speedSum += r.speed;
  a.rpmSum += r.rpm;
  // The larger number replaces the smaller and the bits are not combined: 8 followed by 16 leaves
  // 16.
  takeMax(a.errorBits, r.errorBits);
  // Bits accumulate, so an event seen in one record stays for the whole window: 1 followed by 4
  // gives 5.
  a.gsensorEvents |= r.gsensorEvents;
  a.vehicleSignals |= r.vehicleSignals;
  // The first entry spells out std::pair so that the braced ones after it take the same type. Each
  // holds a pointer, which lets takeEvent write into the aggregate and not into a copy.
  for (auto [field, value] : {std::pair{&a.panic, r.panic}, {&a.overSpeed, r.overSpeed}, {&a.fvsa, r.fvsa},
                              {&a.fpw, r.fpw}, {&a.pcw, r.pcw}, {&a.drowsiness, r.drowsiness},
                              {&a.distraction, r.distraction}, {&a.yawning, r.yawning}, {&a.phone, r.phone},
                              {&a.smoking, r.smoking}, {&a.noSeatBelt, r.noSeatBelt}}) {
    takeEvent(*field, value);
  }
  takeLargerEvent(a.fcw, r.fcw);
  takeLargerEvent(a.ldw, r.ldw);
  takeLargerEvent(a.hmw, r.hmw);
  takeMax(a.speedLimit, r.speedLimit);
  takeMax(a.laneState, r.laneState);
  takeMax(a.breathalyzer, r.breathalyzer);
  takeMax(a.taxiState, r.taxiState);
  takeMax(a.drivingService, r.drivingService);
  a.headwayTimeSum += r.headwayTime;
  a.headwayDistanceSum += r.headwayDistance;
  addWrapping(a.gsensorSum[0], r.gsensorX);
  addWrapping(a.gsensorSum[1], r.gsensorY);
  addWrapping(a.gsensorSum[2], r.gsensorZ);
  addWrapping(a.gyroSum[0], r.gyroX);
  addWrapping(a.gyroSum[1], r.gyroY);
  addWrapping(a.gyroSum[2], r.gyroZ);
  // Zero counts as no reading and changes neither end. Readings 0, 1200, 0, 1205 give first 1200
  // and last 1205.
  if (r.odometer != 0) {
    if (a.firstOdometer == 0) a.firstOdometer = r.odometer;
    a.lastOdometer = r.odometer;
  }
}

namespace {

json_object* newString(const char* s) { return json_object_new_string(s); }
json_object* newDouble(double v) { return json_object_new_double(v); }
json_object* newInt(int64_t v) { return json_object_new_int64(v); }

// Every key is a string literal added once to its object: json-c then neither copies it nor looks
// it up first, which spares an allocation per value.
void add(json_object* obj, const char* key, json_object* value) {
  // The object takes over the value's reference, so callers must not release it afterwards. A null
  // value is stored as JSON null. Adding the same key twice would produce a duplicate, since no
  // lookup is made.
  json_object_object_add_ex(obj, key, value, JSON_C_OBJECT_ADD_KEY_IS_NEW | JSON_C_OBJECT_ADD_CONSTANT_KEY);
}

json_object* stateObject(const char* state) {
  json_object* o = json_object_new_object();
  add(o, "state", newString(state));
  return o;
}

const char* errorCode(uint32_t bits) {
  // The order is the priority, highest bit first: 96 holds both 64 and 32 and yields the name for
  // 64. Bits without an entry, such as 2, yield null.
  static constexpr std::pair<uint32_t, const char*> kCodes[] = {
      {128, "dsm_camera_blocked_fail"}, {64, "adas_camera_low_visibility_fail"}, {32, "adas_camera_fail"},
      {16, "server_fail"},              {8, "network_device_fail"},              {1, "camera_fail"},
  };
  for (auto [bit, name] : kCodes) {
    if (bits & bit) return name;
  }
  return nullptr;
}

const char* protocolName(uint8_t mode) {
  switch (mode) {
    case 1: return "OBD";
    case 2: return "J1939";
    case 4: return "3-WIRE Harness";
    case 5: return "VOLTAGE";
    case 6: return "GSENSOR";
    default: return "UNKNOWN";
  }
}

// Both callers skip 3 beforehand, so "UNKNOWN" appears only for values of 4 and above.
const char* levelName(uint8_t v, const char* one, const char* two) {
  return v == 0 ? "NONE" : v == 1 ? one : v == 2 ? two : "UNKNOWN";
}

// Several bits may be set after merging, but only one name is returned, by the order of the tests:
// 5 holds 1 and 4 and gives "IMPACT". "UNKNOWN" is left for values with none of the five bits,
// such as 32.
const char* gsensorEventName(uint8_t bits) {
  if (bits & 16) return "E-CALL";
  if (bits & 1) return "IMPACT";
  if (bits & 2) return "HARSH_RUN";
  if (bits & 4) return "HARSH_BRAKE";
  if (bits & 8) return "HARSH_TURN";
  return bits ? "UNKNOWN" : "NONE";
}

const char* ldwName(uint8_t v) {
  switch (v) {
    case 0: return "NONE";
    case 1: return "LDWR";
    case 2: return "LDWL";
    case 4: return "RLC";
    case 5: return "FLC";
    // Null tells the caller to omit the key; this covers 3, the unreported value.
    default: return nullptr;
  }
}

std::string localTimeText(uint32_t time, uint16_t offsetMinutes) {
  // Shifting the time first makes gmtime_r return the device's wall clock, independent of the
  // server's time zone. Time 0 with offset 540 prints as 1970-01-01T09:00:00+09:00.
  std::time_t t = static_cast<std::time_t>(time) + static_cast<std::time_t>(offsetMinutes) * 60;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%+03d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, offsetMinutes / 60, offsetMinutes % 60);
  return buf;
}

}  // namespace

JsonPtr drvFrameJson(const DrvAggregate& a) {
  // An empty window gives no frame, which also keeps the divisions by count below from dividing by
  // zero.
  if (a.count == 0) return nullptr;
  const double n = a.count;
  json_object* frame = json_object_new_object();
  // Owns the root from here on, and with it each child once it is added. The raw pointer is used
  // only for filling.
  JsonPtr owner(frame);

  add(frame, "time", newString(localTimeText(a.time, a.tzOffset).c_str()));

  // Whole-number division drops the fraction: 1500 and 1501 average to 1500. The same figure goes
  // into both "speed" and "can".
  const uint32_t rpm = a.rpmSum / a.count;
  json_object* speed = json_object_new_object();
  add(speed, "speed", newDouble(static_cast<double>(a.speedSum / a.count)));
  add(speed, "rpm", newInt(rpm));
  add(frame, "speed", speed);

  if (a.errorBits == 0) {
    add(frame, "error", nullptr);
  } else {
    json_object* error = json_object_new_object();
    // An error value with no named bit, such as 2, still produces an object, but an empty one,
    // which differs from the null written for no error.
    if (const char* code = errorCode(a.errorBits)) add(error, "error_code", newString(code));
    add(frame, "error", error);
  }

  json_object* status = json_object_new_object();
  add(status, "record", newInt(a.recordState));
  add(status, "acc_mode", newInt(a.accMode));
  add(status, "op_mode", newInt(a.opMode));
  add(status, "breathalyzer", newInt(a.breathalyzer));
  add(status, "taxi_state", newInt(a.taxiState));
  add(status, "driving_service", newInt(a.drivingService));
  add(frame, "device_status", status);

  json_object* gsensor = json_object_new_object();
  json_object* gyro = json_object_new_object();
  // These must be literals or live as long, because add() stores the key pointer without copying
  // it.
  static const char* kAxes[] = {"X", "Y", "Z"};
  for (int i = 0; i < 3; ++i) {
    // Here n is a double, so fractions survive: a sum of 5 over 2 records gives 2.5. Gyro sums are
    // also scaled down by 1000.
    add(gsensor, kAxes[i], newDouble(a.gsensorSum[i] / n));
    add(gyro, kAxes[i], newDouble(a.gyroSum[i] / 1000.0 / n));
  }
  add(frame, "gsensor", gsensor);
  add(frame, "gyro", gyro);

  // A position that is no number would make the frame text invalid JSON; it is no fix.
  const bool finite = std::isfinite(a.latitude) && std::isfinite(a.longitude);
  // A coordinate of exactly 0 on either axis is treated as no position, even when the valid flag
  // is set.
  if (a.gpsValid && finite && a.latitude != 0 && a.longitude != 0) {
    json_object* gps = json_object_new_object();
    add(gps, "lat", newDouble(a.latitude));
    add(gps, "lon", newDouble(a.longitude));
    // Heading is held in tenths: 905 becomes 90.5.
    add(gps, "head", newDouble(a.heading / 10.0));
    add(frame, "gps", gps);
  } else {
    add(frame, "gps", nullptr);
  }

  json_object* can = json_object_new_object();
  // The division comes before the conversion, so 12800 is written as 12.0.
  add(can, "volt", newDouble(static_cast<double>(a.voltage / 1000)));
  add(can, "rpm", newInt(rpm));
  add(can, "ignition", json_object_new_boolean(a.ignition != 0));
  // The reading at the end of the frame, in km; 0.0 when the records carry none.
  add(can, "odometer", newDouble(a.lastOdometer / 10.0));
  add(can, "protocol", newString(protocolName(a.accMode)));
  json_object* signal = json_object_new_object();
  // Signal keys appear only when set and are never written as false. A value of 5 gives "brake"
  // and "signal_right".
  if (a.vehicleSignals & 1) add(signal, "brake", json_object_new_boolean(1));
  if (a.vehicleSignals & 2) add(signal, "signal_left", json_object_new_boolean(1));
  if (a.vehicleSignals & 4) add(signal, "signal_right", json_object_new_boolean(1));
  add(can, "signal", signal);
  add(frame, "can", can);

  // Tenths are averaged over all records, including those with zero: 15 and 25 over 2 records give
  // 2.0.
  const double headwayTtc = a.headwayTimeSum / 10.0 / n;
  json_object* adas = json_object_new_object();
  json_object* hmw = json_object_new_object();
  // The first match wins, so a collision level hides a headway warning. Testing for 1 or 2
  // explicitly keeps the unreported value 3 from raising either state.
  const char* hmwState = (a.fcw == 1 || a.fcw == 2)                                     ? "alert"
                         : (a.hmw == 1 || a.hmw == 2 || a.fpw == 1 || a.fpw == 2) ? "warning"
                         : headwayTtc > 0                                             ? "normal"
                                                                                      : "none";
  add(hmw, "state", newString(hmwState));
  add(hmw, "hmw_ttc", newDouble(headwayTtc));
  add(hmw, "distance", newDouble(a.headwayDistanceSum / 10.0 / n));
  add(adas, "hmw", hmw);
  json_object* ldw = json_object_new_object();
  // The low four bits describe the left side and the high four the right, with the same layout: 96
  // is 6 shifted up by four. With no departure event, a lane state of 33 gives left "normal" and
  // right "warning". Event 2 marks the left side and 1 the right, matching LDWL and LDWR in
  // ldwName.
  const char* left = a.ldw == 2 ? "alert" : (a.laneState & 6) ? "warning" : (a.laneState & 1) ? "normal" : "none";
  const char* right = a.ldw == 1 ? "alert" : (a.laneState & 96) ? "warning" : (a.laneState & 16) ? "normal" : "none";
  add(ldw, "left", stateObject(left));
  add(ldw, "right", stateObject(right));
  add(adas, "ldw", ldw);
  add(frame, "adas", adas);

  json_object* event = json_object_new_object();
  // Leaving the key out for 3 lets a reader tell "not reported" from "did not happen", which is
  // written as false.
  auto boolUnlessUnreported = [event](const char* key, uint8_t v) {
    if (v != 3) add(event, key, json_object_new_boolean(v != 0));
  };
  boolUnlessUnreported("fvsa", a.fvsa);
  boolUnlessUnreported("fpw", a.fpw);
  if (a.fcw != 3) add(event, "fcw", newString(levelName(a.fcw, "FCW", "FCW2")));
  add(event, "gsensor", newString(gsensorEventName(a.gsensorEvents)));
  if (a.speedLimit != 0) add(event, "slr", newInt(a.speedLimit));
  // Always present; a device that does not report them (3) has not raised them.
  add(event, "panic", json_object_new_boolean(eventSet(a.panic)));
  add(event, "speed", json_object_new_boolean(eventSet(a.overSpeed)));
  if (const char* name = ldwName(a.ldw)) add(event, "ldw", newString(name));
  if (a.hmw != 3) add(event, "hmw", newString(levelName(a.hmw, "HMW", "HMW2")));
  if (a.pcw == 1) add(event, "pcw", json_object_new_boolean(1));
  boolUnlessUnreported("drowsiness", a.drowsiness);
  boolUnlessUnreported("distraction", a.distraction);
  boolUnlessUnreported("yawning", a.yawning);
  boolUnlessUnreported("phone", a.phone);
  boolUnlessUnreported("smoking", a.smoking);
  boolUnlessUnreported("noseatbelt", a.noSeatBelt);
  add(frame, "event", event);

  json_object* duration = json_object_new_object();
  add(duration, "sum_duration", newInt(a.frameDuration));
  add(duration, "sum_distance", newDouble(a.runningDistance));
  add(frame, "sum_duration", duration);
  // Hands the complete tree to the caller.
  return owner;
}

namespace {

// json-c's escapes: the short forms, '/' included, and \u00xx with lower-case digits for the
// other control bytes; every other byte (DEL and non-ASCII too) goes out as it is.
const char* shortEscape(unsigned char c) {
  // Each form returned must be exactly two characters long, because appendJsonEscaped copies two
  // and jsonEscapedLength counts one extra. Null means the six-character form is needed.
  switch (c) {
    case '\b': return "\\b";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\f': return "\\f";
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '/': return "\\/";
    default: return nullptr;
  }
}

// Must accept every byte that shortEscape handles, or that escape is never used. The unsigned type
// matters: as signed chars, non-ASCII bytes would be negative and pass the test for control bytes.
bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c == '/'; }

}  // namespace

// Appends to whatever out already holds and adds no surrounding quotes. Runs of plain bytes are
// copied in one piece, with start marking the first byte not yet written.
void appendJsonEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!needsEscape(c)) continue;
    out.append(text.data() + start, i - start);
    if (const char* escape = shortEscape(c)) {
      out.append(escape, 2);
    } else {
      const char unicode[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(unicode, sizeof unicode);
    }
    start = i + 1;
  }
  // Writes the run after the last escape, or the whole text when nothing needed escaping.
  out.append(text.data() + start, text.size() - start);
}

size_t jsonEscapedLength(std::string_view text) {
  size_t length = text.size();
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Counts only the growth, as the byte itself is already in the length: a short form adds 1 and
    // the six-character form 5. The three bytes 'a', '/' and 0x01 give 3 + 1 + 5 = 9.
    if (needsEscape(c)) length += shortEscape(c) ? 1 : 5;
  }
  return length;
}

}  // namespace zavix::media
