#include "detect/edge_map.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "detect/edge_map_internal.h"
#include "image/filters.h"
#include "util/simd.h"

namespace rectifier {
namespace {

using edge_map::kLevels;

// A loop over a view's pixels as runs: one run when its rows follow each
// other without padding (so that short rows do not cut the vector loops),
// else a run per row.
struct Runs {
  int count;
  int length;
};
template <typename T>
Runs RunsOf(ImageView<T> view) {
  if (view.contiguous()) return {1, view.width * view.height};
  return {view.height, view.width};
}

// Both filters compare each pixel of `row` with its neighbours at x + dx in
// `next` and at x - dx in `prev`, rows that are null outside the image.
template <typename Op>
void FilterRow(const uint8_t* row, const uint8_t* next, const uint8_t* prev, int w, int dx,
               uint8_t* out, Op op) {
  auto slow = [&](int x) {
    const uint8_t v = row[x];
    const bool has_next = next != nullptr && x + dx >= 0 && x + dx < w;
    const bool has_prev = prev != nullptr && x - dx >= 0 && x - dx < w;
    out[x] = op(v, has_next, has_next ? next[x + dx] : v, has_prev, has_prev ? prev[x - dx] : v);
  };
  int x = 0;
  const int lo = std::abs(dx), hi = w - std::abs(dx);
  if (next == nullptr || prev == nullptr || lo >= hi) {
    for (; x < w; ++x) slow(x);
    return;
  }
  for (; x < lo; ++x) slow(x);
  // Interior: both neighbours inside, no bounds tests.
  for (; x < hi; ++x) out[x] = op(row[x], true, next[x + dx], true, prev[x - dx]);
  for (; x < w; ++x) slow(x);
}

template <typename Op>
void NeighbourFilter(ImageView<uint8_t> src, int dx, int dy, Image<uint8_t>* dst, Op op) {
  const bool in_place = src.data != nullptr && dst->data == src.data;
  EnsureSameSize(src, dst);
  const int w = src.width, h = src.height;
  if (w == 0 || h == 0) return;
  // In place, row y is overwritten while rows y - 1 and y + 1 are still
  // needed as they were: a ring of the last two original rows keeps them.
  std::vector<uint8_t> ring(in_place ? 2 * static_cast<size_t>(w) : 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = src.Row(y);
    if (in_place) {
      uint8_t* saved = ring.data() + static_cast<size_t>(y & 1) * w;
      std::copy(row, row + w, saved);
      row = saved;
    }
    auto row_at = [&](int r) -> const uint8_t* {
      if (r < 0 || r >= h) return nullptr;
      if (r == y) return row;
      if (in_place && r < y) return ring.data() + static_cast<size_t>(r & 1) * w;
      return src.Row(r);
    };
    FilterRow(row, row_at(y + dy), row_at(y - dy), w, dx, dst->Row(y), op);
  }
}

using Histogram = std::array<int, kLevels>;

// Where one orientation's strength row goes.
struct StrengthTarget {
  float s;
  float c;
  uint8_t* out;
};

void StrengthRunPlain(const int16_t* gx, const int16_t* gy, int i, int n, const StrengthTarget& t) {
  for (; i < n; ++i) t.out[i] = edge_map::Strength(t.s, t.c, gx[i], gy[i]);
}

// The strength rows of kCount orientations from one conversion of the
// gradients. Strength's quarter step on whole numbers: |v| * 0.25 + 0.5 is
// exact in float for any |v| below 2^22, so its truncation is (|v| + 2) >> 2.
// The vector bodies return the first pixel they left to the portable loop.
#if defined(HAS_EDGE_MAP_SSE41)
namespace sse41 {

__m128i StrengthLanes(__m128 gx, __m128 gy, __m128 s, __m128 c) {
  const __m128 sum = _mm_add_ps(_mm_mul_ps(c, gy), _mm_mul_ps(s, gx));
  const __m128i v = _mm_abs_epi32(_mm_cvttps_epi32(_mm_add_ps(sum, _mm_set1_ps(0.5f))));
  return _mm_srli_epi32(_mm_add_epi32(v, _mm_set1_epi32(2)), 2);
}

// Whether |gx| + |gy| <= limit for each of 16 pixels: then every strength is
// at most (limit + 2) >> 2.
bool WithinLimit(const int16_t* gx, const int16_t* gy, __m128i limit) {
  const auto sums = [&](int at) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gx + at));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gy + at));
    return _mm_adds_epu16(_mm_abs_epi16(x), _mm_abs_epi16(y));
  };
  const __m128i over = _mm_or_si128(_mm_subs_epu16(sums(0), limit), _mm_subs_epu16(sums(8), limit));
  return _mm_testz_si128(over, over) != 0;
}

// limit >= 0: runs of 16 pixels within the limit are stored as 0.
template <int kCount>
int StrengthRun(const int16_t* gx, const int16_t* gy, int n, const StrengthTarget* targets,
                int limit) {
  const __m128i skip_limit = _mm_set1_epi16(static_cast<int16_t>(std::max(limit, 0)));
  __m128 vs[kCount], vc[kCount];
  for (int m = 0; m < kCount; ++m) {
    vs[m] = _mm_set1_ps(targets[m].s);
    vc[m] = _mm_set1_ps(targets[m].c);
  }
  const __m128i low_byte = _mm_set1_epi16(0xFF);
  const auto block = [&](int i) {
    if (limit >= 0 && WithinLimit(gx + i, gy + i, skip_limit)) {
      for (int m = 0; m < kCount; ++m) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(targets[m].out + i), _mm_setzero_si128());
      }
      return;
    }
    __m128i words[kCount][2];
    for (int h = 0; h < 2; ++h) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gx + i + 8 * h));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gy + i + 8 * h));
      const __m128 x_lo = _mm_cvtepi32_ps(_mm_cvtepi16_epi32(x));
      const __m128 x_hi = _mm_cvtepi32_ps(_mm_cvtepi16_epi32(_mm_srli_si128(x, 8)));
      const __m128 y_lo = _mm_cvtepi32_ps(_mm_cvtepi16_epi32(y));
      const __m128 y_hi = _mm_cvtepi32_ps(_mm_cvtepi16_epi32(_mm_srli_si128(y, 8)));
      for (int m = 0; m < kCount; ++m) {
        // At most 11586 for 16-bit gradients: the signed pack keeps it, the
        // mask keeps its low byte.
        words[m][h] = _mm_and_si128(_mm_packs_epi32(StrengthLanes(x_lo, y_lo, vs[m], vc[m]),
                                                    StrengthLanes(x_hi, y_hi, vs[m], vc[m])),
                                    low_byte);
      }
    }
    for (int m = 0; m < kCount; ++m) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(targets[m].out + i),
                       _mm_packus_epi16(words[m][0], words[m][1]));
    }
  };
  int i = 0;
  for (; i + 16 <= n; i += 16) block(i);
  // The last pixels as the block that ends with the run: each pixel's value
  // depends on its own gradients only.
  if (i < n && n >= 16) {
    block(n - 16);
    return n;
  }
  return i;
}

inline int CountFromFloor(const uint8_t* p, int length, int floor, Histogram* histogram,
                          int* count) {
  const __m128i lowest = _mm_set1_epi8(static_cast<char>(floor));
  int i = 0;
  for (; i + 16 <= length; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i reaches = _mm_cmpeq_epi8(_mm_max_epu8(v, lowest), v);
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(reaches));
    *count += _mm_popcnt_u32(mask);
    for (; mask != 0; mask &= mask - 1) ++(*histogram)[p[i + __builtin_ctz(mask)]];
  }
  return i;
}

}  // namespace sse41
#endif  // HAS_EDGE_MAP_SSE41

#if defined(HAS_EDGE_MAP_NEON)
namespace neon {

// ARMv7's vector unit flushes subnormal floats to zero: a subnormal s or c
// makes the other component about 1, whose product with a nonzero gradient
// hides it, and with a zero gradient the sum still rounds to 0.5. Results
// are the same as the scalar unit's.
uint32x4_t StrengthLanes(float32x4_t gx, float32x4_t gy, float32x4_t s, float32x4_t c) {
  const float32x4_t sum = vaddq_f32(vmulq_f32(c, gy), vmulq_f32(s, gx));
  const int32x4_t v = vabsq_s32(vcvtq_s32_f32(vaddq_f32(sum, vdupq_n_f32(0.5f))));
  return vshrq_n_u32(vreinterpretq_u32_s32(vaddq_s32(v, vdupq_n_s32(2))), 2);
}

// Whether |gx| + |gy| <= limit for each of 8 pixels: then every strength is
// at most (limit + 2) >> 2.
bool WithinLimit(int16x8_t x, int16x8_t y, uint16x8_t limit) {
  const uint16x8_t sums =
      vqaddq_u16(vreinterpretq_u16_s16(vabsq_s16(x)), vreinterpretq_u16_s16(vabsq_s16(y)));
  const uint64x2_t over = vreinterpretq_u64_u16(vcgtq_u16(sums, limit));
  return (vgetq_lane_u64(over, 0) | vgetq_lane_u64(over, 1)) == 0;
}

// limit >= 0: runs of 8 pixels within the limit are stored as 0.
template <int kCount>
int StrengthRun(const int16_t* gx, const int16_t* gy, int n, const StrengthTarget* targets,
                int limit) {
  const uint16x8_t skip_limit = vdupq_n_u16(static_cast<uint16_t>(std::max(limit, 0)));
  float32x4_t vs[kCount], vc[kCount];
  for (int m = 0; m < kCount; ++m) {
    vs[m] = vdupq_n_f32(targets[m].s);
    vc[m] = vdupq_n_f32(targets[m].c);
  }
  const auto block = [&](int i) {
    const int16x8_t x = vld1q_s16(gx + i), y = vld1q_s16(gy + i);
    if (limit >= 0 && WithinLimit(x, y, skip_limit)) {
      for (int m = 0; m < kCount; ++m) vst1_u8(targets[m].out + i, vdup_n_u8(0));
      return;
    }
    const float32x4_t x_lo = vcvtq_f32_s32(vmovl_s16(vget_low_s16(x)));
    const float32x4_t x_hi = vcvtq_f32_s32(vmovl_s16(vget_high_s16(x)));
    const float32x4_t y_lo = vcvtq_f32_s32(vmovl_s16(vget_low_s16(y)));
    const float32x4_t y_hi = vcvtq_f32_s32(vmovl_s16(vget_high_s16(y)));
    for (int m = 0; m < kCount; ++m) {
      const uint32x4_t lo = StrengthLanes(x_lo, y_lo, vs[m], vc[m]);
      const uint32x4_t hi = StrengthLanes(x_hi, y_hi, vs[m], vc[m]);
      // Narrowing keeps the low bits, as the stored byte does.
      vst1_u8(targets[m].out + i, vmovn_u16(vcombine_u16(vmovn_u32(lo), vmovn_u32(hi))));
    }
  };
  int i = 0;
  for (; i + 8 <= n; i += 8) block(i);
  // The last pixels as the block that ends with the run: each pixel's value
  // depends on its own gradients only.
  if (i < n && n >= 8) {
    block(n - 8);
    return n;
  }
  return i;
}

// Counted lane by lane once a vector holds any value at or above the floor:
// there is no byte mask to count.
inline int CountFromFloor(const uint8_t* p, int length, int floor, Histogram* histogram,
                          int* count) {
  const uint8x16_t lowest = vdupq_n_u8(static_cast<uint8_t>(floor));
  int i = 0;
  for (; i + 16 <= length; i += 16) {
    const uint8x16_t high = vcgeq_u8(vld1q_u8(p + i), lowest);
    const uint64x2_t halves = vreinterpretq_u64_u8(high);
    if ((vgetq_lane_u64(halves, 0) | vgetq_lane_u64(halves, 1)) == 0) continue;
    for (int j = i; j < i + 16; ++j) {
      if (p[j] < floor) continue;
      ++(*histogram)[p[j]];
      ++*count;
    }
  }
  return i;
}

}  // namespace neon
#endif  // HAS_EDGE_MAP_NEON

// The strength rows of kCount orientations; `limit` >= 0 lets the vector
// bodies store 0 for blocks whose |gx| + |gy| stay within it.
template <int kCount>
void StrengthRun(const int16_t* gx, const int16_t* gy, int n, const StrengthTarget* targets,
                 [[maybe_unused]] int limit) {
  int i = 0;
#if defined(HAS_EDGE_MAP_SSE41)
  i = sse41::StrengthRun<kCount>(gx, gy, n, targets, limit);
#elif defined(HAS_EDGE_MAP_NEON)
  i = neon::StrengthRun<kCount>(gx, gy, n, targets, limit);
#endif
  for (int m = 0; m < kCount; ++m) StrengthRunPlain(gx, gy, i, n, targets[m]);
}

// The largest value whose count from the top reaches n, from `from` down; -1
// when the counts run out first.
int DescendTo(const Histogram& histogram, int n, int from) {
  for (int value = kLevels - 1; value >= from; --value) {
    n -= histogram[value];
    if (n <= 0) return value;
  }
  return -1;
}

int FullTopCount(ImageView<uint8_t> image, int n) {
  // Four partial histograms, so that runs of equal values do not wait on one
  // counter.
  constexpr int kLanes = 4;
  std::array<Histogram, kLanes> partial{};
  const Runs runs = RunsOf(image);
  for (int r = 0; r < runs.count; ++r) {
    const uint8_t* p = image.Row(r);
    int i = 0;
    for (; i + kLanes <= runs.length; i += kLanes) {
      ++partial[0][p[i]];
      ++partial[1][p[i + 1]];
      ++partial[2][p[i + 2]];
      ++partial[3][p[i + 3]];
    }
    for (; i < runs.length; ++i) ++partial[0][p[i]];
  }
  for (int v = 0; v < kLevels; ++v) partial[0][v] += partial[1][v] + partial[2][v] + partial[3][v];
  const int t = DescendTo(partial[0], n, 0);
  return t < 0 ? 0 : t;
}

// Adds the values >= floor (at least 1) of a run to *histogram and returns
// how many there were. Whole vectors below the floor are passed over.
int CountFromFloor(const uint8_t* p, int length, int floor, Histogram* histogram) {
  int count = 0, i = 0;
#if defined(HAS_EDGE_MAP_SSE41)
  i = sse41::CountFromFloor(p, length, floor, histogram, &count);
#elif defined(HAS_EDGE_MAP_NEON)
  i = neon::CountFromFloor(p, length, floor, histogram, &count);
#endif
  for (; i < length; ++i) {
    if (p[i] < floor) continue;
    ++(*histogram)[p[i]];
    ++count;
  }
  return count;
}

// A floor that the threshold rarely lies below: where a sample of one pixel
// in 16 reaches twice its share of n. 0 when the sample cannot tell.
int GuessFloor(ImageView<uint8_t> image, int n) {
  constexpr int kStep = 4;  // along both axes
  constexpr int kMinShare = 4;
  const int share = 2 * (n / (kStep * kStep));
  if (share < kMinShare) return 0;
  // Partial histograms, as in FullTopCount: samples are often all 0.
  constexpr int kLanes = 4;
  std::array<Histogram, kLanes> partial{};
  for (int y = kStep / 2; y < image.height; y += kStep) {
    const uint8_t* p = image.Row(y);
    int x = kStep / 2;
    for (; x + (kLanes - 1) * kStep < image.width; x += kLanes * kStep) {
      ++partial[0][p[x]];
      ++partial[1][p[x + kStep]];
      ++partial[2][p[x + 2 * kStep]];
      ++partial[3][p[x + 3 * kStep]];
    }
    for (; x < image.width; x += kStep) ++partial[0][p[x]];
  }
  for (int v = 0; v < kLevels; ++v) partial[0][v] += partial[1][v] + partial[2][v] + partial[3][v];
  return std::max(DescendTo(partial[0], share, 0), 0);
}

// A guess at a floor below every map's threshold: half the smallest
// threshold of the unthinned strengths on every 16th row, at those rows'
// share of the quota. 0 (no floor) for small quotas and short images.
int StrengthFloor(ImageView<int16_t> gx, ImageView<int16_t> gy,
                  const edge_map::Orientation* o, int count, int quota) {
  constexpr int kRowStep = 16;
  constexpr int kMinQuota = 64;
  const int w = gx.width, h = gx.height;
  if (quota < kMinQuota || h < 2 * kRowStep) return 0;
  int floor = kLevels;
  std::vector<uint8_t> row(w);
  for (int m = 0; m < count; ++m) {
    if (!o[m].finite) return 0;
    // Partial histograms, as in FullTopCount.
    std::array<Histogram, 2> sample{};
    int rows = 0;
    for (int y = kRowStep / 2; y < h; y += kRowStep, ++rows) {
      const StrengthTarget target{o[m].s, o[m].c, row.data()};
      StrengthRun<1>(gx.Row(y), gy.Row(y), w, &target, -1);
      int x = 0;
      for (; x + 1 < w; x += 2) {
        ++sample[0][row[x]];
        ++sample[1][row[x + 1]];
      }
      if (x < w) ++sample[0][row[x]];
    }
    for (int v = 0; v < kLevels; ++v) sample[0][v] += sample[1][v];
    const int share = static_cast<int>(static_cast<int64_t>(quota) * rows / h);
    if (share < 1) return 0;
    floor = std::min(floor, std::max(DescendTo(sample[0], share, 0), 0) / 2);
  }
  return floor;
}

}  // namespace

SuppressionDirection BuildEdgeMap(ImageView<int16_t> gx, ImageView<int16_t> gy, float angle,
                                  Image<uint8_t>* edges) {
  SuppressionDirection step;
  BuildEdgeMaps(gx, gy, &angle, 1, edges, &step);
  return step;
}

void BuildEdgeMaps(ImageView<int16_t> gx, ImageView<int16_t> gy, const float* angles, int count,
                   Image<uint8_t>* edges, SuppressionDirection* steps) {
  const int w = gx.width, h = gx.height;
  const int quota = edge_map::EdgeQuota(w, h);
  // Each map's strength rows y - 1, y and y + 1 in a ring while row y is
  // thinned: the strength image is never whole.
  constexpr int kRing = 3;
  std::vector<uint8_t> ring(static_cast<size_t>(count) * kRing * w);
  std::vector<edge_map::Orientation> o(count);
  for (int m = 0; m < count; ++m) {
    o[m] = edge_map::OrientationOf(angles[m]);
    steps[m] = o[m].step;
    EnsureSameSize(gx, &edges[m]);
  }
  auto ring_row = [&](int m, int y) {
    return ring.data() + (static_cast<size_t>(m) * kRing + static_cast<size_t>(y % kRing)) * w;
  };
  auto make_row = [&](int y, int limit) {
    StrengthTarget targets[2];
    int finite = 0;
    for (int m = 0; m < count; ++m) {
      uint8_t* out = ring_row(m, y);
      if (!o[m].finite) {
        std::fill(out, out + w, 0);
        continue;
      }
      targets[finite++] = {o[m].s, o[m].c, out};
      if (finite == 2) {
        StrengthRun<2>(gx.Row(y), gy.Row(y), w, targets, limit);
        finite = 0;
      }
    }
    if (finite == 1) StrengthRun<1>(gx.Row(y), gy.Row(y), w, targets, limit);
  };
  auto thin = [&](int limit) {
    if (h > 0) make_row(0, limit);
    for (int y = 0; y < h; ++y) {
      if (y + 1 < h) make_row(y + 1, limit);
      for (int m = 0; m < count; ++m) {
        const int dy = o[m].step.dy;
        const uint8_t* next = y + dy >= 0 && y + dy < h ? ring_row(m, y + dy) : nullptr;
        const uint8_t* prev = y - dy >= 0 && y - dy < h ? ring_row(m, y - dy) : nullptr;
        FilterRow(ring_row(m, y), next, prev, w, o[m].step.dx, edges[m].Row(y),
                  edge_map::SuppressOp());
      }
    }
  };
  // Only the pixels at or above the threshold t matter, and their
  // neighbours only when larger. A strength below a floor f <= t can be
  // taken as 0: the thinned values from f up stay as they are, and with them
  // every count from f up. Runs whose gradients bound their strengths below
  // f are not computed; the floor is guessed from sampled rows and checked:
  // a threshold below it means the guess was too high, and the maps are made
  // again in full.
  const int floor = StrengthFloor(gx, gy, o.data(), count, quota);
  thin(floor > 0 ? 4 * floor - 3 : -1);
  std::vector<int> t(count);
  bool exact = true;
  for (int m = 0; m < count; ++m) {
    t[m] = TopCountThreshold(edges[m], quota);
    if (floor > 0 && t[m] < floor) exact = false;
  }
  if (!exact) {
    thin(-1);
    for (int m = 0; m < count; ++m) t[m] = TopCountThreshold(edges[m], quota);
  }
  for (int m = 0; m < count; ++m) Binarize(edges[m], t[m] & 0xFF);  // 256 becomes 0
}

void SuppressNonMaxima(ImageView<uint8_t> src, int dx, int dy, Image<uint8_t>* dst) {
  NeighbourFilter(src, dx, dy, dst, edge_map::SuppressOp());
}

void DilateAlong(ImageView<uint8_t> src, int dx, int dy, Image<uint8_t>* dst) {
  NeighbourFilter(src, dx, dy, dst, edge_map::DilateOp());
}

int TopCountThreshold(ImageView<uint8_t> image, int n) {
  if (n <= 0) return kLevels;
  // About 1 % of the pixels is asked for: the values from a floor up tell
  // the threshold when at least n pixels reach the floor. Small quotas (the
  // peaks of the line vote) look at the nonzero values only.
  const int floor = n < 64 ? 1 : GuessFloor(image, n);
  if (floor > 0) {
    Histogram histogram{};
    int64_t count = 0;
    const Runs runs = RunsOf(image);
    for (int r = 0; r < runs.count; ++r) {
      count += CountFromFloor(image.Row(r), runs.length, floor, &histogram);
    }
    if (count >= n) return DescendTo(histogram, n, floor);
  }
  return FullTopCount(image, n);
}

void Binarize(MutableImageView<uint8_t> image, int t) {
  const Runs runs = RunsOf<uint8_t>(image);
  for (int r = 0; r < runs.count; ++r) {
    uint8_t* p = image.Row(r);
    if (t <= 0 || t > 255) {
      std::fill(p, p + runs.length, t <= 0 ? 255 : 0);
      continue;
    }
    // A byte compare against a byte threshold, which vectorises.
    const uint8_t threshold = static_cast<uint8_t>(t);
    for (int i = 0; i < runs.length; ++i) p[i] = p[i] >= threshold ? 255 : 0;
  }
}

}  // namespace rectifier
