#pragma once
// The telemetry records' common base and the event vocabulary that the info panel, the charts,
// the event bars and the map share. Ordinals of the enumerations are fixed: icon lists, graph rows
// and thinning slots are indexed by them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace zavix::app {

// A record is held through this base; its concrete type follows from the loaded family, never
// from its content.
class DataStructAbstract {
 public:
  virtual ~DataStructAbstract() = default;
  // Console form only.
  virtual std::string toString() const = 0;

 protected:
  DataStructAbstract() = default;
  DataStructAbstract(const DataStructAbstract&) = default;
  DataStructAbstract& operator=(const DataStructAbstract&) = default;
};

enum class ModelType { VIGL, TRAX, KTL, PRZ, UNKNOWN };

enum class InfoImageNumber {
  SLR_ALERT,
  PCW_SERIOUS,
  PCW_DETECT,
  LINE_LEFT_ALERT,
  LINE_RIGHT_ALERT,
  DISTRACTION_ALERT,
  DROWSINESS_ALERT,
  DISTRACTION_2_ALERT,
  DROWSINESS_2_ALERT,
  PHONE_ALERT,
  SMOKING_ALERT,
  YAWNING_ALERT,
  NO_SEATBELT_ALERT,
  SIGNAL_LEFT,
  SIGNAL_RIGHT,
  SIGNAL_BOTH,
  ECALL,
  FACE_DETECTION,
  FCW2,
  FCW,
  FLC,
  FPW,
  FVSA,
  HARSH_ACCEL,
  HARSH_BRAKE,
  HARSH_TURN,
  HMW,
  HMW2,
  IMPACT,
  LDW,
  LDWL,
  LDWR,
  OVER_SPEED,
  PANIC,
  RLC,
  BAR_CAR_DETECT,
  BAR_CAR_DANGER,
  BAR_CAR_WARNING,
  BAR_LDWL_DETECT,
  BAR_LDWL_DANGER,
  BAR_LDWL_WARNING,
  BAR_LDWR_DETECT,
  BAR_LDWR_DANGER,
  BAR_LDWR_WARNING,
  BAR_LDW_L_DANGER_R_DANGER,
  BAR_LDW_L_DANGER_R_NONE,
  BAR_LDW_L_DANGER_R_NORMAL,
  BAR_LDW_L_DANGER_R_WARNING,
  BAR_LDW_L_NONE_R_DANGER,
  BAR_LDW_L_NONE_R_WARNING,
  BAR_LDW_L_NORMAL_R_DANGER,
  BAR_LDW_L_NORMAL_R_WARNING,
  BAR_LDW_L_WARNING_R_DANGER,
  BAR_LDW_L_WARNING_R_NONE,
  BAR_LDW_L_WARNING_R_NORMAL,
  BAR_LDW_L_WARNING_R_WARNING,
};
inline constexpr int kInfoImageCount = 56;
static_assert(static_cast<int>(InfoImageNumber::BAR_LDW_L_WARNING_R_WARNING) == kInfoImageCount - 1);

// The event-bar icon of each image, a path under "assets/event/bar/"; the list of decoded icons is
// indexed by the image's ordinal, so even images never produced have one.
const char* eventBarIconAsset(InfoImageNumber image);

enum class EventKey {
  NONE,
  SIGNAL,
  PCW_DETECT,
  PCW_SERIOUS,
  HARSH_BRAKE,
  SLR_ALERT,
  BAR_CAR_DANGER,
  BAR_CAR_DETECT,
  BAR_CAR_WARNING,
  LDW,
  FVSA,
  FLC,
  FPW,
  FCW,
  ECALL,
  IMPACT,
  HARSH_ACCEL,
  HARSH_TURN,
  PANIC,
  OVER_SPEED,
  RLC,
  DISTRACTION_ALERT,
  DROWSINESS_ALERT,
  DISTRACTION_2_ALERT,
  DROWSINESS_2_ALERT,
  YAWNING_ALERT,
  PHONE_ALERT,
  SMOKING_ALERT,
  NO_SEATBELT_ALERT,
};

enum class PCWState { none, detect, danger };
enum class LDWState { none, left, right };
enum class CarState { none, normal, near, warning, alert, sda };
enum class HmwState { none, normal, warning, alert, near };
enum class LineState { none, warning, normal, alert };
enum class GpsState { connected, noSignal };
enum class SubtitleLoadFrom { video };

const char* infoImageName(InfoImageNumber image);
const char* eventKeyName(EventKey key);

// One event occurrence on the bars and the strips.
struct EventImageData {
  InfoImageNumber image = InfoImageNumber::SLR_ALERT;
  double time = 0;  // ms from the start of the video
  int64_t level = 1;
  EventKey eventKey = EventKey::NONE;

  bool operator==(const EventImageData&) const = default;
  std::string toString() const;
};

// One thinning slot per image: where the last icon of this slot was drawn.
struct PreEventItem {
  bool event = false;
  double mark = 0;
  int64_t level = 0;
  EventKey eventKey = EventKey::NONE;

  std::string toString() const;
};
using PreEventSlots = std::array<PreEventItem, kInfoImageCount>;

// Gyro sample of a driving-record frame. The document writes raw ÷ 1000, so reading multiplies
// back and truncates to the raw integer.
struct FrameGyroSensor {
  int64_t x = 0;
  int64_t y = 0;
  int64_t z = 0;

  static std::optional<FrameGyroSensor> fromJson(const nlohmann::json& object);
  std::string toString() const;
};

}  // namespace zavix::app
