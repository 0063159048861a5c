/*
 * Defines the value types that hold one frame of telemetry, with functions to read them from JSON
 * and print them as text. The readers return an optional, so a caller can tell refused input from
 * a block that merely holds defaults. Blocks nest by value: KTLDrvFrame adds its own blocks to the
 * fields of DrvFrame, and copying a frame copies the whole tree.
 */
#pragma once
// One second of a driving-record document (family KTL) and the blocks it is made of.

#include <cstdint>
#include <optional>
#include <string>

#include <QDateTime>
#include <nlohmann/json_fwd.hpp>

#include "app/model/report/drv/event_data.h"
#include "app/model/subtitle_data/data_struct_abstract.h"

namespace zavix::app {

struct Speed {
  std::string unit = "kmh";
  double speed = 0;  // hundredths of the unit
  int64_t rpm = 0;
  int64_t limit = 0;

  static std::optional<Speed> fromJson(const nlohmann::json& object);
  // The unit becomes the text "0" here, while a plain Speed{} has "kmh". The values go by
  // position, so reordering the members changes what this sets.
  static Speed init() { return Speed{"0", 0, 0, 0}; }
  std::string toString() const;
};

struct GpsData {
  // The state, not the zero coordinates below, tells that there is no position.
  GpsState state = GpsState::noSignal;
  double latitude = 0;
  double longitude = 0;
  double head = 0;

  // Absent or JSON null: no fix.
  static std::optional<GpsData> fromJson(const nlohmann::json* object);
  static GpsData init() { return {}; }
  std::string toString() const;
};

struct FrameGSensor {
  int64_t x = 0;  // mG
  int64_t y = 0;
  int64_t z = 0;

  static std::optional<FrameGSensor> fromJson(const nlohmann::json& object);
  std::string toString() const;
};

struct FrameDuration {
  double duration = 0;
  double distance = 0;

  static std::optional<FrameDuration> fromJson(const nlohmann::json& object);
  static FrameDuration init() { return {}; }
  std::string toString() const;
};

struct Signal {
  bool brake = false;
  bool signalLeft = false;
  bool signalRight = false;

  static std::optional<Signal> fromJson(const nlohmann::json& object);
  static Signal init() { return {}; }
  std::string toString() const;
};

struct Can {
  Signal signal;

  static std::optional<Can> fromJson(const nlohmann::json& object);
  static Can initDefault() { return {}; }
  std::string toString() const;
};

struct Line {
  LineState state = LineState::none;

  static std::optional<Line> fromJson(const nlohmann::json& object);
  static Line initDefault() { return {}; }
  std::string toString() const;
};

struct HMW {
  // Starts at -1, which keeps an unset distance apart from a distance of 0.
  double distance = -1;
  double hmwttc = 0;
  HmwState hmwState = HmwState::none;

  static std::optional<HMW> fromJson(const nlohmann::json& object);
  static HMW initDefault() { return {}; }
  std::string toString() const;
};

struct LDW {
  // The right line comes first, so LDW{a, b} puts a in rightLine.
  Line rightLine;
  Line leftLine;

  static std::optional<LDW> fromJson(const nlohmann::json& object);
  static LDW initDefault() { return {}; }
  std::string toString() const;
};

struct ADAS {
  HMW hmw;
  LDW ldw;
  int64_t accelhline = 0;

  static std::optional<ADAS> fromJson(const nlohmann::json& object);
  // Nested defaults apply, so hmw.distance is -1 here rather than 0.
  static ADAS initDefault() { return {}; }
  std::string toString() const;
};

struct DrvError {
  bool adasCameraError = false;
  bool adasCameraBlock = false;
  bool adasCameraLowVisibility = false;
  bool adasCameraAngle = false;
  bool dsmCameraError = false;
  bool dsmCameraBlock = false;
  bool gpsError = false;
  // From here on true is the good state, the reverse of the flags above, so the defaults describe
  // a unit with no fault.
  bool simExist = true;
  bool simEnable = true;
  bool network = true;

  static std::optional<DrvError> fromJson(const nlohmann::json& object);
  static DrvError init() { return {}; }
  std::string toString() const;
};

class DrvFrame : public DataStructAbstract {
 public:
  std::string timeString;
  QDateTime time;  // local time
  Speed speed;
  GpsData gps;
  FrameGSensor gSensor;
  DrvError error;
  FrameEvent event;

  std::string toString() const override;

 protected:
  std::string fieldsText() const;
};

// Copying one into a plain DrvFrame value drops the four members added here, so hand it on by
// reference or pointer.
class KTLDrvFrame : public DrvFrame {
 public:
  ADAS adas;
  Can can;
  FrameGyroSensor gyroSensor;
  FrameDuration totals;

  // Nothing when a required part is missing or a value has the wrong type.
  static std::optional<KTLDrvFrame> fromJson(const nlohmann::json& object);
  // The frame shown when there is none: every value zero or false, the time now.
  static KTLDrvFrame init();

  std::string toString() const override;
};

// The two enumerations need separate name lists, since their ordinals differ: warning is 2 in
// HmwState but 1 in LineState.
const char* hmwStateName(HmwState state);
const char* lineStateName(LineState state);

}  // namespace zavix::app
