#pragma once
// Line simplification for drawing: drops the points a line can lose without moving on screen by
// more than a tolerance, so a long track costs what its visible shape costs.

#include <vector>

#include <QPointF>

namespace zavix::platform {

// Indices of the points kept (ascending, always the first and the last): a radial pass that merges
// runs of points closer than tolerance, then Douglas–Peucker at tolerance. Every dropped point lies
// within tolerance of the kept polyline.
std::vector<int> simplifyPolyline(const std::vector<QPointF>& points, double tolerance);

}  // namespace zavix::platform
