// The map of RCV recordings (KTL): the track, the markers and the car from the frames of the
// driving-record document, one per second of video.

#include <exception>

#include <QDebug>

#include "app/model/report/drv/drv_data_struct.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/googlemap/flavor/view_model_googlemap_ktl.h"
#include "app/view_model/controller/googlemap/google_map_controller.h"
#include "app/view_model/controller/info/info_data_controller.h"

namespace zavix::app {

namespace {

const std::vector<KTLDrvFrame>* framesOf(const ControllerRegistry& controllers) {
  const auto* info = controllers.find<InfoDataController>();
  if (info == nullptr || !info->drvData()) return nullptr;
  return &info->drvData()->drvFrameList;
}

}  // namespace

std::vector<PolyLineData> UserGoogleMapController::loadPolyLineDataRCV() const {
  const auto* frames = framesOf(controllers_);
  if (frames == nullptr || modelType() != ModelType::KTL) return {};
  std::vector<TrackSample> samples;
  samples.reserve(frames->size());
  for (size_t i = 0; i < frames->size(); ++i) {
    const GpsData& gps = (*frames)[i].gps;
    // Frame i is second i of the video, as the info panel maps them.
    samples.push_back({gps.state == GpsState::connected, {gps.latitude, gps.longitude}, static_cast<int64_t>(i) * 1000});
  }
  return buildTrackSegments(samples);
}

void UserGoogleMapController::setGoogleMapDataRCV() {
  if (!setTrack(loadPolyLineDataRCV())) return;
  const auto* frames = framesOf(controllers_);
  if (frames == nullptr || modelType() != ModelType::KTL) return;
  try {
    PreEventSlots slotTable{};
    LatLng fallback;
    for (const KTLDrvFrame& f : *frames) {
      if (f.gps.state == GpsState::connected) {
        fallback = {f.gps.latitude, f.gps.longitude};
        break;
      }
    }
    for (const KTLDrvFrame& f : *frames) {
      // Wall-clock seconds: the gap between repeats is given in seconds too.
      const auto time = static_cast<double>(f.time.toMSecsSinceEpoch() / 1000);
      appendMarkers(ktlGetMarkerDataList(*this, f, slotTable, fallback, time));
    }
  } catch (const std::exception& e) {
    qInfo().noquote() << "map markers failed:" << e.what();
  }
  if (!eventMarkers_.empty()) emit eventMarkersChanged();
}

void UserGoogleMapController::moveCarMarkerRCV(const KTLDrvFrame& frame) {
  if (modelType() != ModelType::KTL) return;
  const GpsData& gps = frame.gps;
  const bool valid = gps.state == GpsState::connected && gps.latitude != 0 && gps.longitude != 0;
  placeCar(valid, {gps.latitude, gps.longitude});
}

}  // namespace zavix::app
