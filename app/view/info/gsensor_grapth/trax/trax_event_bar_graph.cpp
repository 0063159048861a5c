/*
 * Passes TRAX to the inherited row and icon drawing.
 */
#include "app/view/info/gsensor_grapth/trax/trax_event_bar_graph.h"

namespace zavix::app {

void TRAXEventBarGraph::eventBar(QPainter& p) { drawRowsAndIcons(p, ModelType::TRAX); }

}  // namespace zavix::app
