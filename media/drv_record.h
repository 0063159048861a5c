#pragma once
// The recorders' 256-byte driving record, the aggregate that folds the records of one
// frame together, and the frame's JSON object.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "media/ffmpeg_util.h"

namespace zavix::media {

inline constexpr size_t kDrvRecordSize = 256;

// The fields of one driving record this program reads.
struct DrvRecord {
  uint16_t recordSize = 0;
  uint32_t time = 0;       // seconds since 1970-01-01 UTC
  uint16_t tzOffset = 0;   // minutes east of UTC
  uint8_t recordState = 0;
  uint16_t speed = 0;      // 0.01 km/h
  uint8_t accMode = 0;
  uint8_t ignition = 0;
  uint32_t errorBits = 0;
  uint8_t opMode = 0;
  uint8_t gsensorEvents = 0;
  uint8_t panic = 0, overSpeed = 0, fvsa = 0, fpw = 0, fcw = 0, ldw = 0, hmw = 0, pcw = 0;
  uint8_t speedLimit = 0;
  uint8_t laneState = 0;
  uint8_t headwayTime = 0, headwayDistance = 0;  // tenths
  uint8_t drowsiness = 0, distraction = 0, yawning = 0, phone = 0, smoking = 0, noSeatBelt = 0;
  uint8_t gpsValid = 0;
  double latitude = 0, longitude = 0;
  int16_t heading = 0;  // 0.1 degree
  int16_t gsensorX = 0, gsensorY = 0, gsensorZ = 0;
  int32_t gyroX = 0, gyroY = 0, gyroZ = 0;  // 0.001
  uint16_t voltage = 0;  // millivolts
  uint16_t rpm = 0;
  uint32_t odometer = 0;  // 0.1 km, 0: none
  uint8_t breathalyzer = 0, taxiState = 0, drivingService = 0;
  uint8_t vehicleSignals = 0;
};

// Reads a record from kDrvRecordSize bytes.
DrvRecord parseDrvRecord(const uint8_t* bytes);

// One frame under construction. Sums are 32-bit, as the recorders' own tools keep them.
struct DrvAggregate {
  uint32_t count = 0;
  uint32_t time = 0;
  uint16_t tzOffset = 0;
  uint32_t speedSum = 0, rpmSum = 0;
  uint8_t recordState = 0, accMode = 0, ignition = 0, opMode = 0;
  uint32_t errorBits = 0;
  uint8_t gsensorEvents = 0, vehicleSignals = 0;
  uint8_t panic = 0, overSpeed = 0, fvsa = 0, fpw = 0, pcw = 0;
  uint8_t drowsiness = 0, distraction = 0, yawning = 0, phone = 0, smoking = 0, noSeatBelt = 0;
  uint8_t fcw = 0, ldw = 0, hmw = 0;
  uint8_t speedLimit = 0, laneState = 0, breathalyzer = 0, taxiState = 0, drivingService = 0;
  uint32_t headwayTimeSum = 0, headwayDistanceSum = 0;
  uint8_t gpsValid = 0;
  double latitude = 0, longitude = 0;
  int16_t heading = 0;
  int32_t gsensorSum[3] = {0, 0, 0};
  int32_t gyroSum[3] = {0, 0, 0};
  uint16_t voltage = 0;
  uint32_t firstOdometer = 0, lastOdometer = 0;
  int32_t frameDuration = 0;  // seconds, set by the caller
  double runningDistance = 0;  // km, set by the caller
};

void addDrvRecord(DrvAggregate& aggregate, const DrvRecord& record);

// The frame object; null when the aggregate holds no record.
JsonPtr drvFrameJson(const DrvAggregate& aggregate);

// The documents travel as a string inside a reply object. The reply is written piece by
// piece with the string escaped on the way, byte for byte as json-c escapes a string it
// prints, instead of copying the whole document into a json-c tree and printing that.
void appendJsonEscaped(std::string& out, std::string_view text);
// How many bytes appendJsonEscaped writes for text.
size_t jsonEscapedLength(std::string_view text);

}  // namespace zavix::media
