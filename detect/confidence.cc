#include "detect/confidence.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace rectifier {
namespace {

constexpr int kSideSamples = 48;
constexpr int kGrid = 12;
constexpr int kShifts = 9;
constexpr int kExtensionSamples = 16;  // positions across a side, from -2 to 2 offsets  // kGrid x kGrid samples inside the quad
// A step across a side at least this large (gray levels) counts as an edge:
// above the sensor noise of one pixel pair, below a faint page's step.
constexpr int kLumaStep = 8;
constexpr int kChromaStep = 6;
// The samples either side of a side lie this share of the frame's diagonal
// away from it: past a blurred edge, inside a page's margin.
constexpr double kOffset = 0.008;

// z from -12 to 12 in steps of kKnotStep: the table of each detector below.
constexpr int kKnots = 49;
constexpr double kKnotStep = 0.5;

// The model's inputs, each about 0 ... 1; their order is the weights'.
constexpr int kInputs = 20;
std::array<double, kInputs> Inputs(const DetectionEvidence& e) {
  const auto clamp = [](double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); };
  return {1.0,
          e.found ? 1.0 : 0.0,
          clamp(e.score, 0, 4) / 4,
          e.border_sides / 4.0,
          e.area,
          double{e.area} * e.area,
          e.min_coverage,
          e.mean_coverage,
          clamp(e.min_step, 0, 64) / 64,
          clamp(e.contrast, -64, 64) / 64,
          clamp(e.rim, -64, 64) / 64,
          clamp(e.spread, 0, 64) / 64,
          e.max_offset / 2,
          e.mean_offset / 2,
          e.max_extension,
          e.mean_extension,
          // Knees: a quad too small for a page, a uniform inside, a side
          // partly without an edge, an edge carried well past a corner.
          clamp(e.area / 0.12, 0, 1),
          clamp(e.spread / 8, 0, 1),
          clamp((e.min_coverage - 0.8) / 0.2, 0, 1),
          clamp(e.max_extension - 0.5, 0, 0.5) * 2};
}

// z = the weights' sum of the inputs; the confidence is the share of the
// fitted pictures at that z whose Jaccard index is 0.9 or more (a monotone
// fit), interpolated in a table, so that it has the same bits on every C
// library. scripts/detection_eval --fit rewrites both between these lines.
// BEGIN FITTED WEIGHTS
constexpr double kWeights[2][kInputs] = {
    // default
    {-7.43879, 1.26399, 42.7183, -7.21511, 5.69512, -0.622495, -1.52283, -1.16441, -2.43773, 2.43261, 2.32481, -4.20436, 2.19638, -6.88298, 2.67467, -0.378561, -4.14672, 2.30469, 4.02167, -3.89132},
    // accurate
    {-27.2086, 5.70561, 30.7768, -0.532469, 1.01896, -5.18533, 2.30321, -4.35638, 0.792181, 0.629292, 2.00856, -2.09443, -0.840354, 2.96822, -0.689586, 0.912382, 1.23834, 5.19318, 0.223116, -0.12421},
};
constexpr float kCalibration[2][kKnots] = {
    // default
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.00188375f, 0.00382254f,
     0.00576134f, 0.00770014f, 0.00963894f, 0.0115777f, 0.0135165f, 0.0154553f, 0.0173941f, 0.0193329f,
     0.0212717f, 0.0232105f, 0.0251493f, 0.135756f, 0.164861f, 0.1876f, 0.219853f, 0.33777f,
     0.449951f, 0.462411f, 0.489168f, 0.790381f, 0.916789f, 0.960341f, 0.973241f, 0.980543f,
     0.985922f, 0.991301f, 0.99668f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
     1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
     1.0f},
    // accurate
    {0.0234868f, 0.0259762f, 0.0284655f, 0.0309549f, 0.0334442f, 0.0359336f, 0.0384229f, 0.0409123f,
     0.0434016f, 0.045891f, 0.0483803f, 0.0508697f, 0.053359f, 0.0558484f, 0.0583377f, 0.0608271f,
     0.0633164f, 0.0658058f, 0.0682951f, 0.0707845f, 0.0812174f, 0.0992942f, 0.155574f, 0.369177f,
     0.627403f, 0.685753f, 0.736976f, 0.774961f, 0.859433f, 0.909754f, 0.940229f, 0.969614f,
     0.981375f, 0.987601f, 0.993827f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
     1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
     1.0f},
};
// END FITTED WEIGHTS

float Calibrated(double z, const float* table) {
  constexpr double kLow = -(kKnots - 1) / 2 * kKnotStep;
  if (!(z > kLow)) return table[0];  // also a z that is not a number
  const double x = (z - kLow) / kKnotStep;
  if (x >= kKnots - 1) return table[kKnots - 1];
  const int i = static_cast<int>(x);
  const double f = x - i;
  return static_cast<float>(table[i] + f * (double{table[i + 1]} - table[i]));
}

struct Plane {
  const uint8_t* data = nullptr;
  int64_t stride = 0;
  int step = 1;   // bytes between neighbours in a row
  int shift = 0;  // frame coordinates are halved this many times
  int width = 0, height = 0;
  int Value(double x, double y) const {
    const int ix = static_cast<int>(x) >> shift, iy = static_cast<int>(y) >> shift;
    return data[iy * stride + static_cast<int64_t>(ix) * step];
  }
};

// The segment a-b clipped to [0, w] x [0, h]; false when nothing is left.
bool ClipToFrame(Point2f a, Point2f b, double w, double h, double* t0, double* t1) {
  *t0 = 0;
  *t1 = 1;
  const double p[2] = {a.x, a.y}, d[2] = {double{b.x} - a.x, double{b.y} - a.y};
  const double hi[2] = {w, h};
  for (int k = 0; k < 2; ++k) {
    if (d[k] == 0) {
      if (p[k] < 0 || p[k] > hi[k]) return false;
      continue;
    }
    double ta = -p[k] / d[k], tb = (hi[k] - p[k]) / d[k];
    if (ta > tb) std::swap(ta, tb);
    *t0 = std::max(*t0, ta);
    *t1 = std::min(*t1, tb);
  }
  return *t1 - *t0 > 0;
}

// Twice the signed area of the polygon.
double Area2(const Point2f* p, int n) {
  double a = 0;
  for (int i = 0; i < n; ++i) {
    const Point2f& u = p[i];
    const Point2f& v = p[(i + 1) % n];
    a += double{u.x} * v.y - double{v.x} * u.y;
  }
  return a;
}

// The quad's area inside the frame, as a share of the frame.
float AreaInFrame(const std::array<Point2f, 4>& q, int w, int h) {
  Point2f poly[16], next[16];
  int n = 4;
  for (int i = 0; i < 4; ++i) poly[i] = q[i];
  // Sutherland-Hodgman against the frame's four half-planes.
  for (int edge = 0; edge < 4 && n > 0; ++edge) {
    const auto inside = [&](Point2f p) {
      switch (edge) {
        case 0: return p.x >= 0;
        case 1: return p.x <= w;
        case 2: return p.y >= 0;
        default: return p.y <= h;
      }
    };
    const auto cross = [&](Point2f s, Point2f e) {
      double t;
      switch (edge) {
        case 0: t = (0 - double{s.x}) / (double{e.x} - s.x); break;
        case 1: t = (w - double{s.x}) / (double{e.x} - s.x); break;
        case 2: t = (0 - double{s.y}) / (double{e.y} - s.y); break;
        default: t = (h - double{s.y}) / (double{e.y} - s.y); break;
      }
      return Point2f{static_cast<float>(s.x + t * (double{e.x} - s.x)),
                     static_cast<float>(s.y + t * (double{e.y} - s.y))};
    };
    int m = 0;
    for (int i = 0; i < n && m < 15; ++i) {
      const Point2f s = poly[i], e = poly[(i + 1) % n];
      if (inside(s)) next[m++] = s;
      if (inside(s) != inside(e) && m < 16) next[m++] = cross(s, e);
    }
    n = m;
    std::copy(next, next + n, poly);
  }
  if (n < 3) return 0;
  return static_cast<float>(std::min(1.0, std::fabs(Area2(poly, n)) / 2 / (static_cast<double>(w) * h)));
}

}  // namespace

DetectionEvidence GatherDetectionEvidence(ImageView<uint8_t> luma, const ImageView<uint8_t>* vu,
                                          const DocumentDetection& detection) {
  DetectionEvidence e;
  e.found = detection.found;
  e.score = detection.score;
  std::array<Point2f, 4> q;
  const int w = luma.width, h = luma.height;
  if (w < 2 || h < 2 || !QuadCorners(detection.sides, &q)) return e;
  for (const Point2f& p : q) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > 1e6f || std::fabs(p.y) > 1e6f) return e;
  }
  e.quad = true;
  e.area = AreaInFrame(q, w, h);

  Plane planes[3];
  int plane_count = 1;
  planes[0] = {luma.data, luma.stride, 1, 0, w, h};
  if (vu && vu->data && vu->width >= 2 * ((w + 1) / 2) && vu->height >= (h + 1) / 2) {
    planes[1] = {vu->data, vu->stride, 2, 1, w, h};
    planes[2] = {vu->data + 1, vu->stride, 2, 1, w, h};
    plane_count = 3;
  }

  const double cx = (double{q[0].x} + q[1].x + q[2].x + q[3].x) / 4;
  const double cy = (double{q[0].y} + q[1].y + q[2].y + q[3].y) / 4;
  const double fw = w, fh = h;
  const double offset = std::max(1.5, kOffset * std::sqrt(fw * fw + fh * fh));
  const auto in_frame = [&](double x, double y) { return x >= 0 && x < w && y >= 0 && y < h; };

  double coverage_sum = 0, contrast_sum = 0, rim_sum = 0, offset_sum = 0, extension_sum = 0;
  int measured_sides = 0, contrast_n = 0, rim_n = 0, extension_n = 0;
  e.min_coverage = 1;
  e.min_step = 1e9f;
  for (int side = 0; side < 4; ++side) {
    const Point2f a = q[side], b = q[(side + 1) % 4];
    double t0, t1;
    if (!ClipToFrame(a, b, w, h, &t0, &t1)) continue;
    const double ex = double{b.x} - a.x, ey = double{b.y} - a.y;
    const double length = std::sqrt(ex * ex + ey * ey);
    if (!(length > 0)) continue;
    const double ax = a.x + t0 * ex, ay = a.y + t0 * ey, bx = a.x + t1 * ex, by = a.y + t1 * ey;
    // Along a border of the frame, closer to it than the samples outside
    // would be: a cut-off page's side, nothing to see.
    const double near = offset + 1;
    const bool on_border = (std::fabs(ax) <= near && std::fabs(bx) <= near) ||
                           (std::fabs(ay) <= near && std::fabs(by) <= near) ||
                           (std::fabs(ax - w) <= near && std::fabs(bx - w) <= near) ||
                           (std::fabs(ay - h) <= near && std::fabs(by - h) <= near);
    if (on_border) {
      ++e.border_sides;
      continue;
    }
    double nx = -ey / length, ny = ex / length;
    if ((cx - a.x) * nx + (cy - a.y) * ny < 0) {
      nx = -nx;
      ny = -ny;
    }
    int valid = 0, up[3] = {0, 0, 0}, down[3] = {0, 0, 0};
    double luma_sum = 0;
    for (int k = 0; k < kSideSamples; ++k) {
      const double t = t0 + (t1 - t0) * (0.08 + 0.84 * (k + 0.5) / kSideSamples);
      const double px = a.x + t * ex, py = a.y + t * ey;
      const double ix = px + offset * nx, iy = py + offset * ny;
      const double ox = px - offset * nx, oy = py - offset * ny;
      if (!in_frame(ix, iy) || !in_frame(ox, oy)) continue;
      ++valid;
      for (int c = 0; c < plane_count; ++c) {
        const int d = planes[c].Value(ix, iy) - planes[c].Value(ox, oy);
        const int threshold = c == 0 ? kLumaStep : kChromaStep;
        up[c] += d >= threshold;
        down[c] += d <= -threshold;
        if (c == 0) {
          luma_sum += d;
          rim_sum += planes[0].Value(ix, iy);
          ++rim_n;
        }
      }
    }
    if (valid < kSideSamples / 4) continue;
    double coverage = 0;
    int best_plane = 0;
    for (int c = 0; c < plane_count; ++c) {
      const double share = static_cast<double>(std::max(up[c], down[c])) / valid;
      if (share > coverage) {
        coverage = share;
        best_plane = c;
      }
    }
    // Where across the side its edge is sharpest, in the plane that shows it
    // best: a side a few pixels off the page's edge has it beside it.
    const int sign = up[best_plane] >= down[best_plane] ? 1 : -1;
    const double gap = std::max(1.0, offset / 4);
    double best_sum = -1e300, best_shift = 0;
    for (int j = 0; j < kShifts; ++j) {
      const double shift = offset * (j - kShifts / 2) / (kShifts / 4);
      double sum = 0;
      for (int k = 0; k < kSideSamples; ++k) {
        const double t = t0 + (t1 - t0) * (0.08 + 0.84 * (k + 0.5) / kSideSamples);
        const double px = a.x + t * ex, py = a.y + t * ey;
        const double ix = px + (shift + gap) * nx, iy = py + (shift + gap) * ny;
        const double ox = px + (shift - gap) * nx, oy = py + (shift - gap) * ny;
        if (!in_frame(ix, iy) || !in_frame(ox, oy)) continue;
        sum += sign * (planes[best_plane].Value(ix, iy) - planes[best_plane].Value(ox, oy));
      }
      if (sum > best_sum) {
        best_sum = sum;
        best_shift = std::fabs(shift) / offset;
      }
    }
    // The side's edge carried on past its ends: a true corner ends it, a
    // side that is a crease, a text block's edge or a shadow's does not.
    for (int end = 0; end < 2; ++end) {
      int ext_valid = 0, ext_up = 0;
      for (int k = 0; k < kExtensionSamples; ++k) {
        // From two offsets past the corner: nearer, a blurred or slightly
        // misplaced corner still shows its own sides.
        const double beyond = 2 * offset / length + 0.13 * (k + 0.5) / kExtensionSamples;
        const double t = end == 0 ? -beyond : 1 + beyond;
        const double px = a.x + t * ex, py = a.y + t * ey;
        const double ix = px + offset * nx, iy = py + offset * ny;
        const double ox = px - offset * nx, oy = py - offset * ny;
        if (!in_frame(ix, iy) || !in_frame(ox, oy)) continue;
        ++ext_valid;
        const int d = sign * (planes[best_plane].Value(ix, iy) - planes[best_plane].Value(ox, oy));
        ext_up += d >= (best_plane == 0 ? kLumaStep : kChromaStep);
      }
      if (ext_valid < kExtensionSamples / 4) continue;
      const double share = static_cast<double>(ext_up) / ext_valid;
      e.max_extension = std::max(e.max_extension, static_cast<float>(share));
      extension_sum += share;
      ++extension_n;
    }
    e.max_offset = std::max(e.max_offset, static_cast<float>(best_shift));
    offset_sum += best_shift;
    ++measured_sides;
    coverage_sum += coverage;
    e.min_coverage = std::min(e.min_coverage, static_cast<float>(coverage));
    e.min_step = std::min(e.min_step, static_cast<float>(std::fabs(luma_sum) / valid));
    contrast_sum += luma_sum;
    contrast_n += valid;
  }
  e.measured_sides = measured_sides;
  if (measured_sides == 0) {
    e.min_coverage = 0;
    e.min_step = 0;
  } else {
    e.mean_coverage = static_cast<float>(coverage_sum / measured_sides);
    e.mean_offset = static_cast<float>(offset_sum / measured_sides);
    if (extension_n > 0) e.mean_extension = static_cast<float>(extension_sum / extension_n);
    e.contrast = static_cast<float>(contrast_sum / contrast_n);
  }

  // The quad's middle (the inner half of it, bilinearly) and its spread.
  double sum = 0;
  int n = 0, values[kGrid * kGrid];
  for (int j = 0; j < kGrid; ++j) {
    for (int i = 0; i < kGrid; ++i) {
      const double u = 0.25 + 0.5 * (i + 0.5) / kGrid, v = 0.25 + 0.5 * (j + 0.5) / kGrid;
      const double x = (1 - v) * ((1 - u) * q[0].x + u * q[1].x) + v * ((1 - u) * q[3].x + u * q[2].x);
      const double y = (1 - v) * ((1 - u) * q[0].y + u * q[1].y) + v * ((1 - u) * q[3].y + u * q[2].y);
      if (!in_frame(x, y)) continue;
      values[n] = planes[0].Value(x, y);
      sum += values[n++];
    }
  }
  if (n > 0) {
    const double mean = sum / n;
    double dev = 0;
    for (int i = 0; i < n; ++i) dev += std::fabs(values[i] - mean);
    e.spread = static_cast<float>(dev / n);
    if (rim_n > 0) e.rim = static_cast<float>(rim_sum / rim_n - mean);
  }
  return e;
}

float DetectionConfidence(const DetectionEvidence& e, DetectorKind detector) {
  // Nothing but the frame's borders (or sides too short to measure): no
  // page's edge was seen.
  if (!e.quad || e.measured_sides == 0) return 0;
  const std::array<double, kInputs> x = Inputs(e);
  const double* weight = kWeights[detector == DetectorKind::kAccurate ? 1 : 0];
  double z = 0;
  for (int i = 0; i < kInputs; ++i) z += weight[i] * x[i];
  return Calibrated(z, kCalibration[detector == DetectorKind::kAccurate ? 1 : 0]);
}

float DetectionConfidence(ImageView<RgbPixel> rgb, const DocumentDetection& detection,
                          DetectorKind detector) {
  if (rgb.data == nullptr || rgb.empty()) return 0;
  const int w = rgb.width, h = rgb.height;
  Image<uint8_t> luma(w, h);
  for (int y = 0; y < h; ++y) {
    const RgbPixel* row = rgb.Row(y);
    uint8_t* out = luma.data + static_cast<int64_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      out[x] = static_cast<uint8_t>((299 * row[x].r + 587 * row[x].g + 114 * row[x].b + 500) / 1000);
    }
  }
  // V and U interleaved, one pair per 2 x 2 block, as a camera's NV21 frame.
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  Image<uint8_t> vu(2 * cw, ch);
  for (int y = 0; y < ch; ++y) {
    for (int x = 0; x < cw; ++x) {
      int su = 0, sv = 0, n = 0;
      for (int dy = 0; dy < 2 && 2 * y + dy < h; ++dy) {
        for (int dx = 0; dx < 2 && 2 * x + dx < w; ++dx) {
          const RgbPixel p = rgb.At(2 * x + dx, 2 * y + dy);
          su += -43 * p.r - 85 * p.g + 128 * p.b;
          sv += 128 * p.r - 107 * p.g - 21 * p.b;
          ++n;
        }
      }
      const auto level = [n](int sum) {
        return static_cast<uint8_t>(std::min(255, std::max(0, (sum + 128 * 256 * n + 128 * n) / (256 * n))));
      };
      vu.At(2 * x, y) = level(sv);
      vu.At(2 * x + 1, y) = level(su);
    }
  }
  const ImageView<uint8_t> vu_view = vu;
  return DetectionConfidence(luma, &vu_view, detection, detector);
}

}  // namespace rectifier
