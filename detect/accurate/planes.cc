/*
 * Reduces a camera frame or an RGB picture to 8-bit luma and chroma planes of one shared analysis
 * size. Both entry points derive that size from the input's own dimensions and return nothing, so
 * a refused input shows only as a plane size of 0 x 0. The planes then go through one resampler
 * that reads its source through a callback, which lets channel picking and chroma conversion
 * happen during the averaging. Exact whole-number reductions take an integer path; other ratios
 * use weights worked out once per axis.
 */
#include "detect/accurate/planes.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "detect/accurate/constants.h"

// The image room resizes by nearest neighbour only; the analysis planes need
// an area average (each analysis pixel the mean of the source pixels it
// covers), so that a thin line or a faint step survives the reduction. It is
// kept here: no other room needs it.

namespace rectifier {
namespace accurate {
namespace {

// The run of source cells behind one output cell on one axis: weights[j] belongs to source index
// first + j. AreaSpans makes the weights sum to 1 and keeps the indices inside the source.
struct Span {
  int first;
  std::vector<double> weights;
};

// Output cell i covers source [i f, (i + 1) f), f = extent / n.
std::vector<Span> AreaSpans(int source, double extent, int n) {
  std::vector<Span> spans(n);
  const double f = extent / n;
  for (int i = 0; i < n; ++i) {
    // With extent 5 and n = 2, f is 2.5: cell 0 covers [0, 2.5), overlaps cells 0, 1, 2 by 1, 1,
    // 0.5, and ends with weights 0.4, 0.4, 0.2.
    const double a = i * f, b = (i + 1) * f;
    int first = static_cast<int>(std::floor(a));
    int last = static_cast<int>(std::ceil(b)) - 1;
    // Rounding in i * f can put an end just past the grid. The clamps keep the indices valid and
    // last >= first, so a span has at least one weight.
    first = std::max(0, std::min(first, source - 1));
    last = std::max(first, std::min(last, source - 1));
    spans[i].first = first;
    for (int s = first; s <= last; ++s) {
      const double overlap = std::min(b, s + 1.0) - std::max(a, static_cast<double>(s));
      spans[i].weights.push_back(overlap > 0 ? overlap : 0);
    }
    double total = 0;
    for (double w : spans[i].weights) total += w;
    // No overlap left after clamping would mean dividing by zero, so the first cell takes the full
    // weight.
    if (!(total > 0)) {
      spans[i].weights.assign(spans[i].weights.size(), 0);
      spans[i].weights[0] = 1;
      total = 1;
    }
    for (double& w : spans[i].weights) w /= total;
  }
  return spans;
}

// A whole number k of source pixels per output pixel (640 x 480 to
// 320 x 240): block sums in integers.
template <typename Get>
void ResizeBlocks(int k, int w, int h, Get get, Image<uint8_t>* out) {
  out->Allocate(w, h);
  if (k <= 2) {  // the common cases, unrolled
    for (int y = 0; y < h; ++y) {
      uint8_t* o = out->data + static_cast<int64_t>(y) * w;
      for (int x = 0; x < w; ++x) {
        // Adding 2 before the shift rounds to nearest: 10, 10, 11, 11 sum to 42, and 44 >> 2 is
        // 11.
        const int32_t v = k == 1 ? get(x, y)
                                 : (get(2 * x, 2 * y) + get(2 * x + 1, 2 * y) + get(2 * x, 2 * y + 1) +
                                    get(2 * x + 1, 2 * y + 1) + 2) >> 2;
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
      const int32_t v = (acc[x] + area / 2) / area;
      out->At(x, y) = static_cast<uint8_t>(v > 255 ? 255 : (v < 0 ? 0 : v));
    }
  }
}

// Area average of get(x, y) over a source_w x source_h grid, of which
// extent_x x extent_y is mapped onto the w x h output.
template <typename Get>
void ResizeArea(int source_w, int source_h, double extent_x, double extent_y, int w, int h,
                Get get, Image<uint8_t>* out) {
  const int k = static_cast<int>(extent_x / w);
  // The ratio must be exact and equal on both axes, with the blocks inside the source. Enlarging
  // gives k = 0 and falls through to the spans.
  if (k >= 1 && k <= 16 && extent_x == static_cast<double>(k) * w &&
      extent_y == static_cast<double>(k) * h && k * w <= source_w && k * h <= source_h) {
    ResizeBlocks(k, w, h, get, out);
    return;
  }
  const std::vector<Span> cols = AreaSpans(source_w, extent_x, w);
  const std::vector<Span> rows = AreaSpans(source_h, extent_y, h);
  out->Allocate(w, h);
  // Each source row is averaged across, then added by its row weight. Keeping doubles until the
  // end means rounding only once.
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
        acc[x] += r.weights[j] * sum;
      }
    }
    for (int x = 0; x < w; ++x) {
      const double v = acc[x] + 0.5;
      out->At(x, y) = static_cast<uint8_t>(v >= 255 ? 255 : (v > 0 ? v : 0));
    }
  }
}

bool AnalysisSize(int width, int height, int* w, int* h) {
  if (width < kMinSourceSide || height < kMinSourceSide) return false;
  const double diagonal =
      std::sqrt(static_cast<double>(width) * width + static_cast<double>(height) * height);
  // One scale for both sides keeps the aspect ratio, up to rounding.
  const double s = kAnalysisDiagonal / diagonal;
  *w = static_cast<int>(std::floor(width * s + 0.5));
  *h = static_cast<int>(std::floor(height * s + 0.5));
  // A long thin picture can fail here with *w and *h already written, so the callers reset them to
  // 0.
  return *w >= kMinSide && *h >= kMinSide;
}

}  // namespace

void FramePlanes(ImageView<uint8_t> luma, const ImageView<uint8_t>* vu, Planes* p) {
  if (luma.data == nullptr || !AnalysisSize(luma.width, luma.height, &p->w, &p->h)) {
    p->w = p->h = 0;
    return;
  }
  ResizeArea(luma.width, luma.height, luma.width, luma.height, p->w, p->h,
             [&](int x, int y) { return luma.At(x, y); }, &p->y);
  const int64_t cw = (static_cast<int64_t>(luma.width) + 1) / 2;
  const int64_t ch = (static_cast<int64_t>(luma.height) + 1) / 2;
  // The width counts bytes, two per chroma sample. Without a large enough vu plane, u, v and
  // chroma stay as they were.
  if (vu != nullptr && vu->data != nullptr && vu->width >= 2 * cw && vu->height >= ch) {
    const ImageView<uint8_t> c = *vu;
    // Half the luma size, not cw x ch: a luma width of 5 has 3 chroma columns but an extent of
    // 2.5, so the last column counts only half.
    const double ex = luma.width / 2.0, ey = luma.height / 2.0;
    ResizeArea(static_cast<int>(cw), static_cast<int>(ch), ex, ey, p->w, p->h,
               [&](int x, int y) { return c.At(2 * x + 1, y); }, &p->u);
    ResizeArea(static_cast<int>(cw), static_cast<int>(ch), ex, ey, p->w, p->h,
               [&](int x, int y) { return c.At(2 * x, y); }, &p->v);
    p->chroma = true;
  }
}

void ColourPlanes(ImageView<RgbPixel> rgb, Image<uint8_t>* gray, Planes* p) {
  if (rgb.data == nullptr || rgb.empty()) {
    p->w = p->h = 0;
    return;
  }
  gray->Allocate(rgb.width, rgb.height);
  for (int y = 0; y < rgb.height; ++y) {
    const RgbPixel* row = rgb.Row(y);
    uint8_t* out = gray->data + static_cast<int64_t>(y) * rgb.width;
    for (int x = 0; x < rgb.width; ++x) {
      out[x] = static_cast<uint8_t>((299 * row[x].r + 587 * row[x].g + 114 * row[x].b + 500) / 1000);
    }
  }
  // gray is already filled at full size here, so it is usable even when the analysis size is
  // refused.
  if (!AnalysisSize(rgb.width, rgb.height, &p->w, &p->h)) {
    p->w = p->h = 0;
    return;
  }
  const Image<uint8_t>& g = *gray;
  ResizeArea(g.width, g.height, g.width, g.height, p->w, p->h,
             [&](int x, int y) { return g.At(x, y); }, &p->y);
  // BT.601 full range, in integers.
  ResizeArea(rgb.width, rgb.height, rgb.width, rgb.height, p->w, p->h,
             [&](int x, int y) {
               const RgbPixel q = rgb.At(x, y);
               // The coefficients sum to 0, so a gray pixel gives 128. Pure blue gives 65536 >> 8
               // = 256, which the resampler's clamp brings to 255.
               return (-43 * q.r - 85 * q.g + 128 * q.b + 32768 + 128) >> 8;
             },
             &p->u);
  ResizeArea(rgb.width, rgb.height, rgb.width, rgb.height, p->w, p->h,
             [&](int x, int y) {
               const RgbPixel q = rgb.At(x, y);
               return (128 * q.r - 107 * q.g - 21 * q.b + 32768 + 128) >> 8;
             },
             &p->v);
  p->chroma = true;
}

}  // namespace accurate
}  // namespace rectifier
