#pragma once
// The information panel under the video: on the left the whole recording's sensor graphs with the
// playback cursor, on the right the event area of the record at the play position. Lives on the UI
// thread; it redraws when what it shows changes and from the controller's refreshInfoScreen.

#include <QPointer>
#include <QWidget>

#include "app/model/subtitle_data/data_struct_abstract.h"

class QLabel;

namespace zavix::app {

class ControllerRegistry;
class EventScreen;
class InfoDataController;
class SensorGraphView;
class SensorLegends;

class InfoScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kEventAreaWidth = 250;

  // controller is the info controller shown (the application's, or a report's); the registry gives
  // the main and video controllers.
  InfoScreen(InfoDataController& controller, ControllerRegistry& controllers, QWidget* parent = nullptr);

  // Reads everything anew and redraws both areas.
  void refresh();

  SensorGraphView* sensorGraph() const { return sensorGraph_; }
  EventScreen* eventScreen() const { return eventScreen_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Several observables change per position update; one redraw serves them all.
  void scheduleRefresh();

  InfoDataController& controller_;
  ControllerRegistry& controllers_;
  SensorLegends* legends_ = nullptr;
  SensorGraphView* sensorGraph_ = nullptr;
  EventScreen* eventScreen_ = nullptr;
  bool refreshPending_ = false;
};

}  // namespace zavix::app
