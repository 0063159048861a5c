/*
 * Tests the warning fields of one record in a fixed order and hands each hit to the controller's
 * addEventMarker, which decides from the kind's slot whether a marker is added. The caller passes
 * the same slot table for record after record, with time in milliseconds to match the gap used
 * here.
 */
#include "app/view_model/controller/googlemap/flavor/view_model_googlemap_common.h"

namespace zavix::app {

namespace {

// Takes 30, 40 and so on up to 120; 35 and 130 are refused. The limit becomes part of the
// picture's name, so 50 asks for slr_50.png.
bool isSignLimit(int64_t limit) {
  return limit >= 30 && limit <= 120 && limit % 10 == 0;
}

}  // namespace

std::vector<MapMarkerData> commonGetMarkerDataList(UserGoogleMapController& controller, const TLGXDataStruct& record,
                                                   PreEventSlots& slotTable, LatLng fallback, double time) {
  std::vector<MapMarkerData> list;
  auto add = [&](InfoImageNumber kind, const QString& asset) {
    controller.addEventMarker(list, kind, asset, slotTable, fallback, record.gpsLat, record.gpsLon, time,
                              kMp4MarkerGapMs);
  };
  // Without vehicle-bus data the brake, headway and lane values mean nothing; the sign is seen
  // by the camera and needs none.
  const bool canValid = record.canSpeed >= 0 && record.rpm >= 0;
  if (canValid && record.signalBrake)
    add(InfoImageNumber::HARSH_BRAKE, QStringLiteral("assets/googlemap/harsh_brake_marker.png"));
  if (record.SLRResult != 3 && isSignLimit(record.SLRSpeedLimit))
    add(InfoImageNumber::SLR_ALERT, QStringLiteral("assets/event/slr/m/slr_%1.png").arg(record.SLRSpeedLimit));
  if (canValid && record.forwardTTC >= 0 && record.FCWStatus >= 1 && record.FCWStatus <= 3)
    add(InfoImageNumber::HMW, QStringLiteral("assets/googlemap/hmw_marker.png"));
  if (canValid && record.LDWStatus == 2)
    add(InfoImageNumber::LINE_RIGHT_ALERT, QStringLiteral("assets/googlemap/ldw_marker.png"));
  // Left and right share a picture but not a kind, so each side is thinned in its own slot.
  if (canValid && record.LDWStatus == 1)
    add(InfoImageNumber::LINE_LEFT_ALERT, QStringLiteral("assets/googlemap/ldw_marker.png"));
  return list;
}

}  // namespace zavix::app
