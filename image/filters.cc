#include "image/filters.h"

#include <algorithm>
#include <vector>

#include "image/gaussian5.h"
#include "util/float_to_int.h"

#if defined(__SSSE3__)
#include <tmmintrin.h>
#define RECTIFIER_RESIZE_SSSE3 1
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#define RECTIFIER_RESIZE_NEON 1
#endif

namespace rectifier {
namespace {

using namespace gaussian5;  // NOLINT(build/namespaces): the taps and their border sums

// Horizontal pass of one row of w >= kMinSmoothedLength pixels; `p` is the
// row already converted to float.
void SmoothRow(const float* __restrict p, int w, float* __restrict out) {
  auto at = [p](int i) { return p[i]; };
  out[0] = Tap5(0, w, at);
  out[1] = Tap5(1, w, at);
  for (int x = 2; x <= w - 3; ++x) {
    out[x] = Tap5Interior(p[x - 2], p[x - 1], p[x], p[x + 1], p[x + 2]);
  }
  out[w - 2] = Tap5(w - 2, w, at);
  out[w - 1] = Tap5(w - 1, w, at);
}

// Vertical pass of output row y of h >= kMinSmoothedLength rows; r[k] is the
// horizontal pass of row y - 2 + k, for the rows that exist.
void SmoothColumns(const float* const* r, int y, int h, int w, uint8_t* __restrict out) {
  if (y >= 2 && y <= h - 3) {
    const float* __restrict r0 = r[0];
    const float* __restrict r1 = r[1];
    const float* __restrict r2 = r[2];
    const float* __restrict r3 = r[3];
    const float* __restrict r4 = r[4];
    for (int x = 0; x < w; ++x) {
      out[x] = RoundSmoothed(Tap5Interior(r0[x], r1[x], r2[x], r3[x], r4[x]));
    }
    return;
  }
  // The four border rows, where the mirrored formulas apply.
  for (int x = 0; x < w; ++x) {
    auto at = [r, y, x](int row) { return r[row - y + 2][x]; };
    out[x] = RoundSmoothed(Tap5(y, h, at));
  }
}

}  // namespace

// Five rows of the horizontal pass in a ring instead of the whole image: a
// 12-megapixel page needs 80 KB of floats, not 48 MB. Output row y is written
// once rows up to y + 2 have been read, and later output rows read no source
// row at or above y, so dst may still be src.
// An axis shorter than kMinSmoothedLength is copied unsmoothed.
void GaussianSmooth5(ImageView<uint8_t> src, MutableImageView<uint8_t> dst) {
  const int w = src.width, h = src.height;
  if (dst.width != w || dst.height != h || w == 0 || h == 0) return;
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
      uint8_t* out = dst.Row(y);
      for (int x = 0; x < w; ++x) out[x] = RoundSmoothed(r[x]);
      continue;
    }
    const float* rows[kRing];
    for (int k = 0; k < kRing; ++k) {
      const int row = y - 2 + k;
      rows[k] = row >= 0 && row < h ? ring_row(row) : nullptr;
    }
    SmoothColumns(rows, y, h, w, dst.Row(y));
  }
}

void GaussianSmooth5(ImageView<uint8_t> src, Image<uint8_t>* dst) {
  EnsureSameSize(src, dst);
  GaussianSmooth5(src, dst->MutableView());
}

namespace {

// Source columns of ResizeNearestGray's destination, in groups of 8: a
// group whose columns lie within 16 bytes of its first (and whose 16 bytes
// lie within the row) is one shuffle of those bytes.
constexpr int kGroup = 8;
struct ResizeColumns {
  std::vector<int> col;
  std::vector<int> group_start;       // the group's first source column
  std::vector<uint8_t> group_offset;  // kGroup offsets from it per group
  int shuffled_groups = 0;            // the leading groups that shuffle
};

ResizeColumns ColumnsOf(int sw, int dw) {
  ResizeColumns c;
  c.col.resize(dw);
  const float step_x = static_cast<float>(sw) / static_cast<float>(dw);
  for (int x = 0; x < dw; ++x) {
    c.col[x] = std::min(util::TruncateToInt<int>(step_x * static_cast<float>(x) + 0.5f), sw - 1);
  }
  const int groups = dw / kGroup;
  c.group_start.resize(groups);
  c.group_offset.resize(static_cast<size_t>(groups) * kGroup);
  for (int g = 0; g < groups; ++g) {
    const int first = c.col[g * kGroup], last = c.col[g * kGroup + kGroup - 1];
    // Columns grow with x, so the leading groups are the ones that fit.
    if (last - first >= 16 || first + 16 > sw) break;
    c.group_start[g] = first;
    for (int k = 0; k < kGroup; ++k) {
      c.group_offset[g * kGroup + k] = static_cast<uint8_t>(c.col[g * kGroup + k] - first);
    }
    c.shuffled_groups = g + 1;
  }
  return c;
}

}  // namespace

void ResizeNearestGray(ImageView<uint8_t> src, float sx, float sy, Image<uint8_t>* dst) {
  const int dw = std::max(0, util::TruncateToInt<int>(static_cast<float>(src.width) * sx));
  const int dh = std::max(0, util::TruncateToInt<int>(static_cast<float>(src.height) * sy));
  if (src.width == 0 || src.height == 0 || dw == 0 || dh == 0) {
    dst->Allocate(0, 0);
    return;
  }
  dst->Allocate(dw, dh);
  const ResizeColumns c = ColumnsOf(src.width, dw);
  const float step_y = static_cast<float>(src.height) / static_cast<float>(dh);
  for (int y = 0; y < dh; ++y) {
    const int row = std::min(util::TruncateToInt<int>(step_y * static_cast<float>(y) + 0.5f),
                             src.height - 1);
    const uint8_t* in = src.Row(row);
    uint8_t* out = dst->Row(y);
    int x = 0;
#if defined(RECTIFIER_RESIZE_SSSE3)
    for (int g = 0; g < c.shuffled_groups; ++g, x += kGroup) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + c.group_start[g]));
      const __m128i offsets =
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&c.group_offset[g * kGroup]));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_shuffle_epi8(bytes, offsets));
    }
#elif defined(RECTIFIER_RESIZE_NEON)
    for (int g = 0; g < c.shuffled_groups; ++g, x += kGroup) {
      const uint8x16_t bytes = vld1q_u8(in + c.group_start[g]);
      const uint8x8_t offsets = vld1_u8(&c.group_offset[g * kGroup]);
      const uint8x8x2_t halves = {{vget_low_u8(bytes), vget_high_u8(bytes)}};
      vst1_u8(out + x, vtbl2_u8(halves, offsets));
    }
#endif
    for (; x < dw; ++x) out[x] = in[c.col[x]];
  }
}

}  // namespace rectifier
