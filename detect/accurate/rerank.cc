#include "detect/accurate/rerank.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "detect/accurate/constants.h"
#include "detect/accurate/profiles.h"
#include "detect/document_detector.h"

namespace rectifier {
namespace accurate {
namespace {

// Bilinear point (u, v) of the quad.
void QuadPoint(const Candidate& c, double u, double v, double* x, double* y) {
  *x = (1 - u) * (1 - v) * c.corner[0][0] + u * (1 - v) * c.corner[1][0] +
       u * v * c.corner[2][0] + (1 - u) * v * c.corner[3][0];
  *y = (1 - u) * (1 - v) * c.corner[0][1] + u * (1 - v) * c.corner[1][1] +
       u * v * c.corner[2][1] + (1 - u) * v * c.corner[3][1];
}

// The lumas of an n x n grid over the quad's [from, from + span]^2, where
// it lies in the picture.
std::vector<int> GridSamples(const Image<uint8_t>& y, const Candidate& c, int n, double from,
                             double span) {
  std::vector<int> samples;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      double x, yy;
      QuadPoint(c, from + span * (i + 0.5) / n, from + span * (j + 0.5) / n, &x, &yy);
      if (!(x >= 0 && x < y.width && yy >= 0 && yy < y.height)) continue;
      samples.push_back(y.At(static_cast<int>(x), static_cast<int>(yy)));
    }
  }
  return samples;
}

// The median luma inside the quad over the picture's 90th percentile,
// within [0, kMaxBrightness]: pages are usually brighter than what they lie
// on.
double Brightness(const Image<uint8_t>& y, int p90, const Candidate& c) {
  std::vector<int> samples = GridSamples(y, c, 8, 0.1, 0.8);
  if (samples.empty() || p90 <= 0) return 0;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  const int median = samples[samples.size() / 2];
  const double r = static_cast<double>(median) / p90;
  return std::min(kMaxBrightness, r);
}

// How much of the quad's rim, just inside its sides, is as bright as its
// middle, 0 ... 1: a page is bright up to its edges, a tray or a seat under
// a page is dark along its own.
double Rim(const Image<uint8_t>& y, const Candidate& c) {
  std::vector<int> middle = GridSamples(y, c, 4, 0.3, 0.4);
  if (middle.empty()) return 0;
  std::nth_element(middle.begin(), middle.begin() + middle.size() / 2, middle.end());
  const double median = middle[middle.size() / 2];
  if (!(median > 0)) return 0;
  double sum = 0;
  int n = 0;
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < kRimSamples; ++i) {
      const double t = 0.1 + 0.8 * (i + 0.5) / kRimSamples;
      const double u = k == 0 ? t : k == 1 ? 1 - kRimInset : k == 2 ? 1 - t : kRimInset;
      const double v = k == 0 ? kRimInset : k == 1 ? t : k == 2 ? 1 - kRimInset : 1 - t;
      double x, yy;
      QuadPoint(c, u, v, &x, &yy);
      if (!(x >= 0 && x < y.width && yy >= 0 && yy < y.height)) continue;
      sum += std::min(1.0, y.At(static_cast<int>(x), static_cast<int>(yy)) / median);
      ++n;
    }
  }
  return n > 0 ? sum / n : 0;
}

int Percentile90(const Image<uint8_t>& y) {
  std::array<int64_t, 256> hist{};
  for (int j = 0; j < y.height; ++j) {
    for (int i = 0; i < y.width; ++i) ++hist[y.At(i, j)];
  }
  const int64_t target = static_cast<int64_t>(y.width) * y.height * 9 / 10;
  int64_t seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += hist[v];
    if (seen > target) return v;
  }
  return 255;
}

// Whether line l, parallel to side k of c, crosses both neighbour sides
// near side k's corners (kInnerFrom ... kInnerTo of their length) and has
// edges along most of the way between.
bool InnerEdgeOf(const Analysis& a, const AnalysisLine& l, const Candidate& c, int k) {
  const double* c0 = c.corner[k];
  const double* c1 = c.corner[(k + 1) % 4];
  const double* c2 = c.corner[(k + 2) % 4];
  const double* c3 = c.corner[(k + 3) % 4];
  // Where l crosses the neighbour sides c0-c3 and c1-c2, as fractions from
  // side k's corners.
  double t[2];
  for (int e = 0; e < 2; ++e) {
    const double* p = e == 0 ? c0 : c1;
    const double* q = e == 0 ? c3 : c2;
    const double dp = (p[0] - a.cx) * l.nx + (p[1] - a.cy) * l.ny - l.rho;
    const double dq = (q[0] - a.cx) * l.nx + (q[1] - a.cy) * l.ny - l.rho;
    if (!(dp != dq)) return false;
    const double f = dp / (dp - dq);
    const double x = p[0] + f * (q[0] - p[0]) - a.cx, y = p[1] + f * (q[1] - p[1]) - a.cy;
    t[e] = Param(l, x, y);
    if (!(f >= kInnerFrom && f <= kInnerTo)) return false;
  }
  const Segment g = Measure(l, a.reach, t[0], t[1]);
  return g.vis >= kMinVisible && g.cov >= kInnerCoverage * g.vis;
}

// Sides that have a long straight edge just inside them, parallel: the
// outline of something under the page (a tray, a stack of sheets) whose
// inner edge is the page's.
int InnerEdges(const Analysis& a, const std::vector<AnalysisLine>& lines, const Candidate& c) {
  int count = 0;
  for (int k = 0; k < 4; ++k) {
    const AnalysisLine& side = lines[c.side[k]];
    bool inner = false;
    for (size_t i = 0; i < lines.size() && !inner; ++i) {
      const AnalysisLine& l = lines[i];
      if (l.border >= 0 || static_cast<int>(i) == c.side[k]) continue;
      if (std::fabs(l.nx * side.nx + l.ny * side.ny) < kCosParallel) continue;
      inner = InnerEdgeOf(a, l, c, k);
    }
    count += inner;
  }
  return count;
}

}  // namespace

void Rerank(const Analysis& a, const Image<uint8_t>& y, const std::vector<AnalysisLine>& lines,
            std::vector<Candidate>* candidates) {
  const int p90 = Percentile90(y);
  for (Candidate& c : *candidates) {
    c.score += kBrightnessWeight * Brightness(y, p90, c) + kRimWeight * Rim(y, c) -
               kInnerWeight * InnerEdges(a, lines, c);
  }
  std::stable_sort(candidates->begin(), candidates->end(),
                   [](const Candidate& p, const Candidate& q) { return p.score > q.score; });
}

int SteppedSides(const Planes& p, const Candidate& c) {
  Point2f q[4];
  for (int k = 0; k < 4; ++k) {
    q[k] = {static_cast<float>(c.corner[k][0]), static_cast<float>(c.corner[k][1])};
  }
  const Point2f centre{(q[0].x + q[1].x + q[2].x + q[3].x) / 4, (q[0].y + q[1].y + q[2].y + q[3].y) / 4};
  int stepped = 0;
  for (int k = 0; k < 4; ++k) {
    float step = SideStep(p.y, q[k], q[(k + 1) % 4], centre, kStepOffset);
    if (p.chroma) {
      step = std::max(step, kChromaGain * SideStep(p.u, q[k], q[(k + 1) % 4], centre, kStepOffset));
      step = std::max(step, kChromaGain * SideStep(p.v, q[k], q[(k + 1) % 4], centre, kStepOffset));
    }
    if (step >= kMinSideStep) ++stepped;
  }
  return stepped;
}

}  // namespace accurate
}  // namespace rectifier
