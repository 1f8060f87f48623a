#include "detect/line_accumulator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "detect/edge_map.h"
#include "detect/line_accumulator_internal.h"
#include "image/filters.h"
#include "util/float_to_int.h"
#include "util/portable_math.h"
#include "util/simd.h"

namespace rectifier {
namespace {

// Pixel count n maps to n * 255 / 300: 300 pixels of one cell saturate.
constexpr float kCountScale = 255.0f;
constexpr float kCountDivisor = 300.0f;
constexpr int kSmoothingRadius = 3;       // 7 cells along the offsets
constexpr int kPeakWindowWidth = 15;      // offsets
constexpr int kPeakWindowHeight = 10;     // angles: half-width 5, 11 rows
constexpr int kMinPeaks = 5;
constexpr double kRelativePeak = 0.4;
constexpr int kFitIterations = 32;
// Cells of this many pixels or more have the largest count, 255.
constexpr int kSaturatingCount = 300;
// Cells counted one by one where the lanes meet a count off the table.
constexpr int kCountGroup = 4;
constexpr float kEpsilon = 1.1920929e-07f;

// The running sum's step: out of the window first, then in.
void Slide(const MomentCell& out, const MomentCell& in, MomentCell* sum) {
  sum->n = (sum->n - out.n) + in.n;
  sum->sx = (sum->sx - out.sx) + in.sx;
  sum->sy = (sum->sy - out.sy) + in.sy;
  sum->sxx = (sum->sxx - out.sxx) + in.sxx;
  sum->sxy = (sum->sxy - out.sxy) + in.sxy;
  sum->syy = (sum->syy - out.syy) + in.syy;
}

// Mirror without repeating the end cell: -1 -> 1, n -> n - 2.
int Mirror(int i, int n) {
  if (i < 0) return -i;
  if (i >= n) return 2 * (n - 1) - i;
  return i;
}

// Cells [0, last] of one row of the table, whose cells outside [from, to)
// count as empty, become the sum of the 7 cells centred on each. Every cell is the running sum's value at it, rounded as
// it went from cell 0, so a prefix of the row is exactly what smoothing the
// whole row would give there. `raw` is scratch.
void SmoothRowPrefix(MomentCell* cells, int w, int from, int to, int last,
                     std::vector<MomentCell>* raw) {
  // Cells outside [from, to) are empty, whatever the table holds there.
  raw->assign(w, MomentCell{});
  std::copy(cells + from, cells + to, raw->begin() + from);
  const std::vector<MomentCell>& row = *raw;
  MomentCell sum;
  for (int k = -kSmoothingRadius; k <= kSmoothingRadius; ++k) {
    line_vote::Add(row[Mirror(k, w)], &sum);
  }
  cells[0] = sum;
  for (int j = 1; j <= last; ++j) {
    Slide(row[Mirror(j - kSmoothingRadius - 1, w)], row[Mirror(j + kSmoothingRadius, w)], &sum);
    cells[j] = sum;
  }
}

// A peak of a half image: its row and the table column it stands for.
struct PeakCell {
  int r;
  int column;
};

// The peaks of `half` (256 x 31, column 0 the offset farthest from the
// centre), row by row: the local maxima of a 15 x 11 window that reach the
// larger of the 5th-largest maximum and 0.4 of the largest. `mirrored`
// counts their columns from the end of a table row of `width` cells.
void PeakCells(ImageView<uint8_t> half, bool mirrored, int width, std::vector<PeakCell>* cells);

// The edges thickened twice along a step, pixel by pixel.
struct Thickened {
  ImageView<uint8_t> edges;
  int dx;
  int dy;
  int width() const { return edges.width; }
  int height() const { return edges.height; }
  bool operator()(int x, int y) const { return line_vote::ThickenedEdgeAt(edges, dx, dy, x, y); }
};

// A support map's set pixels.
struct SupportMap {
  ImageView<uint8_t> map;
  int width() const { return map.width; }
  int height() const { return map.height; }
  bool operator()(int x, int y) const { return map.At(x, y) != 0; }
};

// FitEdgeLine with the support of pixel (x, y), inside, as support(x, y).
template <typename Support>
bool FitEdgeLineWith(const MomentCell& cell, float cell_angle, const Support& support,
                     EdgeLine* line);

// Appends the fitted line of each of `peaks`, whose cells of `table` are
// smoothed; `angles` are the table's 31 angles.
void ExtractEdgeLines(const std::vector<PeakCell>& peaks, ImageView<MomentCell> table,
                      const float* angles, const Thickened& support, EdgeLineList* list);

constexpr int kWordBytes = 8;

bool ZeroWord(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word == 0;
}

}  // namespace

namespace {

#if defined(HAS_LINE_VOTE_SSE2) || defined(HAS_LINE_VOTE_NEON)
// The angles of the vote in vector lanes, padded to whole vectors; the
// padding lane is never read back.
constexpr int kVectorLanes = 4;
constexpr int kPaddedSteps = (kAngleSteps + kVectorLanes - 1) / kVectorLanes * kVectorLanes;

// Cells between the starts of two angles' rows in the table that the lanes
// vote into: the image's 512 cells are 12 KiB, a multiple of 4 KiB, so that
// the cells of two angles at the same offset would look alike to the
// processor's store-to-load check and stall each other; three more cells
// set the rows apart.
constexpr int kLaneTableStride = kOffsetBins + 3;
constexpr int kCellFloats = static_cast<int>(sizeof(MomentCell) / sizeof(float));
static_assert(kCellFloats == 6, "a cell is its six moments");
// Bins at or above 2^kBinBits are outside the table, as are negative ones.
constexpr int kBinBits = 9;
static_assert(kOffsetBins == 1 << kBinBits, "the range test shifts the bin");

struct PaddedSteps {
  alignas(16) float sines[kPaddedSteps] = {};
  alignas(16) float cosines[kPaddedSteps] = {};
  // Where each angle's row starts, in floats from the table's start, and
  // where its centre cell starts.
  alignas(16) int32_t row_floats[kPaddedSteps] = {};
  alignas(16) int32_t centre_floats[kPaddedSteps] = {};
};

// Each instruction set's steps of a pixel's vote.
#if defined(HAS_LINE_VOTE_SSE2)
namespace sse2 {

// The bins of all angles for one pixel: kCentreBin + trunc(fy cos + fx sin),
// each product and the sum rounded as line_vote::Vote rounds them, and each
// bin's cell as a float index into the table. `row` holds fy cos for the
// pixel's row. False when some bin lies outside the table: the indices are
// then not to be used.
inline bool BinsOfPixel(const PaddedSteps& steps, const float* row, float fx, int32_t* bins,
                        int32_t* cells) {
  const __m128 x = _mm_set1_ps(fx);
  const __m128i centre = _mm_set1_epi32(kCentreBin);
  __m128i outside = _mm_setzero_si128();
  for (int k = 0; k < kPaddedSteps; k += kVectorLanes) {
    const __m128 t = _mm_add_ps(_mm_load_ps(row + k), _mm_mul_ps(x, _mm_load_ps(steps.sines + k)));
    const __m128i bin = _mm_add_epi32(_mm_cvttps_epi32(t), centre);
    _mm_store_si128(reinterpret_cast<__m128i*>(bins + k), bin);
    outside = _mm_or_si128(outside, _mm_srli_epi32(bin, kBinBits));
    // 6 bin = 4 bin + 2 bin.
    const __m128i six = _mm_add_epi32(_mm_slli_epi32(bin, 2), _mm_slli_epi32(bin, 1));
    _mm_store_si128(reinterpret_cast<__m128i*>(cells + k),
                    _mm_add_epi32(six, _mm_load_si128(
                                           reinterpret_cast<const __m128i*>(steps.row_floats + k))));
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi32(outside, _mm_setzero_si128())) == 0xFFFF;
}

// BinsOfPixel's cells alone, for pixels known to vote inside the table.
inline void CellsOfPixel(const PaddedSteps& steps, const float* row, float fx, int32_t* cells) {
  const __m128 x = _mm_set1_ps(fx);
  for (int k = 0; k < kPaddedSteps; k += kVectorLanes) {
    const __m128 t = _mm_add_ps(_mm_load_ps(row + k), _mm_mul_ps(x, _mm_load_ps(steps.sines + k)));
    const __m128i offset = _mm_cvttps_epi32(t);
    const __m128i six = _mm_add_epi32(_mm_slli_epi32(offset, 2), _mm_slli_epi32(offset, 1));
    _mm_store_si128(reinterpret_cast<__m128i*>(cells + k),
                    _mm_add_epi32(six, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                           steps.centre_floats + k))));
  }
}

inline void RowPart(const PaddedSteps& steps, float fy, float* row) {
  const __m128 y = _mm_set1_ps(fy);
  for (int k = 0; k < kPaddedSteps; k += kVectorLanes) {
    _mm_store_ps(row + k, _mm_mul_ps(y, _mm_load_ps(steps.cosines + k)));
  }
}

struct Moments {
  __m128 first;
  __m128 second;
};

inline Moments MomentsOf(int x, int y) {
  return {_mm_setr_ps(1.0f, static_cast<float>(x), static_cast<float>(y),
                      static_cast<float>(static_cast<int64_t>(x) * x)),
          _mm_setr_ps(static_cast<float>(static_cast<int64_t>(x) * y),
                      static_cast<float>(static_cast<int64_t>(y) * y), 0.0f, 0.0f)};
}

inline void AddToCell(const Moments& m, float* cell) {
  _mm_storeu_ps(cell, _mm_add_ps(_mm_loadu_ps(cell), m.first));
  __m64* rest = reinterpret_cast<__m64*>(cell + 4);
  _mm_storel_pi(rest, _mm_add_ps(_mm_loadl_pi(_mm_setzero_ps(), rest), m.second));
}

// Adds the six moments of pixel (x, y) to its cell of every angle: `cells`
// when every bin is inside, else the bins that are.
inline void AddToCells(int x, int y, bool inside, const int32_t* bins, const int32_t* cells,
                       float* table) {
  const Moments m = MomentsOf(x, y);
  if (inside) {
    for (int r = 0; r < kAngleSteps; ++r) AddToCell(m, table + cells[r]);
    return;
  }
  for (int r = 0; r < kAngleSteps; ++r) {
    const int32_t bin = bins[r];
    if (static_cast<uint32_t>(bin) >= static_cast<uint32_t>(kOffsetBins)) continue;
    AddToCell(m, table + (r * kLaneTableStride + bin) * kCellFloats);
  }
}

// The set bytes of row[x, x + 16) as bits.
inline uint32_t NonzeroBits(const uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) &
         0xFFFFu;
}
constexpr int kBitsPerByte = 1;
constexpr uint32_t kByteBits = 1;

// The bytes of p[0, 16) at or above t as bits.
inline uint32_t AtLeastBits(const uint8_t* p, uint8_t t) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i reaches = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(static_cast<char>(t))), v);
  return static_cast<uint32_t>(_mm_movemask_epi8(reaches));
}

}  // namespace sse2
#endif  // HAS_LINE_VOTE_SSE2

#if defined(HAS_LINE_VOTE_NEON)
namespace neon {

inline bool BinsOfPixel(const PaddedSteps& steps, const float* row, float fx, int32_t* bins,
                        int32_t* cells) {
  const int32x4_t centre = vdupq_n_s32(kCentreBin);
  uint32x4_t outside = vdupq_n_u32(0);
  for (int k = 0; k < kPaddedSteps; k += kVectorLanes) {
    const float32x4_t t = vaddq_f32(vld1q_f32(row + k), vmulq_n_f32(vld1q_f32(steps.sines + k), fx));
    const int32x4_t bin = vaddq_s32(vcvtq_s32_f32(t), centre);
    vst1q_s32(bins + k, bin);
    outside = vorrq_u32(outside, vshrq_n_u32(vreinterpretq_u32_s32(bin), kBinBits));
    const int32x4_t six = vaddq_s32(vshlq_n_s32(bin, 2), vshlq_n_s32(bin, 1));
    vst1q_s32(cells + k, vaddq_s32(six, vld1q_s32(steps.row_floats + k)));
  }
  const uint32x2_t halves = vorr_u32(vget_low_u32(outside), vget_high_u32(outside));
  return (vget_lane_u32(halves, 0) | vget_lane_u32(halves, 1)) == 0;
}

inline void CellsOfPixel(const PaddedSteps& steps, const float* row, float fx, int32_t* cells) {
  for (int k = 0; k < kPaddedSteps; k += kVectorLanes) {
    const float32x4_t t = vaddq_f32(vld1q_f32(row + k), vmulq_n_f32(vld1q_f32(steps.sines + k), fx));
    const int32x4_t offset = vcvtq_s32_f32(t);
    const int32x4_t six = vaddq_s32(vshlq_n_s32(offset, 2), vshlq_n_s32(offset, 1));
    vst1q_s32(cells + k, vaddq_s32(six, vld1q_s32(steps.centre_floats + k)));
  }
}

inline void RowPart(const PaddedSteps& steps, float fy, float* row) {
  for (int k = 0; k < kPaddedSteps; k += kVectorLanes) {
    vst1q_f32(row + k, vmulq_n_f32(vld1q_f32(steps.cosines + k), fy));
  }
}

struct Moments {
  float32x4_t first;
  float32x2_t second;
};

inline Moments MomentsOf(int x, int y) {
  const float first_values[4] = {1.0f, static_cast<float>(x), static_cast<float>(y),
                                 static_cast<float>(static_cast<int64_t>(x) * x)};
  const float second_values[2] = {static_cast<float>(static_cast<int64_t>(x) * y),
                                  static_cast<float>(static_cast<int64_t>(y) * y)};
  return {vld1q_f32(first_values), vld1_f32(second_values)};
}

inline void AddToCell(const Moments& m, float* cell) {
  vst1q_f32(cell, vaddq_f32(vld1q_f32(cell), m.first));
  vst1_f32(cell + 4, vadd_f32(vld1_f32(cell + 4), m.second));
}

inline void AddToCells(int x, int y, bool inside, const int32_t* bins, const int32_t* cells,
                       float* table) {
  const Moments m = MomentsOf(x, y);
  if (inside) {
    for (int r = 0; r < kAngleSteps; ++r) AddToCell(m, table + cells[r]);
    return;
  }
  for (int r = 0; r < kAngleSteps; ++r) {
    const int32_t bin = bins[r];
    if (static_cast<uint32_t>(bin) >= static_cast<uint32_t>(kOffsetBins)) continue;
    AddToCell(m, table + (r * kLaneTableStride + bin) * kCellFloats);
  }
}

// The set bytes of row[x, x + 16) as four bits each: there is no byte mask.
inline uint64_t NonzeroBits(const uint8_t* p) {
  const uint8x16_t set = vtstq_u8(vld1q_u8(p), vld1q_u8(p));
  const uint8x8_t nibbles = vshrn_n_u16(vreinterpretq_u16_u8(set), 4);
  return vget_lane_u64(vreinterpret_u64_u8(nibbles), 0);
}
constexpr int kBitsPerByte = 4;
constexpr uint64_t kByteBits = 0xF;

inline uint64_t AtLeastBits(const uint8_t* p, uint8_t t) {
  const uint8x16_t reaches = vcgeq_u8(vld1q_u8(p), vdupq_n_u8(t));
  const uint8x8_t nibbles = vshrn_n_u16(vreinterpretq_u16_u8(reaches), 4);
  return vget_lane_u64(vreinterpret_u64_u8(nibbles), 0);
}

}  // namespace neon
#endif  // HAS_LINE_VOTE_NEON

#if defined(HAS_LINE_VOTE_SSE2)
namespace lanes = sse2;
#else
namespace lanes = neon;
#endif

// Whether the lanes can vote with these angles: NaN converts differently in
// the lanes.
bool LanesCanVote(const line_vote::VoteAngles& angles) {
  for (int r = 0; r < kAngleSteps; ++r) {
    if (!std::isfinite(angles.sines[r]) || !std::isfinite(angles.cosines[r])) return false;
  }
  return true;
}

// The vote of every edge pixel with the angles in vector lanes: the bins of
// one pixel in a few vector operations, its six moments added to each cell
// as one vector and a half. Each cell still takes its pixels in row-major
// order, so every sum is rounded as in line_vote::Vote. `kChecked`: some
// pixel may vote outside the table.
template <bool kChecked>
void VoteRows(ImageView<uint8_t> edges, const PaddedSteps& steps, float* table) {
  const int w = edges.width, h = edges.height;
  const float half_w = line_vote::CentreOf(w), half_h = line_vote::CentreOf(h);
  alignas(16) float row_part[kPaddedSteps];
  alignas(16) int32_t bins[kPaddedSteps];
  alignas(16) int32_t cells[kPaddedSteps];
  const auto vote = [&](int x, int y) {
    const float fx = static_cast<float>(x) - half_w;
    bool inside = true;
    if (kChecked) {
      inside = lanes::BinsOfPixel(steps, row_part, fx, bins, cells);
    } else {
      lanes::CellsOfPixel(steps, row_part, fx, cells);
    }
    lanes::AddToCells(x, y, inside, bins, cells, table);
  };
  constexpr int kBlock = 16;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = edges.Row(y);
    lanes::RowPart(steps, static_cast<float>(y) - half_h, row_part);
    int x = 0;
    // About 1 % of the pixels are edges: the set bytes of a block, in order.
    for (; x + kBlock <= w; x += kBlock) {
      for (auto bits = lanes::NonzeroBits(row + x); bits != 0;) {
        const int k = __builtin_ctzll(bits) / lanes::kBitsPerByte;
        vote(x + k, y);
        bits &= ~(lanes::kByteBits << (k * lanes::kBitsPerByte));
      }
    }
    for (; x < w; ++x) {
      if (row[x] != 0) vote(x, y);
    }
  }
}

// `table` is zero, its rows kLaneTableStride cells apart.
void VoteInLanes(ImageView<uint8_t> edges, const line_vote::VoteAngles& angles,
                 MomentCell* table) {
  PaddedSteps steps;
  for (int r = 0; r < kAngleSteps; ++r) {
    steps.sines[r] = angles.sines[r];
    steps.cosines[r] = angles.cosines[r];
    steps.row_floats[r] = r * kLaneTableStride * kCellFloats;
    steps.centre_floats[r] = steps.row_floats[r] + kCentreBin * kCellFloats;
  }
  const int w = edges.width, h = edges.height;
  if (w == 0 || h == 0) return;
  // Each rounded product and sum grows with x and with y or shrinks with
  // them, so every pixel's bins lie between those of the four corners: when
  // the corners vote inside the table, every pixel does.
  const float half_w = line_vote::CentreOf(w), half_h = line_vote::CentreOf(h);
  bool inside = true;
  for (const int y : {0, h - 1}) {
    alignas(16) float row_part[kPaddedSteps];
    alignas(16) int32_t bins[kPaddedSteps];
    alignas(16) int32_t cells[kPaddedSteps];
    lanes::RowPart(steps, static_cast<float>(y) - half_h, row_part);
    for (const int x : {0, w - 1}) {
      inside = inside &&
               lanes::BinsOfPixel(steps, row_part, static_cast<float>(x) - half_w, bins, cells);
    }
  }
  if (inside) {
    VoteRows<false>(edges, steps, &table->n);
  } else {
    VoteRows<true>(edges, steps, &table->n);
  }
}
#endif

}  // namespace

void AccumulateLines(ImageView<uint8_t> edges, float angle, int dx, int dy,
                     EdgeLineList* first, EdgeLineList* second) {
  line_vote::VoteAngles steps;
  line_vote::AngleSteps(angle, &steps);
#if defined(HAS_LINE_VOTE_SSE2) || defined(HAS_LINE_VOTE_NEON)
  if (LanesCanVote(steps)) {
    // Only the cells the map can vote into are cleared: no other is read.
    std::unique_ptr<float[]> floats(
        new float[static_cast<size_t>(kLaneTableStride) * kAngleSteps * kCellFloats]);
    MomentCell* cells = reinterpret_cast<MomentCell*>(floats.get());
    for (int r = 0; r < kAngleSteps; ++r) {
      int from, to;
      line_vote::ReachableBins(steps, r, edges.width, edges.height, &from, &to);
      MomentCell* row = cells + static_cast<size_t>(r) * kLaneTableStride;
      std::fill(row + from, row + to, MomentCell{});
    }
    VoteInLanes(edges, steps, cells);
    line_vote::LinesFromVote(
        steps, edges, dx, dy,
        MutableImageView<MomentCell>(cells, kOffsetBins, kAngleSteps, kLaneTableStride),
        true, first, second);
    return;
  }
#endif
  Image<MomentCell> table = line_vote::EmptyTable();
  const int w = edges.width, h = edges.height;
  const float half_w = line_vote::CentreOf(w), half_h = line_vote::CentreOf(h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = edges.Row(y);
    const float fy = static_cast<float>(y) - half_h;
    for (int x = 0; x < w; ++x) {
      // About 1 % of the pixels are edges: skip empty stretches a word at a
      // time.
      while (x + kWordBytes <= w && ZeroWord(row + x)) x += kWordBytes;
      if (x >= w) break;
      if (row[x] == 0) continue;
      line_vote::Vote(x, y, static_cast<float>(x) - half_w, fy, steps, &table);
    }
  }
  line_vote::LinesFromVote(steps, edges, dx, dy, table, true, first, second);
}

namespace line_vote {
namespace {

// Cell counts are whole numbers of pixels: below the saturation they come
// from a table of CellCount.
const std::array<uint8_t, kSaturatingCount>& CountTable() {
  static const std::array<uint8_t, kSaturatingCount> table = [] {
    std::array<uint8_t, kSaturatingCount> t{};
    for (int i = 0; i < kSaturatingCount; ++i) t[i] = CellCount(static_cast<float>(i));
    return t;
  }();
  return table;
}

uint8_t CountOf(float n, const std::array<uint8_t, kSaturatingCount>& table) {
  const bool whole = n >= 0 && n < static_cast<float>(kSaturatingCount) &&
                     n == static_cast<float>(static_cast<int>(n));
  return whole ? table[static_cast<int>(n)] : CellCount(n);
}

// Four cells at a time: when all four counts are whole and below the
// saturation, the table is read without a test per cell. Returns the first
// cell left to the portable loop.
#if defined(HAS_LINE_VOTE_SSE2)
int CountLanes(const MomentCell* cells, int length, const uint8_t* table, uint8_t* out) {
  const __m128 zero = _mm_setzero_ps();
  const __m128 saturating = _mm_set1_ps(static_cast<float>(kSaturatingCount));
  int j = 0;
  for (; j + kVectorLanes <= length; j += kVectorLanes) {
    const __m128 n = _mm_setr_ps(cells[j].n, cells[j + 1].n, cells[j + 2].n, cells[j + 3].n);
    // NaN compares false.
    const __m128 inside = _mm_and_ps(_mm_cmpge_ps(n, zero), _mm_cmplt_ps(n, saturating));
    const __m128i whole = _mm_cvttps_epi32(n);
    const __m128 tabled = _mm_and_ps(inside, _mm_cmpeq_ps(_mm_cvtepi32_ps(whole), n));
    if (_mm_movemask_ps(tabled) != 0xF) break;
    alignas(16) int32_t index[kVectorLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), whole);
    for (int k = 0; k < kVectorLanes; ++k) out[j + k] = table[index[k]];
  }
  return j;
}
#elif defined(HAS_LINE_VOTE_NEON)
int CountLanes(const MomentCell* cells, int length, const uint8_t* table, uint8_t* out) {
  const float32x4_t zero = vdupq_n_f32(0.0f);
  const float32x4_t saturating = vdupq_n_f32(static_cast<float>(kSaturatingCount));
  int j = 0;
  for (; j + kVectorLanes <= length; j += kVectorLanes) {
    const float values[kVectorLanes] = {cells[j].n, cells[j + 1].n, cells[j + 2].n,
                                        cells[j + 3].n};
    const float32x4_t n = vld1q_f32(values);
    const uint32x4_t inside = vandq_u32(vcgeq_f32(n, zero), vcltq_f32(n, saturating));
    const int32x4_t whole = vcvtq_s32_f32(n);
    const uint32x4_t tabled = vandq_u32(inside, vceqq_f32(vcvtq_f32_s32(whole), n));
    const uint32x2_t halves = vand_u32(vget_low_u32(tabled), vget_high_u32(tabled));
    if ((vget_lane_u32(halves, 0) & vget_lane_u32(halves, 1)) == 0) break;
    int32_t index[kVectorLanes];
    vst1q_s32(index, whole);
    for (int k = 0; k < kVectorLanes; ++k) out[j + k] = table[index[k]];
  }
  return j;
}
#endif

}  // namespace

// Each rounded product and sum grows with x and with y or shrinks with
// them, so every pixel's bin lies between those of the four corners.
void ReachableBins(const VoteAngles& steps, int r, int w, int h, int* from, int* to) {
  *from = 0;
  *to = kOffsetBins;
  const float s = steps.sines[r], c = steps.cosines[r];
  if (w <= 0 || h <= 0 || !std::isfinite(s) || !std::isfinite(c)) return;
  const float half_w = CentreOf(w), half_h = CentreOf(h);
  int64_t lo = kOffsetBins, hi = -1;
  for (const int y : {0, h - 1}) {
    const float fy = static_cast<float>(y) - half_h;
    for (const int x : {0, w - 1}) {
      const float fx = static_cast<float>(x) - half_w;
      const int64_t bin = kCentreBin + int64_t{util::TruncateToInt<int>(fy * c + fx * s)};
      lo = std::min(lo, bin);
      hi = std::max(hi, bin);
    }
  }
  *from = static_cast<int>(std::min<int64_t>(std::max<int64_t>(lo, 0), kOffsetBins));
  *to = static_cast<int>(std::max<int64_t>(std::min<int64_t>(hi + 1, kOffsetBins), *from));
}

void CountRow(const MomentCell* cells, int length, uint8_t* out) {
  const std::array<uint8_t, kSaturatingCount>& table = CountTable();
  int j = 0;
  while (j < length) {
#if defined(HAS_LINE_VOTE_SSE2) || defined(HAS_LINE_VOTE_NEON)
    j += CountLanes(cells + j, length - j, table.data(), out + j);
#endif
    // A group the lanes left, then the lanes again.
    const int group_end = std::min(j + kCountGroup, length);
    for (; j < group_end; ++j) out[j] = CountOf(cells[j].n, table);
  }
}

void LinesFromVote(const VoteAngles& steps, ImageView<uint8_t> edges, int dx, int dy,
                   MutableImageView<MomentCell> table, bool reachable_only, EdgeLineList* first,
                   EdgeLineList* second) {
  std::array<int, kAngleSteps> from, to;
  from.fill(0);
  to.fill(kOffsetBins);
  if (reachable_only) {
    for (int r = 0; r < kAngleSteps; ++r) {
      ReachableBins(steps, r, edges.width, edges.height, &from[r], &to[r]);
    }
  }
  Image<uint8_t> counts(kOffsetBins, kAngleSteps);
  for (int r = 0; r < kAngleSteps; ++r) {
    uint8_t* out = counts.Row(r);
    // An empty cell's count is 0.
    std::fill(out, out + from[r], 0);
    CountRow(table.Row(r) + from[r], to[r] - from[r], out + from[r]);
    std::fill(out + to[r], out + kOffsetBins, 0);
  }

  Image<uint8_t> background;
  GaussianSmooth5(counts, &background);
  Image<uint8_t> left(kHalfBins, kAngleSteps), right(kHalfBins, kAngleSteps);
  for (int r = 0; r < kAngleSteps; ++r) {
    const uint8_t* __restrict count = counts.Row(r);
    const uint8_t* __restrict smooth = background.Row(r);
    uint8_t* __restrict near = left.Row(r);
    uint8_t* __restrict far = right.Row(r);
    for (int j = 0; j < kHalfBins; ++j) {
      near[j] = static_cast<uint8_t>(std::max(count[j] - smooth[j], 0));
    }
    for (int j = kHalfBins; j < kOffsetBins; ++j) {
      far[kOffsetBins - 1 - j] = static_cast<uint8_t>(std::max(count[j] - smooth[j], 0));
    }
  }
  // Only the peaks' cells are fitted, and they lie in a few rows: those
  // rows are smoothed, each as far as its last peak.
  std::vector<PeakCell> near_peaks, far_peaks;
  PeakCells(left, false, table.width, &near_peaks);
  PeakCells(right, true, table.width, &far_peaks);
  std::array<int, kAngleSteps> last{};
  last.fill(-1);
  for (const std::vector<PeakCell>* peaks : {&near_peaks, &far_peaks}) {
    for (const PeakCell& p : *peaks) last[p.r] = std::max(last[p.r], p.column);
  }
  std::vector<MomentCell> raw;
  for (int r = 0; r < kAngleSteps; ++r) {
    if (last[r] >= 0) SmoothRowPrefix(table.Row(r), table.width, from[r], to[r], last[r], &raw);
  }
  // The lines' support is sampled at a few thousand pixels: the thickened
  // map is looked up there, not made whole.
  const Thickened support{edges, dx, dy};
  ExtractEdgeLines(near_peaks, table, steps.angles, support, first);
  ExtractEdgeLines(far_peaks, table, steps.angles, support, second);
}

}  // namespace line_vote

namespace {

void PeakCells(ImageView<uint8_t> half, bool mirrored, int width, std::vector<PeakCell>* cells) {
  Image<uint8_t> peaks;
  LocalMaxima(half, kPeakWindowWidth, kPeakWindowHeight, &peaks);
  const int t1 = TopCountThreshold(peaks, kMinPeaks) & 0xFF;
  // A plain running maximum, which vectorises.
  uint8_t largest = 0;
  for (int i = 0; i < peaks.size(); ++i) largest = std::max(largest, peaks.data[i]);
  const int t2 = static_cast<int>(largest * kRelativePeak + 0.5);
  const int t = std::max(t1, t2);
  const auto add = [&](int r, int j) {
    cells->push_back(PeakCell{r, mirrored ? width - 1 - j : j});
  };
  for (int r = 0; r < peaks.height; ++r) {
    const uint8_t* row = peaks.Row(r);
    int j = 0;
#if defined(HAS_LINE_VOTE_SSE2) || defined(HAS_LINE_VOTE_NEON)
    // The peaks in order, sixteen cells at a time.
    constexpr int kBlock = 16;
    if (t <= 255) {
      for (; j + kBlock <= peaks.width; j += kBlock) {
        for (auto bits = lanes::AtLeastBits(row + j, static_cast<uint8_t>(t)); bits != 0;) {
          const int k = __builtin_ctzll(bits) / lanes::kBitsPerByte;
          add(r, j + k);
          bits &= ~(lanes::kByteBits << (k * lanes::kBitsPerByte));
        }
      }
    }
#endif
    for (; j < peaks.width; ++j) {
      if (row[j] >= t) add(r, j);
    }
  }
}

void ExtractEdgeLines(const std::vector<PeakCell>& peaks, ImageView<MomentCell> table,
                      const float* angles, const Thickened& support, EdgeLineList* list) {
  for (const PeakCell& p : peaks) {
    EdgeLine line;
    if (FitEdgeLineWith(table.At(p.column, p.r), angles[p.r], support, &line)) {
      list->push_back(std::move(line));
    }
  }
}

template <typename Support>
bool FitEdgeLineWith(const MomentCell& cell, float cell_angle, const Support& support,
                     EdgeLine* line) {
  if (!(cell.n > 0)) return false;
  const int w = support.width(), h = support.height();
  const float cx = cell.sx / cell.n - static_cast<float>(w) * 0.5f;
  const float cy = cell.sy / cell.n - static_cast<float>(h) * 0.5f;
  const double start_norm = std::sqrt(static_cast<double>(cy * cy) + static_cast<double>(cx) * cx);
  float u, v;
  if (start_norm == 0) {
    // Centroid at the centre: (cx, cy) has no direction; the cell's own
    // normal is the nearest guess.
    u = std::sin(cell_angle);
    v = std::cos(cell_angle);
  } else {
    u = static_cast<float>(cx / start_norm);
    v = static_cast<float>(cy / start_norm);
  }
  const Covariance m = CentralMoments(cell);
  for (int k = 0; k < kFitIterations; ++k) {
    const float next_u = m.syy * u - m.sxy * v;
    const float next_v = m.sxx * v - m.sxy * u;
    const double norm = std::sqrt(static_cast<double>(next_v) * next_v +
                                  static_cast<double>(next_u) * next_u);
    u = static_cast<float>(next_u / norm);
    v = static_cast<float>(next_v / norm);
  }
  // A single pixel (or a cell whose moments cancelled out) has no normal.
  if (!std::isfinite(u) || !std::isfinite(v) || (u == 0 && v == 0)) return false;
  const float d = static_cast<float>(static_cast<double>(cy * v) + static_cast<double>(cx) * u);
  line->p0 = v * d;
  line->p1 = u * d;
  line->rho = util::Hypot(line->p0, line->p1);
  // Through the centre the foot point is 0 and says nothing of the direction:
  // the fitted normal does.
  line->theta = line->rho == 0 ? util::Atan2(u, v) : util::Atan2(line->p1, line->p0);
  sincosf(line->theta, &line->sin_theta, &line->cos_theta);

  const int64_t diagonal2 = static_cast<int64_t>(w) * w + static_cast<int64_t>(h) * h;
  const int length = static_cast<int>(std::sqrt(static_cast<double>(diagonal2)) + 0.5);
  line->half = length / 2;
  line->support.assign(length, 0);
  const float cxh = static_cast<float>(w / 2);
  const float cyh = static_cast<float>(h / 2);
  const float foot_x = line->rho * line->sin_theta;
  const float foot_y = line->rho * line->cos_theta;
  int count = 0;
  for (int i = 0; i < length; ++i) {
    const float t = static_cast<float>(i - line->half);
    const int x = util::TruncateToInt<int>(foot_x - line->cos_theta * t + cxh);
    const int y = util::TruncateToInt<int>(foot_y + line->sin_theta * t + cyh);
    if (x >= 0 && x < w && y >= 0 && y < h && support(x, y)) {
      count = std::min(count + 1, static_cast<int>(std::numeric_limits<int16_t>::max()));
    }
    line->support[i] = static_cast<int16_t>(count);
  }
  return true;
}

}  // namespace

bool FitEdgeLine(const MomentCell& cell, float cell_angle, ImageView<uint8_t> support_map,
                 EdgeLine* line) {
  return FitEdgeLineWith(cell, cell_angle, SupportMap{support_map}, line);
}

Covariance CentralMoments(const MomentCell& cell) {
  float mx = 0, my = 0;
  if (!(std::fabs(cell.n) <= kEpsilon)) {
    mx = cell.sx / cell.n;
    my = cell.sy / cell.n;
  }
  return {cell.sxx - mx * cell.sx, cell.sxy - my * cell.sx, cell.syy - my * cell.sy};
}

namespace {

// The running maxima of a block of 16 bytes stay in a register, not in the
// row they are stored to. Each body returns the first byte it left to the
// portable loop.
#if defined(HAS_LINE_VOTE_SSE2)
int MaxOfRowsLanes(const uint8_t* const* rows, int count, int n, uint8_t* out) {
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    __m128i acc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + x));
    for (int r = 1; r < count; ++r) {
      acc = _mm_max_epu8(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + x)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), acc);
  }
  return x;
}
int MaxAlongLanes(const uint8_t* in, int span, int n, uint8_t* out) {
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    __m128i acc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
    for (int d = 1; d < span; ++d) {
      acc = _mm_max_epu8(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + d)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), acc);
  }
  return x;
}
#elif defined(HAS_LINE_VOTE_NEON)
int MaxOfRowsLanes(const uint8_t* const* rows, int count, int n, uint8_t* out) {
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    uint8x16_t acc = vld1q_u8(rows[0] + x);
    for (int r = 1; r < count; ++r) acc = vmaxq_u8(acc, vld1q_u8(rows[r] + x));
    vst1q_u8(out + x, acc);
  }
  return x;
}
int MaxAlongLanes(const uint8_t* in, int span, int n, uint8_t* out) {
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    uint8x16_t acc = vld1q_u8(in + x);
    for (int d = 1; d < span; ++d) acc = vmaxq_u8(acc, vld1q_u8(in + x + d));
    vst1q_u8(out + x, acc);
  }
  return x;
}
#endif

// out[x] = max of rows[0 ... count - 1][x] for x in [0, n).
void MaxOfRows(const uint8_t* const* rows, int count, int n, uint8_t* out) {
  int x = 0;
#if defined(HAS_LINE_VOTE_SSE2) || defined(HAS_LINE_VOTE_NEON)
  x = MaxOfRowsLanes(rows, count, n, out);
#endif
  for (; x < n; ++x) {
    uint8_t m = rows[0][x];
    for (int r = 1; r < count; ++r) m = std::max(m, rows[r][x]);
    out[x] = m;
  }
}

// out[x] = max of in[x ... x + span - 1] for x in [0, n).
void MaxAlong(const uint8_t* in, int span, int n, uint8_t* out) {
  int x = 0;
#if defined(HAS_LINE_VOTE_SSE2) || defined(HAS_LINE_VOTE_NEON)
  x = MaxAlongLanes(in, span, n, out);
#endif
  for (; x < n; ++x) {
    uint8_t m = in[x];
    for (int d = 1; d < span; ++d) m = std::max(m, in[x + d]);
    out[x] = m;
  }
}

}  // namespace

void LocalMaxima(ImageView<uint8_t> src, int width, int height, Image<uint8_t>* dst) {
  const int w = src.width, h = src.height;
  Image<uint8_t> result(w, h);
  if (w > 0 && h > 0) {
    const int rx = std::min(std::max(width, 0) / 2, w);
    const int ry = std::min(std::max(height, 0) / 2, h);
    // The window's column maxima with rx zeros on each side, which leave a
    // maximum of bytes unchanged and so stand for the clipped columns.
    std::vector<uint8_t> padded(w + 2 * rx, 0), window_max(w);
    std::vector<const uint8_t*> rows(2 * static_cast<size_t>(ry) + 1);
    for (int y = 0; y < h; ++y) {
      const int y0 = std::max(0, y - ry), y1 = std::min(h - 1, y + ry);
      for (int yy = y0; yy <= y1; ++yy) rows[yy - y0] = src.Row(yy);
      MaxOfRows(rows.data(), y1 - y0 + 1, w, padded.data() + rx);
      MaxAlong(padded.data(), 2 * rx + 1, w, window_max.data());
      const uint8_t* __restrict in = src.Row(y);
      const uint8_t* __restrict row_max = window_max.data();
      uint8_t* __restrict out = result.Row(y);
      for (int x = 0; x < w; ++x) out[x] = in[x] == row_max[x] ? in[x] : 0;
    }
  }
  *dst = std::move(result);
}

uint8_t CellCount(float n) {
  const float v = n * kCountScale / kCountDivisor;
  return v > 255.0f ? 255 : static_cast<uint8_t>(RoundHalfEven(v));
}

int RoundHalfEven(float v) {
  if (v < 0) return -RoundHalfEven(-v);
  const int u = util::TruncateToInt<int>(v);
  int r = util::TruncateToInt<int>(v + 0.5f);
  if (std::fabs(v - static_cast<float>(u) - 0.5f) < kEpsilon) r = u + (u % 2);
  return r;
}

}  // namespace rectifier
