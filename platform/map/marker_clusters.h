#pragma once
// The map's marker clustering and the geometry around it: which markers share a badge, where the
// markers of a badge spread when it cannot zoom apart, the zoom that fits a set of points, and the
// easing curve of the animations. Pure functions, no widgets; the map view only draws their results.

#include <QPointF>
#include <QSizeF>
#include <vector>

#include "platform/map/geo.h"

namespace zavix::platform {

struct MarkerCluster {
  QPointF centre;            // the mean of the members' positions
  std::vector<int> members;  // indices into the input, ascending
};

// Groups screen (or world-pixel) positions greedily in input order: a marker joins the cluster whose
// centre is nearest and closer than radius px, else starts its own. A marker alone is a cluster of
// one. Clusters come in the order of their first members. Grid based, near-linear in the count.
// A position that is not finite, or a radius that is not positive, leaves markers alone.
std::vector<MarkerCluster> clusterMarkers(const std::vector<QPointF>& positions, double radius);

// Where count markers spread around a centre when a cluster cannot zoom further, starting at the top
// and going clockwise (screen coordinates, y down): evenly on a circle of radiusPx when count <= 9,
// beyond that on an Archimedean spiral out from radiusPx whose point spacing and leg pitch scale
// with spiralFactor. A single marker stays on the centre; count <= 0 gives none.
std::vector<QPointF> spreadPositions(QPointF centre, int count, double radiusPx = 40, double spiralFactor = 1);

// The largest zoom <= maxZoom at which the Web Mercator pixel bounds of the points, with padding px
// on every side, fit a view of size. No points, or all on one spot: maxZoom. Points that are not
// finite are ignored; a padding that leaves no room is dropped. No lower limit: the caller clamps.
double fitZoom(const std::vector<GeoPoint>& points, QSizeF size, double padding, double maxZoom);

// The ease-in-cubic curve of the animations: t³ for t clamped to [0, 1].
double easeInCubic(double t);

}  // namespace zavix::platform
