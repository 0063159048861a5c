// The map's clustering geometry: which markers share a badge, where a badge's markers spread, the
// zoom that fits points, the animation curve.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/map/geo.h"
#include "platform/map/marker_clusters.h"

namespace {

using namespace zavix::platform;
using Groups = std::vector<std::vector<int>>;

// Keeps the order of clusters and members, so comparing the result with an expected list checks
// cluster order as well as membership.
Groups groupsOf(const std::vector<MarkerCluster>& clusters) {
  Groups g;
  for (const MarkerCluster& c : clusters) g.push_back(c.members);
  return g;
}

// Every input index in exactly one cluster, members ascending, centre the mean of the members.
void expectWellFormed(const std::vector<QPointF>& positions, const std::vector<MarkerCluster>& clusters) {
  // One counter per input marker. The last loop wants each at 1, which catches a marker left out
  // (0) as well as one placed twice (2).
  std::vector<int> seen(positions.size(), 0);
  for (const MarkerCluster& c : clusters) {
    // A failed ASSERT leaves only this helper, and the calling test goes on. It also keeps an
    // empty cluster from reaching the division by the member count below.
    ASSERT_FALSE(c.members.empty());
    EXPECT_TRUE(std::is_sorted(c.members.begin(), c.members.end()));
    QPointF sum;
    for (const int m : c.members) {
      // The range is asserted before the index is used, since a bad one would read and write
      // outside both vectors.
      ASSERT_GE(m, 0);
      ASSERT_LT(m, static_cast<int>(positions.size()));
      ++seen[m];
      sum += positions[m];
    }
    const QPointF mean = sum / static_cast<double>(c.members.size());
    // A NaN position makes the mean NaN, and EXPECT_NEAR fails on NaN even when both sides are
    // NaN, so such a cluster is checked for membership only.
    if (std::isfinite(mean.x()) && std::isfinite(mean.y())) {
      EXPECT_NEAR(c.centre.x(), mean.x(), 1e-9);
      EXPECT_NEAR(c.centre.y(), mean.y(), 1e-9);
    }
  }
  for (const int s : seen) EXPECT_EQ(s, 1);
}

// The plainest greedy clustering: every marker against every cluster so far. The grid must agree.
Groups allPairsGroups(const std::vector<QPointF>& positions, double radius) {
  // Index c means the same cluster in centres, sums and groups. The sums are kept so that each
  // centre is recomputed from the full total as members join.
  std::vector<QPointF> centres;
  std::vector<QPointF> sums;
  Groups groups;
  for (int i = 0; i < static_cast<int>(positions.size()); ++i) {
    int best = -1;
    double bestD2 = 0;
    for (int c = 0; c < static_cast<int>(centres.size()); ++c) {
      const QPointF d = centres[c] - positions[i];
      const double d2 = d.x() * d.x() + d.y() * d.y();
      // Both comparisons are strict: a marker exactly one radius away does not join, and on a tie
      // the older cluster stays. NaN compares false, so a NaN marker opens its own cluster and
      // later attracts nobody; a radius of 0 likewise matches nothing.
      if (d2 < radius * radius && (best < 0 || d2 < bestD2)) {
        best = c;
        bestD2 = d2;
      }
    }
    if (best < 0) {
      centres.push_back(positions[i]);
      sums.push_back(positions[i]);
      groups.push_back({i});
    } else {
      // Joining moves the centre, which changes what the next marker sees: 0 and 30 give a centre
      // of 15, so a marker at 60 is 45 away and opens a new cluster at radius 45.
      sums[best] += positions[i];
      groups[best].push_back(i);
      centres[best] = sums[best] / static_cast<double>(groups[best].size());
    }
  }
  return groups;
}

// The expected groups are listed in the order their first markers appear in positions, because the
// comparison is exact.
struct ClusterCase {
  std::string name;
  std::vector<QPointF> positions;
  double radius;
  Groups expected;
};

// Gives side * side points, with the origin as the first corner: side 8 and step 1 make 64 points
// spanning 7 px each way.
std::vector<QPointF> square(QPointF origin, int side, double step) {
  std::vector<QPointF> v;
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) v.push_back(origin + QPointF(i * step, j * step));
  return v;
}

Groups allIn(int n) {
  std::vector<int> g(n);
  for (int i = 0; i < n; ++i) g[i] = i;
  return {g};
}

// Each row is checked twice, against its written groups and against the general rules of
// expectWellFormed. In "nearest centre wins" the marker at 35 is within reach of both centres, 35
// px from one and 25 px from the other, so taking the first match would fail.
TEST(MarkerClusters, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<ClusterCase> cases = {
      {"empty", {}, 45, {}},
      {"30 px apart merge", {{100, 100}, {130, 100}}, 45, {{0, 1}}},
      {"46 px apart stay apart", {{100, 100}, {146, 100}}, 45, {{0}, {1}}},
      {"exactly the radius apart stay apart", {{0, 0}, {45, 0}}, 45, {{0}, {1}}},
      {"diagonal within the radius", {{10, 10}, {40, 40}}, 45, {{0, 1}}},
      {"across a cell edge", {{44.9, 0}, {45.1, 0}}, 45, {{0, 1}}},
      {"across the origin", {{-1, -1}, {1, 1}}, 45, {{0, 1}}},
      // Greedy, not transitive: the third marker is a full radius from the first pair's centre.
      {"chain splits", {{0, 0}, {30, 0}, {60, 0}, {90, 0}}, 45, {{0, 1}, {2, 3}}},
      {"nearest centre wins", {{0, 0}, {60, 0}, {35, 0}}, 45, {{0}, {1, 2}}},
      {"tie goes to the older cluster", {{0, 0}, {60, 0}, {30, 0}}, 45, {{0, 2}, {1}}},
      // The centre moves from the first cell into the next; the third marker must still find it.
      {"drifting centre is still found", {{40, 0}, {80, 0}, {100, 0}}, 45, {{0, 1, 2}}},
      {"many markers in one cell", square({3, 3}, 8, 1), 45, allIn(64)},
      {"lone markers", {{0, 0}, {500, 0}, {0, 500}}, 45, {{0}, {1}, {2}}},
      {"a non-finite position stands alone", {{0, 0}, {nan, 0}, {10, 0}}, 45, {{0, 2}, {1}}},
      {"no radius leaves every marker alone", {{0, 0}, {0, 0}}, 0, {{0}, {1}}},
      // World pixels at a high zoom, far apart: cells too many for an array.
      {"sparse far-apart pairs", {{0, 0}, {3e7, 3e7}, {30, 0}, {3e7 + 30, 3e7}, {-3e7, 5}}, 45, {{0, 2}, {1, 3}, {4}}},
      {"drifting centre far from the rest", {{40, 0}, {80, 0}, {100, 0}, {1e8, 1e8}}, 45, {{0, 1, 2}, {3}}},
  };
  for (const ClusterCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<MarkerCluster> clusters = clusterMarkers(c.positions, c.radius);
    EXPECT_EQ(groupsOf(clusters), c.expected);
    expectWellFormed(c.positions, clusters);
  }
}

TEST(MarkerClusters, AgreesWithAllPairsOnRandomMarkers) {
  std::mt19937 rng(7);
  // The same 3000 markers go from crowded to sparse: a 45 px square holds about 67 of them at 300,
  // about 1.5 at 2000 and about 0.015 at 20000.
  for (const double area : {300.0, 2000.0, 20000.0}) {
    SCOPED_TRACE(area);
    // Centred on zero, so negative coordinates are covered too.
    std::uniform_real_distribution<double> coord(-area / 2, area / 2);
    std::vector<QPointF> positions;
    for (int i = 0; i < 3000; ++i) positions.emplace_back(coord(rng), coord(rng));
    const std::vector<MarkerCluster> clusters = clusterMarkers(positions, 45);
    EXPECT_EQ(groupsOf(clusters), allPairsGroups(positions, 45));
    expectWellFormed(positions, clusters);
  }
  // Tight clumps scattered over a world-sized square, as world pixels at a high zoom give.
  std::uniform_real_distribution<double> world(0, 3e7);
  // A clump is up to 240 px wide, more than five radii, so it has to break into several clusters
  // instead of merging into one.
  std::uniform_real_distribution<double> near(-120, 120);
  std::vector<QPointF> positions;
  for (int clump = 0; clump < 100; ++clump) {
    const QPointF at(world(rng), world(rng));
    for (int i = 0; i < 30; ++i) positions.push_back(at + QPointF(near(rng), near(rng)));
  }
  // Mixes the clumps so that neighbouring indices are usually far apart. Both algorithms get the
  // same shuffled list, since greedy groups depend on input order.
  std::shuffle(positions.begin(), positions.end(), rng);
  const std::vector<MarkerCluster> clusters = clusterMarkers(positions, 45);
  EXPECT_EQ(groupsOf(clusters), allPairsGroups(positions, 45));
  expectWellFormed(positions, clusters);
}

// Order can't matter here because of the distances: the widest group spans 25 by 20 px, about 32
// px corner to corner, so any of its markers can start the cluster and still reach the rest.
// Different groups are at least 380 px apart.
TEST(MarkerClusters, MembershipCountsDoNotDependOnInputOrder) {
  // Groups of 1 to 6 markers, tight inside and far from each other.
  std::vector<QPointF> positions;
  std::vector<int> groupOf;
  for (int g = 0; g < 6; ++g)
    for (int k = 0; k <= g; ++k) {
      positions.emplace_back(g * 400.0 + k * 5.0, 200.0 - k * 4.0);
      groupOf.push_back(g);
    }
  // Maps a shuffled index back to the original one: shuffled[i] is positions[order[i]].
  std::vector<int> order(positions.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::mt19937 rng(3);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<QPointF> shuffled;
    for (const int i : order) shuffled.push_back(positions[i]);
    std::vector<int> sizes;
    for (const MarkerCluster& c : clusterMarkers(shuffled, 45)) {
      sizes.push_back(static_cast<int>(c.members.size()));
      // Members index the shuffled list, so they go through order before groupOf is asked. Sizes
      // alone would not notice two groups swapping markers.
      for (const int m : c.members) EXPECT_EQ(groupOf[order[m]], groupOf[order[c.members.front()]]);
    }
    // Clusters come out in an order that follows the shuffled input, so the sizes are sorted
    // before comparing.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  }
}

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// Compares every pair, and returns infinity when there are fewer than two points.
double closestPair(const std::vector<QPointF>& p) {
  double best = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < p.size(); ++i)
    for (size_t j = i + 1; j < p.size(); ++j) best = std::min(best, distance(p[i], p[j]));
  return best;
}

TEST(SpreadPositions, CirclesUpToNine) {
  const QPointF centre(200, 300);
  for (const int count : {2, 3, 5, 9}) {
    SCOPED_TRACE(count);
    const std::vector<QPointF> p = spreadPositions(centre, count);
    ASSERT_EQ(p.size(), static_cast<size_t>(count));
    EXPECT_NEAR(p[0].x(), 200, 1e-9);  // starts at the top
    EXPECT_NEAR(p[0].y(), 260, 1e-9);
    // Neighbours on a circle of radius r are 2r sin(pi / n) apart: 80 px for 2 markers, about 27.4
    // px for 9.
    const double chord = 2 * 40 * std::sin(std::numbers::pi / count);
    for (int i = 0; i < count; ++i) {
      EXPECT_NEAR(distance(p[i], centre), 40, 1e-9);
      // The modulo pairs the last marker with the first, so the gap that closes the circle is
      // checked as well.
      EXPECT_NEAR(distance(p[i], p[(i + 1) % count]), chord, 1e-9);  // evenly spaced
    }
    EXPECT_NEAR(closestPair(p), chord, 1e-9);
    // With two markers the second lies straight below the centre, so its x says nothing about
    // direction.
    if (count > 2) {
      EXPECT_GT(p[1].x(), centre.x());  // clockwise on screen: from the top to the right
    }
  }
  const std::vector<QPointF> two = spreadPositions(centre, 2);
  EXPECT_NEAR(two[1].x(), 200, 1e-9);
  EXPECT_NEAR(two[1].y(), 340, 1e-9);
  // A radius passed in replaces the 40 px: four markers on a circle of 60 are 2 * 60 * sin(45°),
  // about 84.9 px, apart.
  EXPECT_NEAR(closestPair(spreadPositions(centre, 4, 60)), 60 * std::sqrt(2.0), 1e-9);
}

TEST(SpreadPositions, SpiralsBeyondNine) {
  const QPointF centre(0, 0);
  for (const int count : {10, 30, 100}) {
    // The factor stretches the gaps between markers but not the start: the first marker is
    // expected 40 px above the centre for both values.
    for (const double factor : {1.0, 2.0}) {
      SCOPED_TRACE(std::to_string(count) + " markers, factor " + std::to_string(factor));
      const std::vector<QPointF> p = spreadPositions(centre, count, 40, factor);
      ASSERT_EQ(p.size(), static_cast<size_t>(count));
      EXPECT_NEAR(p[0].x(), 0, 1e-9);
      EXPECT_NEAR(p[0].y(), -40, 1e-9);
      EXPECT_GT(p[1].x(), 0);
      // No two 30-px markers overlap, however many legs the spiral has.
      EXPECT_GE(closestPair(p), 28 * factor);
      for (int i = 1; i < count; ++i) {
        EXPECT_GE(distance(p[i], centre), distance(p[i - 1], centre));  // legs grow outwards
        // Consecutive markers keep within a tenth of 40 px times the factor, so 72 to 88 px at
        // factor 2.
        EXPECT_GT(distance(p[i], p[i - 1]), 36 * factor);
        EXPECT_LE(distance(p[i], p[i - 1]), 44 * factor);
      }
    }
  }
  // The spiral stays compact: 30 markers within a few legs.
  const std::vector<QPointF> thirty = spreadPositions(centre, 30);
  // For scale, a single circle with 30 markers 40 px apart would need a radius of about 191 px.
  EXPECT_LT(distance(thirty.back(), centre), 160);
}

// Zero and negative counts give an empty list, and a lone marker stays on the centre instead of
// moving out to the radius.
TEST(SpreadPositions, DegenerateCounts) {
  EXPECT_TRUE(spreadPositions({5, 5}, 0).empty());
  EXPECT_TRUE(spreadPositions({5, 5}, -3).empty());
  EXPECT_EQ(spreadPositions({5, 5}, 1), (std::vector<QPointF>{{5, 5}}));
}

// Points are latitude then longitude, size is the view in pixels, and padding applies to each of
// its sides.
struct FitCase {
  std::string name;
  std::vector<GeoPoint> points;
  QSizeF size;
  double padding;
  double maxZoom;
  double expected;
};

// The world is 256 * 2^zoom px wide, so the expected zoom is log2(room / extent at zoom 0). A 228
// px view with 50 px padding leaves 128 px for a 64 px extent, hence 1. Points without any extent
// would fit at every zoom, so maxZoom is the answer.
TEST(FitZoom, Table) {
  const double maxLat = 85.0511287798066;  // the edge of the Mercator world square
  const std::vector<FitCase> cases = {
      // A quarter of the world wide: 64 px at zoom 0, 256 px of room at zoom 2.
      {"two points, width limits", {{0, 0}, {0, 90}}, {356, 300}, 50, 17, 2},
      {"two points, at most maxZoom", {{0, 0}, {0, 90}}, {356, 300}, 50, 1.5, 1.5},
      {"without padding the same points zoom further", {{0, 0}, {0, 90}}, {256, 300}, 0, 17, 2},
      {"padding counts on both sides", {{0, 0}, {0, 90}}, {228, 300}, 50, 17, 1},
      {"height limits", {{-maxLat, 0}, {maxLat, 0}}, {2048, 512}, 0, 17, 1},
      {"whole world", {{0, -180}, {0, 180}}, {512, 512}, 0, 17, 1},
      {"zooms out below zero", {{0, -180}, {0, 180}}, {128, 128}, 0, 17, -1},
      {"one point", {{37.5, 127}}, {800, 600}, 50, 17, 17},
      {"one spot twice", {{37.5, 127}, {37.5, 127}}, {800, 600}, 50, 17, 17},
      {"no points", {}, {800, 600}, 50, 17, 17},
      {"padding that leaves no room is dropped", {{0, 0}, {0, 90}}, {128, 300}, 80, 17, 1},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(fitZoom(c.points, c.size, c.padding, c.maxZoom), c.expected, 1e-9);
  }
}

TEST(FitZoom, CityBoundsFitExactlyAtTheAnswer) {
  const std::vector<GeoPoint> points = {{37.55, 126.95}, {37.51, 127.06}, {37.58, 127.01}};
  const QSizeF size(800, 600);
  const double padding = 50;
  const double z = fitZoom(points, size, padding, 17);
  const auto paddedBounds = [&](double zoom) {
    // Start values beyond any pixel coordinate, so the first point replaces all four.
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (const GeoPoint& g : points) {
      const QPointF p = worldPixel(g, zoom);
      minX = std::min(minX, p.x());
      maxX = std::max(maxX, p.x());
      minY = std::min(minY, p.y());
      maxY = std::max(maxY, p.y());
    }
    return QSizeF(maxX - minX + 2 * padding, maxY - minY + 2 * padding);
  };
  const QSizeF at = paddedBounds(z);
  // The limiting side fills the view exactly, so rounding may push it slightly over; the slack
  // allows for that.
  EXPECT_LE(at.width(), size.width() + 1e-6);
  EXPECT_LE(at.height(), size.height() + 1e-6);
  // The largest such zoom: a little more no longer fits.
  const QSizeF beyond = paddedBounds(z + 0.01);
  // Adding 0.01 to the zoom scales by 2^0.01, about 0.7 %. Height limits here, so its 500 px of
  // room is overrun by about 3.5 px.
  EXPECT_TRUE(beyond.width() > size.width() || beyond.height() > size.height());
  EXPECT_GT(z, 10);
  // Below the cap of 17, so the bounds decided the zoom and not maxZoom.
  EXPECT_LT(z, 17);
}

// Inside 0 to 1 the curve is t cubed, as 0.9 gives 0.729; outside it holds the end values. NaN has
// its own row because std::clamp would let it through.
TEST(EaseInCubic, Table) {
  const struct {
    double t;
    double expected;
  } rows[] = {{-1, 0},      {0, 0}, {0.25, 0.015625}, {0.5, 0.125},
              {0.9, 0.729}, {1, 1}, {3, 1},           {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.t);
    EXPECT_NEAR(easeInCubic(r.t), r.expected, 1e-12);
  }
}

}  // namespace
