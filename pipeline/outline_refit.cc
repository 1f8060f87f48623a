#include "pipeline/outline_refit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "image/page_outline.h"

namespace rectifier {
namespace {

// Samples along a side, away from its corners where the next side's edge
// crosses the band.
constexpr double kSideStart = 0.1;
constexpr double kSideEnd = 0.9;
constexpr double kPixelsPerSample = 3;
constexpr int kMinSamples = 12;
constexpr int kMaxSamples = 600;
// A step of at least this many levels over two pixels, summed over the
// three profiles beside each other: fainter is noise or JPEG ringing.
constexpr float kMinStep = 8;
// A side is moved only when the step was found along this share of it.
constexpr double kMinSupport = 0.5;
constexpr double kMinResidualCut = 0.75;  // pixels
constexpr double kResidualCutPerMedian = 3;
constexpr int kFitRounds = 3;
constexpr double kBorderSlack = 1.5;  // pixels: a side this near the border is on it

struct Luma8 {
  float operator()(const uint8_t& p) const { return p; }
};
struct LumaRgb {
  float operator()(const RgbPixel& p) const {
    return static_cast<float>((77 * p.r + 150 * p.g + 29 * p.b + 128) >> 8);
  }
};

template <typename T, typename Luma>
struct Sampler {
  ImageView<T> image;
  PixelRect valid;
  Luma luma;

  // Bilinear luminance at (x, y), where pixel (i, j) covers [i, i + 1) x
  // [j, j + 1) as the accurate detector's corners say; false where a tap
  // falls outside `valid`.
  bool At(double x, double y, float* value) const {
    x -= 0.5;
    y -= 0.5;
    const double fx0 = std::floor(x), fy0 = std::floor(y);
    if (!(fx0 >= valid.x0 && fx0 + 1 < valid.x1 && fy0 >= valid.y0 && fy0 + 1 < valid.y1)) {
      return false;
    }
    const int32_t xi = static_cast<int32_t>(fx0), yi = static_cast<int32_t>(fy0);
    const float fx = static_cast<float>(x - fx0), fy = static_cast<float>(y - fy0);
    const T* r0 = image.Row(yi) + xi;
    const T* r1 = image.Row(yi + 1) + xi;
    const float top = luma(r0[0]) * (1 - fx) + luma(r0[1]) * fx;
    const float bottom = luma(r1[0]) * (1 - fx) + luma(r1[1]) * fx;
    *value = top * (1 - fy) + bottom * fy;
    return true;
  }
};

struct Line {
  double px, py;  // a point on it
  double dx, dy;  // unit direction
};

struct EdgePoint {
  double x, y, w;
};

// Weighted total least squares through `points`, directed as `along`.
bool FitLine(const std::vector<EdgePoint>& points, const Line& along, Line* line) {
  double sw = 0, sx = 0, sy = 0;
  for (const EdgePoint& p : points) {
    sw += p.w;
    sx += p.w * p.x;
    sy += p.w * p.y;
  }
  if (!(sw > 0)) return false;
  const double mx = sx / sw, my = sy / sw;
  double cxx = 0, cxy = 0, cyy = 0;
  for (const EdgePoint& p : points) {
    const double ex = p.x - mx, ey = p.y - my;
    cxx += p.w * ex * ex;
    cxy += p.w * ex * ey;
    cyy += p.w * ey * ey;
  }
  // The larger eigenvalue's eigenvector of the 2 x 2 scatter, from the row
  // that keeps the most precision.
  const double half = 0.5 * (cxx - cyy);
  const double big = 0.5 * (cxx + cyy) + std::sqrt(half * half + cxy * cxy);
  double dx, dy;
  if (cxx >= cyy) {
    dx = big - cyy;
    dy = cxy;
  } else {
    dx = cxy;
    dy = big - cxx;
  }
  const double norm = std::sqrt(dx * dx + dy * dy);
  if (!(norm > 0)) return false;
  dx /= norm;
  dy /= norm;
  if (dx * along.dx + dy * along.dy < 0) {
    dx = -dx;
    dy = -dy;
  }
  *line = Line{mx, my, dx, dy};
  return true;
}

bool OnBorder(const Point2f& a, const Point2f& b, int32_t width, int32_t height) {
  const auto near = [](double v, double edge) { return std::fabs(v - edge) <= kBorderSlack; };
  return (near(a.x, 0) && near(b.x, 0)) || (near(a.y, 0) && near(b.y, 0)) ||
         (near(a.x, width) && near(b.x, width)) || (near(a.y, height) && near(b.y, height));
}

// The side from a to b sought again within `band` of itself; false when it
// keeps where it was.
template <typename S>
bool RefitSide(const S& sampler, Point2f a, Point2f b, double band, Line* line) {
  const double lx = static_cast<double>(b.x) - a.x, ly = static_cast<double>(b.y) - a.y;
  const double length = std::sqrt(lx * lx + ly * ly);
  if (!(length >= 4 * band)) return false;
  const Line side{a.x, a.y, lx / length, ly / length};
  const double nx = -side.dy, ny = side.dx;
  const int samples =
      std::clamp(static_cast<int>(length / kPixelsPerSample), kMinSamples, kMaxSamples);
  const int reach = static_cast<int>(std::ceil(band)) + 1;
  const int taps = 2 * reach + 1;
  std::vector<float> profile(taps), step(taps);
  struct Found {
    int sample;
    double offset;
    float strength;
  };
  std::vector<Found> rising, falling;
  for (int k = 0; k < samples; ++k) {
    const double t = kSideStart + (kSideEnd - kSideStart) * (k + 0.5) / samples;
    const double cx = a.x + t * lx, cy = a.y + t * ly;
    bool inside = true;
    for (int j = 0; j < taps && inside; ++j) {
      const double o = j - reach;
      float sum = 0;
      for (int s = -1; s <= 1 && inside; ++s) {
        float v = 0;
        inside = sampler.At(cx + o * nx + s * side.dx, cy + o * ny + s * side.dy, &v);
        sum += v;
      }
      profile[j] = sum;
    }
    if (!inside) continue;
    for (int j = 1; j + 1 < taps; ++j) step[j] = profile[j + 1] - profile[j - 1];
    int up = 1, down = 1;
    for (int j = 2; j + 1 < taps; ++j) {
      if (step[j] > step[up]) up = j;
      if (step[j] < step[down]) down = j;
    }
    // The step's position to a fraction of a pixel, from the parabola
    // through it and its neighbours; one at the band's end may lie beyond.
    const auto place = [&](int j, float sign, std::vector<Found>* found) {
      const float g = sign * step[j];
      if (j < 2 || j > taps - 3 || g < kMinStep) return;
      const float gl = sign * step[j - 1], gr = sign * step[j + 1];
      const float curve = gl - 2 * g + gr;
      double delta = curve < 0 ? 0.5 * (gl - gr) / curve : 0;
      delta = std::clamp(delta, -0.5, 0.5);
      found->push_back({k, (j - reach) + delta, g});
    };
    place(up, 1, &rising);
    place(down, -1, &falling);
  }
  // The side's own polarity: the page is brighter or darker than its
  // surround along all of it.
  double rise = 0, fall = 0;
  for (const Found& f : rising) rise += f.strength;
  for (const Found& f : falling) fall += f.strength;
  const std::vector<Found>& found = rise >= fall ? rising : falling;
  const size_t needed = static_cast<size_t>(std::ceil(kMinSupport * samples));
  if (found.size() < needed) return false;
  std::vector<EdgePoint> points;
  points.reserve(found.size());
  for (const Found& f : found) {
    const double t = kSideStart + (kSideEnd - kSideStart) * (f.sample + 0.5) / samples;
    points.push_back({a.x + t * lx + f.offset * nx, a.y + t * ly + f.offset * ny, f.strength});
  }
  Line fit;
  if (!FitLine(points, side, &fit)) return false;
  std::vector<double> residual;
  for (int round = 0; round < kFitRounds; ++round) {
    residual.clear();
    for (const EdgePoint& p : points) {
      residual.push_back(std::fabs((p.x - fit.px) * -fit.dy + (p.y - fit.py) * fit.dx));
    }
    std::vector<double> sorted = residual;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double cut = std::max(kMinResidualCut, kResidualCutPerMedian * sorted[sorted.size() / 2]);
    std::vector<EdgePoint> kept;
    for (size_t i = 0; i < points.size(); ++i) {
      if (residual[i] <= cut) kept.push_back(points[i]);
    }
    if (kept.size() < needed) return false;
    points.swap(kept);
    if (!FitLine(points, side, &fit)) return false;
  }
  *line = fit;
  return true;
}

bool Meet(const Line& p, const Line& q, double* x, double* y) {
  const double cross = p.dx * q.dy - p.dy * q.dx;
  if (!(std::fabs(cross) > 1e-6)) return false;
  const double t = ((q.px - p.px) * q.dy - (q.py - p.py) * q.dx) / cross;
  *x = p.px + t * p.dx;
  *y = p.py + t * p.dy;
  return true;
}

template <typename T, typename Luma>
bool Refit(ImageView<T> image, const OutlineRefit& refit, std::array<Point2f, 4>* corners) {
  if (image.empty() || !(refit.band > 0)) return false;
  PixelRect valid = refit.valid;
  if (valid.x1 <= valid.x0 || valid.y1 <= valid.y0) valid = {0, 0, image.width, image.height};
  valid = {std::max(valid.x0, 0), std::max(valid.y0, 0), std::min(valid.x1, image.width),
           std::min(valid.y1, image.height)};
  const Sampler<T, Luma> sampler{image, valid, Luma{}};
  const std::array<Point2f, 4>& c = *corners;
  const int turn = TurnDirection(c);
  if (turn == 0) return false;
  std::array<Line, 4> lines;
  bool moved = false;
  for (int i = 0; i < 4; ++i) {
    const Point2f a = c[i], b = c[(i + 1) % 4];
    const double lx = static_cast<double>(b.x) - a.x, ly = static_cast<double>(b.y) - a.y;
    const double length = std::sqrt(lx * lx + ly * ly);
    if (!(length > 0)) return false;
    lines[i] = Line{a.x, a.y, lx / length, ly / length};
    if (OnBorder(a, b, image.width, image.height)) continue;
    moved |= RefitSide(sampler, a, b, refit.band, &lines[i]);
  }
  if (!moved) return false;
  std::array<Point2f, 4> out;
  for (int i = 0; i < 4; ++i) {
    double x, y;
    if (!Meet(lines[(i + 3) % 4], lines[i], &x, &y)) return false;
    const double ex = x - c[i].x, ey = y - c[i].y;
    if (!(ex * ex + ey * ey <= 4.0 * refit.band * refit.band)) return false;
    out[i] = {static_cast<float>(x), static_cast<float>(y)};
  }
  if (TurnDirection(out) != turn) return false;
  *corners = out;
  return true;
}

}  // namespace

bool RefitOutline(ImageView<uint8_t> luma, const OutlineRefit& refit,
                  std::array<Point2f, 4>* corners) {
  return Refit<uint8_t, Luma8>(luma, refit, corners);
}

bool RefitOutline(ImageView<RgbPixel> photo, const OutlineRefit& refit,
                  std::array<Point2f, 4>* corners) {
  return Refit<RgbPixel, LumaRgb>(photo, refit, corners);
}

}  // namespace rectifier
