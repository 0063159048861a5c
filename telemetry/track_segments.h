#pragma once
// The driven track as the map draws it, from the records of any family: which records have a
// position that counts, and the segments (valid-fix runs and the gaps between them).

#include <cstdint>
#include <optional>
#include <vector>

#include "app/model/googlemap/polyline_data.h"
#include "app/model/subtitle_data/data_struct_abstract.h"

namespace zavix::app {

// One record as the track sees it: whether its position counts, the position (zeros for none) and
// its video time.
struct TrackSample {
  bool valid = false;
  LatLng position;
  int64_t timeMs = 0;
};
// True for a finite position on the globe; anything else is no position at all.
bool plausiblePosition(double lat, double lon);

// The track's segments from the records in order: connected runs of valid positions and
// noSignal stretches over the gaps between them. A position off the globe counts as none.
std::vector<PolyLineData> buildTrackSegments(const std::vector<TrackSample>& samples);

// What the map reads of one MP4 record of the family; nothing for a record of another type.
struct Mp4PositionSample {
  bool fix = false;           // the family's fix test alone
  bool valid = false;         // fix and a position
  bool markerRecord = false;  // a record the marker pass reads
  LatLng position;
};
std::optional<Mp4PositionSample> mp4PositionSample(ModelType family, const DataStructAbstract* record);

}  // namespace zavix::app
