#pragma once
// The map of the loaded recording: the track as coloured segments, the event markers, the car,
// the camera and whether the network answers. Rebuilt by initMap for each recording from the
// telemetry the info controller holds; the car follows moveCarMarker during playback. Lives on the
// UI thread; the connectivity check answers there too.

#include <cstdint>
#include <functional>
#include <vector>

#include <QColor>
#include <QObject>
#include <QString>

#include "app/model/googlemap/polyline_data.h"
#include "app/model/subtitle_data/data_struct_abstract.h"
#include "telemetry/track_segments.h"

namespace zavix::app {

class ControllerRegistry;
class KTLDrvFrame;

// Where the camera goes when a recording has no position at all.
inline constexpr LatLng kDefaultMapCenter{37.5052, 127.0505};
inline constexpr double kDefaultMapZoom = 16.0;
// A repeat of the same event closer than this to the one before adds no marker: 3 s, in the unit
// of each form's time values.
inline constexpr double kMp4MarkerGapMs = 3000;
inline constexpr double kRcvMarkerGapSec = 3;

struct MapMarkerData {
  LatLng position;
  InfoImageNumber kind = InfoImageNumber::SLR_ALERT;
  QString asset;  // "assets/googlemap/ldw_marker.png" and the like

  bool operator==(const MapMarkerData&) const = default;
};

// How a track segment is drawn; widths in screen pixels.
struct TrackLineStyle {
  double width = 4;
  bool dotted = false;
  double dotSpacingFactor = 1.5;  // dotted only; the pattern is scaled up to fit the line
  QColor colour;
  double borderWidth = 1;
  QColor borderColour = Qt::black;
  Qt::PenCapStyle cap = Qt::RoundCap;
  Qt::PenJoinStyle join = Qt::BevelJoin;
};
TrackLineStyle trackLineStyle(GpsState state);


// Moves the map view's camera; the map screen sets onMove.
class MapCameraController {
 public:
  std::function<void(LatLng centre, double zoom)> onMove;
  void move(LatLng centre, double zoom) {
    if (onMove) onMove(centre, zoom);
  }
};

class UserGoogleMapController : public QObject {
  Q_OBJECT
 public:
  // The registry gives the main controller (the family) and the info controller (the telemetry).
  explicit UserGoogleMapController(ControllerRegistry& controllers, QObject* parent = nullptr);

  // --- state ---
  const std::vector<MapMarkerData>& eventMarkers() const { return eventMarkers_; }
  LatLng initialCenter() const { return initialCenter_; }
  const std::vector<PolyLineData>& polylines() const { return polylines_; }
  double zoom() const { return zoom_; }
  // The map screen writes the camera's zoom back, so the user's zoom outlives the recording.
  void setZoom(double zoom) { zoom_ = zoom; }
  bool isCarGpsValid() const { return isCarGpsValid_; }
  bool isInternetConnected() const { return isInternetConnected_; }
  void setInternetConnected(bool connected);
  LatLng carPosition() const { return carPosition_; }
  // Whether the start and end of the track are marked: once initMap has built a track.
  bool showTrackEnds() const { return showTrackEnds_; }
  MapCameraController& mapController() { return mapController_; }

  // The network check initMap awaits; it answers once, on the UI thread. Without one the answer
  // is "not connected".
  using ConnectivityCheck = std::function<void(std::function<void(bool)> done)>;
  void setConnectivityCheck(ConnectivityCheck check) { connectivityCheck_ = std::move(check); }

  // --- operations ---
  // Rebuilds track, markers, car and camera for the recording now loaded. done runs once, later,
  // on the UI thread (not at all if the controller goes first); a newer initMap overtaking this
  // one makes it end with false without touching the state.
  void initMap(std::function<void(bool)> done = {});
  int initMapRequests() const { return initMapRequests_; }
  // Refreshes the connectivity and builds track and markers for the family; done(false) when the
  // build failed or a newer initMap started meanwhile.
  void loadMapData(std::function<void(bool)> done);
  // The car on the record now playing: a VIGLDataStruct or TLGXDataStruct for MP4 families, a
  // KTLDrvFrame for KTL; a record of another type changes nothing.
  void moveCarMarker(const DataStructAbstract& record);

  // MP4 recordings (VIGL, TRAX, PRZ).
  void setGoogleMapDataMp4();
  std::vector<PolyLineData> loadPolyLineDataMP4() const;
  void moveCarMarkerMP4(const DataStructAbstract& record);
  // RCV recordings (KTL).
  void setGoogleMapDataRCV();
  std::vector<PolyLineData> loadPolyLineDataRCV() const;
  void moveCarMarkerRCV(const KTLDrvFrame& frame);

  // Appends at most one marker of this kind to list, thinning repeats through the kind's slot.
  // time and gap share the caller's unit (kMp4MarkerGapMs, kRcvMarkerGapSec).
  void addEventMarker(std::vector<MapMarkerData>& list, InfoImageNumber kind, const QString& asset,
                      PreEventSlots& slotTable, LatLng fallback, double lat, double lon, double time, double gap);

 signals:
  void eventMarkersChanged();
  void polylinesChanged();
  void isCarGpsValidChanged(bool valid);
  void isInternetConnectedChanged(bool connected);
  void carPositionChanged();

 private:
  ModelType modelType() const;
  void setCarGpsValid(bool valid);
  void setCarPosition(LatLng position);
  void placeCar(bool valid, LatLng position);
  // Lays the segments out as the track and sets the initial centre; false when there are none.
  bool setTrack(std::vector<PolyLineData> segments);
  void appendMarkers(const std::vector<MapMarkerData>& markers);
  // Runs next(answer) from the event loop once the check has answered, if this controller is
  // still there.
  void awaitConnectivity(std::function<void(bool)> next);
  void failInit(const char* what, const std::function<void(bool)>& done);

  ControllerRegistry& controllers_;
  std::vector<MapMarkerData> eventMarkers_;
  LatLng initialCenter_ = kDefaultMapCenter;
  std::vector<PolyLineData> polylines_;
  double zoom_ = kDefaultMapZoom;
  bool isCarGpsValid_ = false;
  bool isInternetConnected_ = false;
  LatLng carPosition_;
  MapCameraController mapController_;
  bool showTrackEnds_ = false;
  ConnectivityCheck connectivityCheck_;
  int initMapRequests_ = 0;
  // Each initMap takes the next one; an answer for an older one is dropped.
  uint64_t initGeneration_ = 0;
};

}  // namespace zavix::app
