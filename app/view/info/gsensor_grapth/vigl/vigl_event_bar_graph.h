#pragma once
// The driver-state strip of VIGL cameras: distraction, drowsiness and yawning on top, phone,
// smoking, seat belt and the rest below them, speed limits in the bottom band.

#include "app/view/info/gsensor_grapth/abstract_event_bar_graph.h"

namespace zavix::app {

class VIGLEventBarGraph : public AbstractEventBarGraph {
 public:
  using AbstractEventBarGraph::AbstractEventBarGraph;

 protected:
  void eventBar(QPainter& p) override;
};

}  // namespace zavix::app
