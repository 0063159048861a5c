/*
 * Passes KTL to the inherited row and icon drawing.
 */
#include "app/view/info/gsensor_grapth/ktl/ktl_event_bar_graph.h"

namespace zavix::app {

void KTLEventBarGraph::eventBar(QPainter& p) { drawRowsAndIcons(p, ModelType::KTL); }

}  // namespace zavix::app
