/*
 * Turns the camera's telemetry, in three encodings, into display records, and reads a recording's
 * start time from its file name. A packed binary record and a comma-separated text line both end
 * in the same record type, so the display need not know which one the recording held; a JSON
 * object fills a separate type. The functions share no state of their own and can be called in any
 * order. Missing text or JSON values do not fail a record, and only unusable JSON is reported to
 * the caller.
 */
#include "media/osd_records.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include <json-c/json.h>

#include "media/byte_order.h"
#include "media/diagnostics.h"
#include "media/ffmpeg_util.h"

namespace zavix::media {

namespace {

constexpr size_t kMaxText = 255;

int32_t gToMilli(float g) {
  const double mg = static_cast<double>(g) * 5000.0;
  if (std::isnan(mg)) return 0;  // "nan" in the line: no reading
  if (mg >= 1000.0) return 1000;  // the display's scale ends at 1 g; below it is left open
  // Tested while still a double, because casting an out-of-range value to int32_t is undefined;
  // negative infinity ends here too.
  if (mg <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(mg);
}

// Returns null for a null or non-object parent, so lookups can be chained through absent sections.
// The value is borrowed from the parent and must not outlive the root.
json_object* member(json_object* obj, const char* key) {
  json_object* value = nullptr;
  if (!obj || !json_object_is_type(obj, json_type_object) || !json_object_object_get_ex(obj, key, &value)) return nullptr;
  return value;
}
std::string textOf(json_object* obj, const char* key) {
  json_object* v = member(obj, key);
  // A value that is not a string comes back as its JSON text, so a numeric 12 reads as "12".
  std::string s = v ? json_object_get_string(v) : "";
  if (s.size() > kMaxText) s.resize(kMaxText);
  return s;
}
int64_t intOf(json_object* obj, const char* key) {
  json_object* v = member(obj, key);
  return v ? json_object_get_int64(v) : 0;
}
double realOf(json_object* obj, const char* key) {
  json_object* v = member(obj, key);
  return v ? json_object_get_double(v) : 0;
}
// A real truncated to a whole number. The camera's text may say anything: NaN reads as 0 and
// values beyond the 64-bit range stop at its ends rather than converting to nonsense.
int64_t wholeOf(json_object* obj, const char* key) {
  const double v = realOf(obj, key);
  if (std::isnan(v)) return 0;
  constexpr double kTop = 9223372036854775808.0;  // 2^63, exact in a double
  // The top needs >= because 2^63 itself does not fit in int64_t, while -2^63 does, so the lower
  // test is a strict <.
  if (v >= kTop) return std::numeric_limits<int64_t>::max();
  if (v < -kTop) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

}  // namespace

TraxTextValues parseTraxText(const char* line) {
  TraxTextValues v;
  // Scanning stops at the first field that does not match, and later fields keep the values v was
  // constructed with. The slashes and dots must match literally, and the arguments must stay in
  // the order of the text, which differs from the binary layout.
  std::sscanf(line, "%d,%d,%d,%d,%d/%d,%d,%d,%lf,%lf,%d/%f,%f,%f,%d,%d,%d,%d,%d,%d/%d.%d.%d,%d,%d,%d,%d,%d",
              &v.canSpeed, &v.rpm, &v.signalL, &v.signalR, &v.brake, &v.gpsSignal, &v.gpsFix, &v.gpsSpeed, &v.lat,
              &v.lon, &v.gpsDirection, &v.gx, &v.gy, &v.gz, &v.ldw, &v.fcw, &v.pcw, &v.leftDistance,
              &v.rightDistance, &v.ttc, &v.major, &v.minor, &v.patch, &v.product, &v.isMph, &v.slrActive,
              &v.slrResult, &v.slrLimit);
  return v;
}

// r must point to at least 80 readable bytes, as the last field takes bytes 78 and 79; no length
// is checked here. Offsets 15, 61 and 73 are skipped.
TraxPrzDisplayRecord przRecord(const uint8_t* r) {
  auto i32 = [r](int at) { return static_cast<int32_t>(le32(r + at)); };
  // The cast restores the sign: 0xFFFF reads as -1, not 65535.
  auto i16 = [r](int at) { return static_cast<int16_t>(le16(r + at)); };
  TraxPrzDisplayRecord d;
  d.canSpeed = i32(4);
  d.rpm = i32(8);
  d.signalL = r[12];
  d.signalR = r[13];
  d.signalBrake = r[14];
  d.gpsSignal = i32(16);
  d.gpsFix = i32(20);
  d.gpsLat = leDouble(r + 24);
  d.gpsLon = leDouble(r + 32);
  d.gpsSpeed = i32(40);
  d.gpsDirection = i32(44);
  // The record carries centi-g; the display shows mG.
  d.gsensorX = static_cast<int32_t>(static_cast<int64_t>(i32(48)) * 10);
  d.gsensorY = static_cast<int32_t>(static_cast<int64_t>(i32(52)) * 10);
  d.gsensorZ = static_cast<int32_t>(static_cast<int64_t>(i32(56)) * 10);
  d.ldwStatus = r[60];
  d.leftDistance = i16(62);
  d.rightDistance = i16(64);
  d.fcwStatus = r[66];
  d.forwardTtc = i16(68);
  d.pcwStatus = r[70];
  d.product = r[71];
  d.isMph = r[72];
  d.slrActive = i16(74);
  d.slrResult = i16(76);
  d.slrSpeedLimit = i16(78);
  return d;
}

TraxPrzDisplayRecord traxRecord(const std::string& line) {
  const TraxTextValues v = parseTraxText(line.c_str());
  TraxPrzDisplayRecord d;
  d.canSpeed = v.canSpeed;
  d.rpm = v.rpm;
  // The narrowing casts here and below keep only the low bits, so 300 in the text would become 44.
  d.signalL = static_cast<uint8_t>(v.signalL);
  d.signalR = static_cast<uint8_t>(v.signalR);
  d.signalBrake = static_cast<uint8_t>(v.brake);
  d.gpsSignal = v.gpsSignal;
  d.gpsFix = v.gpsFix;
  d.gpsSpeed = v.gpsSpeed;
  d.gpsLat = v.lat;
  d.gpsLon = v.lon;
  d.gpsDirection = v.gpsDirection;
  d.gsensorX = gToMilli(v.gx);
  d.gsensorY = gToMilli(v.gy);
  d.gsensorZ = gToMilli(v.gz);
  d.ldwStatus = static_cast<uint8_t>(v.ldw);
  d.fcwStatus = static_cast<uint8_t>(v.fcw);
  d.pcwStatus = static_cast<uint8_t>(v.pcw);
  d.leftDistance = static_cast<int16_t>(v.leftDistance);
  d.rightDistance = static_cast<int16_t>(v.rightDistance);
  d.forwardTtc = static_cast<int16_t>(v.ttc);
  d.product = static_cast<uint8_t>(v.product);
  d.isMph = static_cast<uint8_t>(v.isMph);
  d.slrActive = static_cast<int16_t>(v.slrActive);
  d.slrResult = static_cast<int16_t>(v.slrResult);
  d.slrSpeedLimit = static_cast<int16_t>(v.slrLimit);
  return d;
}

// On false, d is untouched. On true, each field set here is overwritten, with an empty string or 0
// where its key is absent, so nothing stale survives from an earlier record.
bool viglRecord(const std::string& text, ViglDisplayRecord& d) {
  JsonPtr root(json_tokener_parse(text.c_str()));
  if (!root || !json_object_is_type(root.get(), json_type_object)) return false;
  json_object* r = root.get();
  d.model = textOf(r, "MODEL");
  d.version = textOf(r, "VERSION");
  d.serial = textOf(r, "SERIAL");
  d.speedUnit = intOf(r, "SPEEDUNIT");
  d.speedSource = intOf(r, "SPEEDSOURCE");
  d.speed = intOf(r, "SPEED");
  // g may be null when the section is absent; the three axes then read as 0.
  json_object* g = member(r, "GSENSOR");
  d.gsensorX = wholeOf(g, "X");
  d.gsensorY = wholeOf(g, "Y");
  d.gsensorZ = wholeOf(g, "Z");
  json_object* gps = member(r, "GPS");
  d.gpsFix = intOf(gps, "FIX");
  d.latitude = realOf(gps, "LA");
  d.longitude = realOf(gps, "LO");
  json_object* algo = member(r, "ALGO");
  d.driver = textOf(algo, "DRIVER");
  d.psr = intOf(algo, "PSR");
  d.pfid = intOf(algo, "PFID");
  d.yaw = intOf(algo, "YAW");
  d.pitch = intOf(algo, "PITCH");
  d.lyaw = intOf(algo, "LYAW");
  d.lpitch = intOf(algo, "LPITCH");
  d.cyaw = intOf(algo, "CYAW");
  d.cpitch = intOf(algo, "CPITCH");
  d.croll = intOf(algo, "CROLL");
  return true;
}

int64_t startTimeFromName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  diagf("Title: %s", name.c_str());
  std::tm tm{};
  // The widths split digits that have no separators: "_142530" gives 14, 25 and 30. Text after the
  // seconds is ignored, so an extension or suffix does no harm.
  if (std::sscanf(name.c_str(), "%4d%2d%2d_%2d%2d%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec) != 6) {
    diag("Failed to parse time string");
    return 0;
  }
  // struct tm counts years from 1900 and months from 0, so 2024 becomes 124 and March becomes 2.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // Lets mktime decide whether daylight saving applies. The name is taken as local time of the
  // machine running this, so the result depends on its time zone.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) {
    diag("Failed to convert to time_t");
    return 0;
  }
  return static_cast<int64_t>(t);
}

}  // namespace zavix::media
