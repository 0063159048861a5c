/*
 * Decides whether a record holds a usable position and splits a run of samples into connected and
 * noSignal polylines. mp4PositionSample reads the position and fix state from a family's record,
 * and buildTrackSegments gathers samples in one open polyline that is stored as validity changes.
 */
#include "telemetry/track_segments.h"

#include <cmath>

#include "app/model/subtitle_data/mp4/tlgx_data_struct.h"
#include "app/model/subtitle_data/mp4/vigl_data_struct.h"

namespace zavix::app {

bool plausiblePosition(double lat, double lon) {
  return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 && std::fabs(lon) <= 180;
}

// One pass in record order. A gap's noSignal segment only starts once some segment exists, and
// it takes the first valid position after it, which the following connected segment then lacks.
std::vector<PolyLineData> buildTrackSegments(const std::vector<TrackSample>& samples) {
  std::vector<PolyLineData> segments;
  PolyLineData open;
  bool inValidRun = false;
  bool inGap = false;
  // The reset matters because a moved-from polyline has unspecified contents.
  auto close = [&](GpsState state) {
    open.gpsState = state;
    segments.push_back(std::move(open));
    open = {};
  };
  for (TrackSample s : samples) {
    if (!plausiblePosition(s.position.lat, s.position.lon)) s = {false, {}, s.timeMs};
    if (s.valid) {
      open.list.push_back(s.position);
      open.timesMs.push_back(s.timeMs);
      // The fix was pushed first, so the gap line reaches up to it.
      if (inGap) close(GpsState::noSignal);
      inValidRun = true;
      inGap = false;
    } else {
      if (inValidRun) {
        // The run can be empty here: a single fix after a gap went to the gap's line.
        if (!open.list.empty()) close(GpsState::connected);
        open = {};
      }
      // A non-zero position without a fix still shapes the gap line; zeros stand for none and
      // would pull it to 0, 0.
      if (!segments.empty() && !(s.position.lat == 0 && s.position.lon == 0)) {
        open.list.push_back(s.position);
        open.timesMs.push_back(s.timeMs);
      }
      inGap = true;
      inValidRun = false;
    }
  }
  // At most one of these runs, since inGap and inValidRun are never both true.
  if (inGap && !open.list.empty()) close(GpsState::noSignal);
  if (inValidRun && !open.list.empty()) close(GpsState::connected);
  return segments;
}

namespace {

// The family's fix test; withPosition adds the coordinate test the track and the car need.
bool viglFix(const VIGLDataStruct& r, bool withPosition) {
  return r.gpsFix >= 1 && (!withPosition || (r.gpsLat != 0 && r.gpsLon != 0));
}

bool tlgxFix(const TLGXDataStruct& r, bool withPosition) {
  return r.gpsSignal >= 1 && r.gpsFix >= 2 && (!withPosition || (r.gpsLat != 0 && r.gpsLon != 0));
}

}  // namespace

// The position is filled in even when valid is false, which lets a gap use it.
std::optional<Mp4PositionSample> mp4PositionSample(ModelType family, const DataStructAbstract* record) {
  if (family == ModelType::VIGL) {
    const auto* r = dynamic_cast<const VIGLDataStruct*>(record);
    if (r == nullptr) return std::nullopt;
    return Mp4PositionSample{viglFix(*r, false), viglFix(*r, true), r->gpsFix > 0, {r->gpsLat, r->gpsLon}};
  }
  if (family == ModelType::TRAX || family == ModelType::PRZ) {
    const auto* r = dynamic_cast<const TLGXDataStruct*>(record);
    if (r == nullptr) return std::nullopt;
    return Mp4PositionSample{tlgxFix(*r, false), tlgxFix(*r, true), r->gpsSignal > 0 && r->gpsFix > 1,
                             {r->gpsLat, r->gpsLon}};
  }
  return std::nullopt;
}

}  // namespace zavix::app
