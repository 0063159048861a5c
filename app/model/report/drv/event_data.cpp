/*
 * Turns one frame's event block, plus the vehicle signals of its "can" block, into a fixed set of
 * event values. Several events are decoded from one shared text, the others from booleans or a
 * number. The members() table lets merging and printing walk every event without naming each one.
 */
#include "app/model/report/drv/event_data.h"

#include <nlohmann/json.hpp>

#include "app/model/json_fields.h"

namespace zavix::app {

std::string EventValue::toString() const {
  return DebugText("EventValue").field("active", active).field("value", value).str();
}

// A new event needs a row here and a larger array size. Without the row, updateWithLargerValues
// and toString would pass over it, while the defaulted equality would still compare it.
const std::array<FrameEvent::Member, 30>& FrameEvent::members() {
  static const std::array<Member, 30> kMembers = {{
      {&FrameEvent::fvsa, "fvsa"},
      {&FrameEvent::fpw, "fpw"},
      {&FrameEvent::fcw, "fcw"},
      {&FrameEvent::eCall, "eCall"},
      {&FrameEvent::impact, "impact"},
      {&FrameEvent::harshAccel, "harshAccel"},
      {&FrameEvent::harshBrake, "harshBrake"},
      {&FrameEvent::harshTurn, "harshTurn"},
      {&FrameEvent::fcw2, "fcw2"},
      {&FrameEvent::flc, "flc"},
      {&FrameEvent::panic, "panic"},
      {&FrameEvent::overSpeed, "overSpeed"},
      {&FrameEvent::ldwRight, "ldwRight"},
      {&FrameEvent::ldwLeft, "ldwLeft"},
      {&FrameEvent::hmw, "hmw"},
      {&FrameEvent::hmw2, "hmw2"},
      {&FrameEvent::rlc, "rlc"},
      {&FrameEvent::drowsiness, "drowsiness"},
      {&FrameEvent::distraction, "distraction"},
      {&FrameEvent::drowsiness2, "drowsiness2"},
      {&FrameEvent::distraction2, "distraction2"},
      {&FrameEvent::yawning, "yawning"},
      {&FrameEvent::phone, "phone"},
      {&FrameEvent::smoking, "smoking"},
      {&FrameEvent::noSeatbelt, "noSeatbelt"},
      {&FrameEvent::pcw, "pcw"},
      {&FrameEvent::slr, "slr"},
      {&FrameEvent::signalLeft, "signalLeft"},
      {&FrameEvent::signalRight, "signalRight"},
      {&FrameEvent::brake, "brake"},
  }};
  return kMembers;
}

// Returns nothing if a boolean, "slr" or the "can" block has a wrong type, and the caller then
// drops the frame.
std::optional<FrameEvent> FrameEvent::fromJson(const nlohmann::json& event, const nlohmann::json* can) {
  JsonFields f(event);
  // The level texts match nothing when absent or not text.
  auto level = [&f](const char* key) {
    // Reads through find instead of text(), so a level of the wrong type is taken as "UNKNOWN" and
    // does not mark the reader failed.
    const nlohmann::json* v = f.find(key);
    return v != nullptr && v->is_string() ? v->get<std::string>() : std::string("UNKNOWN");
  };
  auto on = [](bool active) { return EventValue{active, 0}; };

  FrameEvent e;
  // Each text holds one level at a time, so events decoded from the same text exclude each other:
  // "FCW2" sets fcw2 and leaves fcw inactive.
  const std::string fcw = level("fcw");
  const std::string gsensor = level("gsensor");
  const std::string ldw = level("ldw");
  const std::string hmw = level("hmw");
  e.fvsa = on(f.boolean("fvsa", false));
  e.fpw = on(f.boolean("fpw", false));
  e.fcw = on(fcw == "FCW");
  e.eCall = on(gsensor == "E-CALL");
  e.impact = on(gsensor == "IMPACT");
  e.harshAccel = on(gsensor == "HARSH_RUN");
  e.harshBrake = on(gsensor == "HARSH_BRAKE");
  e.harshTurn = on(gsensor == "HARSH_TURN");
  e.fcw2 = on(fcw == "FCW2");
  e.flc = on(ldw == "FLC");
  e.panic = on(f.boolean("panic", false));
  // Some keys differ from the member they fill: "speed" here, and "rdcel" and "noseatbelt" below.
  e.overSpeed = on(f.boolean("speed", false));
  e.ldwRight = on(ldw == "LDWR");
  e.ldwLeft = on(ldw == "LDWL");
  e.hmw = on(hmw == "HMW");
  e.hmw2 = on(hmw == "HMW2");
  e.rlc = on(f.boolean("rdcel", false));
  e.drowsiness = on(f.boolean("drowsiness", false));
  e.distraction = on(f.boolean("distraction", false));
  e.drowsiness2 = on(f.boolean("drowsiness2", false));
  e.distraction2 = on(f.boolean("distraction2", false));
  e.yawning = on(f.boolean("yawning", false));
  e.phone = on(f.boolean("phone", false));
  e.smoking = on(f.boolean("smoking", false));
  e.noSeatbelt = on(f.boolean("noseatbelt", false));
  e.pcw = on(f.boolean("pcw", false));
  const int64_t slr = f.integer("slr", 0);
  // The number is kept even when the event is inactive: 3 gives active with value 3, and -1 gives
  // inactive with value -1.
  e.slr = EventValue{slr > 0, slr};
  if (!f.ok()) return std::nullopt;

  // The vehicle signals live in the frame's "can" block; without one there is no brake at all,
  // not even from a harsh-brake event.
  if (can != nullptr && !can->is_null()) {
    JsonFields c(*can);
    // Shares c's failure flag, so the c.ok() test below also covers the signal reads. A missing
    // "signal" reads as all false, which still lets a harsh brake set brake.
    JsonFields signal = c.child("signal");
    e.signalLeft = on(signal.boolean("signal_left", false));
    e.signalRight = on(signal.boolean("signal_right", false));
    e.brake = on(signal.boolean("brake", false) || e.harshBrake.active);
    if (!c.ok()) return std::nullopt;
  }
  return e;
}

void FrameEvent::updateWithLargerValues(const FrameEvent& other) {
  for (const Member& m : members()) {
    // The active flag decides, not the size of the value: an active 2 in other replaces an active
    // 5 here. Merging a run of frames thus keeps the last active value of each event.
    if ((other.*m.field).active) this->*m.field = other.*m.field;
  }
}

std::string FrameEvent::toString() const {
  DebugText t("FrameEvent");
  for (const Member& m : members()) t.field(m.name, (this->*m.field).toString());
  return t.str();
}

}  // namespace zavix::app
