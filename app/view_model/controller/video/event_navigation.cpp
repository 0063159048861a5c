/*
 * Turns the info controller's event images into a list of stops and moves playback from one to
 * another. A step reads the front player's position, picks a stop by its landing point rather than
 * by the event's own time, and hands that point to the video controller. The stop list is kept
 * between steps and rebuilt when the data revision differs. A successful step is reported from the
 * seek's callback, so the signal and done(true) can come after step has returned.
 */
#include "app/view_model/controller/video/event_navigation.h"

#include <algorithm>
#include <cmath>

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "app/utils/global/utils.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "platform/video_player.h"
#include "telemetry/event_occurrences.h"

namespace zavix::app {

using std::chrono::milliseconds;


QString eventStopName(InfoImageNumber image) { return QString::fromStdString(telemetry::eventOccurrenceName(image)); }

std::vector<EventStop> eventStops(const std::vector<EventImageData>& events) {
  std::vector<EventStop> stops;
  for (const telemetry::EventOccurrence& o : telemetry::eventOccurrences(events))
    stops.push_back({o.at, QString::fromStdString(o.name)});
  return stops;
}

// An event at 10000 ms lands at 8000 ms; one at 1200 ms lands at 0, not at -800.
milliseconds eventLandingPoint(const EventStop& stop) { return std::max(milliseconds(0), stop.at - kEventLeadIn); }

// Relies on the stops being in time order, since both searches take the first match. With landing
// points at 8 s and 12 s and playback at 8.2 s, forward needs more than 8.7 s and finds 12 s,
// while back needs less than 7.7 s and finds none.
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
  // The revision starts out empty and so differs from any number: the first call builds the list.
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
  // The order matters: each pointer is tested before the next condition goes through it.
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
