/*
 * Walks a fixed table that ties event flags of a frame to a marker kind and a picture, and offers
 * each active row to the controller's addEventMarker. The frame supplies the flags and the
 * position, the caller the time in seconds and the slot table that carries the thinning from frame
 * to frame. A new event needs only a new row and no change to the loop.
 */
#include "app/view_model/controller/googlemap/flavor/view_model_googlemap_ktl.h"

#include <array>

namespace zavix::app {

namespace {

// The flags are held as pointers to members, so one table serves whatever frame is being read.
struct KtlMarkerRow {
  // Must not be null, since the loop reads it without a check. The array's size therefore has to
  // equal the number of rows: a spare element would be filled with null pointers.
  EventValue FrameEvent::*event;
  EventValue FrameEvent::*alsoEvent;  // a second event that makes the same marker, or null
  // Picks the slot for thinning. Rows with the same picture but different kinds, such as fcw and
  // fcw2, do not thin each other and can both mark one frame.
  InfoImageNumber kind;
  const char* asset;
};

// The KTL recorder's yawning shows the drowsiness picture, in a slot of its own.
const std::array<KtlMarkerRow, 23> kKtlMarkerRows{{
    {&FrameEvent::fvsa, nullptr, InfoImageNumber::FVSA, "assets/googlemap/fvsa_marker.png"},
    {&FrameEvent::flc, nullptr, InfoImageNumber::FLC, "assets/googlemap/flc_marker.png"},
    {&FrameEvent::ldwRight, nullptr, InfoImageNumber::LDWR, "assets/googlemap/ldw_marker.png"},
    {&FrameEvent::ldwLeft, nullptr, InfoImageNumber::LDWL, "assets/googlemap/ldw_marker.png"},
    {&FrameEvent::fpw, nullptr, InfoImageNumber::FPW, "assets/googlemap/fpw_marker.png"},
    {&FrameEvent::fcw, nullptr, InfoImageNumber::FCW, "assets/googlemap/fcw_marker.png"},
    {&FrameEvent::fcw2, nullptr, InfoImageNumber::FCW2, "assets/googlemap/fcw_marker.png"},
    {&FrameEvent::hmw, nullptr, InfoImageNumber::HMW, "assets/googlemap/hmw_marker.png"},
    {&FrameEvent::hmw2, nullptr, InfoImageNumber::HMW2, "assets/googlemap/hmw_marker.png"},
    {&FrameEvent::eCall, nullptr, InfoImageNumber::ECALL, "assets/googlemap/ecall_marker.png"},
    {&FrameEvent::impact, nullptr, InfoImageNumber::IMPACT, "assets/googlemap/impact_marker.png"},
    {&FrameEvent::harshAccel, nullptr, InfoImageNumber::HARSH_ACCEL, "assets/googlemap/harsh_accel_marker.png"},
    {&FrameEvent::harshBrake, nullptr, InfoImageNumber::HARSH_BRAKE, "assets/googlemap/harsh_brake_marker.png"},
    {&FrameEvent::harshTurn, nullptr, InfoImageNumber::HARSH_TURN, "assets/googlemap/harsh_turn_marker.png"},
    {&FrameEvent::panic, nullptr, InfoImageNumber::PANIC, "assets/googlemap/panic_marker.png"},
    {&FrameEvent::overSpeed, nullptr, InfoImageNumber::OVER_SPEED, "assets/googlemap/over_speed_marker.png"},
    {&FrameEvent::rlc, nullptr, InfoImageNumber::RLC, "assets/googlemap/rlc_marker.png"},
    {&FrameEvent::drowsiness, &FrameEvent::drowsiness2, InfoImageNumber::DROWSINESS_ALERT,
     "assets/googlemap/drowsiness_marker.png"},
    {&FrameEvent::distraction, &FrameEvent::distraction2, InfoImageNumber::DISTRACTION_ALERT,
     "assets/googlemap/distraction_marker.png"},
    {&FrameEvent::yawning, nullptr, InfoImageNumber::YAWNING_ALERT, "assets/googlemap/drowsiness_marker.png"},
    {&FrameEvent::phone, nullptr, InfoImageNumber::PHONE_ALERT, "assets/googlemap/phone_marker.png"},
    {&FrameEvent::smoking, nullptr, InfoImageNumber::SMOKING_ALERT, "assets/googlemap/smoking_marker.png"},
    {&FrameEvent::noSeatbelt, nullptr, InfoImageNumber::NO_SEATBELT_ALERT, "assets/googlemap/no_seatbelt_marker.png"},
}};

}  // namespace

std::vector<MapMarkerData> ktlGetMarkerDataList(UserGoogleMapController& controller, const KTLDrvFrame& record,
                                                PreEventSlots& slotTable, LatLng fallback, double time) {
  std::vector<MapMarkerData> list;
  const FrameEvent& events = record.event;
  // Table order is marker order: with fvsa and panic active in one frame, fvsa is offered first.
  for (const KtlMarkerRow& row : kKtlMarkerRows) {
    // Either flag is enough, and both together still make one marker: drowsiness and drowsiness2
    // in the same frame give a single offer.
    const bool active = (events.*row.event).active || (row.alsoEvent != nullptr && (events.*row.alsoEvent).active);
    if (!active) continue;
    controller.addEventMarker(list, row.kind, QString::fromLatin1(row.asset), slotTable, fallback,
                              record.gps.latitude, record.gps.longitude, time, kRcvMarkerGapSec);
  }
  return list;
}

}  // namespace zavix::app
