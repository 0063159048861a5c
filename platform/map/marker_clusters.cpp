#include "platform/map/marker_clusters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <unordered_map>

namespace zavix::platform {

namespace {

// Cells are a shade over one radius wide (multiplying by the inverse must not make them narrower),
// so every centre closer than the radius lies in the 3 × 3 cells around a marker's own. Indices are clamped so that absurd coordinates cannot overflow a key; the exact
// distance test still decides membership.
constexpr int64_t kCellLimit = (int64_t{1} << 30);

int64_t cellIndex(double v, double perCell) {
  const double c = v * perCell;
  if (!(c > static_cast<double>(-kCellLimit))) return -kCellLimit;  // also a NaN
  if (!(c < static_cast<double>(kCellLimit))) return kCellLimit;
  // Floor by truncation: std::floor is a slow sequence on the baseline x86-64 target.
  const auto t = static_cast<int64_t>(c);
  return static_cast<double>(t) > c ? t - 1 : t;
}

struct Cell {
  int64_t x = 0;
  int64_t y = 0;
  bool operator==(const Cell&) const = default;
};

// Clusters are filed by the cell of their centre in singly linked lists threaded through `next`;
// a grid only holds each cell's first cluster. Markers on a screen or a city fill a small box of
// cells, held in an array; a sparse spread of world pixels falls back to a hash of the cells used.
class DenseGrid {
 public:
  // One spare cell on every side: neighbours of the box, and a mean rounded just past its edge.
  DenseGrid(Cell min, Cell max)
      : x0_(min.x - 1),
        y0_(min.y - 1),
        w_(max.x - min.x + 3),
        heads_(static_cast<size_t>(w_ * (max.y - min.y + 3)), -1) {}
  int head(Cell c) const { return heads_[index(c)]; }
  int& slot(Cell c) { return heads_[index(c)]; }

 private:
  size_t index(Cell c) const { return static_cast<size_t>((c.y - y0_) * w_ + (c.x - x0_)); }
  int64_t x0_;
  int64_t y0_;
  int64_t w_;
  std::vector<int> heads_;
};

class HashGrid {
 public:
  explicit HashGrid(size_t expected) { heads_.reserve(expected); }
  int head(Cell c) const {
    const auto it = heads_.find(key(c));
    return it == heads_.end() ? -1 : it->second;
  }
  int& slot(Cell c) { return heads_.try_emplace(key(c), -1).first->second; }

 private:
  static uint64_t key(Cell c) {
    return (static_cast<uint64_t>(c.x + 2 * kCellLimit) << 32) | static_cast<uint64_t>(c.y + 2 * kCellLimit);
  }
  std::unordered_map<uint64_t, int> heads_;
};

template <typename Grid>
std::vector<MarkerCluster> clusterOnGrid(const std::vector<QPointF>& positions, double radius, double perCell, Grid& grid) {
  std::vector<MarkerCluster> clusters;
  clusters.reserve(positions.size());
  std::vector<QPointF> sums;
  std::vector<Cell> cells;
  std::vector<int> next;
  sums.reserve(positions.size());
  cells.reserve(positions.size());
  next.reserve(positions.size());
  const double radius2 = radius * radius;

  for (size_t i = 0; i < positions.size(); ++i) {
    const QPointF p = positions[i];
    const int member = static_cast<int>(i);
    if (!std::isfinite(p.x()) || !std::isfinite(p.y())) {
      // Never filed in the grid, so nothing can join it.
      clusters.push_back({p, {member}});
      sums.push_back(p);
      cells.push_back({});
      next.push_back(-1);
      continue;
    }
    const Cell home{cellIndex(p.x(), perCell), cellIndex(p.y(), perCell)};

    int best = -1;
    double bestDistance2 = 0;
    for (int64_t dy = -1; dy <= 1; ++dy) {
      for (int64_t dx = -1; dx <= 1; ++dx) {
        for (int c = grid.head({home.x + dx, home.y + dy}); c >= 0; c = next[c]) {
          const double ex = clusters[c].centre.x() - p.x();
          const double ey = clusters[c].centre.y() - p.y();
          const double d2 = ex * ex + ey * ey;
          // Ties go to the older cluster, so the result depends on input order alone.
          if (d2 < radius2 && (best < 0 || d2 < bestDistance2 || (d2 == bestDistance2 && c < best))) {
            best = c;
            bestDistance2 = d2;
          }
        }
      }
    }

    if (best < 0) {
      const int id = static_cast<int>(clusters.size());
      clusters.push_back({p, {member}});
      sums.push_back(p);
      cells.push_back(home);
      int& head = grid.slot(home);
      next.push_back(head);
      head = id;
      continue;
    }

    MarkerCluster& cluster = clusters[best];
    cluster.members.push_back(member);
    sums[best] += p;
    cluster.centre = sums[best] / static_cast<double>(cluster.members.size());
    // The centre drifts as members join; keep the cluster filed under the cell it now lies in.
    const Cell now{cellIndex(cluster.centre.x(), perCell), cellIndex(cluster.centre.y(), perCell)};
    if (now == cells[best]) continue;
    int* link = &grid.slot(cells[best]);
    while (*link != best) link = &next[*link];
    *link = next[best];
    int& head = grid.slot(now);
    next[best] = head;
    head = best;
    cells[best] = now;
  }
  return clusters;
}

// A marker-spider's spacing for 30-px markers: neighbours may touch at their transparent edges.
constexpr double kMarkerSpacing = 28;
constexpr double kSpiralStep = 1.5 * kMarkerSpacing;  // along the spiral, between successive markers
constexpr double kSpiralPitch = 30;                   // between legs: one marker's height
constexpr int kCircleMax = 9;

// Angle 0 is the top; angles grow clockwise on a screen whose y axis points down.
QPointF onCircle(QPointF centre, double radius, double angle) {
  return {centre.x() + radius * std::sin(angle), centre.y() - radius * std::cos(angle)};
}

}  // namespace

std::vector<MarkerCluster> clusterMarkers(const std::vector<QPointF>& positions, double radius) {
  if (!std::isfinite(radius) || radius <= 0) {
    std::vector<MarkerCluster> alone;
    alone.reserve(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) alone.push_back({positions[i], {static_cast<int>(i)}});
    return alone;
  }

  const double perCell = 1 / (radius * (1 + 1e-9));
  Cell min{kCellLimit, kCellLimit};
  Cell max{-kCellLimit, -kCellLimit};
  for (const QPointF& p : positions) {
    if (!std::isfinite(p.x()) || !std::isfinite(p.y())) continue;
    const Cell c{cellIndex(p.x(), perCell), cellIndex(p.y(), perCell)};
    min = {std::min(min.x, c.x), std::min(min.y, c.y)};
    max = {std::max(max.x, c.x), std::max(max.y, c.y)};
  }
  const double cellCount =
      max.x < min.x ? 0 : static_cast<double>(max.x - min.x + 3) * static_cast<double>(max.y - min.y + 3);
  if (cellCount <= std::max(65536.0, 8.0 * static_cast<double>(positions.size()))) {
    DenseGrid grid(max.x < min.x ? Cell{} : min, max.x < min.x ? Cell{} : max);
    return clusterOnGrid(positions, radius, perCell, grid);
  }
  HashGrid grid(positions.size());
  return clusterOnGrid(positions, radius, perCell, grid);
}

std::vector<QPointF> spreadPositions(QPointF centre, int count, double radiusPx, double spiralFactor) {
  std::vector<QPointF> points;
  if (count <= 0) return points;
  points.reserve(static_cast<size_t>(count));
  if (count == 1) {
    points.push_back(centre);
    return points;
  }
  if (count <= kCircleMax) {
    const double step = 2 * std::numbers::pi / count;
    for (int i = 0; i < count; ++i) points.push_back(onCircle(centre, radiusPx, i * step));
    return points;
  }

  if (!std::isfinite(spiralFactor) || spiralFactor <= 0) spiralFactor = 1;
  const double step = kSpiralStep * spiralFactor;
  const double pitch = kSpiralPitch * spiralFactor;
  const double start = std::max(radiusPx, 0.0);
  // Stepping by arc length keeps successive markers evenly apart while the legs grow outwards.
  double angle = 0;
  for (int i = 0; i < count; ++i) {
    const double legLength = start + pitch * angle / (2 * std::numbers::pi);
    points.push_back(onCircle(centre, legLength, angle));
    angle += step / std::max(legLength, step / 2);
  }
  return points;
}

double fitZoom(const std::vector<GeoPoint>& points, QSizeF size, double padding, double maxZoom) {
  double minX = std::numeric_limits<double>::infinity();
  double minY = minX;
  double maxX = -minX;
  double maxY = -minX;
  for (const GeoPoint& g : points) {
    if (!std::isfinite(g.lat) || !std::isfinite(g.lon)) continue;
    const QPointF p = worldPixel(g, 0);
    minX = std::min(minX, p.x());
    maxX = std::max(maxX, p.x());
    minY = std::min(minY, p.y());
    maxY = std::max(maxY, p.y());
  }

  // World pixels double with every zoom level, so each axis fits up to log2(room / span at zoom 0).
  double zoom = maxZoom;
  const auto limitBy = [&](double span, double length) {
    if (!(span > 0) || !(length > 0)) return;
    double room = length - 2 * padding;
    if (!(room > 0)) room = length;
    zoom = std::min(zoom, std::log2(room / span));
  };
  if (maxX >= minX) {
    limitBy(maxX - minX, size.width());
    limitBy(maxY - minY, size.height());
  }
  return zoom;
}

double easeInCubic(double t) {
  if (!(t > 0)) return 0;
  if (t >= 1) return 1;
  return t * t * t;
}

}  // namespace zavix::platform
