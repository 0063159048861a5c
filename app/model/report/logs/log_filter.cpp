/*
 * Pairs the name of each check item with the address of its flag, so that a view can list and
 * switch the items without knowing the concrete group. Each group builds its list afresh on every
 * items() call, and itemStates() reads the same list to give names with plain values. The group's
 * own isOn and isExpanded are not in these lists.
 */
#include "app/model/report/logs/log_filter.h"

namespace zavix::app {

// Returns a snapshot: the flags are copied, so later changes to the group do not show in it.
std::vector<std::pair<std::string_view, bool>> LogFilterBase::itemStates() const {
  // items() only hands out where the flags are; nothing is written through them here.
  std::vector<std::pair<std::string_view, bool>> out;
  // The cast is needed because items() is not const. An override must not change the group, as
  // this may run on a const object.
  for (const auto& item : const_cast<LogFilterBase*>(this)->items()) out.emplace_back(item.name, *item.value);
  return out;
}

// A new flag needs a row here, or views and itemStates() will not see it. The pointers lead into
// this very object: they end with it, and a copy of the group needs its own items() call.
std::vector<LogFilterItem> LogFilterADAS::items() {
  return {
      {"forwardCollision", &forwardCollision},
      {"forwardCollision2", &forwardCollision2},
      {"headwayMonitoring", &headwayMonitoring},
      {"headwayMonitoring2", &headwayMonitoring2},
      {"pedestrianDetect", &pedestrianDetect},
      {"pedestrianCollision", &pedestrianCollision},
      {"laneDeparture", &laneDeparture},
      {"laneDepartureLeft", &laneDepartureLeft},
      {"laneDepartureRight", &laneDepartureRight},
      {"laneChange", &laneChange},
      {"frontVehicleStart", &frontVehicleStart},
      {"forwardProximity", &forwardProximity},
      {"speedLimit", &speedLimit},
      {"overSpeed", &overSpeed},
      {"redLightCrossing", &redLightCrossing},
      {"vehicleDetect", &vehicleDetect},
      {"vehicleWarning", &vehicleWarning},
      {"vehicleDanger", &vehicleDanger},
      {"turnSignalLeft", &turnSignalLeft},
      {"turnSignalRight", &turnSignalRight},
      {"turnSignalBoth", &turnSignalBoth},
      {"harshAcceleration", &harshAcceleration},
      {"harshBraking", &harshBraking},
      {"harshTurn", &harshTurn},
  };
}

std::vector<LogFilterItem> LogFilterDSM::items() {
  return {
      {"drowsiness", &drowsiness}, {"distraction", &distraction}, {"phone", &phone},
      {"smoking", &smoking},       {"yawning", &yawning},         {"noSeatbelt", &noSeatbelt},
  };
}

std::vector<LogFilterItem> LogFilterCAN::items() { return {{"vehicleSpeed", &vehicleSpeed}, {"engineRpm", &engineRpm}}; }

std::vector<LogFilterItem> LogFilterError::items() {
  return {
      {"sdCardError", &sdCardError},
      {"sdCardFull", &sdCardFull},
      {"frontCameraLost", &frontCameraLost},
      {"rearCameraLost", &rearCameraLost},
      {"gpsLost", &gpsLost},
      {"gSensorFault", &gSensorFault},
      {"lowVoltage", &lowVoltage},
      {"highTemperature", &highTemperature},
      {"recordingFailed", &recordingFailed},
      {"firmwareError", &firmwareError},
  };
}

std::vector<LogFilterItem> LogFilterETC::items() {
  return {
      {"gps", &gps}, {"gSensor", &gSensor}, {"gyroSensor", &gyroSensor}, {"impact", &impact}, {"panic", &panic},
  };
}

// Of these flags just time starts out true, and the row order here is the order a view gets.
std::vector<LogFilterItem> LogFilterView::items() {
  return {
      {"time", &time},         {"speed", &speed},         {"location", &location}, {"driver", &driver},
      {"distance", &distance}, {"gSensorValues", &gSensorValues}, {"rawData", &rawData},
  };
}

}  // namespace zavix::app
