#pragma once
// The map of the loaded recording. So far only the car marker: each move is announced with the
// record the car now stands on, for the map screen to place it. Lives on the UI thread.

#include <functional>

#include <QMetaObject>
#include <QObject>

#include "app/model/subtitle_data/data_struct_abstract.h"

namespace zavix::app {

class UserGoogleMapController : public QObject {
  Q_OBJECT
 public:
  explicit UserGoogleMapController(QObject* parent = nullptr) : QObject(parent) {}

  // Called once the players of a recording are ready, before it plays. The track and markers are
  // rebuilt from the info controller once the map screen exists; until then this counts the
  // requests and announces them. done(true) runs later, on the UI thread.
  void initMap(std::function<void(bool)> done = {}) {
    ++initMapRequests_;
    emit mapInitRequested();
    if (done) QMetaObject::invokeMethod(this, [done = std::move(done)]() { done(true); }, Qt::QueuedConnection);
  }
  int initMapRequests() const { return initMapRequests_; }

  // The record stays owned by the info controller and is valid only during the signal; listeners
  // copy what they need.
  void moveCarMarker(const DataStructAbstract& record) { emit carMarkerMoved(record); }

 signals:
  void carMarkerMoved(const zavix::app::DataStructAbstract& record);
  void mapInitRequested();

 private:
  int initMapRequests_ = 0;
};

}  // namespace zavix::app
