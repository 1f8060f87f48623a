/*
 * Samples a line at whole steps on both sides of the foot of its normal from the centre, then
 * answers questions about stretches of it by subtracting running counts. Profile has to fill a
 * line before Measure or LeadIn reads it. The reach given to those two must be the one the line
 * was filled with, since it turns a parameter into an index.
 */
#include "detect/accurate/profiles.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "detect/accurate/constants.h"

namespace rectifier {
namespace accurate {

void Profile(const Analysis& a, AnalysisLine* l) {
  const int n = 2 * a.reach + 1;
  l->visible.assign(n + 1, 0);
  l->supported.assign(n + 1, 0);
  const double dx = -l->ny, dy = l->nx;
  const double fx = a.cx + l->rho * l->nx, fy = a.cy + l->rho * l->ny;
  const double cos2 = kCosSupport * kCosSupport;
  for (int s = 0; s < n; ++s) {
    const double t = s - a.reach;
    const double px = fx + t * dx, py = fy + t * dy;
    const bool visible = px >= 0 && px < a.w && py >= 0 && py < a.h;
    bool supported = false;
    if (visible && l->border < 0 && !l->phantom) {
      // Edge pixels one step to either side along the normal also count, so a line slightly off
      // its edge keeps its support.
      for (int o = -1; o <= 1 && !supported; ++o) {
        const double qx = px + o * l->nx, qy = py + o * l->ny;
        if (!(qx >= 0 && qx < a.w && qy >= 0 && qy < a.h)) continue;
        const size_t i = static_cast<size_t>(static_cast<int>(qy)) * a.w + static_cast<int>(qx);
        if (!a.edges[i]) continue;
        const double gx = a.g.gx[i], gy = a.g.gy[i];
        const double dot = gx * l->nx + gy * l->ny;
        // Comparing squares saves a root and drops the sign, so a gradient pointing either way
        // along the normal counts.
        supported = dot * dot >= cos2 * (gx * gx + gy * gy);
      }
    }
    l->visible[s + 1] = l->visible[s] + (visible ? 1 : 0);
    l->supported[s + 1] = l->supported[s] + (supported ? 1 : 0);
  }
}

Segment Measure(const AnalysisLine& l, int reach, double t0, double t1) {
  const int n = static_cast<int>(l.visible.size()) - 1;
  const double lo_t = std::min(t0, t1), hi_t = std::max(t0, t1);
  auto index = [&](double t) {
    const double s = t + reach;
    if (!(s > 0)) return 0;
    if (s >= n) return n;
    return static_cast<int>(s);
  };
  // Rounding inwards gives a half-open range: with reach 100, -2.5 to 3.2 becomes indices 98 to
  // 104, the six samples -2 to 3.
  const int lo = index(std::ceil(lo_t)), hi = index(std::floor(hi_t) + 1);
  Segment g;
  g.vis = l.visible[hi] - l.visible[lo];
  g.cov = l.supported[hi] - l.supported[lo];
  const int a0 = std::max(0, lo - kExtension), b1 = std::min(n, hi + kExtension);
  g.ext_vis = (l.visible[lo] - l.visible[a0]) + (l.visible[b1] - l.visible[hi]);
  g.ext_cov = (l.supported[lo] - l.supported[a0]) + (l.supported[b1] - l.supported[hi]);
  return g;
}

double LeadIn(const AnalysisLine& l, int reach, double t, double other_t) {
  const int n = static_cast<int>(l.visible.size()) - 1;
  auto clampi = [&](double s) {
    if (!(s > 0)) return 0;
    if (s >= n) return n;
    return static_cast<int>(s);
  };
  int a, b;
  // The window lies on other_t's side of t and leaves out the corner's own sample: with reach 100,
  // t = 10 and other_t = 50 it starts at index 111.
  if (other_t < t) {
    b = clampi(t + reach);
    a = std::max(0, b - kReach);
  } else {
    a = clampi(t + reach + 1);
    b = std::min(n, a + kReach);
  }
  const int vis = l.visible[b] - l.visible[a];
  if (vis <= 0) return 0;
  return static_cast<double>(l.supported[b] - l.supported[a]) / vis;
}

}  // namespace accurate
}  // namespace rectifier
