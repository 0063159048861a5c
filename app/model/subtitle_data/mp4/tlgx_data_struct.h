#pragma once
// One telemetry sample of a TRAX or PRZ camera.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/model/subtitle_data/data_struct_abstract.h"

namespace zavix::app {

class TLGXDataStruct : public DataStructAbstract {
 public:
  std::string model;
  int64_t canSpeed = -1;  // negative: no vehicle-bus data
  int64_t rpm = -1;
  bool signalL = false;
  bool signalR = false;
  bool signalBrake = false;
  int64_t gpsSignal = 0;
  int64_t gpsFix = 0;
  double gpsLat = 0.0;
  double gpsLon = 0.0;
  int64_t gpsSpeed = 0;
  int64_t gpsDirection = 0;
  double gSensorX = 0.0;
  double gSensorY = 0.0;
  double gSensorZ = 0.0;
  int64_t LDWStatus = 0;
  int64_t leftDistance = 0;
  int64_t rightDistance = 0;
  int64_t FCWStatus = 0;
  int64_t forwardTTC = 0;  // negative: no forward target
  int64_t PCWStatus = 0;
  int64_t product = 0;
  int64_t isInch = 0;  // 1: speeds in miles per hour
  int64_t SLRActive = 0;
  int64_t SLRResult = 3;  // 3: no result
  int64_t SLRSpeedLimit = 0;

  // Nothing when a value has the wrong JSON type; absent keys take their defaults.
  static std::optional<TLGXDataStruct> fromJson(const nlohmann::json& sample);

  // Keeps the larger of each measured value; the speed-limit fields only follow a sample that
  // recognised a limit, and the signal flags are never merged.
  void updateWithLargerValues(const TLGXDataStruct& other);

  std::string toString() const override;
};

}  // namespace zavix::app
