// Marker clustering per zoom change: the grid against the plainest greedy clustering, which tries
// every marker against every cluster so far, on the same markers, paired alternately in one run,
// medians and their ratio. Random event markers over a city (about 35 × 33 km), then over a country,
// at zooms 5..10, the range in which the map clusters; the grid's time per zoom change with its
// growth from one count to the next shows it stays near-linear.
//
//   map_clusters_bench [repetitions]

#include <QPointF>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/map/geo.h"
#include "platform/map/marker_clusters.h"

namespace {

using namespace zavix::platform;
using Clock = std::chrono::steady_clock;

constexpr double kRadius = 45;
constexpr int kMinZoom = 5;
constexpr int kMaxZoom = 10;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The same greedy rule and the same result as the grid (nearest centre closer than the radius,
// centre the running mean, members listed), without an index: every marker scans every cluster.
std::vector<MarkerCluster> allPairsClusters(const std::vector<QPointF>& positions, double radius) {
  std::vector<MarkerCluster> clusters;
  std::vector<QPointF> sums;
  for (int i = 0; i < static_cast<int>(positions.size()); ++i) {
    const QPointF p = positions[i];
    int best = -1;
    double bestD2 = 0;
    for (int c = 0; c < static_cast<int>(clusters.size()); ++c) {
      const double dx = clusters[c].centre.x() - p.x();
      const double dy = clusters[c].centre.y() - p.y();
      const double d2 = dx * dx + dy * dy;
      if (d2 < radius * radius && (best < 0 || d2 < bestD2)) {
        best = c;
        bestD2 = d2;
      }
    }
    if (best < 0) {
      clusters.push_back({p, {i}});
      sums.push_back(p);
    } else {
      clusters[best].members.push_back(i);
      sums[best] += p;
      clusters[best].centre = sums[best] / static_cast<double>(clusters[best].members.size());
    }
  }
  return clusters;
}

volatile size_t sink = 0;

template <typename F>
double timeUs(F&& f) {
  const Clock::time_point start = Clock::now();
  sink = sink + f();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct Area {
  const char* name;
  double south, north, west, east;
};

void run(const Area& area, int reps, std::mt19937& rng) {
  std::uniform_real_distribution<double> lat(area.south, area.north);
  std::uniform_real_distribution<double> lon(area.west, area.east);
  std::printf("\n%s\n", area.name);
  std::printf("%8s %5s %9s %12s %12s %8s\n", "markers", "zoom", "clusters", "grid us", "all-pairs us", "ratio");

  double previousPerChange = 0;
  int previousCount = 0;
  for (const int count : {1000, 10000, 36000}) {
    std::vector<GeoPoint> markers(count);
    for (GeoPoint& m : markers) m = {lat(rng), lon(rng)};
    std::vector<std::vector<QPointF>> projected;
    for (int z = kMinZoom; z <= kMaxZoom; ++z) {
      std::vector<QPointF> px;
      px.reserve(markers.size());
      for (const GeoPoint& m : markers) px.push_back(worldPixel(m, z));
      projected.push_back(std::move(px));
    }

    std::vector<std::vector<double>> grid(projected.size()), naive(projected.size());
    std::vector<double> gridSweep, naiveSweep;
    std::vector<size_t> clusters(projected.size());
    for (int r = 0; r < reps; ++r) {
      double g = 0, a = 0;
      for (size_t z = 0; z < projected.size(); ++z) {
        const auto runGrid = [&] {
          return timeUs([&] {
            clusters[z] = clusterMarkers(projected[z], kRadius).size();
            return clusters[z];
          });
        };
        const auto runNaive = [&] { return timeUs([&] { return allPairsClusters(projected[z], kRadius).size(); }); };
        double tg = 0, ta = 0;
        if ((r + static_cast<int>(z)) % 2 == 0) {
          tg = runGrid();
          ta = runNaive();
        } else {
          ta = runNaive();
          tg = runGrid();
        }
        grid[z].push_back(tg);
        naive[z].push_back(ta);
        g += tg;
        a += ta;
      }
      gridSweep.push_back(g / static_cast<double>(projected.size()));
      naiveSweep.push_back(a / static_cast<double>(projected.size()));
    }

    for (size_t z = 0; z < projected.size(); ++z) {
      const double mg = median(grid[z]);
      const double ma = median(naive[z]);
      std::printf("%8d %5d %9zu %12.1f %12.1f %8.2f\n", count, kMinZoom + static_cast<int>(z), clusters[z], mg, ma,
                  ma / mg);
    }
    const double perChange = median(gridSweep);
    const double naivePerChange = median(naiveSweep);
    std::printf("%8d  per zoom change: grid %.1f us, all-pairs %.1f us, all-pairs / grid %.2f", count, perChange,
                naivePerChange, naivePerChange / perChange);
    if (previousCount > 0) {
      std::printf("; grid growth x%.2f for x%.1f markers", perChange / previousPerChange,
                  static_cast<double>(count) / previousCount);
    }
    std::printf("\n");
    previousPerChange = perChange;
    previousCount = count;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  std::mt19937 rng(20261224);
  std::printf("marker clustering at radius %.0f px, zooms %d..%d, %d repetitions, medians in microseconds\n", kRadius,
              kMinZoom, kMaxZoom, reps);
  run({"a city, about 35 x 33 km", 37.42, 37.72, 126.80, 127.20}, reps, rng);
  // A long drive's worth of events: many clusters, where scanning all of them costs.
  run({"a country, about 350 x 440 km", 34.8, 38.8, 126.2, 130.2}, reps, rng);
  return 0;
}
