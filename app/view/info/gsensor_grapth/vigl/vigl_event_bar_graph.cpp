/*
 * Passes VIGL to the inherited row and icon drawing.
 */
#include "app/view/info/gsensor_grapth/vigl/vigl_event_bar_graph.h"

namespace zavix::app {

void VIGLEventBarGraph::eventBar(QPainter& p) { drawRowsAndIcons(p, ModelType::VIGL); }

}  // namespace zavix::app
