/*
 * Rebuilds the map in stages: initMap clears the old track and markers, waits for the connectivity
 * answer, then has loadMapData wait once more and run the builder of the recording's family, and
 * last places the car and the camera. The builders append to the track and marker lists, so the
 * clearing has to come first. Since the waits return to the event loop, each initMap takes a new
 * generation number, and a continuation that finds a newer one reports false and leaves the state
 * alone. During playback moveCarMarker sends each record to the family's own handler.
 */
#include "app/view_model/controller/googlemap/google_map_controller.h"

#include <exception>
#include <memory>

#include <QDebug>
#include <QMetaObject>
#include <QPointer>

#include "app/model/report/drv/frame_data.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/main/main_controller.h"

namespace zavix::app {

// A connected stretch is a solid line; any other state gives a thinner, dotted one.
TrackLineStyle trackLineStyle(GpsState state) {
  TrackLineStyle style;
  if (state == GpsState::connected) {
    style.width = 4;
    style.colour = QColor(0xFF4CAF50);
    style.join = Qt::BevelJoin;
  } else {
    style.width = 3;
    style.dotted = true;
    style.colour = QColor(0xFFF44336);
    style.join = Qt::RoundJoin;
  }
  return style;
}

UserGoogleMapController::UserGoogleMapController(ControllerRegistry& controllers, QObject* parent)
    : QObject(parent), controllers_(controllers) {}

// UNKNOWN when no main controller is registered, which makes the car ignore records and the map
// load without a track.
ModelType UserGoogleMapController::modelType() const {
  const auto* main = controllers_.find<MainController>();
  return main ? main->modelType() : ModelType::UNKNOWN;
}

void UserGoogleMapController::setInternetConnected(bool connected) {
  if (connected == isInternetConnected_) return;
  isInternetConnected_ = connected;
  emit isInternetConnectedChanged(connected);
}

void UserGoogleMapController::setCarGpsValid(bool valid) {
  if (valid == isCarGpsValid_) return;
  isCarGpsValid_ = valid;
  emit isCarGpsValidChanged(valid);
}

void UserGoogleMapController::setCarPosition(LatLng position) {
  if (position == carPosition_) return;
  carPosition_ = position;
  emit carPositionChanged();
}

void UserGoogleMapController::placeCar(bool valid, LatLng position) {
  if (!valid) {
    // The last position stays under the screen's cover.
    setCarGpsValid(false);
    return;
  }
  // Position and camera come before validity, so whoever reacts to the valid signal finds the car
  // already in place.
  setCarPosition(position);
  mapController_.move(position, zoom_);
  setCarGpsValid(true);
}

void UserGoogleMapController::moveCarMarker(const DataStructAbstract& record) {
  switch (modelType()) {
    case ModelType::KTL:
      // The caller may pass any record type; one that is not a KTL frame gives null here and is
      // ignored.
      if (const auto* frame = dynamic_cast<const KTLDrvFrame*>(&record)) moveCarMarkerRCV(*frame);
      break;
    case ModelType::VIGL:
    case ModelType::TRAX:
    case ModelType::PRZ: moveCarMarkerMP4(record); break;
    case ModelType::UNKNOWN: break;
  }
}

void UserGoogleMapController::addEventMarker(std::vector<MapMarkerData>& list, InfoImageNumber kind,
                                             const QString& asset, PreEventSlots& slotTable, LatLng fallback, double lat,
                                             double lon, double time, double gap) {
  // A kind beyond the table throws out_of_range, which the builders catch around their marker
  // loops.
  PreEventItem& slot = slotTable.at(static_cast<size_t>(kind));
  if (!slot.event) {
    // A first occurrence stands where it was recorded, even without a position.
    list.push_back({{lat, lon}, kind, asset});
    slot.event = true;
    return;
  }
  // Written so that a difference that is not a number also counts as too close.
  if (!(time - slot.mark > gap)) {
    // The mark moves even though no marker is added. With a gap of 3000 and repeats 1000 apart
    // each one is refused in turn, and a difference of exactly 3000 is refused too.
    slot.mark = time;
    return;
  }
  // A zero in either coordinate counts as no position.
  const LatLng at = lat != 0 && lon != 0 ? LatLng{lat, lon} : fallback;
  list.push_back({at, kind, asset});
  slot.event = false;
  slot.mark = time;
}

bool UserGoogleMapController::setTrack(std::vector<PolyLineData> segments) {
  if (segments.empty()) {
    initialCenter_ = kDefaultMapCenter;
    return false;
  }
  initialCenter_ = kDefaultMapCenter;
  for (const PolyLineData& s : segments) {
    // The centre is the first point of the first connected segment that has points; with none it
    // stays the default.
    if (s.gpsState == GpsState::connected && !s.list.empty()) {
      initialCenter_ = s.list.front();
      break;
    }
  }
  polylines_.insert(polylines_.end(), std::make_move_iterator(segments.begin()),
                    std::make_move_iterator(segments.end()));
  emit polylinesChanged();
  // Looks at the ends of the whole stored track, which is this recording's alone because initMap
  // emptied it. The segments are kept and announced even when the answer is false.
  return !polylines_.front().list.empty() && !polylines_.back().list.empty();
}

void UserGoogleMapController::appendMarkers(const std::vector<MapMarkerData>& markers) {
  eventMarkers_.insert(eventMarkers_.end(), markers.begin(), markers.end());
}

void UserGoogleMapController::awaitConnectivity(std::function<void(bool)> next) {
  QPointer<UserGoogleMapController> self(this);
  // Shared, because std::function copies the reply and all copies must see the same flag. If a
  // check answers and then throws, the false sent from the catch is dropped.
  auto answered = std::make_shared<bool>(false);
  auto reply = [self, answered, next = std::move(next)](bool connected) {
    if (*answered) return;
    *answered = true;
    // Covers a controller destroyed before the answer. If it goes after that, Qt discards the
    // queued call along with its context object.
    if (!self) return;
    // Resumed from the event loop even when the check answers at once, so initMap never
    // completes inside its own call.
    QMetaObject::invokeMethod(
        self.data(), [next, connected] { next(connected); }, Qt::QueuedConnection);
  };
  if (!connectivityCheck_) return reply(false);
  try {
    connectivityCheck_(reply);
  } catch (const std::exception& e) {
    qInfo().noquote() << "connectivity check failed:" << e.what();
    reply(false);
  }
}

void UserGoogleMapController::failInit(const char* what, const std::function<void(bool)>& done) {
  qInfo().noquote() << "init map failed:" << what;
  setCarGpsValid(false);
  if (done) done(false);
}

void UserGoogleMapController::loadMapData(std::function<void(bool)> done) {
  // Only read here, not advanced: an initMap that starts during the wait makes this load end with
  // false.
  const uint64_t generation = initGeneration_;
  awaitConnectivity([this, generation, done = std::move(done)](bool connected) {
    if (generation != initGeneration_) {
      if (done) done(false);
      return;
    }
    bool built = true;
    try {
      setInternetConnected(connected);
      switch (modelType()) {
        case ModelType::VIGL:
        case ModelType::TRAX:
        case ModelType::PRZ: setGoogleMapDataMp4(); break;
        case ModelType::KTL: setGoogleMapDataRCV(); break;
        // Not a failure for the caller: built stays true, so initMap still completes, with an
        // empty track.
        case ModelType::UNKNOWN: qInfo().noquote() << "load map failed"; break;
      }
    } catch (const std::exception& e) {
      qInfo().noquote() << "map data failed:" << e.what();
      // Reached when the track could not be built, for instance. Exceptions from the marker loops
      // are caught in the builders and do not count.
      built = false;
    }
    if (done) done(built);
  });
}

void UserGoogleMapController::initMap(std::function<void(bool)> done) {
  ++initMapRequests_;
  // Two calls in a row take, say, 1 and 2; when the answer for the first arrives, 1 no longer
  // matches and that request ends with false.
  const uint64_t generation = ++initGeneration_;

  // The end marks have no signal of their own and are announced through polylinesChanged, so
  // either one being set calls for it.
  const bool hadTrack = !polylines_.empty() || showTrackEnds_;
  polylines_.clear();
  showTrackEnds_ = false;
  if (hadTrack) emit polylinesChanged();
  if (!eventMarkers_.empty()) {
    eventMarkers_.clear();
    emit eventMarkersChanged();
  }
  setCarPosition({});

  auto stale = [this, generation] { return generation != initGeneration_; };
  awaitConnectivity([this, stale, done = std::move(done)](bool connected) {
    if (stale()) {
      if (done) done(false);
      return;
    }
    try {
      setInternetConnected(connected);
    } catch (const std::exception& e) {
      return failInit(e.what(), done);
    }
    loadMapData([this, stale, done](bool built) {
      // Checked again because loadMapData waited once more, and its false may mean overtaken
      // instead of failed. Calling failInit then would disturb the newer request's state.
      if (stale()) {
        if (done) done(false);
        return;
      }
      if (!built) return failInit("the map data was not built", done);
      try {
        const bool hasTrack = !polylines_.empty();
        setCarPosition(hasTrack ? initialCenter_ : LatLng{});
        mapController_.move(initialCenter_, zoom_);
        if (hasTrack) {
          // Set before the signal, so a redraw sees the track and its end marks together.
          showTrackEnds_ = true;
          emit polylinesChanged();
        }
        setCarGpsValid(hasTrack);
      } catch (const std::exception& e) {
        return failInit(e.what(), done);
      }
      if (done) done(true);
    });
  });
}

}  // namespace zavix::app
