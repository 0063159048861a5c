#pragma once
// One telemetry sample of a VIGL camera (driver-state monitoring).

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/model/subtitle_data/data_struct_abstract.h"

namespace zavix::app {

class VIGLDataStruct : public DataStructAbstract {
 public:
  std::string model;
  std::string version;
  std::string serial;
  int64_t speedUnit = 0;  // 1: miles per hour, otherwise km/h
  int64_t speedSource = 1;
  int64_t speed = 0;
  double gSensorX = 0.0;  // mG
  double gSensorY = 0.0;
  double gSensorZ = 0.0;
  int64_t gpsFix = 0;
  double gpsLat = 0.0;
  double gpsLon = 0.0;
  std::string driver;
  int64_t psr = 0;   // driver-behaviour bits
  int64_t pfid = 0;  // face-result bits
  int64_t yaw = 0;
  int64_t pitch = 0;
  int64_t lyaw = 0;
  int64_t lpitch = 0;
  int64_t cyaw = 0;
  int64_t cpitch = 0;
  int64_t croll = 0;

  static std::optional<VIGLDataStruct> fromJson(const nlohmann::json& sample);
  void updateWithLargerValues(const VIGLDataStruct& other);
  std::string toString() const override;
};

}  // namespace zavix::app
