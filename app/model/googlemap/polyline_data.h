#pragma once
// One stretch of the driven track: its points in record order and whether they had a fix.

#include <cstdint>
#include <vector>

#include "app/model/subtitle_data/data_struct_abstract.h"

namespace zavix::app {

// Degrees, WGS 84. A zero in either coordinate means the record had no position.
struct LatLng {
  double lat = 0;
  double lon = 0;

  bool operator==(const LatLng&) const = default;
};

struct PolyLineData {
  std::vector<LatLng> list;
  GpsState gpsState = GpsState::connected;
  // The video time of each point of list, in milliseconds, so a click on the track can seek
  // there. A record whose key is no number takes the time of the record before it.
  std::vector<int64_t> timesMs;

  bool operator==(const PolyLineData&) const = default;
};

}  // namespace zavix::app
