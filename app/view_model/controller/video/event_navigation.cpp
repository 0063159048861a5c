#include "app/view_model/controller/video/event_navigation.h"

#include <algorithm>
#include <map>
#include <cmath>

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "app/utils/global/utils.h"
#include "app/view/info/event/flavor/view_subtitle_info_ktl.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "platform/video_player.h"

namespace zavix::app {

using std::chrono::milliseconds;

namespace {

constexpr milliseconds kSameStop{1000};
// Records of one picture this close belong to one lasting event (1 Hz records are 1 s apart).
constexpr milliseconds kSamePictureRun{1500};
// Beyond any recording; a time outside it comes from a broken record and is no place to go.
constexpr double kLatestMs = 1e12;

}  // namespace

QString eventStopName(InfoImageNumber image) {
  using I = InfoImageNumber;
  // The strip pictures already have names; the bar-only pictures say the same in their own way.
  switch (image) {
    case I::SLR_ALERT: return QStringLiteral("Speed limit");
    case I::PCW_SERIOUS: return QStringLiteral("Pedestrian collision warning");
    case I::PCW_DETECT: return QStringLiteral("Pedestrian");
    case I::LINE_LEFT_ALERT: return ViewSubtitleInfoKtl::stripImageName(I::LDWL);
    case I::LINE_RIGHT_ALERT: return ViewSubtitleInfoKtl::stripImageName(I::LDWR);
    case I::SIGNAL_LEFT: return QStringLiteral("Left turn signal");
    case I::SIGNAL_RIGHT: return QStringLiteral("Right turn signal");
    case I::SIGNAL_BOTH: return QStringLiteral("Hazard lights");
    case I::FACE_DETECTION: return QStringLiteral("Face detection");
    case I::BAR_CAR_DETECT: return QStringLiteral("Car ahead");
    case I::BAR_CAR_WARNING: return QStringLiteral("Headway warning");
    case I::BAR_CAR_DANGER: return QStringLiteral("Headway alert");
    case I::BAR_LDWL_DETECT:
    case I::BAR_LDWL_DANGER:
    case I::BAR_LDWL_WARNING: return ViewSubtitleInfoKtl::stripImageName(I::LDWL);
    case I::BAR_LDWR_DETECT:
    case I::BAR_LDWR_DANGER:
    case I::BAR_LDWR_WARNING: return ViewSubtitleInfoKtl::stripImageName(I::LDWR);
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
    case I::BAR_LDW_L_WARNING_R_WARNING: return ViewSubtitleInfoKtl::stripImageName(I::LDW);
    default: return ViewSubtitleInfoKtl::stripImageName(image);
  }
}

std::vector<EventStop> eventStops(const std::vector<EventImageData>& events) {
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

  // An event that lasts is sampled at every record (once a second for 1 Hz telemetry): one
  // occurrence of a picture close after the last one of the same picture continues it, and only
  // where a picture starts is there something to jump to.
  std::vector<Occurrence> starts;
  std::map<InfoImageNumber, milliseconds> lastOfPicture;
  for (const Occurrence& o : occurrences) {
    const auto it = lastOfPicture.find(o.image);
    if (it == lastOfPicture.end() || o.at - it->second > kSamePictureRun) starts.push_back(o);
    lastOfPicture[o.image] = o.at;
  }

  std::vector<EventStop> stops;
  QStringList names;
  milliseconds last{};
  auto close = [&] {
    if (!names.isEmpty()) stops.back().name = names.join(QStringLiteral(", "));
    names.clear();
  };
  for (const Occurrence& o : starts) {
    if (stops.empty() || o.at - last >= kSameStop) {
      close();
      stops.push_back({o.at, {}});
    }
    last = o.at;
    const QString name = eventStopName(o.image);
    if (!names.contains(name)) names.push_back(name);
  }
  close();
  return stops;
}

milliseconds eventLandingPoint(const EventStop& stop) { return std::max(milliseconds(0), stop.at - kEventLeadIn); }

std::optional<EventStop> nextEventStop(const std::vector<EventStop>& stops, milliseconds position, bool forward) {
  if (forward) {
    const auto it = std::find_if(stops.begin(), stops.end(), [&](const EventStop& s) {
      return eventLandingPoint(s) > position + kStepTolerance;
    });
    if (it != stops.end()) return *it;
  } else {
    const auto it = std::find_if(stops.rbegin(), stops.rend(), [&](const EventStop& s) {
      return eventLandingPoint(s) < position - kStepTolerance;
    });
    if (it != stops.rend()) return *it;
  }
  return std::nullopt;
}

EventNavigator::EventNavigator(ControllerRegistry& controllers, QObject* parent)
    : QObject(parent), controllers_(controllers) {}

const std::vector<EventStop>& EventNavigator::currentStops(const InfoDataController& info) {
  if (stopsRevision_ != info.dataRevision()) {
    stops_ = eventStops(info.getEventImageList());
    stopsRevision_ = info.dataRevision();
  }
  return stops_;
}

void EventNavigator::step(bool forward, QWidget* context, std::function<void(bool)> done) {
  auto finish = [done = std::move(done)](bool seeked) {
    if (done) done(seeked);
  };
  auto* video = controllers_.find<MainVideoController>();
  const auto* info = controllers_.find<InfoDataController>();
  if (!video || !info || !video->isVideoLoaded() || !video->frontPlayer()) return finish(false);

  const milliseconds position = video->frontPlayer()->value().position;
  const std::optional<EventStop> stop = nextEventStop(currentStops(*info), position, forward);
  if (!stop) {
    Util::snackBar(QStringLiteral("Events"),
                   forward ? QStringLiteral("No next event") : QStringLiteral("No previous event"), context);
    return finish(false);
  }
  // The players answer from the event loop, where this navigator may be gone already.
  QPointer<EventNavigator> self(this);
  video->seekPlayers(eventLandingPoint(*stop), [self, stop = *stop, finish = std::move(finish)]() mutable {
    if (self) emit self->eventReached(stop.name, stop.at);
    finish(true);
  });
}

}  // namespace zavix::app
