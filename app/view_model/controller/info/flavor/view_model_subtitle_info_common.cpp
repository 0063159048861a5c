/*
 * Turns one TLGX sample into what the screen shows. Small functions first reduce the raw status
 * numbers to states, most of them giving "none" or false when speed or RPM is missing. The overlay
 * text and the event occurrences are then both built from those states, so a changed rule reaches
 * both. Nothing is stored between calls; the result depends on the record and the given time
 * alone.
 */
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_common.h"

namespace zavix::app::ViewModelSubtitleInfoCommon {

// Negative means missing, while 0 is a valid reading: a standing car with its engine off still
// passes.
bool isCanValid(const TLGXDataStruct& r) { return r.canSpeed >= 0 && r.rpm >= 0; }

// Only 1 and 3 have a meaning here; any other status, 2 included, shows nothing.
PCWState getCommonPCWState(const TLGXDataStruct& r) {
  if (!isCanValid(r)) return PCWState::none;
  return r.PCWStatus == 1 ? PCWState::detect : r.PCWStatus == 3 ? PCWState::danger : PCWState::none;
}

bool getCommonBrake(const TLGXDataStruct& r) { return isCanValid(r) && r.signalBrake; }
bool getCommonSignalLeft(const TLGXDataStruct& r) { return isCanValid(r) && r.signalL; }
bool getCommonSignalRight(const TLGXDataStruct& r) { return isCanValid(r) && r.signalR; }

// Not tied to the speed and RPM check, so a limit can show without vehicle-bus data. A result of 3
// discards the limit whatever its value. Callers test for more than 0, which also drops negative
// values.
int64_t getCommonSpeedLimit(const TLGXDataStruct& r) {
  return r.SLRResult == 3 || r.SLRSpeedLimit == 0 ? 0 : r.SLRSpeedLimit;
}

LDWState getCommonLDWState(const TLGXDataStruct& r) {
  if (!isCanValid(r)) return LDWState::none;
  return r.LDWStatus == 1 ? LDWState::left : r.LDWStatus == 2 ? LDWState::right : LDWState::none;
}

// Needs a non-negative forwardTTC besides speed and RPM. The numbers do not rise with danger: 2
// and 3 are both alert, 4 is near and 5 is normal.
CarState getCommonCarStateData(const TLGXDataStruct& r) {
  if (r.canSpeed < 0 || r.rpm < 0 || r.forwardTTC < 0) return CarState::none;
  switch (r.FCWStatus) {
    case 1: return CarState::sda;
    case 2:
    case 3: return CarState::alert;
    case 4: return CarState::near;
    case 5: return CarState::normal;
    default: return CarState::none;
  }
}

// Gives one line per active state in a fixed order, or an empty string. With valid speed and RPM,
// PCW status 3, the brake on and a limit of 80, the text is "PCW : DANGER", "BRAKE : DETECT" and
// "SLR : 80km/h" on three lines.
std::string getCommonEventString(const TLGXDataStruct& r) {
  std::vector<std::string> lines;
  switch (getCommonPCWState(r)) {
    case PCWState::danger: lines.push_back("PCW : DANGER"); break;
    case PCWState::detect: lines.push_back("PCW : DETECT"); break;
    case PCWState::none: break;
  }
  const bool left = getCommonSignalLeft(r);
  const bool right = getCommonSignalRight(r);
  if (left && right) lines.push_back("SIGNAL : LEFT & RIGHT");
  else if (left) lines.push_back("SIGNAL : LEFT");
  else if (right) lines.push_back("SIGNAL : RIGHT");
  if (getCommonBrake(r)) lines.push_back("BRAKE : DETECT");
  if (const int64_t limit = getCommonSpeedLimit(r); limit > 0) {
    lines.push_back("SLR : " + std::to_string(limit) + "km/h");
  }
  const CarState car = getCommonCarStateData(r);
  // The near and normal states add no text; they appear only among the occurrences.
  if (car == CarState::alert) lines.push_back("FCW : DETECT");
  else if (car == CarState::sda) lines.push_back("SDA : DETECT");
  const LDWState ldw = getCommonLDWState(r);
  if (ldw == LDWState::right) lines.push_back("LDW : RIGHT");
  else if (ldw == LDWState::left) lines.push_back("LDW : LEFT");

  std::string text;
  for (const std::string& line : lines) {
    // The break goes before each line but the first, so the text never ends in an empty line.
    if (!text.empty()) text += "\n";
    text += line;
  }
  return text;
}

// Gives the occurrences of one sample, all stamped with the time t. Left and right signals
// together make one SIGNAL entry, not two, and an inactive state adds nothing.
std::vector<EventImageData> commonEventImageData(const TLGXDataStruct& r, double t) {
  std::vector<EventImageData> out;
  auto add = [&out, t](EventKey key, InfoImageNumber image, int64_t level) {
    out.push_back(EventImageData{image, t, level, key});
  };
  const bool left = getCommonSignalLeft(r);
  const bool right = getCommonSignalRight(r);
  if (left && right) add(EventKey::SIGNAL, InfoImageNumber::SIGNAL_BOTH, 1);
  else if (left) add(EventKey::SIGNAL, InfoImageNumber::SIGNAL_LEFT, 1);
  else if (right) add(EventKey::SIGNAL, InfoImageNumber::SIGNAL_RIGHT, 1);

  const PCWState pcw = getCommonPCWState(r);
  // The level is the enum's own number, so renumbering PCWState would change the stored levels.
  if (pcw == PCWState::danger) add(EventKey::PCW_SERIOUS, InfoImageNumber::PCW_SERIOUS, static_cast<int64_t>(pcw));
  else if (pcw == PCWState::detect) add(EventKey::PCW_DETECT, InfoImageNumber::PCW_DETECT, static_cast<int64_t>(pcw));

  if (getCommonBrake(r)) add(EventKey::HARSH_BRAKE, InfoImageNumber::HARSH_BRAKE, 1);
  // Here the level carries the speed limit itself, not a severity.
  if (const int64_t limit = getCommonSpeedLimit(r); limit > 0) add(EventKey::SLR_ALERT, InfoImageNumber::SLR_ALERT, limit);

  switch (const CarState car = getCommonCarStateData(r)) {
    case CarState::alert:
    case CarState::sda:
      // Alert and sda share a key and a picture; only the level tells them apart.
      add(EventKey::BAR_CAR_DANGER, InfoImageNumber::BAR_CAR_DANGER, static_cast<int64_t>(car));
      break;
    case CarState::normal: add(EventKey::BAR_CAR_DETECT, InfoImageNumber::BAR_CAR_DETECT, 1); break;
    case CarState::near: add(EventKey::BAR_CAR_WARNING, InfoImageNumber::BAR_CAR_WARNING, 2); break;
    case CarState::warning: add(EventKey::BAR_CAR_WARNING, InfoImageNumber::BAR_CAR_WARNING, 3); break;
    case CarState::none: break;
  }

  // Both sides share the LDW key; the picture and the level (2 right, 1 left) carry the side.
  const LDWState ldw = getCommonLDWState(r);
  if (ldw == LDWState::right) add(EventKey::LDW, InfoImageNumber::LINE_RIGHT_ALERT, 2);
  else if (ldw == LDWState::left) add(EventKey::LDW, InfoImageNumber::LINE_LEFT_ALERT, 1);
  return out;
}

}  // namespace zavix::app::ViewModelSubtitleInfoCommon
