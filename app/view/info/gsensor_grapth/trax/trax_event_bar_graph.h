#pragma once
// The forward-assistance strip of TRAX and PRZ cameras: speed limits on top, signals, lanes and
// the car states in the middle, pedestrian, brake and the other alerts at the bottom.

#include "app/view/info/gsensor_grapth/abstract_event_bar_graph.h"

namespace zavix::app {

class TRAXEventBarGraph : public AbstractEventBarGraph {
 public:
  using AbstractEventBarGraph::AbstractEventBarGraph;

 protected:
  void eventBar(QPainter& p) override;
};

}  // namespace zavix::app
