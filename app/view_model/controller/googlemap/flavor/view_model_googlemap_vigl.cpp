/*
 * Reads the driver-state bits of one record and offers a marker for each group that has a bit set,
 * leaving the thinning to the controller's addEventMarker. The groups are independent, so one
 * record can yield several kinds; time is in milliseconds, like the gap.
 */
#include "app/view_model/controller/googlemap/flavor/view_model_googlemap_vigl.h"

namespace zavix::app {

std::vector<MapMarkerData> viglGetMarkerDataList(UserGoogleMapController& controller, const VIGLDataStruct& record,
                                                 PreEventSlots& slotTable, LatLng fallback, double time) {
  std::vector<MapMarkerData> list;
  auto add = [&](InfoImageNumber kind, const QString& asset) {
    controller.addEventMarker(list, kind, asset, slotTable, fallback, record.gpsLat, record.gpsLon, time,
                              kMp4MarkerGapMs);
  };
  const int64_t pfid = record.pfid;
  const int64_t psr = record.psr;
  // Several bits of a group still give one offer. For example pfid 0x424 holds 0x400, 0x20 and 0x4
  // and offers distraction, drowsiness and yawning, in that order.
  if (pfid & (0x4 | 0x8 | 0x100000 | 0x200000))
    add(InfoImageNumber::DISTRACTION_ALERT, QStringLiteral("assets/googlemap/distraction_marker.png"));
  if (pfid & (0x20 | 0x40))
    add(InfoImageNumber::DROWSINESS_ALERT, QStringLiteral("assets/googlemap/drowsiness_marker.png"));
  if (pfid & 0x400) add(InfoImageNumber::YAWNING_ALERT, QStringLiteral("assets/googlemap/yawning_marker.png"));
  // A psr of 0xA holds 0x2 and 0x8, which offers phone and seatbelt but not smoking.
  if (psr & 0x2) add(InfoImageNumber::PHONE_ALERT, QStringLiteral("assets/googlemap/phone_marker.png"));
  if (psr & 0x4) add(InfoImageNumber::SMOKING_ALERT, QStringLiteral("assets/googlemap/smoking_marker.png"));
  if (psr & 0x8) add(InfoImageNumber::NO_SEATBELT_ALERT, QStringLiteral("assets/googlemap/no_seatbelt_marker.png"));
  return list;
}

}  // namespace zavix::app
