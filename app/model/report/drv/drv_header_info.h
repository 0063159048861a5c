#pragma once
// Header of a driving-record document: the family and the device texts, which the loader leaves
// empty.

#include <string>

#include "app/model/json_fields.h"
#include "app/model/subtitle_data/data_struct_abstract.h"

namespace zavix::app {

struct DrvHeaderInfo {
  ModelType modelType = ModelType::KTL;
  std::string deviceID;
  std::string driverID;
  std::string firmVersion;
  std::string fmtVersion;
  std::string serialNumber;
  std::string vehicleNumber;

  std::string toString() const {
    return DebugText("DrvHeaderInfo")
        .field("modelType", static_cast<int>(modelType))
        .field("deviceID", deviceID)
        .field("driverID", driverID)
        .field("firmVersion", firmVersion)
        .field("fmtVersion", fmtVersion)
        .field("serialNumber", serialNumber)
        .field("vehicleNumber", vehicleNumber)
        .str();
  }
};

}  // namespace zavix::app
