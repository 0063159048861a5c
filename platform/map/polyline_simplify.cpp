#include "platform/map/polyline_simplify.h"

#include <cmath>
#include <utility>

namespace zavix::platform {

namespace {

double squaredDistance(QPointF a, QPointF b) {
  const double dx = a.x() - b.x();
  const double dy = a.y() - b.y();
  return dx * dx + dy * dy;
}

double squaredSegmentDistance(QPointF p, QPointF a, QPointF b) {
  const double dx = b.x() - a.x();
  const double dy = b.y() - a.y();
  const double length2 = dx * dx + dy * dy;
  if (length2 <= 0) return squaredDistance(p, a);
  double t = ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / length2;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return squaredDistance(p, {a.x() + t * dx, a.y() + t * dy});
}

}  // namespace

std::vector<int> simplifyPolyline(const std::vector<QPointF>& points, double tolerance) {
  const int n = static_cast<int>(points.size());
  std::vector<int> kept;
  if (n == 0) return kept;
  if (n <= 2 || !(tolerance > 0)) {
    kept.reserve(n);
    for (int i = 0; i < n; ++i) kept.push_back(i);
    return kept;
  }
  const double tolerance2 = tolerance * tolerance;

  // Radial pass: a car standing still or crawling writes many points on one spot. Merging them
  // keeps the Douglas–Peucker pass short; the two passes together stay within 2 × tolerance of the
  // input, so the radial pass uses half of it.
  const double radial2 = tolerance2 / 4;
  std::vector<int> radial;
  radial.reserve(n);
  radial.push_back(0);
  for (int i = 1; i < n - 1; ++i)
    if (squaredDistance(points[i], points[radial.back()]) > radial2) radial.push_back(i);
  radial.push_back(n - 1);

  // Douglas–Peucker with an explicit stack: a deep recursion on a 36,000-point track is not worth
  // the risk. The radial pass moved points by at most tolerance / 2, so this one has the other half.
  const double dp2 = tolerance2 / 4;
  const int m = static_cast<int>(radial.size());
  std::vector<char> keep(m, 0);
  keep[0] = keep[m - 1] = 1;
  std::vector<std::pair<int, int>> stack{{0, m - 1}};
  while (!stack.empty()) {
    const auto [first, last] = stack.back();
    stack.pop_back();
    double worst = 0;
    int worstIndex = -1;
    const QPointF a = points[radial[first]];
    const QPointF b = points[radial[last]];
    for (int i = first + 1; i < last; ++i) {
      const double d = squaredSegmentDistance(points[radial[i]], a, b);
      if (d > worst) {
        worst = d;
        worstIndex = i;
      }
    }
    if (worstIndex >= 0 && worst > dp2) {
      keep[worstIndex] = 1;
      stack.emplace_back(first, worstIndex);
      stack.emplace_back(worstIndex, last);
    }
  }
  kept.reserve(m);
  for (int i = 0; i < m; ++i)
    if (keep[i]) kept.push_back(radial[i]);
  return kept;
}

}  // namespace zavix::platform
