#pragma once
// Synthetic street-map tiles (256-px Web Mercator slippy-map tiles, z/x/y.png)
// around the demo drives, so the viewer's map shows something without a
// network. The city is a fixed grid anchored at one point, so neighbouring
// tiles and zooms agree and the same drives give the same bytes.

#include <string>
#include <vector>

namespace zavix::samplegen {

struct LatLon {
    double lat = 0, lon = 0;  // degrees
};

struct TileIndex {
    int x = 0, y = 0;
    bool operator==(const TileIndex&) const = default;
};

// Degrees; north > south, east > west.
struct TileBounds {
    double north = 0, south = 0, west = 0, east = 0;
};

// Inclusive on both ends.
struct TileRange {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};

constexpr int kTileSize = 256;
constexpr int kTileMinZoom = 12;
constexpr int kTileMaxZoom = 17;

// The tile holding a position at a zoom; latitudes past the projection's
// limit (about ±85.05°) and longitudes at ±180° land in the edge tiles.
TileIndex tileOf(LatLon p, int zoom);
TileBounds tileBounds(int zoom, int x, int y);

// The tiles covering every position of the paths, widened by `margin` tiles
// on each side (within the world). Empty (x1 < x0) without any position.
TileRange tileRange(const std::vector<std::vector<LatLon>>& paths, int zoom, int margin);

// Writes dir/{z}/{x}/{y}.png for zooms kTileMinZoom..kTileMaxZoom over
// tileRange(paths, z, 1), drawing the paths as streets. Each tile is written
// to a hidden temporary file beside it and renamed into place. False with a
// message on the first failure.
bool writeStreetTiles(const std::string& dir, const std::vector<std::vector<LatLon>>& paths, std::string& error);

}  // namespace zavix::samplegen
