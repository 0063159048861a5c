// The map of MP4 recordings (VIGL, TRAX, PRZ): the track, the markers and the car from the
// per-record telemetry of the subtitle track, keyed by milliseconds from the start of the video.

#include <exception>
#include <optional>

#include <QDebug>

#include "app/model/subtitle_data/mp4/tlgx_data_struct.h"
#include "app/model/subtitle_data/mp4/vigl_data_struct.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/googlemap/flavor/view_model_googlemap_common.h"
#include "app/view_model/controller/googlemap/flavor/view_model_googlemap_vigl.h"
#include "app/view_model/controller/googlemap/google_map_controller.h"
#include "app/view_model/controller/info/info_data_controller.h"

namespace zavix::app {

namespace {

// Turns the telemetry of the loaded recording into track segments, event markers and car moves.
// Each path first reads a record through mp4PositionSample for the current family and passes over
// records that give no sample. The track is built and accepted before the markers, which come from
// a second walk over the same entries in the same order. One slot table lives for that whole walk,
// so repeats are thinned across records and not just within one.
std::optional<Mp4PositionSample> sampleOf(ModelType family, const DataStructAbstract* record) {
  return mp4PositionSample(family, record);
}

bool isMp4Family(ModelType family) {
  return family == ModelType::VIGL || family == ModelType::TRAX || family == ModelType::PRZ;
}

}  // namespace

std::vector<PolyLineData> UserGoogleMapController::loadPolyLineDataMP4() const {
  const auto* info = controllers_.find<InfoDataController>();
  const ModelType family = modelType();
  if (info == nullptr || !isMp4Family(family)) return {};
  std::vector<TrackSample> samples;
  samples.reserve(info->subtitleMap().size());
  int64_t timeMs = 0;
  for (const SubtitleMap::Entry& e : info->subtitleMap().entries()) {
    // An entry without a key takes the time of the one before it: keys 1000, none, 3000 give 1000,
    // 1000, 3000. Entries ahead of the first key count as 0.
    if (e.ms) timeMs = *e.ms;
    const auto s = sampleOf(family, e.record.get());
    if (s) samples.push_back({s->valid, s->position, timeMs});
  }
  return buildTrackSegments(samples);
}

void UserGoogleMapController::setGoogleMapDataMp4() {
  // False for an empty track and for one whose first or last segment has no points; no markers are
  // built then.
  if (!setTrack(loadPolyLineDataMP4())) return;
  const auto* info = controllers_.find<InfoDataController>();
  if (info == nullptr) return;
  const ModelType family = modelType();
  std::vector<MapMarkerData> markers;
  try {
    PreEventSlots slotTable{};
    LatLng fallback;
    // A separate pass, because an event may need the fallback before the first fix is reached.
    // With no fix in the recording it stays a default LatLng.
    for (const SubtitleMap::Entry& e : info->subtitleMap().entries()) {
      if (const auto s = sampleOf(family, e.record.get()); s && s->fix) {
        fallback = s->position;
        break;
      }
    }
    for (const SubtitleMap::Entry& e : info->subtitleMap().entries()) {
      const auto s = sampleOf(family, e.record.get());
      if (!s || !s->markerRecord) continue;
      // A key that is no number ends the pass; the markers so far stay.
      if (!e.ms) break;
      const auto time = static_cast<double>(*e.ms);
      std::vector<MapMarkerData> found;
      if (family == ModelType::VIGL) {
        // The cast is unchecked, so the record has to be of the type that belongs to the family.
        found = viglGetMarkerDataList(*this, static_cast<const VIGLDataStruct&>(*e.record), slotTable, fallback, time);
      } else {
        found = commonGetMarkerDataList(*this, static_cast<const TLGXDataStruct&>(*e.record), slotTable, fallback, time);
      }
      // Added record by record, so an exception further on keeps the markers gathered before it.
      appendMarkers(found);
    }
  } catch (const std::exception& e) {
    qInfo().noquote() << "map markers failed:" << e.what();
  }
  // One signal for the whole batch, sent after the catch so that a partial set is shown too.
  if (!eventMarkers_.empty()) emit eventMarkersChanged();
}

void UserGoogleMapController::moveCarMarkerMP4(const DataStructAbstract& record) {
  const auto s = sampleOf(modelType(), &record);
  // No sample leaves the car and its validity alone, while a sample that is not valid marks the
  // GPS as lost.
  if (!s) return;
  placeCar(s->valid, s->position);
}

}  // namespace zavix::app
