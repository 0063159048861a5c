/*
 * Converts degrees to Web Mercator world pixels and back; the world is a square of 256 * 2^zoom px
 * whose y grows southwards.
 */
#include "platform/map/geo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zavix::platform {

namespace {

// Beyond this latitude Web Mercator runs off to infinity; the square world ends here.
constexpr double kMaxLatitude = 85.05112877980659;
constexpr double kTileSize = 256;

double worldSize(double zoom) { return kTileSize * std::exp2(zoom); }

}  // namespace

QPointF worldPixel(GeoPoint p, double zoom) {
  const double size = worldSize(zoom);
  // Without the clamp a pole would give a huge or infinite y. At zoom 0, latitude 0 and longitude
  // 0 land on (128, 128); longitude is not wrapped.
  const double lat = std::clamp(p.lat, -kMaxLatitude, kMaxLatitude) * std::numbers::pi / 180;
  const double x = (p.lon + 180) / 360;
  const double y = 0.5 - std::log(std::tan(std::numbers::pi / 4 + lat / 2)) / (2 * std::numbers::pi);
  return {x * size, y * size};
}

GeoPoint fromWorldPixel(QPointF px, double zoom) {
  const double size = worldSize(zoom);
  const double x = px.x() / size;
  const double y = px.y() / size;
  const double lat = std::atan(std::sinh(std::numbers::pi * (1 - 2 * y))) * 180 / std::numbers::pi;
  return {lat, x * 360 - 180};
}

}  // namespace zavix::platform
