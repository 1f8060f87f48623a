#include "image/filters.h"

#include <algorithm>
#include <vector>

#include "image/gaussian5.h"
#include "util/float_to_int.h"

namespace rectifier {
namespace {

using namespace gaussian5;  // NOLINT(build/namespaces): the taps and their border sums

// Horizontal pass of one row of w >= kMinSmoothedLength pixels; `p` is the
// row already converted to float.
void SmoothRow(const float* __restrict p, int w, float* __restrict out) {
  out[0] = (2.0f * (p[1] * kTapInner) + p[0] * kTapCentre) + 2.0f * (p[2] * kTapOuter);
  out[1] = ((p[0] + p[2]) * kTapInner + p[1] * kTapCentreMirrored) + p[3] * kTapOuter;
  for (int x = 2; x <= w - 3; ++x) {
    out[x] = ((p[x - 1] + p[x + 1]) * kTapInner + p[x] * kTapCentre) +
             (p[x - 2] + p[x + 2]) * kTapOuter;
  }
  out[w - 2] = ((p[w - 3] + p[w - 1]) * kTapInner + p[w - 4] * kTapOuter) +
               p[w - 2] * kTapCentreMirrored;
  out[w - 1] = (2.0f * (p[w - 3] * kTapOuter) + 2.0f * (p[w - 2] * kTapInner)) +
               p[w - 1] * kTapCentre;
}

// The weights add up to 1, so v stays within 0 ... 255 and v + 0.5 converts
// without a range check.
inline uint8_t RoundSmoothed(float v) {
  return static_cast<uint8_t>(static_cast<int32_t>(v + 0.5f));
}

// Vertical pass of output row y of h >= kMinSmoothedLength rows; r[k] is the
// horizontal pass of row y - 2 + k, for the rows that exist.
void SmoothColumns(const float* const* r, int y, int h, int w, uint8_t* __restrict out) {
  const float* __restrict r0 = r[0];
  const float* __restrict r1 = r[1];
  const float* __restrict r2 = r[2];
  const float* __restrict r3 = r[3];
  const float* __restrict r4 = r[4];
  if (y == 0) {
    for (int x = 0; x < w; ++x) {
      out[x] = RoundSmoothed((2.0f * (r3[x] * kTapInner) + r2[x] * kTapCentre) +
                             2.0f * (r4[x] * kTapOuter));
    }
  } else if (y == 1) {
    for (int x = 0; x < w; ++x) {
      out[x] = RoundSmoothed(((r1[x] + r3[x]) * kTapInner + r2[x] * kTapCentreMirrored) +
                             r4[x] * kTapOuter);
    }
  } else if (y == h - 2) {
    for (int x = 0; x < w; ++x) {
      out[x] = RoundSmoothed(((r1[x] + r3[x]) * kTapInner + r0[x] * kTapOuter) +
                             r2[x] * kTapCentreMirrored);
    }
  } else if (y == h - 1) {
    for (int x = 0; x < w; ++x) {
      out[x] = RoundSmoothed((2.0f * (r0[x] * kTapOuter) + 2.0f * (r1[x] * kTapInner)) +
                             r2[x] * kTapCentre);
    }
  } else {
    for (int x = 0; x < w; ++x) {
      out[x] = RoundSmoothed(((r1[x] + r3[x]) * kTapInner + r2[x] * kTapCentre) +
                             (r0[x] + r4[x]) * kTapOuter);
    }
  }
}

}  // namespace

// Five rows of the horizontal pass in a ring instead of the whole image: a
// 12-megapixel page needs 80 KB of floats, not 48 MB. Output row y is written
// once rows up to y + 2 have been read, and later output rows read no source
// row at or above y, so dst may still be src.
// An axis shorter than kMinSmoothedLength is copied unsmoothed.
void GaussianSmooth5(ImageView<uint8_t> src, Image<uint8_t>* dst) {
  if (dst->width != src.width || dst->height != src.height) dst->Allocate(src.width, src.height);
  const int w = src.width, h = src.height;
  if (w == 0 || h == 0) return;
  const bool smooth_rows = w >= kMinSmoothedLength;
  const bool smooth_columns = h >= kMinSmoothedLength;
  constexpr int kRing = 5;
  std::vector<float> ring(static_cast<size_t>(kRing) * w), line(w);
  auto ring_row = [&](int y) { return ring.data() + static_cast<size_t>(y % kRing) * w; };
  int next = 0;  // the next source row to pass horizontally
  for (int y = 0; y < h; ++y) {
    for (; next <= y + 2 && next < h; ++next) {
      const uint8_t* in = src.Row(next);
      float* __restrict p = smooth_rows ? line.data() : ring_row(next);
      for (int x = 0; x < w; ++x) p[x] = static_cast<float>(in[x]);
      if (smooth_rows) SmoothRow(p, w, ring_row(next));
    }
    if (!smooth_columns) {
      const float* r = ring_row(y);
      uint8_t* out = dst->Row(y);
      for (int x = 0; x < w; ++x) out[x] = RoundSmoothed(r[x]);
      continue;
    }
    const float* rows[kRing];
    for (int k = 0; k < kRing; ++k) {
      const int row = y - 2 + k;
      rows[k] = row >= 0 && row < h ? ring_row(row) : nullptr;
    }
    SmoothColumns(rows, y, h, w, dst->Row(y));
  }
}



}  // namespace rectifier
