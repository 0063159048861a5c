#pragma once
// Geographic positions and the Web Mercator projection of the map's 256-px tiles.

#include <QPointF>

namespace zavix::platform {

struct GeoPoint {
  double lat = 0;  // degrees, WGS 84
  double lon = 0;
};

// Web Mercator (EPSG:3857) world pixels at zoom z for 256-px tiles, and back.
QPointF worldPixel(GeoPoint p, double zoom);
GeoPoint fromWorldPixel(QPointF px, double zoom);

}  // namespace zavix::platform
