#pragma once
// The strip of KTL recorders: lane and car states on top, driver-state events in the middle,
// the other assistance alerts at the bottom, speed limits in the bottom band.

#include "app/view/info/gsensor_grapth/abstract_event_bar_graph.h"

namespace zavix::app {

class KTLEventBarGraph : public AbstractEventBarGraph {
 public:
  using AbstractEventBarGraph::AbstractEventBarGraph;

 protected:
  void eventBar(QPainter& p) override;
};

}  // namespace zavix::app
