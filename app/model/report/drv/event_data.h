#pragma once
// The event block of one driving-record frame: thirty events, each active or not with a value.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace zavix::app {

struct EventValue {
  bool active = false;
  int64_t value = 0;

  bool operator==(const EventValue&) const = default;
  std::string toString() const;
};

class FrameEvent {
 public:
  EventValue fvsa;
  EventValue fpw;
  EventValue fcw;
  EventValue eCall;
  EventValue impact;
  EventValue harshAccel;
  EventValue harshBrake;
  EventValue harshTurn;
  EventValue fcw2;
  EventValue flc;
  EventValue panic;
  EventValue overSpeed;
  EventValue ldwRight;
  EventValue ldwLeft;
  EventValue hmw;
  EventValue hmw2;
  EventValue rlc;
  EventValue drowsiness;
  EventValue distraction;
  EventValue drowsiness2;
  EventValue distraction2;
  EventValue yawning;
  EventValue phone;
  EventValue smoking;
  EventValue noSeatbelt;
  EventValue pcw;
  EventValue slr;
  EventValue signalLeft;
  EventValue signalRight;
  EventValue brake;

  // The members in declaration order, with their names (for merging and the console form).
  struct Member {
    EventValue FrameEvent::*field;
    const char* name;
  };
  static const std::array<Member, 30>& members();

  // event: the frame's "event" object; can: its "can" object, or null when the frame has none.
  static std::optional<FrameEvent> fromJson(const nlohmann::json& event, const nlohmann::json* can);
  static FrameEvent init() { return {}; }

  // Every event active in other replaces this one's, value included; inactive ones change nothing.
  void updateWithLargerValues(const FrameEvent& other);

  bool operator==(const FrameEvent&) const = default;
  std::string toString() const;
};

}  // namespace zavix::app
