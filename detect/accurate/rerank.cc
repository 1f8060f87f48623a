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

// Sample i of kRimSamples along side k (top, right, bottom, left) of the
// quad, `inset` of the quad inside it.
void RimPoint(const Candidate& c, int k, int i, double inset, double* x, double* y) {
  const double t = 0.1 + 0.8 * (i + 0.5) / kRimSamples;
  const double u = k == 0 ? t : k == 1 ? 1 - inset : k == 2 ? 1 - t : inset;
  const double v = k == 0 ? inset : k == 1 ? t : k == 2 ? 1 - inset : 1 - t;
  QuadPoint(c, u, v, x, y);
}

// Point (i, j) of the kInsideGrid x kInsideGrid grid over the quad, clear
// of its sides.
void InsidePoint(const Candidate& c, int i, int j, double* x, double* y) {
  QuadPoint(c, 0.08 + 0.84 * (i + 0.5) / kInsideGrid, 0.08 + 0.84 * (j + 0.5) / kInsideGrid, x, y);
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
      double x, yy;
      RimPoint(c, k, i, kRimInset, &x, &yy);
      if (!(x >= 0 && x < y.width && yy >= 0 && yy < y.height)) continue;
      sum += std::min(1.0, y.At(static_cast<int>(x), static_cast<int>(yy)) / median);
      ++n;
    }
  }
  return n > 0 ? sum / n : 0;
}


int Percentile(const Image<uint8_t>& y, int percent) {
  std::array<int64_t, 256> hist{};
  for (int j = 0; j < y.height; ++j) {
    for (int i = 0; i < y.width; ++i) ++hist[y.At(i, j)];
  }
  const int64_t target = static_cast<int64_t>(y.width) * y.height * percent / 100;
  int64_t seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += hist[v];
    if (seen > target) return v;
  }
  return 255;
}

// Whether line l, parallel to side k of c, crosses both neighbour sides
// within [from, to] of their length from side k's corners and has edges
// along most of the way between.
bool InnerEdgeOf(const Analysis& a, const AnalysisLine& l, const Candidate& c, int k, double from,
                 double to, double* ends = nullptr) {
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
    if (!(f >= from && f <= to)) return false;
    if (ends) {
      ends[2 * e] = x + a.cx;
      ends[2 * e + 1] = y + a.cy;
    }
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
      if (l.border >= 0 || l.phantom || static_cast<int>(i) == c.side[k]) continue;
      if (std::fabs(l.nx * side.nx + l.ny * side.ny) < kCosParallel) continue;
      inner = InnerEdgeOf(a, l, c, k, kInnerFrom, kInnerTo);
    }
    count += inner;
  }
  return count;
}

// Lines right across the quad, parallel to a side and well inside: the
// grid of a keyboard or a tiled tray. A page's text makes no long lines.
int CrossingLines(const Analysis& a, const std::vector<AnalysisLine>& lines, const Candidate& c) {
  int count = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const AnalysisLine& l = lines[i];
    if (l.border >= 0 || l.phantom) continue;
    const int idx = static_cast<int>(i);
    if (idx == c.side[0] || idx == c.side[1] || idx == c.side[2] || idx == c.side[3]) continue;
    for (int k = 0; k < 2; ++k) {
      const AnalysisLine& side = lines[c.side[k]];
      if (std::fabs(l.nx * side.nx + l.ny * side.ny) < kCosParallel) continue;
      if (InnerEdgeOf(a, l, c, k, kCrossFrom, 1 - kCrossFrom)) {
        ++count;
        break;
      }
    }
  }
  return count;
}

// The step across each side of c in the plane that shows it most, chroma
// gained.
void SideSteps(const Planes& p, const Candidate& c, float* steps) {
  Point2f q[4];
  for (int k = 0; k < 4; ++k) {
    q[k] = {static_cast<float>(c.corner[k][0]), static_cast<float>(c.corner[k][1])};
  }
  const Point2f centre{(q[0].x + q[1].x + q[2].x + q[3].x) / 4,
                       (q[0].y + q[1].y + q[2].y + q[3].y) / 4};
  for (int k = 0; k < 4; ++k) {
    float step = SideStep(p.y, q[k], q[(k + 1) % 4], centre, kStepOffset);
    if (p.chroma) {
      step = std::max(step, kChromaGain * SideStep(p.u, q[k], q[(k + 1) % 4], centre, kStepOffset));
      step = std::max(step, kChromaGain * SideStep(p.v, q[k], q[(k + 1) % 4], centre, kStepOffset));
    }
    steps[k] = step;
  }
}

}  // namespace

// Sums of the edge map over any box, in constant time.
struct EdgeSums {
  int w = 0, h = 0;
  std::vector<int32_t> sum;  // (w + 1) x (h + 1)

  explicit EdgeSums(const Analysis& a)
      : w(a.w), h(a.h), sum(static_cast<size_t>(a.w + 1) * (a.h + 1), 0) {
    const size_t stride = static_cast<size_t>(w) + 1;
    for (int y = 0; y < h; ++y) {
      int32_t row = 0;
      for (int x = 0; x < w; ++x) {
        row += a.edges[static_cast<size_t>(y) * w + x] != 0;
        sum[(y + 1) * stride + x + 1] = sum[y * stride + x + 1] + row;
      }
    }
  }

  // Edge pixels in the box of half size r around (x, y), clipped to the map.
  int Box(int x, int y, int r) const {
    const int x0 = std::max(0, x - r), x1 = std::min(w, x + r + 1);
    const int y0 = std::max(0, y - r), y1 = std::min(h, y + r + 1);
    if (x0 >= x1 || y0 >= y1) return 0;
    const auto at = [&](int xx, int yy) { return sum[static_cast<size_t>(yy) * (w + 1) + xx]; };
    return at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0);
  }
};

namespace {

// The mean edge share of small boxes over the quad's inside grid, and the
// share of those boxes with some edges: print is dense and fine, a screen,
// a shadow or a patch of desk shows little.
void Texture(const EdgeSums& e, const Candidate& c, double* density, double* textured) {
  const int r = kTextureBox;
  const double area = (2 * r + 1) * (2 * r + 1);
  double sum = 0;
  int boxes = 0, with = 0;
  for (int j = 0; j < kInsideGrid; ++j) {
    for (int i = 0; i < kInsideGrid; ++i) {
      double x, yy;
      InsidePoint(c, i, j, &x, &yy);
      if (!(x >= 0 && x < e.w && yy >= 0 && yy < e.h)) continue;
      const int n = e.Box(static_cast<int>(x), static_cast<int>(yy), r);
      sum += n / area;
      with += n >= 2;
      ++boxes;
    }
  }
  *density = boxes > 0 ? sum / boxes : 0;
  *textured = boxes > 0 ? static_cast<double>(with) / boxes : 0;
}

// The edge share along the rim, just inside the sides: a page's margins
// are blank.
double RimTexture(const EdgeSums& e, const Candidate& c) {
  const int r = kTextureBox;
  const double area = (2 * r + 1) * (2 * r + 1);
  double sum = 0;
  int boxes = 0;
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < kRimSamples; ++i) {
      double x, yy;
      RimPoint(c, k, i, kTextureInset, &x, &yy);
      if (!(x >= 0 && x < e.w && yy >= 0 && yy < e.h)) continue;
      sum += e.Box(static_cast<int>(x), static_cast<int>(yy), r) / area;
      ++boxes;
    }
  }
  return boxes > 0 ? sum / boxes : 0;
}

// The sides with an inner edge (as InnerEdges), split by what lies just
// inside that edge: blank paper, as on the top sheet of a stack, or fine
// content, as inside the margin of a page's print.
void InnerEdgeKinds(const Analysis& a, const EdgeSums& e, const std::vector<AnalysisLine>& lines,
                    const Candidate& c, int* blank, int* printed) {
  *blank = *printed = 0;
  const double cx = (c.corner[0][0] + c.corner[1][0] + c.corner[2][0] + c.corner[3][0]) / 4;
  const double cy = (c.corner[0][1] + c.corner[1][1] + c.corner[2][1] + c.corner[3][1]) / 4;
  for (int k = 0; k < 4; ++k) {
    const AnalysisLine& side = lines[c.side[k]];
    double ends[4];
    bool inner = false;
    for (size_t i = 0; i < lines.size() && !inner; ++i) {
      const AnalysisLine& l = lines[i];
      if (l.border >= 0 || l.phantom || static_cast<int>(i) == c.side[k]) continue;
      if (std::fabs(l.nx * side.nx + l.ny * side.ny) < kCosParallel) continue;
      inner = InnerEdgeOf(a, l, c, k, kInnerFrom, kInnerTo, ends);
    }
    if (!inner) continue;
    const double dx = ends[2] - ends[0], dy = ends[3] - ends[1];
    const double len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0)) continue;
    double nx = -dy / len, ny = dx / len;
    if ((cx - ends[0]) * nx + (cy - ends[1]) * ny < 0) {
      nx = -nx;
      ny = -ny;
    }
    double sum = 0;
    int boxes = 0;
    for (int i = 0; i < kRimSamples; ++i) {
      const double t = 0.1 + 0.8 * (i + 0.5) / kRimSamples;
      const double x = ends[0] + t * dx + kInnerLook * nx, y = ends[1] + t * dy + kInnerLook * ny;
      if (!(x >= 0 && x < e.w && y >= 0 && y < e.h)) continue;
      sum += e.Box(static_cast<int>(x), static_cast<int>(y), kTextureBox) /
             static_cast<double>((2 * kTextureBox + 1) * (2 * kTextureBox + 1));
      ++boxes;
    }
    if (boxes == 0) continue;
    if (sum / boxes < kBlankTexture) {
      ++*blank;
    } else {
      ++*printed;
    }
  }
}

double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

int Median(std::vector<int>* v) {
  std::nth_element(v->begin(), v->begin() + v->size() / 2, v->end());
  return (*v)[v->size() / 2];
}

// The q-th quantile (q of 4) of v, sorted.
int Quartile(const std::vector<int>& v, int q) { return v[(v.size() - 1) * q / 4]; }

}  // namespace

void RankTerms(const Analysis& a, const Planes& p, const RankContext& context,
               const std::vector<AnalysisLine>& lines, const Candidate& c, double* terms) {
  const int p90 = context.p90;
  for (int k = 0; k < kRankTerms; ++k) terms[k] = 0;
  terms[0] = c.score;
  terms[1] = Brightness(p.y, p90, c);
  terms[2] = Rim(p.y, c);
  terms[3] = InnerEdges(a, lines, c) / 4.0;
  // Inside: lumas and colour over a grid.
  std::vector<int> inside, chroma;
  for (int j = 0; j < kInsideGrid; ++j) {
    for (int i = 0; i < kInsideGrid; ++i) {
      double x, yy;
      InsidePoint(c, i, j, &x, &yy);
      if (!(x >= 0 && x < p.y.width && yy >= 0 && yy < p.y.height)) continue;
      const int xi = static_cast<int>(x), yi = static_cast<int>(yy);
      inside.push_back(p.y.At(xi, yi));
      if (p.chroma) {
        chroma.push_back(std::max(std::abs(p.u.At(xi, yi) - 128), std::abs(p.v.At(xi, yi) - 128)));
      }
    }
  }
  // Outside: just beyond each side, a few pixels out.
  std::vector<int> outside, outside_chroma;
  int tried = 0;
  for (int k = 0; k < 4; ++k) {
    const double* c0 = c.corner[k];
    const double* c1 = c.corner[(k + 1) % 4];
    const double dx = c1[0] - c0[0], dy = c1[1] - c0[1];
    const double len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0)) continue;
    // Clockwise on screen: the outward normal is (dy, -dx).
    const double ox = dy / len * kOutsideOffset, oy = -dx / len * kOutsideOffset;
    for (int i = 0; i < kRimSamples; ++i) {
      const double t = 0.1 + 0.8 * (i + 0.5) / kRimSamples;
      const double x = c0[0] + t * dx + ox, yy = c0[1] + t * dy + oy;
      ++tried;
      if (!(x >= 0 && x < p.y.width && yy >= 0 && yy < p.y.height)) continue;
      const int xi = static_cast<int>(x), yi = static_cast<int>(yy);
      outside.push_back(p.y.At(xi, yi));
      if (p.chroma) {
        outside_chroma.push_back(
            std::max(std::abs(p.u.At(xi, yi) - 128), std::abs(p.v.At(xi, yi) - 128)));
      }
    }
  }
  if (inside.empty()) return;
  std::sort(inside.begin(), inside.end());
  const int mi = inside[inside.size() / 2];
  terms[5] = tried > 0 ? static_cast<double>(outside.size()) / tried : 0;
  if (!outside.empty()) {
    const int mo = Median(&outside);
    terms[4] = Clamp((mi - mo) / 64.0, -1, 1);
    int brighter = 0;
    for (int v : inside) brighter += v >= mo + kBrighterBy;
    terms[6] = static_cast<double>(brighter) / inside.size();
    // The paper between the print against the surround.
    terms[15] = Clamp((inside[inside.size() * 9 / 10] - mo) / 64.0, -1, 1);
    std::sort(outside.begin(), outside.end());
    terms[17] = Clamp((Quartile(outside, 3) - Quartile(outside, 1)) / 64.0, 0, 1);
  }
  if (!chroma.empty() && !outside_chroma.empty()) {
    std::vector<int> in = chroma;
    terms[16] = Clamp((Median(&in) - Median(&outside_chroma)) / 32.0, -1, 1);
  }
  if (!chroma.empty()) terms[7] = Clamp(Median(&chroma) / 32.0, 0, 1);
  terms[8] = Clamp((Quartile(inside, 3) - Quartile(inside, 1)) / 64.0, 0, 1);
  terms[9] = Clamp(CrossingLines(a, lines, c) / 4.0, 0, 1);
  terms[10] = ((lines[c.side[0]].border >= 0) + (lines[c.side[1]].border >= 0) +
               (lines[c.side[2]].border >= 0) + (lines[c.side[3]].border >= 0)) / 2.0;
  double area2 = 0;
  for (int k = 0; k < 4; ++k) {
    const double* u = c.corner[k];
    const double* v = c.corner[(k + 1) % 4];
    area2 += u[0] * v[1] - v[0] * u[1];
  }
  const double frame = static_cast<double>(p.y.width) * p.y.height;
  terms[11] = std::sqrt(Clamp(std::fabs(area2) / 2 / frame, 0, 1));
  int darker = 0;
  for (int v : inside) darker += v < mi - kDarkerBy;
  terms[12] = static_cast<double>(darker) / inside.size();
  // The weakest and the mean step across the sides but the borders: a
  // crease or a printed band has paper on both sides.
  float step[4];
  SideSteps(p, c, step);
  double weakest = 1, sum = 0;
  int n = 0;
  for (int k = 0; k < 4; ++k) {
    if (lines[c.side[k]].border >= 0 || lines[c.side[k]].phantom) continue;
    const double s = Clamp(step[k] / 32.0, 0, 1);
    weakest = std::min(weakest, s);
    sum += s;
    ++n;
  }
  terms[13] = n > 0 ? weakest : 0;
  terms[14] = n > 0 ? sum / n : 0;
  Texture(*context.edges, c, &terms[18], &terms[19]);
  terms[18] = Clamp(terms[18] * 4, 0, 1);
  const double paper = inside[inside.size() * 9 / 10];
  terms[20] = context.p99 > 0 ? Clamp(paper / context.p99, 0, 1.2) : 0;
  terms[21] = Clamp(RimTexture(*context.edges, c) * 4, 0, 1);
  int blank, printed;
  InnerEdgeKinds(a, *context.edges, lines, c, &blank, &printed);
  terms[22] = blank / 4.0;
  terms[23] = printed / 4.0;
}

void Rerank(const Analysis& a, const Planes& p, const std::vector<AnalysisLine>& lines,
            std::vector<Candidate>* candidates, std::vector<double>* terms) {
  const EdgeSums edges(a);
  RankContext context;
  context.p90 = Percentile(p.y, 90);
  context.p99 = Percentile(p.y, 99);
  context.edges = &edges;
  std::vector<double> all(candidates->size() * kRankTerms);
  for (size_t n = 0; n < candidates->size(); ++n) {
    Candidate& c = (*candidates)[n];
    double* t = &all[n * kRankTerms];
    RankTerms(a, p, context, lines, c, t);
    c.score += kBrightnessWeight * t[1] + kRimWeight * t[2] - kInnerWeight * 4 * t[3];
    double rank = 0;
    for (int k = 0; k < kRankTerms; ++k) rank += kRankWeights[k] * t[k];
    c.rank = rank;
  }
  std::vector<int> order(candidates->size());
  for (size_t n = 0; n < order.size(); ++n) order[n] = static_cast<int>(n);
  std::stable_sort(order.begin(), order.end(), [&](int i, int j) {
    return (*candidates)[i].rank > (*candidates)[j].rank;
  });
  std::vector<Candidate> sorted;
  sorted.reserve(order.size());
  for (int i : order) {
    sorted.push_back((*candidates)[i]);
    if (terms) terms->insert(terms->end(), &all[i * kRankTerms], &all[i * kRankTerms] + kRankTerms);
  }
  *candidates = std::move(sorted);
}

int SteppedSides(const Planes& p, const Candidate& c) {
  float step[4];
  SideSteps(p, c, step);
  int stepped = 0;
  for (int k = 0; k < 4; ++k) stepped += step[k] >= kMinSideStep;
  return stepped;
}

}  // namespace accurate
}  // namespace rectifier
