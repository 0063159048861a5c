#pragma once
// The filter of the log view: six groups of check items, each group with a switch of its own and
// a flag for whether its items are shown expanded.

#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace zavix::app {

// One check item of a group: its name and where its flag lives.
struct LogFilterItem {
  std::string_view name;
  bool* value = nullptr;
};

class LogFilterBase {
 public:
  virtual ~LogFilterBase() = default;

  bool isOn;
  bool isExpanded = false;

  // The item flags in the order a view lists them; the pointers are into this group.
  virtual std::vector<LogFilterItem> items() = 0;
  std::vector<std::pair<std::string_view, bool>> itemStates() const;

 protected:
  explicit LogFilterBase(bool on) : isOn(on) {}
  LogFilterBase(const LogFilterBase&) = default;
  LogFilterBase& operator=(const LogFilterBase&) = default;
};

class LogFilterADAS : public LogFilterBase {
 public:
  LogFilterADAS() : LogFilterBase(true) {}
  std::vector<LogFilterItem> items() override;

  bool forwardCollision = true;
  bool forwardCollision2 = true;
  bool headwayMonitoring = true;
  bool headwayMonitoring2 = true;
  bool pedestrianDetect = true;
  bool pedestrianCollision = true;
  bool laneDeparture = true;
  bool laneDepartureLeft = true;
  bool laneDepartureRight = true;
  bool laneChange = true;
  bool frontVehicleStart = true;
  bool forwardProximity = true;
  bool speedLimit = true;
  bool overSpeed = true;
  bool redLightCrossing = true;
  bool vehicleDetect = true;
  bool vehicleWarning = true;
  bool vehicleDanger = true;
  bool turnSignalLeft = true;
  bool turnSignalRight = true;
  bool turnSignalBoth = true;
  bool harshAcceleration = true;
  bool harshBraking = true;
  bool harshTurn = true;
};

class LogFilterDSM : public LogFilterBase {
 public:
  LogFilterDSM() : LogFilterBase(true) {}
  std::vector<LogFilterItem> items() override;

  bool drowsiness = true;
  bool distraction = true;
  bool phone = true;
  bool smoking = true;
  bool yawning = true;
  bool noSeatbelt = true;
};

class LogFilterCAN : public LogFilterBase {
 public:
  LogFilterCAN() : LogFilterBase(true) {}
  std::vector<LogFilterItem> items() override;

  bool vehicleSpeed = true;
  bool engineRpm = true;
};

class LogFilterError : public LogFilterBase {
 public:
  LogFilterError() : LogFilterBase(true) {}
  std::vector<LogFilterItem> items() override;

  bool sdCardError = true;
  bool sdCardFull = true;
  bool frontCameraLost = true;
  bool rearCameraLost = true;
  bool gpsLost = true;
  bool gSensorFault = true;
  bool lowVoltage = true;
  bool highTemperature = true;
  bool recordingFailed = true;
  bool firmwareError = true;
};

class LogFilterETC : public LogFilterBase {
 public:
  LogFilterETC() : LogFilterBase(true) {}
  std::vector<LogFilterItem> items() override;

  bool gps = true;
  bool gSensor = true;
  bool gyroSensor = true;
  bool impact = true;
  bool panic = true;
};

// What the log table shows of each entry; only its time until the user asks for more.
class LogFilterView : public LogFilterBase {
 public:
  LogFilterView() : LogFilterBase(false) {}
  std::vector<LogFilterItem> items() override;

  bool time = true;
  bool speed = false;
  bool location = false;
  bool driver = false;
  bool distance = false;
  bool gSensorValues = false;
  bool rawData = false;
};

class LogFilter {
 public:
  LogFilterADAS adas;
  LogFilterDSM dsm;
  LogFilterCAN can;
  LogFilterError error;
  LogFilterETC etc;
  LogFilterView view;

  // The groups in the order above, for a view that lists them all.
  std::array<LogFilterBase*, 6> groups() { return {&adas, &dsm, &can, &error, &etc, &view}; }
  std::array<const LogFilterBase*, 6> groups() const { return {&adas, &dsm, &can, &error, &etc, &view}; }
};

}  // namespace zavix::app
