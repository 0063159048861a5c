#pragma once
// Stepping from event to event of the loaded recording: the stops made of the occurrence list the
// event bars draw, and the navigator that seeks the players to them. Lives on the UI thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "app/model/subtitle_data/data_struct_abstract.h"

class QWidget;

namespace zavix::app {

class ControllerRegistry;
class InfoDataController;

struct EventStop {
  std::chrono::milliseconds at;
  QString name;
  bool operator==(const EventStop&) const = default;
};

// Every occurrence of the list the bar graphs draw from (not only those left after their
// thinning), in time order. A picture's occurrences at most 1.5 s after its previous one continue
// one lasting event (telemetry of 1 or 10 records a second), so only its start counts; starts less
// than one second apart are one stop (the first one's time; names joined with ", " without
// repeats), and a chain of such starts is one stop.
std::vector<EventStop> eventStops(const std::vector<EventImageData>& events);

// Where N (forward) / Shift+N (back) goes from `position`: the stop whose landing point
// (at - kEventLeadIn, not below 0) is the first one after position + kStepTolerance (forward), or
// the last one before position - kStepTolerance (back). None at the ends.
inline constexpr std::chrono::milliseconds kEventLeadIn{2000};
inline constexpr std::chrono::milliseconds kStepTolerance{500};
std::optional<EventStop> nextEventStop(const std::vector<EventStop>& stops, std::chrono::milliseconds position,
                                       bool forward);
// Where the players go for this stop.
std::chrono::milliseconds eventLandingPoint(const EventStop& stop);

// What a stop calls an occurrence of this image.
QString eventStopName(InfoImageNumber image);

// Finds the info and video controllers in the registry.
class EventNavigator : public QObject {
  Q_OBJECT
 public:
  explicit EventNavigator(ControllerRegistry& controllers, QObject* parent = nullptr);

  // Seeks both players to the landing point of the next/previous stop (MainVideoController::seekPlayers
  // keeps them together). done(true) when it seeked; at the ends it shows the notice
  // (Util::snackBar "Events", "No next event" / "No previous event") and done(false). Nothing
  // loaded: done(false), no notice. done is called exactly once, on the UI thread.
  void step(bool forward, QWidget* context, std::function<void(bool)> done = {});

 signals:
  // The stop just reached, for the overlay to show its name.
  void eventReached(const QString& name, std::chrono::milliseconds at);

 private:
  // The stops of the list at a data revision of the info controller; long lists are not
  // sorted again on every key press.
  const std::vector<EventStop>& currentStops(const InfoDataController& info);

  ControllerRegistry& controllers_;
  std::optional<uint64_t> stopsRevision_;
  std::vector<EventStop> stops_;
};

}  // namespace zavix::app
