/*
 * Finds the four sides of a page in a photograph scaled to a diagonal of about 400 pixels, and
 * writes them as lines in the picture's own pixels. Both entry points reduce their input to Planes
 * and hand over to Detect, which takes gradients, thin edges, a line vote and least-squares fits,
 * and adds the default detection's sides to the lines found. Choose then splits the lines into a
 * top/bottom and a left/right family, lets Search score quads from them, and reranks the best by
 * how much they look like a page. The steps share one Analysis, whose fields must be filled in the
 * order Detect uses, since each step reads what the one before it wrote. Lines, crossings and
 * samples are measured from the analysis centre; a Candidate's corners are absolute. When no quad
 * is accepted, the default detection's answer stays in place.
 */
#include "detect/accurate_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace rectifier {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The analysis picture's diagonal: 320 x 240 for a 4:3 frame.
constexpr double kAnalysisDiagonalAccurate = 400;
// Smallest analysis side. With the diagonal fixed at 400 it turns away only strips longer than
// about 50:1, and it keeps Reflect valid, which needs at least 3 samples for an offset of 2.
constexpr int kMinSide = 8;
// Smaller pictures show no page: scaled up they would only show their pixels'
// own edges.
constexpr int kMinSourceSide = 16;
// Hysteresis thresholds on the gradient (Sobel / 4 of the smoothed plane,
// gray levels per pixel): low on purpose, the search rejects clutter.
constexpr double kWeakGradient = 2.5;
constexpr double kStrongGradient = 5.0;
// Chroma steps count double against luma. ComputeGradients compares squared magnitudes and so
// applies the square of this, 4; SteppedSides applies it as it is.
constexpr int kChromaGain = 2;
constexpr int kAngleBins = 180;
constexpr int kVoteSpread = 2;  // bins either side of a pixel's own angle
constexpr int kMinVotes = 14;
constexpr int kMaxPeaks = 96;
constexpr int kMaxLines = 48;
// Bounds the search. With the two borders a family has at most 18 members, so 153 ordered pairs,
// and two families give at most 153 x 153 = 23409 quads.
constexpr int kFamilySize = 16;
constexpr double kFitBand = 2.0;
constexpr double kFitBandSecond = 1.5;
constexpr double kCosFitAngle = 0.99026806874157;   // cos 8 degrees
constexpr double kCosSupport = 0.96592582628907;    // cos 15 degrees
constexpr double kCosDuplicate = 0.99904822158186;  // cos 2.5 degrees
constexpr double kDuplicateRho = 2.5;
constexpr int kMinFitPixels = 7;
// Above 45 degrees on purpose: a line whose normal is 33 to 57 degrees from an axis joins both
// families, so a page turned by 45 degrees can still be put together.
constexpr double kCosFamily = 0.54463903501503;     // cos 57 degrees
constexpr double kCornerSlack = 0.35;
constexpr double kCosMaxCorner = 0.86602540378444;  // corners within 30 ... 150 degrees
constexpr double kMinSideRatio = 0.12;
// Fractions of the analysis picture's area. The upper one exceeds 1 because corners may lie
// outside the frame.
constexpr double kMinArea = 0.02, kMaxArea = 1.6;
constexpr int kMinVisible = 10;
constexpr int kReach = 10;          // samples into a corner from a border side
constexpr double kBorderCoverage = 0.55;
constexpr int kExtension = 12;
constexpr int kReranked = 40;
constexpr double kAcceptAccurate = 0.45;
constexpr double kInfiniteStrength = 1e9;
constexpr double kCosBar = 0.99862953475457;  // cos 3 degrees
constexpr double kMinBarWidth = 1.5, kMaxBarWidth = 9;
constexpr double kBarMargin = 3;
constexpr double kBarSidesDiffer = 30;  // mean gray levels
constexpr double kBarDarker = 15;
constexpr double kBrightnessWeight = 0.5;
constexpr double kRimWeight = 0.5;
constexpr int kRimSamples = 8;
constexpr double kRimInset = 0.04;
constexpr double kCosParallel = 0.99619469809175;  // cos 5 degrees
constexpr double kInnerFrom = 0.01, kInnerTo = 0.2;
constexpr double kInnerCoverage = 0.6;
constexpr double kInnerWeight = 0.4;
// Fewer edge pixels than a short side of the smallest accepted quad.
constexpr size_t kMinEdgePixels = 40;

// sin and cos by their series: the same bits everywhere, unlike a libm.
void SinCos(double x, double* s, double* c) {
  // Each term comes from the one before it: for k = 1 the factors are -x * x / 2 for the cosine
  // and -x * x / 6 for the sine. There is no range reduction; the arguments used here stay below
  // pi, where 29 steps are more than a double can resolve.
  double term_s = x, term_c = 1, sum_s = x, sum_c = 1;
  for (int k = 1; k < 30; ++k) {
    term_c *= -x * x / ((2 * k - 1) * (2 * k));
    term_s *= -x * x / ((2 * k) * (2 * k + 1));
    sum_c += term_c;
    sum_s += term_s;
  }
  *s = sum_s;
  *c = sum_c;
}

// Unit normals for half a turn in steps of one degree. The centres serve the vote, the lower
// bounds the binary search in AngleBin.
struct AngleTable {
  // Bin k's centre (k + .5) degrees and its lower bound k degrees.
  double cos_mid[kAngleBins], sin_mid[kAngleBins];
  double cos_low[kAngleBins], sin_low[kAngleBins];
  AngleTable() {
    for (int k = 0; k < kAngleBins; ++k) {
      SinCos((k + 0.5) * kPi / 180, &sin_mid[k], &cos_mid[k]);
      SinCos(k * kPi / 180, &sin_low[k], &cos_low[k]);
    }
  }
};

// The table is built on the first call and shared from then on; the language makes the
// initialisation of a local static happen once, even with several threads.
const AngleTable& Angles() {
  static const AngleTable table;
  return table;
}

// The bin of the direction (gx, gy) taken modulo 180 degrees.
int AngleBin(int gx, int gy) {
  // Opposite gradients belong to the same line direction, so the vector is folded into the half
  // plane with angles from 0 up to 180 degrees: (-3, -1) becomes (3, 1), at 18.4 degrees, which is
  // bin 18.
  if (gy < 0 || (gy == 0 && gx < 0)) {
    gx = -gx;
    gy = -gy;
  }
  const AngleTable& a = Angles();
  int lo = 0, hi = kAngleBins - 1;  // the largest k with angle >= k degrees
  // Rounding mid up is what ends the loop: with hi = lo + 1 a mid rounded down would equal lo, and
  // lo = mid would make no progress.
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    // This cross product is the vector's length times the sine of (angle - mid degrees). Both
    // angles lie in the same half turn, so its sign alone tells which is larger, without an
    // arctangent.
    if (a.cos_low[mid] * gy - a.sin_low[mid] * gx >= 0) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

// ---------------------------------------------------------------- planes

struct Span {
  // The first source index; weights[j] belongs to source first + j, and the weights sum to 1.
  int first;
  std::vector<double> weights;
};

// Output cell i covers source [i f, (i + 1) f), f = extent / n.
std::vector<Span> AreaSpans(int source, double extent, int n) {
  // For an extent of 5 and n = 2 a cell is 2.5 wide: cell 0 takes sources 0, 1, 2 with weights
  // 0.4, 0.4, 0.2, and cell 1 takes 2, 3, 4 with 0.2, 0.4, 0.4.
  std::vector<Span> spans(n);
  const double f = extent / n;
  for (int i = 0; i < n; ++i) {
    const double a = i * f, b = (i + 1) * f;
    int first = static_cast<int>(std::floor(a));
    int last = static_cast<int>(std::ceil(b)) - 1;
    // Rounding in i * f can put an end just past the grid; clamping keeps the indices readable and
    // leaves at least one source per cell.
    first = std::max(0, std::min(first, source - 1));
    last = std::max(first, std::min(last, source - 1));
    spans[i].first = first;
    for (int s = first; s <= last; ++s) {
      const double overlap = std::min(b, s + 1.0) - std::max(a, static_cast<double>(s));
      spans[i].weights.push_back(overlap > 0 ? overlap : 0);
    }
    double total = 0;
    for (double w : spans[i].weights) total += w;
    // Without any overlap the division below would give NaN, so the cell takes its first source
    // whole.
    if (!(total > 0)) {
      spans[i].weights.assign(spans[i].weights.size(), 0);
      spans[i].weights[0] = 1;
      total = 1;
    }
    for (double& w : spans[i].weights) w /= total;
  }
  return spans;
}

// Area average of get(x, y) over a source_w x source_h grid, of which
// extent_x x extent_y is mapped onto the w x h output.
template <typename Get>
void ResizeArea(int source_w, int source_h, double extent_x, double extent_y, int w, int h,
                Get get, Image<uint8_t>* out) {
  // A whole number of source pixels per output pixel (640 x 480 to
  // 320 x 240): block sums in integers.
  const int k = static_cast<int>(extent_x / w);
  // The equalities admit only exact multiples. An enlargement gives k = 0 and a fractional extent
  // fails the comparison; both go to the weighted path below.
  if (k >= 1 && k <= 16 && extent_x == static_cast<double>(k) * w &&
      extent_y == static_cast<double>(k) * h && k * w <= source_w && k * h <= source_h) {
    out->Allocate(w, h);
    if (k <= 2) {  // the common cases, unrolled
      for (int y = 0; y < h; ++y) {
        uint8_t* o = out->data + static_cast<int64_t>(y) * w;
        for (int x = 0; x < w; ++x) {
          const int32_t v = k == 1 ? get(x, y)
                                   : (get(2 * x, 2 * y) + get(2 * x + 1, 2 * y) + get(2 * x, 2 * y + 1) +
                                      get(2 * x + 1, 2 * y + 1) + 2) >> 2;
          // The clamp is needed because get may leave the byte range: the chroma formula for RGB
          // input gives 256 for pure blue or pure red, which would wrap to 0.
          o[x] = static_cast<uint8_t>(v > 255 ? 255 : (v < 0 ? 0 : v));
        }
      }
      return;
    }
    std::vector<int32_t> acc(w);
    for (int y = 0; y < h; ++y) {
      std::fill(acc.begin(), acc.end(), 0);
      for (int j = 0; j < k; ++j) {
        for (int x = 0; x < w; ++x) {
          int32_t sum = 0;
          for (int i = 0; i < k; ++i) sum += get(k * x + i, k * y + j);
          acc[x] += sum;
        }
      }
      const int32_t area = k * k;
      for (int x = 0; x < w; ++x) {
        // Half the area is added before the division to round to nearest: for k = 3 a sum of 40
        // gives (40 + 4) / 9 = 4.
        const int32_t v = (acc[x] + area / 2) / area;
        out->At(x, y) = static_cast<uint8_t>(v > 255 ? 255 : (v < 0 ? 0 : v));
      }
    }
    return;
  }
  // The weights of a cell are the product of a column and a row weight, so the two sets are
  // computed once and reused for the whole plane.
  const std::vector<Span> cols = AreaSpans(source_w, extent_x, w);
  const std::vector<Span> rows = AreaSpans(source_h, extent_y, h);
  out->Allocate(w, h);
  std::vector<double> line(w);
  std::vector<double> acc(w);
  for (int y = 0; y < h; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0);
    const Span& r = rows[y];
    for (size_t j = 0; j < r.weights.size(); ++j) {
      const int sy = r.first + static_cast<int>(j);
      for (int x = 0; x < w; ++x) {
        const Span& c = cols[x];
        double sum = 0;
        for (size_t i = 0; i < c.weights.size(); ++i) {
          sum += c.weights[i] * get(c.first + static_cast<int>(i), sy);
        }
        // The row's horizontal average is added with the row's own weight, so after the last row
        // acc holds the finished average of each column.
        acc[x] += r.weights[j] * sum;
      }
    }
    for (int x = 0; x < w; ++x) {
      const double v = acc[x] + 0.5;
      out->At(x, y) = static_cast<uint8_t>(v >= 255 ? 255 : (v > 0 ? v : 0));
    }
  }
}

// The planes share the size w x h. Without chroma, u and v are left unallocated and must not be
// read; a size of 0 x 0 tells Detect that there is nothing to analyse.
struct Planes {
  int w = 0, h = 0;
  Image<uint8_t> y, u, v;
  bool chroma = false;
};

// A 1920 x 1080 picture has a diagonal of 2203, so it is scaled by 0.1816 to 349 x 196. The sizes
// are written before the last test, so after a false result they may hold values below the
// minimum, and the callers reset them.
bool AnalysisSize(int width, int height, int* w, int* h) {
  if (width < kMinSourceSide || height < kMinSourceSide) return false;
  const double diagonal =
      std::sqrt(static_cast<double>(width) * width + static_cast<double>(height) * height);
  const double s = kAnalysisDiagonalAccurate / diagonal;
  *w = static_cast<int>(std::floor(width * s + 0.5));
  *h = static_cast<int>(std::floor(height * s + 0.5));
  return *w >= kMinSide && *h >= kMinSide;
}

// ------------------------------------------------------------- gradients

int Reflect(int i, int n) {
  // Mirrors about the border sample without repeating it: for n = 5, -2 gives 2, 5 gives 3 and 6
  // gives 2. It folds once only, so i may be at most n - 1 outside the range.
  if (i < 0) return -i;
  if (i >= n) return 2 * n - 2 - i;
  return i;
}

// The plane smoothed by the 5-tap binomial (sigma 1), in sixteenths of a
// gray level.
void Smooth(const Image<uint8_t>& in, std::vector<int32_t>* out) {
  // The taps sum to 16 in each direction. The row pass leaves sixteenths, at most 255 x 16 = 4080;
  // the column pass multiplies by 16 again and shifts that factor out, so the result has the same
  // scale.
  const int w = in.width, h = in.height;
  std::vector<int32_t> rows(static_cast<size_t>(w) * h);
  const auto tap5 = [](int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
    return a + 4 * b + 6 * c + 4 * d + e;
  };
  for (int y = 0; y < h; ++y) {
    const uint8_t* r = in.data + static_cast<size_t>(y) * w;
    int32_t* o = &rows[static_cast<size_t>(y) * w];
    const auto edge = [&](int x) {
      o[x] = tap5(r[Reflect(x - 2, w)], r[Reflect(x - 1, w)], r[x], r[Reflect(x + 1, w)],
                  r[Reflect(x + 2, w)]);
    };
    // The two columns at either end need reflected neighbours; those between read their neighbours
    // directly, which keeps the main loop free of tests.
    for (int x = 0; x < std::min(2, w); ++x) edge(x);
    for (int x = 2; x + 2 < w; ++x) o[x] = tap5(r[x - 2], r[x - 1], r[x], r[x + 1], r[x + 2]);
    for (int x = std::max(2, w - 2); x < w; ++x) edge(x);
  }
  out->resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const int32_t* a = &rows[static_cast<size_t>(Reflect(y - 2, h)) * w];
    const int32_t* b = &rows[static_cast<size_t>(Reflect(y - 1, h)) * w];
    const int32_t* c = &rows[static_cast<size_t>(y) * w];
    const int32_t* d = &rows[static_cast<size_t>(Reflect(y + 1, h)) * w];
    const int32_t* e = &rows[static_cast<size_t>(Reflect(y + 2, h)) * w];
    int32_t* o = &(*out)[static_cast<size_t>(y) * w];
    for (int x = 0; x < w; ++x) o[x] = (tap5(a[x], b[x], c[x], d[x], e[x]) + 8) >> 4;
  }
}

// The types fit the scale of Smooth: a Sobel value is at most 4 x 4080 = 16320, within int16_t,
// and the squared magnitude with the chroma gain is at most 2 x 16320 x 16320 x 4, about 2.13e9,
// within uint32_t.
struct Gradients {
  int w = 0, h = 0;
  std::vector<int16_t> gx, gy;  // the strongest plane's Sobel pair
  std::vector<uint32_t> mag2;   // its squared magnitude, chroma gain applied
};

// Per pixel the Sobel pair of the plane (Y, U, V) that changes most.
void ComputeGradients(const Planes& p, Gradients* g) {
  const int w = p.w, h = p.h;
  g->w = w;
  g->h = h;
  const size_t n = static_cast<size_t>(w) * h;
  g->gx.assign(n, 0);
  g->gy.assign(n, 0);
  g->mag2.assign(n, 0);
  std::vector<int32_t> s;
  std::vector<int32_t> sx(w), sy(w);
  const int planes = p.chroma ? 3 : 1;
  for (int k = 0; k < planes; ++k) {
    Smooth(k == 0 ? p.y : k == 1 ? p.u : p.v, &s);
    // Squared, because it multiplies a squared magnitude. The stored gx and gy stay without the
    // gain, so mag2 can't be recomputed from them.
    const uint32_t gain2 = k == 0 ? 1 : kChromaGain * kChromaGain;
    for (int y = 0; y < h; ++y) {
      const int32_t* up = &s[static_cast<size_t>(Reflect(y - 1, h)) * w];
      const int32_t* mid = &s[static_cast<size_t>(y) * w];
      const int32_t* down = &s[static_cast<size_t>(Reflect(y + 1, h)) * w];
      const auto pixel = [&](int x, int l, int r) {
        sx[x] = (up[r] + 2 * mid[r] + down[r]) - (up[l] + 2 * mid[l] + down[l]);
        sy[x] = (down[l] + 2 * down[x] + down[r]) - (up[l] + 2 * up[x] + up[r]);
      };
      // Reflection makes column 1 both neighbours of column 0, so the horizontal difference there
      // is 0; the last column is treated the same way.
      pixel(0, 1, 1);
      // The inner columns without border tests, for the vectoriser.
      for (int x = 1; x + 1 < w; ++x) {
        sx[x] = (up[x + 1] + 2 * mid[x + 1] + down[x + 1]) - (up[x - 1] + 2 * mid[x - 1] + down[x - 1]);
        sy[x] = (down[x - 1] + 2 * down[x] + down[x + 1]) - (up[x - 1] + 2 * up[x] + up[x + 1]);
      }
      pixel(w - 1, w - 2, w - 2);
      int16_t* gx = &g->gx[static_cast<size_t>(y) * w];
      int16_t* gy = &g->gy[static_cast<size_t>(y) * w];
      uint32_t* mag2 = &g->mag2[static_cast<size_t>(y) * w];
      for (int x = 0; x < w; ++x) {
        const uint32_t m =
            (static_cast<uint32_t>(sx[x] * sx[x]) + static_cast<uint32_t>(sy[x] * sy[x])) * gain2;
        // Strictly greater, so on a tie the earlier plane keeps the pixel, luma first. Where no
        // plane changes, the zeros from assign stay.
        const bool stronger = m > mag2[x];
        mag2[x] = stronger ? m : mag2[x];
        gx[x] = stronger ? static_cast<int16_t>(sx[x]) : gx[x];
        gy[x] = stronger ? static_cast<int16_t>(sy[x]) : gy[x];
      }
    }
  }
}

// ------------------------------------------------------------------ edges

// Thin edges (non-maximum suppression across the gradient, hysteresis),
// 1 = edge. The one-pixel frame is left clear.
void FindEdges(const Gradients& g, std::vector<uint8_t>* edges) {
  const int w = g.w, h = g.h;
  // Sobel of sixteenths over 4: the gradient in gray levels is raw / 64.
  const double unit = 64;
  // The weak bound is (2.5 x 64) squared = 25600 and the strong one (5 x 64) squared = 102400, so
  // squared magnitudes are compared and no root is taken per pixel.
  const uint32_t weak = static_cast<uint32_t>(kWeakGradient * unit * kWeakGradient * unit);
  const uint32_t strong = static_cast<uint32_t>(kStrongGradient * unit * kStrongGradient * unit);
  std::vector<uint8_t>& e = *edges;
  e.assign(static_cast<size_t>(w) * h, 0);
  // Leaving out the frame keeps the neighbour reads below within the plane.
  for (int y = 1; y + 1 < h; ++y) {
    for (int x = 1; x + 1 < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const uint32_t m = g.mag2[i];
      if (m < weak) continue;
      const int64_t ax = std::abs(g.gx[i]), ay = std::abs(g.gy[i]);
      int dx, dy;  // the neighbour across the edge
      // 0.414 is the tangent of 22.5 degrees, which splits directions into four sectors in
      // integers: with ax = 100 and ay = 41, 41000 <= 41400 holds and the neighbours are left and
      // right.
      if (ay * 1000 <= ax * 414) {
        dx = 1, dy = 0;
      } else if (ax * 1000 <= ay * 414) {
        dx = 0, dy = 1;
      } else {
        dx = 1;
        // With y pointing down, components of equal sign point along the falling diagonal, so the
        // neighbour is (1, 1); otherwise it is (1, -1).
        dy = (g.gx[i] > 0) == (g.gy[i] > 0) ? 1 : -1;
      }
      const uint32_t a = g.mag2[i + dy * static_cast<ptrdiff_t>(w) + dx];
      const uint32_t b = g.mag2[i - dy * static_cast<ptrdiff_t>(w) - dx];
      // A pixel stays when neither neighbour is stronger and at least one is weaker. Two equal
      // pixels side by side both stay, while the inside of a wider plateau goes.
      if (!((m >= a && m > b) || (m > a && m >= b))) continue;
      // During the search 1 is weak, 2 strong and 3 reached from a strong pixel.
      e[i] = m >= strong ? 2 : 1;
    }
  }
  // Weak pixels 8-connected to a strong one are edges.
  std::vector<int32_t> stack;
  for (size_t i = 0; i < e.size(); ++i) {
    if (e[i] != 2) continue;
    // A pixel is marked when it is pushed, not when it is popped, so none enters the stack twice
    // and the fill ends.
    e[i] = 3;
    stack.push_back(static_cast<int32_t>(i));
    while (!stack.empty()) {
      const int32_t j = stack.back();
      stack.pop_back();
      const int x = j % w, y = j / w;
      for (int oy = -1; oy <= 1; ++oy) {
        for (int ox = -1; ox <= 1; ++ox) {
          const int nx = x + ox, ny = y + oy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const size_t k = static_cast<size_t>(ny) * w + nx;
          if (e[k] == 1 || e[k] == 2) {
            e[k] = 3;
            stack.push_back(static_cast<int32_t>(k));
          }
        }
      }
    }
  }
  // Weak pixels that no strong one reached are still 1 here and are cleared.
  for (uint8_t& v : e) v = v == 3 ? 1 : 0;
}

// ------------------------------------------------------------------ lines

struct AnalysisLine {
  double nx = 0, ny = 0, rho = 0;  // (p - c) . n = rho, c the analysis centre
  // Votes for a line found here, kInfiniteStrength for a side of the default detection and 0 for a
  // border. It decides who enters a full family and doesn't enter a quad's score.
  double strength = 0;
  int border = -1;     // 0 top, 1 right, 2 bottom, 3 left of the frame; -1 none
  bool bar = false;  // one edge of a thin dark bar
  bool from_default = false;
  // Prefix sums over samples t = -R ... R: visible, supported.
  std::vector<int32_t> visible, supported;
};

// A copy of the pixel's gradient next to its position. Sixteen bits hold the coordinates because
// an analysis side is at most 400.
struct EdgePixel {
  int16_t x, y;
  int16_t gx, gy;
};

// What the steps know about one picture. reach is half the diagonal rounded up, plus 2, so samples
// from -reach to reach along a line cover whatever part of it crosses the picture.
struct Analysis {
  int w = 0, h = 0;
  double cx = 0, cy = 0;
  int reach = 0;  // R
  Gradients g;
  std::vector<uint8_t> edges;
  std::vector<EdgePixel> pixels;  // edge pixels sorted by angle bin
  std::vector<int32_t> bin_start; // kAngleBins + 1 offsets into pixels
};

// A counting sort by angle bin. For bins 3, 5, 3 the running sums give bin_start[3] = 0,
// bin_start[4] = bin_start[5] = 2 and bin_start[6] = 3: bin b occupies the pixels from
// bin_start[b] up to bin_start[b + 1].
void CollectPixels(Analysis* a) {
  const int w = a->w, h = a->h;
  std::vector<int32_t> count(kAngleBins + 1, 0);
  std::vector<int16_t> bins;
  std::vector<EdgePixel> raw;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (!a->edges[i]) continue;
      const int b = AngleBin(a->g.gx[i], a->g.gy[i]);
      raw.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), a->g.gx[i], a->g.gy[i]});
      bins.push_back(static_cast<int16_t>(b));
      ++count[b + 1];
    }
  }
  for (int k = 0; k < kAngleBins; ++k) count[k + 1] += count[k];
  a->bin_start = count;
  a->pixels.resize(raw.size());
  // Write positions, advanced as pixels are placed; a copy, since bin_start must keep the starts.
  // Within a bin the pixels stay in raster order.
  std::vector<int32_t> next(count.begin(), count.end() - 1);
  for (size_t i = 0; i < raw.size(); ++i) a->pixels[next[bins[i]]++] = raw[i];
}

struct Peak {
  int votes, bin, rho_bin;
};

// A Hough vote in which a pixel votes only for normals near its own gradient, five bins instead of
// 180. This is cheaper and keeps crossing clutter out of a line's count. Returns local maxima,
// strongest first.
std::vector<Peak> VoteLines(const Analysis& a) {
  const AngleTable& t = Angles();
  const int cols = 2 * a.reach + 1;
  std::vector<uint16_t> acc(static_cast<size_t>(kAngleBins) * cols, 0);
  for (int b = 0; b < kAngleBins; ++b) {
    for (int i = a.bin_start[b]; i < a.bin_start[b + 1]; ++i) {
      const EdgePixel& p = a.pixels[i];
      const double px = p.x + 0.5 - a.cx, py = p.y + 0.5 - a.cy;
      for (int k = b - kVoteSpread; k <= b + kVoteSpread; ++k) {
        // The angle wraps at 180 degrees. rho is computed with the wrapped bin's own normal, so it
        // gets the right sign by itself.
        const int kk = (k + kAngleBins) % kAngleBins;
        const double rho = px * t.cos_mid[kk] + py * t.sin_mid[kk];
        const int r = static_cast<int>(std::floor(rho + 0.5)) + a.reach;
        if (r < 0 || r >= cols) continue;
        uint16_t& cell = acc[static_cast<size_t>(kk) * cols + r];
        // Stops at the largest value instead of wrapping to 0, which would erase a very strong
        // line.
        if (cell < 65535) ++cell;
      }
    }
  }
  std::vector<Peak> peaks;
  for (int k = 0; k < kAngleBins; ++k) {
    for (int r = 0; r < cols; ++r) {
      const int v = acc[static_cast<size_t>(k) * cols + r];
      if (v < kMinVotes) continue;
      bool peak = true;
      for (int dk = -2; dk <= 2 && peak; ++dk) {
        int kk = k + dk, rr0 = r;
        bool mirrored = false;
        if (kk < 0 || kk >= kAngleBins) {
          // Past either end of the angle range the normal turns round, so the same line has the
          // opposite rho and its column is mirrored. With reach 202, column 212 (rho 10)
          // corresponds to column 192 (rho -10).
          kk = (kk + kAngleBins) % kAngleBins;
          mirrored = true;
        }
        for (int dr = -2; dr <= 2; ++dr) {
          if (dk == 0 && dr == 0) continue;
          int rr = rr0 + dr;
          if (mirrored) rr = cols - 1 - rr;
          if (rr < 0 || rr >= cols) continue;
          const int u = acc[static_cast<size_t>(kk) * cols + rr];
          // Plateaus: the first cell in scan order wins.
          const bool earlier = kk < k || (kk == k && rr < r);
          if (u > v || (u == v && earlier)) {
            peak = false;
            break;
          }
        }
      }
      if (peak) peaks.push_back({v, k, r});
    }
  }
  // Ties are broken by bin and then by rho, so the order, and with it the cut to kMaxPeaks,
  // doesn't depend on the sort's implementation.
  std::sort(peaks.begin(), peaks.end(), [](const Peak& p, const Peak& q) {
    if (p.votes != q.votes) return p.votes > q.votes;
    if (p.bin != q.bin) return p.bin < q.bin;
    return p.rho_bin < q.rho_bin;
  });
  if (peaks.size() > kMaxPeaks) peaks.resize(kMaxPeaks);
  return peaks;
}

// Total least squares of the edge pixels near (nx, ny, rho) whose gradient
// is within 8 degrees of its normal. False when too few.
bool FitLine(const Analysis& a, double band, double* nx, double* ny, double* rho) {
  // The line is input and output. It is overwritten only at the very end, because visit reads it
  // while gathering, so on false the caller's line is unchanged.
  double n = 0, sx = 0, sy = 0;
  std::vector<std::pair<double, double>> pts;
  const double cos2 = kCosFitAngle * kCosFitAngle;
  const auto visit = [&](int x, int y) {
    const size_t i = static_cast<size_t>(y) * a.w + x;
    if (!a.edges[i]) return;
    const double px = x + 0.5 - a.cx, py = y + 0.5 - a.cy;
    if (std::fabs(px * *nx + py * *ny - *rho) > band) return;
    const double gx = a.g.gx[i], gy = a.g.gy[i];
    const double dot = gx * *nx + gy * *ny;
    // Comparing squares avoids a root and accepts gradients pointing either way along the normal,
    // since a page may be brighter or darker than what surrounds it.
    if (dot * dot < cos2 * (gx * gx + gy * gy)) return;
    pts.push_back({px, py});
    n += 1;
    sx += px;
    sy += py;
  };
  // The band, column by column for a line nearer horizontal, else row by
  // row: each pixel within it once.
  const bool by_column = std::fabs(*ny) >= std::fabs(*nx);
  const double along_n = by_column ? *ny : *nx, across_n = by_column ? *nx : *ny;
  // Turns the band's width across the line into a distance along the scanned axis. The chosen
  // component is at least 0.707, so for a band of 2 this is at most 3.83. The extra pixel does no
  // harm, as visit tests the exact distance.
  const double reach = band / std::fabs(along_n) + 1;
  const int count = by_column ? a.w : a.h, limit = by_column ? a.h : a.w;
  const double centre_across = by_column ? a.cx : a.cy, centre_along = by_column ? a.cy : a.cx;
  for (int u = 0; u < count; ++u) {
    const double pu = u + 0.5 - centre_across;
    // Solves the line's equation for the other coordinate; the final 0.5 goes from pixel centres
    // back to pixel indices.
    const double pv = (*rho - pu * across_n) / along_n + centre_along - 0.5;
    const double lo = std::max(0.0, pv - reach), hi = std::min(limit - 1.0, pv + reach);
    // The line is outside the picture in this column or row.
    if (!(lo <= hi)) continue;
    const int from = static_cast<int>(std::ceil(lo)), to = static_cast<int>(std::floor(hi));
    for (int v = from; v <= to; ++v) {
      if (by_column) {
        visit(u, v);
      } else {
        visit(v, u);
      }
    }
  }
  if (n < kMinFitPixels) return false;
  const double mx = sx / n, my = sy / n;
  double cxx = 0, cxy = 0, cyy = 0;
  for (const auto& q : pts) {
    const double dx = q.first - mx, dy = q.second - my;
    cxx += dx * dx;
    cxy += dx * dy;
    cyy += dy * dy;
  }
  // The smallest eigenvalue's eigenvector of [[cxx cxy] [cxy cyy]].
  const double half = (cxx - cyy) / 2;
  // The spread is least across the line, so this eigenvector is the new normal. Either row of the
  // matrix yields it, but one can vanish: for a vertical line cxx and cxy are 0, (ex, ey) is zero
  // and only (fx, fy) is usable. The longer one is taken.
  const double lambda = (cxx + cyy) / 2 - std::sqrt(half * half + cxy * cxy);
  double ex = cxy, ey = lambda - cxx;
  double fx = lambda - cyy, fy = cxy;
  if (fx * fx + fy * fy > ex * ex + ey * ey) {
    ex = fx;
    ey = fy;
  }
  const double len = std::sqrt(ex * ex + ey * ey);
  if (!(len > 0)) return true;  // keep the peak's line
  ex /= len;
  ey /= len;
  // An eigenvector has no preferred sign. Keeping the side of the incoming normal keeps the sign
  // of rho in step with it.
  if (ex * *nx + ey * *ny < 0) {
    ex = -ex;
    ey = -ey;
  }
  *nx = ex;
  *ny = ey;
  *rho = mx * ex + my * ey;
  return true;
}

// Walks the line in unit steps and stores running counts, so Measure and LeadIn get the count over
// a stretch from two subtractions. Entry s counts the samples before s, hence n + 1 entries.
void Profile(const Analysis& a, AnalysisLine* l) {
  const int n = 2 * a.reach + 1;
  l->visible.assign(n + 1, 0);
  l->supported.assign(n + 1, 0);
  // The normal turned by 90 degrees, the same direction Param uses; a parameter t from Param is
  // therefore sample t + reach here.
  const double dx = -l->ny, dy = l->nx;
  const double fx = a.cx + l->rho * l->nx, fy = a.cy + l->rho * l->ny;
  const double cos2 = kCosSupport * kCosSupport;
  for (int s = 0; s < n; ++s) {
    const double t = s - a.reach;
    const double px = fx + t * dx, py = fy + t * dy;
    const bool visible = px >= 0 && px < a.w && py >= 0 && py < a.h;
    bool supported = false;
    // A border has no edge pixels of its own, as FindEdges leaves the frame clear. It gets
    // visibility only, and Score credits it at a fixed rate.
    if (visible && l->border < 0) {
      // One pixel to either side is tried as well, since a fitted line runs between pixels and a
      // page's edge may bend a little.
      for (int o = -1; o <= 1 && !supported; ++o) {
        const double qx = px + o * l->nx, qy = py + o * l->ny;
        if (!(qx >= 0 && qx < a.w && qy >= 0 && qy < a.h)) continue;
        const size_t i = static_cast<size_t>(static_cast<int>(qy)) * a.w + static_cast<int>(qx);
        if (!a.edges[i]) continue;
        const double gx = a.g.gx[i], gy = a.g.gy[i];
        const double dot = gx * l->nx + gy * l->ny;
        supported = dot * dot >= cos2 * (gx * gx + gy * gy);
      }
    }
    l->visible[s + 1] = l->visible[s] + (visible ? 1 : 0);
    l->supported[s + 1] = l->supported[s] + (supported ? 1 : 0);
  }
}

// Whether the band of width `gap` along l at offset `mid` is a dark bar
// with the same picture either side, where l has edges: a pen or a cable on
// paper, a gap between slats, grout; not the dark rim of a tray between a
// page and a desk. Luma decides, whichever plane gave the edges.
bool DarkBar(const Analysis& a, const Image<uint8_t>& y, const AnalysisLine& l, double mid,
             double gap) {
  const double dx = -l.ny, dy = l.nx;
  // Far enough out to clear the bar's own blurred edges: for a gap of 4 the two outer points lie 5
  // pixels from its middle.
  const double reach = gap / 2 + kBarMargin;
  const auto inside = [&](double x, double yy) { return x >= 0 && x < a.w && yy >= 0 && yy < a.h; };
  const auto at = [&](double x, double yy) {
    return static_cast<int>(y.At(static_cast<int>(x), static_cast<int>(yy)));
  };
  double differ = 0, darker = 0;
  int n = 0;
  for (int s = 0; s + 1 < static_cast<int>(l.supported.size()); s += 2) {
    // Only places where l has an edge are judged, every second sample; elsewhere the bar may have
    // ended.
    if (l.supported[s + 1] == l.supported[s]) continue;
    const double t = s - a.reach;
    const double mx = a.cx + mid * l.nx + t * dx, my = a.cy + mid * l.ny + t * dy;
    const double x0 = mx - reach * l.nx, y0 = my - reach * l.ny;
    const double x1 = mx + reach * l.nx, y1 = my + reach * l.ny;
    if (!inside(x0, y0) || !inside(x1, y1) || !inside(mx, my)) continue;
    const int v0 = at(x0, y0), v1 = at(x1, y1), m = at(mx, my);
    differ += std::abs(v0 - v1);
    darker += std::min(v0, v1) - m;
    ++n;
  }
  // The sums are compared with n times the limits, which are means: the sides must differ by less
  // than 30 levels and the middle be more than 15 darker than the darker side.
  return n >= kMinVisible && differ < kBarSidesDiffer * n && darker > kBarDarker * n;
}

// Peaks come strongest first, so when two fits end on the same line the one with more votes is
// kept.
std::vector<AnalysisLine> FindLines(const Analysis& a, const Image<uint8_t>& y) {
  const AngleTable& t = Angles();
  std::vector<AnalysisLine> lines;
  for (const Peak& p : VoteLines(a)) {
    double nx = t.cos_mid[p.bin], ny = t.sin_mid[p.bin], rho = p.rho_bin - a.reach;
    if (!FitLine(a, kFitBand, &nx, &ny, &rho)) continue;
    // The second fit starts from the first and uses a narrower band to shed stray pixels. Its
    // result may be ignored: on failure the first fit's line stands.
    FitLine(a, kFitBandSecond, &nx, &ny, &rho);
    bool duplicate = false;
    for (const AnalysisLine& l : lines) {
      const double dot = nx * l.nx + ny * l.ny;
      // Normals may point opposite ways for one line; then the dot product is near -1 and the
      // other rho changes sign before the comparison.
      if (std::fabs(dot) > kCosDuplicate &&
          std::fabs(rho - (dot > 0 ? l.rho : -l.rho)) < kDuplicateRho) {
        duplicate = true;
        break;
      }
    }
    if (duplicate) continue;
    AnalysisLine l;
    l.nx = nx;
    l.ny = ny;
    l.rho = rho;
    l.strength = p.votes;
    Profile(a, &l);
    lines.push_back(std::move(l));
    if (lines.size() >= kMaxLines) break;
  }
  // The two edges of a thin dark bar (a pen, a cable, the gap between slats,
  // grout) face away from each other: neither is a page's side.
  for (size_t i = 0; i < lines.size(); ++i) {
    for (size_t j = i + 1; j < lines.size(); ++j) {
      AnalysisLine& p = lines[i];
      AnalysisLine& q = lines[j];
      const double dot = p.nx * q.nx + p.ny * q.ny;
      if (std::fabs(dot) < kCosBar) continue;
      // Puts q's offset in terms of p's normal, so that the gap and the middle are measured along
      // one direction.
      const double rho = dot > 0 ? q.rho : -q.rho;
      const double gap = std::fabs(rho - p.rho);
      if (gap < kMinBarWidth || gap > kMaxBarWidth) continue;
      if (DarkBar(a, y, p, (rho + p.rho) / 2, gap)) p.bar = q.bar = true;
    }
  }
  return lines;
}

// ----------------------------------------------------------------- search

struct Crossing {
  double x, y;    // relative to the centre
  double ta, tb;  // parameter along the first and the second line
  bool ok;
};

// A scored quad. Its side indices refer to the vector of lines that was searched and are
// meaningful only together with it.
struct Candidate {
  double score;
  int side[4];  // top, right, bottom, left: indices into the lines
  double corner[4][2];  // TL, TR, BR, BL, absolute analysis coordinates
};

// The position along l, from the foot of the perpendicular from the centre, in the direction
// Profile samples.
double Param(const AnalysisLine& l, double x, double y) { return x * -l.ny + y * l.nx; }

// Supported and visible sample counts, first between the two ends, then for the stretches just
// beyond them.
struct Segment {
  int cov, vis, ext_cov, ext_vis;
};

// Samples of l between parameters t0 and t1, and the kExtension beyond each.
Segment Measure(const AnalysisLine& l, int reach, double t0, double t1) {
  const int n = static_cast<int>(l.visible.size()) - 1;
  const double lo_t = std::min(t0, t1), hi_t = std::max(t0, t1);
  auto index = [&](double t) {
    const double s = t + reach;
    if (!(s > 0)) return 0;
    if (s >= n) return n;
    return static_cast<int>(s);
  };
  // Takes the whole samples between the ends. For t from -10.4 to 20.7 and reach 202, lo = 192 and
  // hi = 223, the 31 samples from -10 to 20.
  const int lo = index(std::ceil(lo_t)), hi = index(std::floor(hi_t) + 1);
  Segment g;
  g.vis = l.visible[hi] - l.visible[lo];
  g.cov = l.supported[hi] - l.supported[lo];
  const int a0 = std::max(0, lo - kExtension), b1 = std::min(n, hi + kExtension);
  g.ext_vis = (l.visible[lo] - l.visible[a0]) + (l.visible[b1] - l.visible[hi]);
  g.ext_cov = (l.supported[lo] - l.supported[a0]) + (l.supported[b1] - l.supported[hi]);
  return g;
}

// Support over the kReach samples of l that lead into the corner at t from
// the side away from `other_t`.
double LeadIn(const AnalysisLine& l, int reach, double t, double other_t) {
  const int n = static_cast<int>(l.visible.size()) - 1;
  auto clampi = [&](double s) {
    if (!(s > 0)) return 0;
    if (s >= n) return n;
    return static_cast<int>(s);
  };
  int a, b;
  // The other end tells which side the line arrives from: if it lies at a smaller parameter, the
  // samples before t are taken, otherwise those after it.
  if (other_t < t) {
    b = clampi(t + reach);
    a = std::max(0, b - kReach);
  } else {
    a = clampi(t + reach + 1);
    b = std::min(n, a + kReach);
  }
  const int vis = l.visible[b] - l.visible[a];
  // A stretch outside the picture proves nothing and counts as no support.
  if (vis <= 0) return 0;
  return static_cast<double>(l.supported[b] - l.supported[a]) / vis;
}

// Tries the quads that two families allow and keeps the best few. It holds references only, so the
// analysis, the lines and both index lists must outlive it and stay unmodified during Run.
class Search {
 public:
  Search(const Analysis& a, const std::vector<AnalysisLine>& lines, const std::vector<int>& tb,
         const std::vector<int>& lr)
      : a_(a), lines_(lines), tb_(tb), lr_(lr) {
    // Crossings are computed once per pair, since the four nested loops in Run need the same ones
    // many times. Entry i * lr.size() + j belongs to tb[i] and lr[j].
    cross_.resize(tb.size() * lr.size());
    for (size_t i = 0; i < tb.size(); ++i) {
      for (size_t j = 0; j < lr.size(); ++j) cross_[i * lr.size() + j] = Cross(tb[i], lr[j]);
    }
  }

  // Tests run from cheap to dear and as far out in the loops as possible, so a bad pair is dropped
  // before its inner combinations are visited.
  std::vector<Candidate> Run(int keep) {
    std::vector<Candidate> best;
    const double w = a_.w, h = a_.h;
    for (size_t ia = 0; ia < tb_.size(); ++ia) {
      const AnalysisLine& A = lines_[tb_[ia]];
      for (size_t ic = 0; ic < tb_.size(); ++ic) {
        if (ic == ia) continue;
        const AnalysisLine& C = lines_[tb_[ic]];
        // A above C at the centre column.
        if (!(A.rho / A.ny < C.rho / C.ny)) continue;
        // At most one side may be the picture's border; this drops a pair of borders early, and
        // the count in the innermost loop covers the other cases.
        if (A.border >= 0 && C.border >= 0) continue;
        for (size_t id = 0; id < lr_.size(); ++id) {
          const int ld = lr_[id];
          // A line near 45 degrees is in both families and must not serve as two sides of one
          // quad.
          if (ld == tb_[ia] || ld == tb_[ic]) continue;
          const AnalysisLine& D = lines_[ld];
          const Crossing& tl = cross_[ia * lr_.size() + id];
          const Crossing& bl = cross_[ic * lr_.size() + id];
          if (!tl.ok || !bl.ok) continue;
          for (size_t ib = 0; ib < lr_.size(); ++ib) {
            if (ib == id) continue;
            const int lb = lr_[ib];
            if (lb == tb_[ia] || lb == tb_[ic]) continue;
            const AnalysisLine& B = lines_[lb];
            // D lies left of B at the centre row. The division is sound because members of this
            // family have |nx| of at least kCosFamily.
            if (!(D.rho / D.nx < B.rho / B.nx)) continue;
            const int borders = (A.border >= 0) + (B.border >= 0) + (C.border >= 0) + (D.border >= 0);
            if (borders > 1) continue;
            const Crossing& tr = cross_[ia * lr_.size() + ib];
            const Crossing& br = cross_[ic * lr_.size() + ib];
            if (!tr.ok || !br.ok) continue;
            const double px[4] = {tl.x, tr.x, br.x, bl.x};
            const double py[4] = {tl.y, tr.y, br.y, bl.y};
            double area;
            if (!Shape(px, py, w, h, &area)) continue;
            Candidate cand;
            cand.side[0] = tb_[ia];
            cand.side[1] = lb;
            cand.side[2] = tb_[ic];
            cand.side[3] = ld;
            // Corner parameters along each side: (start, end).
            const double t[4][2] = {{tl.ta, tr.ta}, {tr.tb, br.tb}, {br.ta, bl.ta}, {bl.tb, tl.tb}};
            double score;
            if (!Score(cand.side, t, area, &score)) continue;
            cand.score = score;
            for (int k = 0; k < 4; ++k) {
              cand.corner[k][0] = px[k] + a_.cx;
              cand.corner[k][1] = py[k] + a_.cy;
            }
            Keep(cand, keep, &best);
          }
        }
      }
    }
    std::sort(best.begin(), best.end(), Better);
    return best;
  }

 private:
  // Higher score first, then smaller side indices. This leaves no ties between different quads, so
  // the kept set doesn't depend on the order of arrival.
  static bool Better(const Candidate& p, const Candidate& q) {
    if (p.score != q.score) return p.score > q.score;
    for (int k = 0; k < 4; ++k) {
      if (p.side[k] != q.side[k]) return p.side[k] < q.side[k];
    }
    return false;
  }

  static void Keep(const Candidate& c, int keep, std::vector<Candidate>* best) {
    if (static_cast<int>(best->size()) < keep) {
      best->push_back(c);
      std::push_heap(best->begin(), best->end(), Better);
      return;
    }
    // best is a heap whose top is the worst kept.
    if (!Better(c, best->front())) return;
    // Moves the worst to the back, where the new candidate overwrites it; the size stays at keep.
    std::pop_heap(best->begin(), best->end(), Better);
    best->back() = c;
    std::push_heap(best->begin(), best->end(), Better);
  }

  Crossing Cross(int i, int j) const {
    const AnalysisLine& p = lines_[i];
    const AnalysisLine& q = lines_[j];
    Crossing c{0, 0, 0, 0, false};
    // The sine of the angle between the two normals, as both have length 1. Near 0 the lines are
    // parallel and the division below would blow up.
    const double det = p.nx * q.ny - p.ny * q.nx;
    if (!(std::fabs(det) > 1e-9)) return c;
    c.x = (p.rho * q.ny - q.rho * p.ny) / det;
    c.y = (p.nx * q.rho - q.nx * p.rho) / det;
    const double ax = a_.cx + c.x, ay = a_.cy + c.y;
    // A corner may lie outside the picture by 35 percent of its size: for a width of 320, x from
    // -112 to 432.
    c.ok = ax >= -kCornerSlack * a_.w && ax <= (1 + kCornerSlack) * a_.w &&
           ay >= -kCornerSlack * a_.h && ay <= (1 + kCornerSlack) * a_.h;
    c.ta = Param(p, c.x, c.y);
    c.tb = Param(q, c.x, c.y);
    return c;
  }

  static bool Shape(const double* px, const double* py, double w, double h, double* area) {
    double len[4];
    double area2 = 0;
    for (int k = 0; k < 4; ++k) {
      const int n = (k + 1) % 4, p = (k + 3) % 4;
      const double ax = px[n] - px[k], ay = py[n] - py[k];
      const double bx = px[p] - px[k], by = py[p] - py[k];
      // Clockwise on screen (y down): each turn has a positive cross product.
      const double cross = ax * by - ay * bx;
      // Four turns of the same sense mean a convex quad; crossed and concave ones fail here.
      if (!(cross > 0)) return false;
      const double la = std::sqrt(ax * ax + ay * ay), lb = std::sqrt(bx * bx + by * by);
      if (!(la > 0 && lb > 0)) return false;
      const double cosine = (ax * bx + ay * by) / (la * lb);
      if (std::fabs(cosine) > kCosMaxCorner) return false;
      len[k] = la;
      // The shoelace sum, twice the signed area.
      area2 += px[k] * py[n] - px[n] * py[k];
    }
    const double shortest = std::min(std::min(len[0], len[1]), std::min(len[2], len[3]));
    const double longest = std::max(std::max(len[0], len[1]), std::max(len[2], len[3]));
    if (shortest < kMinSideRatio * longest) return false;
    *area = std::fabs(area2) / 2;
    // For 320 x 240 the accepted areas run from 1536 to 122880 square pixels.
    return *area >= kMinArea * w * h && *area <= kMaxArea * w * h;
  }

  // `area` is the quad's, as Shape found it.
  bool Score(const int* side, const double t[4][2], double area, double* score) const {
    double cov = 0, vis = 0, ext = 0, ext_vis = 0, min_ratio = 1;
    for (int k = 0; k < 4; ++k) {
      const AnalysisLine& l = lines_[side[k]];
      const Segment s = Measure(l, a_.reach, t[k][0], t[k][1]);
      // A border earns no support of its own, so it is accepted as a side only where a page
      // plainly runs out of the picture.
      if (l.border >= 0) {
        if (s.vis < kMinVisible) return false;
        // Both neighbours must run into the border.
        const AnalysisLine& prev = lines_[side[(k + 3) % 4]];
        const AnalysisLine& next = lines_[side[(k + 1) % 4]];
        // Sides are directed clockwise, so the one before ends at this side's first corner and the
        // one after starts at its second.
        const double prev_end = t[(k + 3) % 4][1], prev_start = t[(k + 3) % 4][0];
        const double next_start = t[(k + 1) % 4][0], next_end = t[(k + 1) % 4][1];
        if (LeadIn(prev, a_.reach, prev_end, prev_start) < 0.5) return false;
        if (LeadIn(next, a_.reach, next_start, next_end) < 0.5) return false;
        cov += kBorderCoverage * s.vis;
        vis += s.vis;
        min_ratio = std::min(min_ratio, kBorderCoverage);
        continue;
      }
      if (s.vis < kMinVisible) return false;
      cov += s.cov;
      vis += s.vis;
      ext += s.ext_cov;
      ext_vis += s.ext_vis;
      min_ratio = std::min(min_ratio, static_cast<double>(s.cov) / s.vis);
    }
    // Mean support, half of the weakest side's, and a bonus for size. A fully supported quad over
    // a quarter of the picture gets 1 + 0.5 + 0.8 x 0.5 = 1.9. vis can't be 0, since each side has
    // at least kMinVisible samples by now.
    double value = cov / vis + 0.5 * min_ratio + 0.8 * std::sqrt(area / (a_.w * static_cast<double>(a_.h)));
    // Edges that run on past the corners count against the quad: a page's side ends there, a
    // desk's or a floor's line goes on.
    if (ext_vis > 0) value -= 0.5 * ext / ext_vis;
    *score = value;
    return true;
  }

  const Analysis& a_;
  const std::vector<AnalysisLine>& lines_;
  const std::vector<int>& tb_;
  const std::vector<int>& lr_;
  std::vector<Crossing> cross_;
};

// --------------------------------------------------------- page likeness

// Bilinear point (u, v) of the quad.
void QuadPoint(const Candidate& c, double u, double v, double* x, double* y) {
  *x = (1 - u) * (1 - v) * c.corner[0][0] + u * (1 - v) * c.corner[1][0] +
       u * v * c.corner[2][0] + (1 - u) * v * c.corner[3][0];
  *y = (1 - u) * (1 - v) * c.corner[0][1] + u * (1 - v) * c.corner[1][1] +
       u * v * c.corner[2][1] + (1 - u) * v * c.corner[3][1];
}

// The median luma inside the quad over the picture's 90th percentile,
// within [0, 1.2]: pages are usually brighter than what they lie on.
double Brightness(const Image<uint8_t>& y, int p90, const Candidate& c) {
  std::vector<int> samples;
  for (int j = 0; j < 8; ++j) {
    for (int i = 0; i < 8; ++i) {
      double x, yy;
      // The 8 x 8 samples span 0.15 to 0.85 of the quad, clear of its sides. Those outside the
      // picture are skipped.
      QuadPoint(c, 0.1 + 0.8 * (i + 0.5) / 8, 0.1 + 0.8 * (j + 0.5) / 8, &x, &yy);
      if (!(x >= 0 && x < y.width && yy >= 0 && yy < y.height)) continue;
      samples.push_back(y.At(static_cast<int>(x), static_cast<int>(yy)));
    }
  }
  if (samples.empty() || p90 <= 0) return 0;
  // Puts the middle sample in its place without a full sort. The median ignores print and small
  // glare, which a mean would not.
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  const int median = samples[samples.size() / 2];
  const double r = static_cast<double>(median) / p90;
  return std::min(1.2, r);
}

// How much of the quad's rim, just inside its sides, is as bright as its
// middle, 0 ... 1: a page is bright up to its edges, a tray or a seat under
// a page is dark along its own.
double Rim(const Image<uint8_t>& y, const Candidate& c) {
  std::vector<int> middle;
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      double x, yy;
      QuadPoint(c, 0.3 + 0.4 * (i + 0.5) / 4, 0.3 + 0.4 * (j + 0.5) / 4, &x, &yy);
      if (x >= 0 && x < y.width && yy >= 0 && yy < y.height) {
        middle.push_back(y.At(static_cast<int>(x), static_cast<int>(yy)));
      }
    }
  }
  if (middle.empty()) return 0;
  std::nth_element(middle.begin(), middle.begin() + middle.size() / 2, middle.end());
  const double median = middle[middle.size() / 2];
  if (!(median > 0)) return 0;
  double sum = 0;
  int n = 0;
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < kRimSamples; ++i) {
      // Stays away from the corners, from 0.15 to 0.85 of a side, so rounded or folded corners
      // don't count.
      const double t = 0.1 + 0.8 * (i + 0.5) / kRimSamples;
      const double u = k == 0 ? t : k == 1 ? 1 - kRimInset : k == 2 ? 1 - t : kRimInset;
      const double v = k == 0 ? kRimInset : k == 1 ? t : k == 2 ? 1 - kRimInset : 1 - t;
      double x, yy;
      QuadPoint(c, u, v, &x, &yy);
      if (!(x >= 0 && x < y.width && yy >= 0 && yy < y.height)) continue;
      // Capped at 1, so a bright stretch can't make up for a dark one. With a median of 200, a rim
      // sample of 100 counts 0.5.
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
  // The number of pixels that must be exceeded: in 320 x 240 it is 69120, and the answer is the
  // first level whose running count passes it.
  const int64_t target = static_cast<int64_t>(y.width) * y.height * 9 / 10;
  int64_t seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += hist[v];
    if (seen > target) return v;
  }
  return 255;
}

// Sides that have a long straight edge just inside them, parallel: the
// outline of something under the page (a tray, a stack of sheets) whose
// inner edge is the page's.
int InnerEdges(const Analysis& a, const std::vector<AnalysisLine>& lines, const Candidate& c) {
  int count = 0;
  for (int k = 0; k < 4; ++k) {
    const AnalysisLine& side = lines[c.side[k]];
    const double* c0 = c.corner[k];
    const double* c1 = c.corner[(k + 1) % 4];
    const double* c2 = c.corner[(k + 2) % 4];
    const double* c3 = c.corner[(k + 3) % 4];
    bool inner = false;
    for (size_t i = 0; i < lines.size() && !inner; ++i) {
      const AnalysisLine& l = lines[i];
      if (l.border >= 0 || static_cast<int>(i) == c.side[k]) continue;
      if (std::fabs(l.nx * side.nx + l.ny * side.ny) < kCosParallel) continue;
      // Where l crosses the neighbour sides c0-c3 and c1-c2, as fractions
      // from side k's corners.
      double f[2], t[2];
      bool ok = true;
      for (int e = 0; e < 2 && ok; ++e) {
        const double* p = e == 0 ? c0 : c1;
        const double* q = e == 0 ? c3 : c2;
        // Signed distances of the neighbour side's two ends from l. If they are equal, that side
        // runs parallel to l and never meets it.
        const double dp = (p[0] - a.cx) * l.nx + (p[1] - a.cy) * l.ny - l.rho;
        const double dq = (q[0] - a.cx) * l.nx + (q[1] - a.cy) * l.ny - l.rho;
        if (!(dp != dq)) {
          ok = false;
          break;
        }
        // Where the distance passes through zero: with dp = -4 and dq = 96, f = -4 / -100 = 0.04,
        // which is 4 percent of the way inwards and within the accepted range.
        f[e] = dp / (dp - dq);
        const double x = p[0] + f[e] * (q[0] - p[0]) - a.cx, y = p[1] + f[e] * (q[1] - p[1]) - a.cy;
        t[e] = Param(l, x, y);
        // The lower bound rejects a second copy of the side itself, the upper one rejects lines
        // deep in the page such as text or rules.
        ok = f[e] >= kInnerFrom && f[e] <= kInnerTo;
      }
      if (!ok) continue;
      const Segment g = Measure(l, a.reach, t[0], t[1]);
      inner = g.vis >= kMinVisible && g.cov >= kInnerCoverage * g.vis;
    }
    // A side counts once however many inner lines it has, so the result is between 0 and 4.
    count += inner;
  }
  return count;
}

// ----------------------------------------------------------------- output

// The default detection's answer for a picture without a page: the frame.
void NothingFound(int width, int height, DocumentDetection* detection) {
  // The lists are emptied first, since the caller's object may still hold an earlier answer.
  for (auto& list : detection->sides) list.clear();
  for (int k = 0; k < 4; ++k) detection->sides[k].push_back(BorderLine(k, width, height));
  detection->score = 0;
  detection->found = false;
}

// The analysis line in the picture's pixels, directed clockwise as side
// `side` of a quad.
Line ToPicture(const Analysis& a, const AnalysisLine& l, int side, int width, int height) {
  // A border is taken from the picture's own size, not scaled, so it carries no rounding from the
  // analysis size.
  if (l.border >= 0) return BorderLine(l.border, width, height);
  const double sx = static_cast<double>(width) / a.w, sy = static_cast<double>(height) / a.h;
  const double fx = (a.cx + l.rho * l.nx) * sx, fy = (a.cy + l.rho * l.ny) * sy;
  // The direction is scaled rather than the normal: with unequal factors in x and y a scaled
  // normal would no longer be perpendicular to the line.
  double dx = -l.ny * sx, dy = l.nx * sy;
  // Clockwise on screen: the top runs right, the right side down, the bottom left and the left
  // side up.
  const bool flip = side == 0 ? dx < 0 : side == 1 ? dy < 0 : side == 2 ? dx > 0 : dy > 0;
  if (flip) {
    dx = -dx;
    dy = -dy;
  }
  return MakeLine(static_cast<float>(dx), static_cast<float>(dy), static_cast<float>(fx),
                  static_cast<float>(fy));
}

// A side of the default detection as an analysis line.
bool FromPicture(const Analysis& a, const Line& line, bool vertical, int width, int height,
                 AnalysisLine* l) {
  const double sx = static_cast<double>(a.w) / width, sy = static_cast<double>(a.h) / height;
  const double dx = line.dx * sx, dy = line.dy * sy;
  const double len = std::sqrt(dx * dx + dy * dy);
  // Rejects a line without a direction, or one whose numbers aren't finite, before anything is
  // divided by its length.
  if (!(len > 0) || !std::isfinite(len)) return false;
  double nx = -dy / len, ny = dx / len;
  if ((vertical && nx < 0) || (!vertical && ny < 0)) {
    nx = -nx;
    ny = -ny;
  }
  const double px = line.px * sx - a.cx, py = line.py * sy - a.cy;
  l->nx = nx;
  l->ny = ny;
  l->rho = px * nx + py * ny;
  if (!std::isfinite(l->rho)) return false;
  // Sorts ahead of any vote count, so these sides aren't crowded out of a full family.
  l->strength = kInfiniteStrength;
  l->from_default = true;
  return true;
}

// Steps across the chosen sides in any plane: a page's edge changes
// brightness or colour.
int SteppedSides(const Planes& p, const Candidate& c) {
  Point2f q[4];
  for (int k = 0; k < 4; ++k) {
    q[k] = {static_cast<float>(c.corner[k][0]), static_cast<float>(c.corner[k][1])};
  }
  const Point2f centre{(q[0].x + q[1].x + q[2].x + q[3].x) / 4, (q[0].y + q[1].y + q[2].y + q[3].y) / 4};
  int stepped = 0;
  for (int k = 0; k < 4; ++k) {
    float step = SideStep(p.y, q[k], q[(k + 1) % 4], centre, 3);
    if (p.chroma) {
      // The strongest of the three planes decides, so a page that differs from the desk in colour
      // alone still shows a step.
      step = std::max(step, kChromaGain * SideStep(p.u, q[k], q[(k + 1) % 4], centre, 3));
      step = std::max(step, kChromaGain * SideStep(p.v, q[k], q[(k + 1) % 4], centre, 3));
    }
    // A side counts once, whichever plane shows the step.
    if (step >= kMinSideStep) ++stepped;
  }
  return stepped;
}

// The result of Choose. It owns the lines because chosen, tb and lr are indices into exactly this
// vector, which includes the borders.
struct Choice {
  std::vector<AnalysisLine> lines;
  std::vector<int> tb, lr;  // the two families, indices into lines
  Candidate chosen;
};

// The best combination of `lines` and the frame's borders, after the page
// likeness terms; false when none reaches kAcceptAccurate.
bool Choose(const Analysis& a, const Image<uint8_t>& y, std::vector<AnalysisLine> lines,
            Choice* choice) {
  // The frame's borders: y = .5, x = w - .5, y = h - .5, x = .5.
  for (int k = 0; k < 4; ++k) {
    AnalysisLine l;
    l.border = k;
    l.strength = 0;
    l.nx = k % 2 == 1 ? 1 : 0;
    l.ny = k % 2 == 0 ? 1 : 0;
    l.rho = k == 0 ? 0.5 - a.cy : k == 1 ? a.cx - 0.5 : k == 2 ? a.cy - 0.5 : 0.5 - a.cx;
    lines.push_back(std::move(l));
  }
  for (AnalysisLine& l : lines) {
    // Lines from FindLines already have their counts; the borders and the default detection's
    // sides get them here, before Search reads them.
    if (l.visible.empty()) Profile(a, &l);
  }
  // Families by each line's own angle; the strongest of each, and the borders.
  std::vector<int> order(lines.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // Stable, so equal strengths keep their order of insertion. The borders, with strength 0, come
  // after the detected lines.
  std::stable_sort(order.begin(), order.end(),
                   [&](int i, int j) { return lines[i].strength > lines[j].strength; });
  std::vector<int> tb, lr;
  int ntb = 0, nlr = 0;
  for (int i : order) {
    const AnalysisLine& l = lines[i];
    // Borders join by their number, even or odd, and don't use up places in the family.
    if (l.border >= 0) {
      (l.border % 2 == 0 ? tb : lr).push_back(i);
      continue;
    }
    if (l.bar) continue;
    if (std::fabs(l.ny) >= kCosFamily && ntb < kFamilySize) {
      tb.push_back(i);
      ++ntb;
    }
    if (std::fabs(l.nx) >= kCosFamily && nlr < kFamilySize) {
      lr.push_back(i);
      ++nlr;
    }
  }
  // Refers to the local vectors, which may be moved into choice only after the search is over.
  Search search(a, lines, tb, lr);
  std::vector<Candidate> best = search.Run(kReranked);
  if (best.empty()) return false;
  const int p90 = Percentile90(y);
  for (Candidate& c : best) {
    // Brightness adds at most 0.6 and the rim at most 0.5, while an inner edge costs 0.4 per side.
    // These terms read pixels, so they are spent only on the few quads that survived the geometric
    // score.
    c.score += kBrightnessWeight * Brightness(y, p90, c) + kRimWeight * Rim(y, c) -
               kInnerWeight * InnerEdges(a, lines, c);
  }
  std::stable_sort(best.begin(), best.end(),
                   [](const Candidate& p, const Candidate& q) { return p.score > q.score; });
  // Written so that a score that isn't a number is refused as well.
  if (!(best.front().score >= kAcceptAccurate)) return false;
  choice->chosen = best.front();
  choice->lines = std::move(lines);
  choice->tb = std::move(tb);
  choice->lr = std::move(lr);
  return true;
}

void Detect(ImageView<uint8_t> luma, Planes* planes, DocumentDetection* detection) {
  const int width = luma.width, height = luma.height;
  if (planes->w < kMinSide || planes->h < kMinSide) {
    NothingFound(width, height, detection);
    return;
  }
  Analysis a;
  a.w = planes->w;
  a.h = planes->h;
  a.cx = a.w / 2.0;
  a.cy = a.h / 2.0;
  // For 320 x 240 this is 200 + 2 = 202.
  a.reach = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(a.w) * a.w +
                                                 static_cast<double>(a.h) * a.h) / 2)) + 2;
  ComputeGradients(*planes, &a.g);
  FindEdges(a.g, &a.edges);
  CollectPixels(&a);
  if (a.pixels.size() < kMinEdgePixels) {
    // Nothing that could be a page's edges (a uniform picture): the default
    // detection's dense edge maps would only spend time on it.
    NothingFound(width, height, detection);
    return;
  }
  std::vector<AnalysisLine> lines = FindLines(a, planes->y);
  // The default detection's sides join the candidates (its result stands
  // when nothing is accepted): on lined desks the vote's strongest lines
  // can all be the desk's.
  DetectDocument(luma, detection);
  // A single line per side is the frame-only answer, the same form NothingFound gives, and Choose
  // adds the borders anyway.
  if (detection->sides[0].size() > 1) {
    for (int k = 0; k < 4; ++k) {
      AnalysisLine l;
      // Takes the first line of the side; k = 1 and 3 are the right and left sides, whose normals
      // are made to point along x.
      if (FromPicture(a, detection->sides[k][0], k % 2 == 1, width, height, &l)) {
        lines.push_back(std::move(l));
      }
    }
  }
  Choice choice;
  const bool accepted = Choose(a, planes->y, std::move(lines), &choice);
  if (!accepted) return;
  const Candidate& chosen = choice.chosen;
  DocumentSides& sides = detection->sides;
  for (int k = 0; k < 4; ++k) {
    std::vector<Line>& out = sides[k];
    out.clear();
    // The chosen line comes first in its list; the rest of the family follows as alternatives,
    // strongest first and borders last.
    out.push_back(ToPicture(a, choice.lines[chosen.side[k]], k, width, height));
    const std::vector<int>& family = k % 2 == 0 ? choice.tb : choice.lr;
    for (int i : family) {
      if (i == chosen.side[k]) continue;
      out.push_back(ToPicture(a, choice.lines[i], k, width, height));
    }
  }
  detection->score = static_cast<float>(chosen.score);
  // The sides and the score are written either way; found also asks that at least two sides show a
  // real change across them.
  detection->found = SteppedSides(*planes, chosen) >= 2;
}

}  // namespace

// Takes a luma plane and, optionally, interleaved chroma at half the size. Without usable chroma
// the detection runs on luma alone.
void DetectDocumentAccurate(ImageView<uint8_t> luma, const ImageView<uint8_t>* vu,
                            DocumentDetection* detection) {
  Planes p;
  if (luma.data != nullptr && AnalysisSize(luma.width, luma.height, &p.w, &p.h)) {
    ResizeArea(luma.width, luma.height, luma.width, luma.height, p.w, p.h,
               [&](int x, int y) { return luma.At(x, y); }, &p.y);
    // Half the size rounded up, in 64 bits so that adding 1 can't overflow.
    const int64_t cw = (static_cast<int64_t>(luma.width) + 1) / 2;
    const int64_t ch = (static_cast<int64_t>(luma.height) + 1) / 2;
    if (vu != nullptr && vu->data != nullptr && vu->width >= 2 * cw && vu->height >= ch) {
      const ImageView<uint8_t> c = *vu;
      // Not rounded: a luma width of 641 has 321 chroma columns but an extent of 320.5, so the
      // last column weighs half and the planes stay aligned.
      const double ex = luma.width / 2.0, ey = luma.height / 2.0;
      // A pair holds V in its even byte and U in its odd one, hence 2 * x + 1 here and 2 * x
      // below.
      ResizeArea(static_cast<int>(cw), static_cast<int>(ch), ex, ey, p.w, p.h,
                 [&](int x, int y) { return c.At(2 * x + 1, y); }, &p.u);
      ResizeArea(static_cast<int>(cw), static_cast<int>(ch), ex, ey, p.w, p.h,
                 [&](int x, int y) { return c.At(2 * x, y); }, &p.v);
      p.chroma = true;
    }
  } else {
    p.w = p.h = 0;
  }
  Detect(luma, &p, detection);
}

// Builds a full-size gray picture first, because the default detection inside Detect needs luma at
// the original size. The chroma planes are computed straight from the colours while they are
// reduced.
void DetectDocumentAccurate(ImageView<RgbPixel> rgb, DocumentDetection* detection) {
  Image<uint8_t> gray;
  if (rgb.data != nullptr && !rgb.empty()) {
    gray.Allocate(rgb.width, rgb.height);
    for (int y = 0; y < rgb.height; ++y) {
      const RgbPixel* row = rgb.Row(y);
      uint8_t* out = gray.data + static_cast<int64_t>(y) * rgb.width;
      for (int x = 0; x < rgb.width; ++x) {
        // The weights sum to 1000 and 500 rounds to nearest, so white gives exactly 255 and the
        // result can't leave the byte range.
        out[x] = static_cast<uint8_t>((299 * row[x].r + 587 * row[x].g + 114 * row[x].b + 500) / 1000);
      }
    }
  }
  Planes p;
  if (AnalysisSize(rgb.width, rgb.height, &p.w, &p.h)) {
    ResizeArea(gray.width, gray.height, gray.width, gray.height, p.w, p.h,
               [&](int x, int y) { return gray.At(x, y); }, &p.y);
    // BT.601 full range, in integers.
    ResizeArea(rgb.width, rgb.height, rgb.width, rgb.height, p.w, p.h,
               [&](int x, int y) {
                 const RgbPixel q = rgb.At(x, y);
                 // 32768 is the neutral level 128 in 256ths and the last 128 rounds. The weights
                 // sum to 0, so any gray gives 128.
                 return (-43 * q.r - 85 * q.g + 128 * q.b + 32768 + 128) >> 8;
               },
               &p.u);
    ResizeArea(rgb.width, rgb.height, rgb.width, rgb.height, p.w, p.h,
               [&](int x, int y) {
                 const RgbPixel q = rgb.At(x, y);
                 return (128 * q.r - 107 * q.g - 21 * q.b + 32768 + 128) >> 8;
               },
               &p.v);
    p.chroma = true;
  } else {
    // Undoes what AnalysisSize may have written, so that Detect sees an empty size and answers
    // with the frame.
    p.w = p.h = 0;
  }
  Detect(gray, &p, detection);
}

}  // namespace rectifier
