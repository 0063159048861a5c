#include "app/model/subtitle_data/mp4/tlgx_data_struct.h"

#include <nlohmann/json.hpp>

#include "app/model/json_fields.h"

namespace zavix::app {

namespace {

// True unless the value is the number 0. A JSON false or null reads as off too: they can only
// mean "not set", and a signal must not light up for them.
bool flagOf(const JsonFields& f, const char* key) {
  const nlohmann::json* v = f.find(key);
  if (v == nullptr || v->is_null()) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  return true;
}

// The native reader writes a position or G-sensor value that was not a number as null; the
// rest of the sample is still good, so such a value reads as absent instead of failing it.
double measured(JsonFields& f, const char* key, double absent, bool anyNumber) {
  const nlohmann::json* v = f.find(key);
  if (v != nullptr && v->is_null()) return absent;
  return anyNumber ? f.number(key, absent) : f.real(key, absent);
}

template <typename T>
void takeLarger(T& mine, const T& theirs) {
  if (theirs > mine) mine = theirs;  // a NaN compares false and never replaces
}

}  // namespace

std::optional<TLGXDataStruct> TLGXDataStruct::fromJson(const nlohmann::json& sample) {
  JsonFields f(sample);
  TLGXDataStruct r;
  r.model = f.text("MODEL", "");
  r.canSpeed = f.integer("CAN_SPEED", -1);
  r.rpm = f.integer("RPM", -1);
  r.signalL = flagOf(f, "SIGNAL_L");
  r.signalR = flagOf(f, "SIGNAL_R");
  r.signalBrake = flagOf(f, "SIGNAL_BRAKE");
  r.gpsSignal = f.integer("GPS_SIGNAL", 0);
  r.gpsFix = f.integer("GPS_FIX", 0);
  r.gpsLat = measured(f, "GPS_LAT", 0.0, false);
  r.gpsLon = measured(f, "GPS_LON", 0.0, false);
  r.gpsSpeed = f.integer("GPS_SPEED", 0);
  r.gpsDirection = f.integer("GPS_DIRECTION", 0);
  r.gSensorX = measured(f, "GSENSOR_X", 0.0, true);
  r.gSensorY = measured(f, "GSENSOR_Y", 0.0, true);
  r.gSensorZ = measured(f, "GSENSOR_Z", 0.0, true);
  r.LDWStatus = f.integer("LDW_STATUS", 0);
  r.leftDistance = f.integer("LEFT_DISTANCE", 0);
  r.rightDistance = f.integer("RIGHT_DISTANCE", 0);
  r.FCWStatus = f.integer("FCW_STATUS", 0);
  r.forwardTTC = f.integer("FORWARD_TTC", 0);
  r.PCWStatus = f.integer("PCW_STATUS", 0);
  r.product = f.integer("PRODUCT", 0);
  r.isInch = f.integer("IS_MPH", 0);
  r.SLRActive = f.integer("SLR_ACTIVE", 0);
  r.SLRResult = f.integer("SLR_RESULT", 3);
  r.SLRSpeedLimit = f.integer("SLR_SPEED_LIMIT", 0);
  if (!f.ok()) return std::nullopt;
  return r;
}

void TLGXDataStruct::updateWithLargerValues(const TLGXDataStruct& other) {
  if (!other.model.empty()) model = other.model;
  takeLarger(canSpeed, other.canSpeed);
  takeLarger(rpm, other.rpm);
  takeLarger(gpsSignal, other.gpsSignal);
  takeLarger(gpsFix, other.gpsFix);
  takeLarger(gpsLat, other.gpsLat);
  takeLarger(gpsLon, other.gpsLon);
  takeLarger(gpsSpeed, other.gpsSpeed);
  takeLarger(gpsDirection, other.gpsDirection);
  takeLarger(gSensorX, other.gSensorX);
  takeLarger(gSensorY, other.gSensorY);
  takeLarger(gSensorZ, other.gSensorZ);
  takeLarger(LDWStatus, other.LDWStatus);
  takeLarger(leftDistance, other.leftDistance);
  takeLarger(rightDistance, other.rightDistance);
  takeLarger(FCWStatus, other.FCWStatus);
  takeLarger(forwardTTC, other.forwardTTC);
  takeLarger(PCWStatus, other.PCWStatus);
  takeLarger(product, other.product);
  takeLarger(isInch, other.isInch);
  // A sample without a recognised limit says nothing about the limit.
  if (other.SLRResult == 3 || other.SLRSpeedLimit == 0) return;
  takeLarger(SLRActive, other.SLRActive);
  takeLarger(SLRResult, other.SLRResult);
  takeLarger(SLRSpeedLimit, other.SLRSpeedLimit);
}

std::string TLGXDataStruct::toString() const {
  return DebugText("TLGXDataStruct")
      .field("model", model)
      .field("canSpeed", canSpeed)
      .field("rpm", rpm)
      .field("signalL", signalL)
      .field("signalR", signalR)
      .field("signalBrake", signalBrake)
      .field("gpsSignal", gpsSignal)
      .field("gpsFix", gpsFix)
      .field("gpsLat", gpsLat)
      .field("gpsLon", gpsLon)
      .field("gpsSpeed", gpsSpeed)
      .field("gpsDirection", gpsDirection)
      .field("gSensorX", gSensorX)
      .field("gSensorY", gSensorY)
      .field("gSensorZ", gSensorZ)
      .field("LDWStatus", LDWStatus)
      .field("leftDistance", leftDistance)
      .field("rightDistance", rightDistance)
      .field("FCWStatus", FCWStatus)
      .field("forwardTTC", forwardTTC)
      .field("PCWStatus", PCWStatus)
      .field("product", product)
      .field("isInch", isInch)
      .field("SLRActive", SLRActive)
      .field("SLRResult", SLRResult)
      .field("SLRSpeedLimit", SLRSpeedLimit)
      .str();
}

}  // namespace zavix::app
