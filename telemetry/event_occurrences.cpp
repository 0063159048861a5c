#include "telemetry/event_occurrences.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "app/model/subtitle_data/mp4/tlgx_data_struct.h"
#include "app/model/subtitle_data/mp4/vigl_data_struct.h"
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_common.h"
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_ktl.h"
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_vigl.h"

namespace zavix::telemetry {

using app::EventImageData;
using app::InfoImageNumber;
using app::ModelType;
using std::chrono::milliseconds;

namespace {

constexpr milliseconds kSameStop{1000};
// Records of one picture this close belong to one lasting event (1 Hz records are 1 s apart).
constexpr milliseconds kSamePictureRun{1500};
// Beyond any recording; a time outside it comes from a broken record.
constexpr double kLatestMs = 1e12;

}  // namespace

std::vector<EventImageData> mp4EventImages(ModelType family, const app::SubtitleMap& map) {
  std::vector<EventImageData> out;
  for (const auto& e : map.entries()) {
    if (!e.ms) break;
    const auto t = static_cast<double>(*e.ms);
    std::vector<EventImageData> found;
    if (family == ModelType::VIGL) {
      const auto* r = dynamic_cast<const app::VIGLDataStruct*>(e.record.get());
      if (!r) break;
      found = app::ViewSubtitleInfoVIGL::viglEventImageData(*r, t);
    } else if (family == ModelType::TRAX || family == ModelType::PRZ) {
      const auto* r = dynamic_cast<const app::TLGXDataStruct*>(e.record.get());
      if (!r) break;
      found = app::ViewModelSubtitleInfoCommon::commonEventImageData(*r, t);
    } else {
      continue;
    }
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

double ktlFrameTimeMs(size_t index) { return static_cast<double>((index / 60) * 60000 + (index % 60) * 1000); }

std::vector<EventImageData> ktlEventImages(const std::vector<app::KTLDrvFrame>& frames) {
  std::vector<EventImageData> out;
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto found = app::ViewModelSubtitleInfoKTL::ktlPreLoadEventImageData(frames[i], ktlFrameTimeMs(i));
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

std::string eventPictureName(InfoImageNumber image) {
  using I = InfoImageNumber;
  switch (image) {
    case I::DISTRACTION_ALERT: return "Distraction alert";
    case I::DROWSINESS_ALERT: return "Drowsiness alert";
    case I::DISTRACTION_2_ALERT: return "Distraction level 2 alert";
    case I::DROWSINESS_2_ALERT: return "Drowsiness level 2 alert";
    case I::PHONE_ALERT: return "Phone alert";
    case I::SMOKING_ALERT: return "Smoking alert";
    case I::YAWNING_ALERT: return "Yawning alert";
    case I::NO_SEATBELT_ALERT: return "Seat belt alert";
    case I::ECALL: return "E-call";
    case I::FCW2: return "FCW level 2";
    case I::FCW: return "FCW";
    case I::FLC: return "FLC";
    case I::FPW: return "FPW";
    case I::FVSA: return "FVSA";
    case I::HARSH_ACCEL: return "Harsh acceleration";
    case I::HARSH_BRAKE: return "Harsh brake";
    case I::HARSH_TURN: return "Harsh turn";
    case I::HMW: return "HMW";
    case I::HMW2: return "HMW level 2";
    case I::IMPACT: return "Impact";
    case I::LDWL: return "Left lane departure";
    case I::LDWR: return "Right lane departure";
    case I::LDW: return "Lane departure";
    case I::OVER_SPEED: return "Over speed";
    case I::PANIC: return "Panic";
    case I::RLC: return "RLC";
    default: break;
  }
  return app::infoImageName(image);
}

std::string eventOccurrenceName(InfoImageNumber image) {
  using I = InfoImageNumber;
  // The strip pictures already have names; the bar-only pictures say the same in their own way.
  switch (image) {
    case I::SLR_ALERT: return "Speed limit";
    case I::PCW_SERIOUS: return "Pedestrian collision warning";
    case I::PCW_DETECT: return "Pedestrian";
    case I::LINE_LEFT_ALERT: return eventPictureName(I::LDWL);
    case I::LINE_RIGHT_ALERT: return eventPictureName(I::LDWR);
    case I::SIGNAL_LEFT: return "Left turn signal";
    case I::SIGNAL_RIGHT: return "Right turn signal";
    case I::SIGNAL_BOTH: return "Hazard lights";
    case I::FACE_DETECTION: return "Face detection";
    case I::BAR_CAR_DETECT: return "Car ahead";
    case I::BAR_CAR_WARNING: return "Headway warning";
    case I::BAR_CAR_DANGER: return "Headway alert";
    case I::BAR_LDWL_DETECT:
    case I::BAR_LDWL_DANGER:
    case I::BAR_LDWL_WARNING: return eventPictureName(I::LDWL);
    case I::BAR_LDWR_DETECT:
    case I::BAR_LDWR_DANGER:
    case I::BAR_LDWR_WARNING: return eventPictureName(I::LDWR);
    case I::BAR_LDW_L_DANGER_R_DANGER:
    case I::BAR_LDW_L_DANGER_R_NONE:
    case I::BAR_LDW_L_DANGER_R_NORMAL:
    case I::BAR_LDW_L_DANGER_R_WARNING:
    case I::BAR_LDW_L_NONE_R_DANGER:
    case I::BAR_LDW_L_NONE_R_WARNING:
    case I::BAR_LDW_L_NORMAL_R_DANGER:
    case I::BAR_LDW_L_NORMAL_R_WARNING:
    case I::BAR_LDW_L_WARNING_R_DANGER:
    case I::BAR_LDW_L_WARNING_R_NONE:
    case I::BAR_LDW_L_WARNING_R_NORMAL:
    case I::BAR_LDW_L_WARNING_R_WARNING: return eventPictureName(I::LDW);
    default: return eventPictureName(image);
  }
}

std::vector<EventOccurrence> eventOccurrences(const std::vector<EventImageData>& events) {
  struct Occurrence {
    milliseconds at;
    InfoImageNumber image;
  };
  std::vector<Occurrence> occurrences;
  occurrences.reserve(events.size());
  for (const EventImageData& e : events) {
    if (!std::isfinite(e.time) || std::fabs(e.time) > kLatestMs) continue;
    occurrences.push_back({milliseconds(std::llround(e.time)), e.image});
  }
  // Stable: occurrences of one moment keep the list's order, and so do the names.
  std::stable_sort(occurrences.begin(), occurrences.end(),
                   [](const Occurrence& a, const Occurrence& b) { return a.at < b.at; });

  // An event that lasts is sampled at every record: an occurrence of a picture close after the
  // last one of the same picture continues it; only where a picture starts is there an event.
  std::vector<Occurrence> starts;
  std::map<InfoImageNumber, milliseconds> lastOfPicture;
  for (const Occurrence& o : occurrences) {
    const auto it = lastOfPicture.find(o.image);
    if (it == lastOfPicture.end() || o.at - it->second > kSamePictureRun) starts.push_back(o);
    lastOfPicture[o.image] = o.at;
  }

  std::vector<EventOccurrence> out;
  milliseconds last{};
  for (const Occurrence& o : starts) {
    if (out.empty() || o.at - last >= kSameStop) out.push_back({o.at, {}, {}});
    last = o.at;
    std::vector<InfoImageNumber>& images = out.back().images;
    if (std::find(images.begin(), images.end(), o.image) == images.end()) images.push_back(o.image);
  }
  for (EventOccurrence& occurrence : out) {
    std::vector<std::string> names;
    for (const InfoImageNumber image : occurrence.images) {
      std::string name = eventOccurrenceName(image);
      if (std::find(names.begin(), names.end(), name) != names.end()) continue;
      if (!names.empty()) occurrence.name += ", ";
      occurrence.name += name;
      names.push_back(std::move(name));
    }
  }
  return out;
}

}  // namespace zavix::telemetry
