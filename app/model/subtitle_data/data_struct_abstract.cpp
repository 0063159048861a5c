/*
 * Holds the fixed tables that turn event ordinals into icon paths and names, the text forms of the
 * event records, and the JSON reader of the gyro sample. The public name functions all go through
 * one range-checked lookup, and the toString methods use them to print enumerations as words. The
 * tables are constant and have to keep the order of their enumerations, since an ordinal is used
 * directly as an index.
 */
#include "app/model/subtitle_data/data_struct_abstract.h"

#include <nlohmann/json.hpp>

#include "app/model/json_fields.h"

namespace zavix::app {

namespace {

// Row n belongs to the image with ordinal n: PCW_DETECT is 2 and takes the third row. The array
// size is fixed, so a surplus row fails to compile, but a missing one leaves a null pointer at the
// end and a swapped pair goes unnoticed. Different images may share a picture, as
// DISTRACTION_ALERT and DISTRACTION_2_ALERT do.
constexpr const char* kBarIcons[kInfoImageCount] = {
    "assets/event/bar/slr-icon.png",  // SLR_ALERT
    "assets/event/bar/adas/pcw-danger.png",  // PCW_SERIOUS
    "assets/event/bar/adas/pcw-detect.png",  // PCW_DETECT
    "assets/event/bar/adas/ldwl-detect.png",  // LINE_LEFT_ALERT
    "assets/event/bar/adas/ldwr-detect.png",  // LINE_RIGHT_ALERT
    "assets/event/bar/distraction-icon.png",  // DISTRACTION_ALERT
    "assets/event/bar/drowsiness-icon.png",  // DROWSINESS_ALERT
    "assets/event/bar/distraction-icon.png",  // DISTRACTION_2_ALERT
    "assets/event/bar/drowsiness-icon.png",  // DROWSINESS_2_ALERT
    "assets/event/bar/phone-icon.png",  // PHONE_ALERT
    "assets/event/bar/smoking-icon.png",  // SMOKING_ALERT
    "assets/event/bar/yawning-icon.png",  // YAWNING_ALERT
    "assets/event/bar/no-seatbelt-icon.png",  // NO_SEATBELT_ALERT
    "assets/event/bar/adas/signal-left.png",  // SIGNAL_LEFT
    "assets/event/bar/adas/signal-right.png",  // SIGNAL_RIGHT
    "assets/event/bar/adas/signal-both.png",  // SIGNAL_BOTH
    "assets/event/bar/e-call-icon.png",  // ECALL
    "assets/event/bar/face-detection-icon.png",  // FACE_DETECTION
    "assets/event/bar/fcw2-icon.png",  // FCW2
    "assets/event/bar/fcw-icon.png",  // FCW
    "assets/event/bar/flc-icon.png",  // FLC
    "assets/event/bar/fpw-icon.png",  // FPW
    "assets/event/bar/fvsa-icon.png",  // FVSA
    "assets/event/bar/harsh-accel-icon.png",  // HARSH_ACCEL
    "assets/event/bar/harsh-brake-icon.png",  // HARSH_BRAKE
    "assets/event/bar/harsh-turn-icon.png",  // HARSH_TURN
    "assets/event/bar/hmw-icon.png",  // HMW
    "assets/event/bar/hmw2-icon.png",  // HMW2
    "assets/event/bar/impact-icon.png",  // IMPACT
    "assets/event/bar/ldw-icon.png",  // LDW
    "assets/event/bar/ldwl-icon.png",  // LDWL
    "assets/event/bar/ldwr-icon.png",  // LDWR
    "assets/event/bar/over-speed-icon.png",  // OVER_SPEED
    "assets/event/bar/panic-icon.png",  // PANIC
    "assets/event/bar/rlc-icon.png",  // RLC
    "assets/event/bar/adas/car-detect.png",  // BAR_CAR_DETECT
    "assets/event/bar/adas/car-danger.png",  // BAR_CAR_DANGER
    "assets/event/bar/adas/car-warning.png",  // BAR_CAR_WARNING
    "assets/event/bar/adas/ldwl-detect.png",  // BAR_LDWL_DETECT
    "assets/event/bar/adas/ldwl-danger.png",  // BAR_LDWL_DANGER
    "assets/event/bar/adas/ldwl-warning.png",  // BAR_LDWL_WARNING
    "assets/event/bar/adas/ldwr-detect.png",  // BAR_LDWR_DETECT
    "assets/event/bar/adas/ldwr-danger.png",  // BAR_LDWR_DANGER
    "assets/event/bar/adas/ldwr-warning.png",  // BAR_LDWR_WARNING
    "assets/event/bar/adas/ldw_l_danger_r_danger.png",  // BAR_LDW_L_DANGER_R_DANGER
    "assets/event/bar/adas/ldw_l_danger_r_none.png",  // BAR_LDW_L_DANGER_R_NONE
    "assets/event/bar/adas/ldw_l_danger_r_normal.png",  // BAR_LDW_L_DANGER_R_NORMAL
    "assets/event/bar/adas/ldw_l_danger_r_warning.png",  // BAR_LDW_L_DANGER_R_WARNING
    "assets/event/bar/adas/ldw_l_none_r_danger.png",  // BAR_LDW_L_NONE_R_DANGER
    "assets/event/bar/adas/ldw_l_none_r_warning.png",  // BAR_LDW_L_NONE_R_WARNING
    "assets/event/bar/adas/ldw_l_normal_r_danger.png",  // BAR_LDW_L_NORMAL_R_DANGER
    "assets/event/bar/adas/ldw_l_normal_r_warning.png",  // BAR_LDW_L_NORMAL_R_WARNING
    "assets/event/bar/adas/ldw_l_warning_r_danger.png",  // BAR_LDW_L_WARNING_R_DANGER
    "assets/event/bar/adas/ldw_l_warning_r_none.png",  // BAR_LDW_L_WARNING_R_NONE
    "assets/event/bar/adas/ldw_l_warning_r_normal.png",  // BAR_LDW_L_WARNING_R_NORMAL
    "assets/event/bar/adas/ldw_l_warning_r_warning.png",  // BAR_LDW_L_WARNING_R_WARNING
};

// Must follow the same order as kBarIcons, so a new image needs a row at the same place in both
// tables.
constexpr const char* kImageNames[kInfoImageCount] = {
    "SLR_ALERT",
    "PCW_SERIOUS",
    "PCW_DETECT",
    "LINE_LEFT_ALERT",
    "LINE_RIGHT_ALERT",
    "DISTRACTION_ALERT",
    "DROWSINESS_ALERT",
    "DISTRACTION_2_ALERT",
    "DROWSINESS_2_ALERT",
    "PHONE_ALERT",
    "SMOKING_ALERT",
    "YAWNING_ALERT",
    "NO_SEATBELT_ALERT",
    "SIGNAL_LEFT",
    "SIGNAL_RIGHT",
    "SIGNAL_BOTH",
    "ECALL",
    "FACE_DETECTION",
    "FCW2",
    "FCW",
    "FLC",
    "FPW",
    "FVSA",
    "HARSH_ACCEL",
    "HARSH_BRAKE",
    "HARSH_TURN",
    "HMW",
    "HMW2",
    "IMPACT",
    "LDW",
    "LDWL",
    "LDWR",
    "OVER_SPEED",
    "PANIC",
    "RLC",
    "BAR_CAR_DETECT",
    "BAR_CAR_DANGER",
    "BAR_CAR_WARNING",
    "BAR_LDWL_DETECT",
    "BAR_LDWL_DANGER",
    "BAR_LDWL_WARNING",
    "BAR_LDWR_DETECT",
    "BAR_LDWR_DANGER",
    "BAR_LDWR_WARNING",
    "BAR_LDW_L_DANGER_R_DANGER",
    "BAR_LDW_L_DANGER_R_NONE",
    "BAR_LDW_L_DANGER_R_NORMAL",
    "BAR_LDW_L_DANGER_R_WARNING",
    "BAR_LDW_L_NONE_R_DANGER",
    "BAR_LDW_L_NONE_R_WARNING",
    "BAR_LDW_L_NORMAL_R_DANGER",
    "BAR_LDW_L_NORMAL_R_WARNING",
    "BAR_LDW_L_WARNING_R_DANGER",
    "BAR_LDW_L_WARNING_R_NONE",
    "BAR_LDW_L_WARNING_R_NORMAL",
    "BAR_LDW_L_WARNING_R_WARNING",
};

// Ordered by EventKey, which numbers its entries differently from InfoImageNumber: SLR_ALERT is 5
// here but 0 among the images. An ordinal of one must not be used to index the table of the other.
constexpr const char* kEventKeyNames[] = {
    "NONE",
    "SIGNAL",
    "PCW_DETECT",
    "PCW_SERIOUS",
    "HARSH_BRAKE",
    "SLR_ALERT",
    "BAR_CAR_DANGER",
    "BAR_CAR_DETECT",
    "BAR_CAR_WARNING",
    "LDW",
    "FVSA",
    "FLC",
    "FPW",
    "FCW",
    "ECALL",
    "IMPACT",
    "HARSH_ACCEL",
    "HARSH_TURN",
    "PANIC",
    "OVER_SPEED",
    "RLC",
    "DISTRACTION_ALERT",
    "DROWSINESS_ALERT",
    "DISTRACTION_2_ALERT",
    "DROWSINESS_2_ALERT",
    "YAWNING_ALERT",
    "PHONE_ALERT",
    "SMOKING_ALERT",
    "NO_SEATBELT_ALERT",
};
// The table takes its size from its rows, so this catches a forgotten or surplus one: the last key
// has ordinal 28, which calls for 29 rows. A key added after NO_SEATBELT_ALERT has to be named
// here instead. The order of the rows is not checked.
static_assert(std::size(kEventKeyNames) == static_cast<size_t>(EventKey::NO_SEATBELT_ALERT) + 1);

// Taking the table by reference keeps its array type, which std::size needs to know the length.
template <typename Table, typename E>
const char* lookup(const Table& table, E value) {
  // A negative value turns into a huge unsigned one, so the single comparison below covers both
  // ends of the range.
  const auto i = static_cast<size_t>(value);
  // An ordinal outside the table gives an empty string, not null, so callers can print the result
  // without a check.
  return i < std::size(table) ? table[i] : "";
}

}  // namespace

// These three hand out pointers to string literals or "", which live as long as the program and
// must not be freed.
const char* eventBarIconAsset(InfoImageNumber image) { return lookup(kBarIcons, image); }
const char* infoImageName(InfoImageNumber image) { return lookup(kImageNames, image); }
const char* eventKeyName(EventKey key) { return lookup(kEventKeyNames, key); }

// The enumerations go in by name, so an ordinal outside its table shows up as an empty name.
std::string EventImageData::toString() const {
  return DebugText("EventImageData")
      .field("image", infoImageName(image))
      .field("time", time)
      .field("level", level)
      .field("eventKey", eventKeyName(eventKey))
      .str();
}

std::string PreEventItem::toString() const {
  return DebugText("PreEventItem")
      .field("event", event)
      .field("mark", mark)
      .field("level", level)
      .field("eventKey", eventKeyName(eventKey))
      .str();
}

// Reads all three axes or refuses the whole sample; a partly filled one is never returned.
std::optional<FrameGyroSensor> FrameGyroSensor::fromJson(const nlohmann::json& object) {
  JsonFields f(object);
  FrameGyroSensor g;
  // The two arrays run in parallel, so entry i of keys must name the axis that entry i of axes
  // points to. The keys are upper case, unlike the members.
  int64_t* axes[] = {&g.x, &g.y, &g.z};
  const char* keys[] = {"X", "Y", "Z"};
  for (int i = 0; i < 3; ++i) {
    const nlohmann::json* v = f.find(keys[i]);
    // A missing axis is accepted and keeps its default of 0.
    if (v == nullptr) continue;
    // This has to come before get<double>(), which throws on a value that is not a number.
    // Integers pass as well, so 1 is read as 1000.
    if (!v->is_number()) return std::nullopt;
    // Scales back to the raw unit: 0.125 becomes 125, while 0.0625 gives 62.5 and is cut to 62.
    const auto raw = truncateToInteger(v->get<double>() * 1000.0);
    // A value without an integer result refuses the sample rather than passing as 0.
    if (!raw) return std::nullopt;
    *axes[i] = *raw;
  }
  // Asked after the loop, so that the three lookups are done before the reader's state decides the
  // result.
  if (!f.ok()) return std::nullopt;
  return g;
}

// Prints the scaled integers, so an axis written as 0.125 in the document appears here as 125.
std::string FrameGyroSensor::toString() const {
  return DebugText("FrameGyroSensor").field("x", x).field("y", y).field("z", z).str();
}

}  // namespace zavix::app
