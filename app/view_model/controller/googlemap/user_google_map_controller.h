#pragma once
// The map of the loaded recording. So far only the car marker: each move is announced with the
// record the car now stands on, for the map screen to place it. Lives on the UI thread.

#include <QObject>

#include "app/model/subtitle_data/data_struct_abstract.h"

namespace zavix::app {

class UserGoogleMapController : public QObject {
  Q_OBJECT
 public:
  explicit UserGoogleMapController(QObject* parent = nullptr) : QObject(parent) {}

  // The record stays owned by the info controller and is valid only during the signal; listeners
  // copy what they need.
  void moveCarMarker(const DataStructAbstract& record) { emit carMarkerMoved(record); }

 signals:
  void carMarkerMoved(const zavix::app::DataStructAbstract& record);
};

}  // namespace zavix::app
