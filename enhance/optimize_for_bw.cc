#include "enhance/optimize_for_bw.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "enhance/optimize_for_bw_internal.h"
#include "image/filters.h"
#include "util/simd.h"

namespace rectifier {
namespace {

using namespace bw_steps;  // NOLINT(build/namespaces): the steps and their constants
using bw::kGrayWeightB;
using bw::kGrayWeightG;
using bw::kGrayWeightR;

// floor(s / d) as (s * m) >> kShift with m = ceil(2^kShift / d), for every
// s <= 255 d (a sum of d bytes) and d < 2^kMaxDivisorBits. Proof: write
// s = q d + p with 0 <= p < d and m d = 2^kShift + e with 0 <= e < d. Then
// s m / 2^kShift = q + (p + s e / 2^kShift) / d, and s e < 255 d^2 < 2^kShift,
// so the bracket lies below p + 1 <= d: the floor is q. The product is below
// 255 d (2^kShift / d + 1) < 2^57, inside 64 bits. Larger divisors divide.
constexpr int kShift = 48;
constexpr int kMaxDivisorBits = 20;

struct ByteMeanDivider {
  uint64_t divisor;
  uint64_t multiplier;  // 0: divide

  explicit ByteMeanDivider(uint64_t d)
      : divisor(d),
        multiplier(d < (uint64_t{1} << kMaxDivisorBits)
                       ? ((uint64_t{1} << kShift) + d - 1) / d
                       : 0) {}
};

// The running box sums of LocalMean. For each row y, in order, calls
// row_done(y, original, mean) with the row's values before any change and
// its w means; row_done may overwrite image row y, which is read no more.
// False when `poll` (if given) stopped it before the last row.
template <typename RowDone>
bool ForEachMeanRow(ImageView<uint8_t> image, int radius, RowDone row_done,
                    CancelPoll* poll = nullptr) {
  const int64_t w = image.width;
  const int64_t h = image.height;
  if (w == 0 || h == 0) return true;
  const int64_t r = std::max(radius, 0);
  local_mean::ColumnSums columns(image, r);
  std::vector<uint8_t> mean(static_cast<size_t>(w));
  const uint64_t* col = columns.sums();
  // Columns whose window reaches neither border: x in [r, w - 1 - r].
  const int64_t inner_begin = std::min(r, w);
  const int64_t inner_end = std::max(inner_begin, w - r);

  for (int64_t y = 0; y < h; ++y) {
    if (poll != nullptr && poll->Stop(w)) return false;
    const uint8_t* original = columns.Keep(y);
    const uint64_t rows = columns.Rows(y);
    local_mean::RowSum row_sum(col, r, w);
    int64_t x = 0;
    for (; x < inner_begin; ++x) {
      mean[x] = row_sum.Mean(x, rows);
      row_sum.Slide(x);
    }
    // Here the window is 2r + 1 columns wide; the last inner column has no
    // column entering on its right.
    const ByteMeanDivider divide(static_cast<uint64_t>(2 * r + 1) * rows);
    uint64_t sum = row_sum.sum;
    auto inner = [&](auto mean_of) {
      for (; x + 1 < inner_end; ++x) {
        mean[x] = mean_of(sum);
        sum += col[x + r + 1];
        sum -= col[x - r];
      }
    };
    // One loop per way of dividing, so that the choice is not made per pixel.
    if (divide.multiplier != 0) {
      inner([m = divide.multiplier](uint64_t s) { return static_cast<uint8_t>((s * m) >> kShift); });
    } else {
      inner([d = divide.divisor](uint64_t s) { return static_cast<uint8_t>(s / d); });
    }
    row_sum.sum = sum;
    for (; x < w; ++x) {
      mean[x] = row_sum.Mean(x, rows);
      row_sum.Slide(x);
    }

    row_done(y, original, static_cast<const uint8_t*>(mean.data()));
    columns.Slide(y);
  }
  return true;
}

}  // namespace

namespace local_mean {

ColumnSums::ColumnSums(ImageView<uint8_t> image, int64_t radius)
    : image_(image),
      radius_(radius),
      ring_rows_(std::min<int64_t>(radius + 1, image.height)),
      ring_(static_cast<size_t>(ring_rows_ * image.width)),
      sums_(static_cast<size_t>(image.width), 0) {
  for (int32_t y = 0; y <= std::min<int64_t>(radius, image.height - 1); ++y) Add(image.Row(y));
}

const uint8_t* ColumnSums::Keep(int64_t y) {
  uint8_t* kept = RingRow(y);
  std::memcpy(kept, image_.Row(static_cast<int32_t>(y)), static_cast<size_t>(image_.width));
  return kept;
}

void ColumnSums::Slide(int64_t y) {
  if (y + radius_ + 1 < image_.height) Add(image_.Row(static_cast<int32_t>(y + radius_ + 1)));
  if (y - radius_ >= 0) Subtract(RingRow(y - radius_));
}

void ColumnSums::Add(const uint8_t* __restrict entering) {
  uint64_t* __restrict col = sums_.data();
  const int64_t w = image_.width;
  for (int64_t x = 0; x < w; ++x) col[x] += entering[x];
}

void ColumnSums::Subtract(const uint8_t* __restrict leaving) {
  uint64_t* __restrict col = sums_.data();
  const int64_t w = image_.width;
  for (int64_t x = 0; x < w; ++x) col[x] -= leaving[x];
}

NarrowBoxMeans::NarrowBoxMeans(int64_t width, int64_t radius)
    : width_(width),
      radius_(radius),
      columns_(static_cast<size_t>(width), 0),
      running_(static_cast<size_t>(width + 2 * radius + 1), 0),
      lengths_(static_cast<size_t>(width)),
      inverse_lengths_(static_cast<size_t>(width)) {
  for (int64_t x = 0; x < width; ++x) {
    lengths_[x] = static_cast<int32_t>(WindowLength(x, radius, width));
    inverse_lengths_[x] = 1.0f / static_cast<float>(lengths_[x]);
  }
}

void NarrowBoxMeans::Add(const uint8_t* __restrict row) {
  uint16_t* __restrict col = columns_.data();
  for (int64_t x = 0; x < width_; ++x) col[x] = static_cast<uint16_t>(col[x] + row[x]);
}

void NarrowBoxMeans::Subtract(const uint8_t* __restrict row) {
  uint16_t* __restrict col = columns_.data();
  for (int64_t x = 0; x < width_; ++x) col[x] = static_cast<uint16_t>(col[x] - row[x]);
}

// The column sums stay exact modulo 2^16, and so does their true value.
void NarrowBoxMeans::Replace(const uint8_t* __restrict leaving,
                             const uint8_t* __restrict entering) {
  uint16_t* __restrict col = columns_.data();
  for (int64_t x = 0; x < width_; ++x) {
    col[x] = static_cast<uint16_t>(col[x] + entering[x] - leaving[x]);
  }
}

void NarrowBoxMeans::Means(uint64_t rows, uint8_t* __restrict mean) {
  const int64_t w = width_;
  const int64_t r = radius_;
  const uint16_t* col = columns_.data();
  uint32_t* run = running_.data() + r + 1;
  int64_t x = 0;
#if defined(HAS_BOX_MEANS_SSE41)
  x = bw::sse41::RunningSums(col, w, run);
#elif defined(HAS_BOX_MEANS_NEON)
  x = bw::neon::RunningSums(col, w, run);
#endif
  uint32_t last = x > 0 ? run[x - 1] : 0;
  for (; x < w; ++x) {
    last += col[x];
    run[x] = last;
  }
  for (int64_t k = 0; k < r; ++k) run[w + k] = last;
  const uint32_t rows32 = static_cast<uint32_t>(rows);
#if defined(HAS_BOX_MEANS_SSE41)
  bw::sse41::Means(run, lengths_.data(), inverse_lengths_.data(), r, w, rows32, mean);
#elif defined(HAS_BOX_MEANS_NEON)
  bw::neon::Means(run, lengths_.data(), inverse_lengths_.data(), r, w, rows32, mean);
#else
  bw::MeansPlain(run, lengths_.data(), r, rows32, 0, w, mean);
#endif
}

}  // namespace local_mean

uint8_t RgbToGray(uint8_t r, uint8_t g, uint8_t b) {
  float t = static_cast<float>(g) * kGrayWeightG;
  t = t + static_cast<float>(r) * kGrayWeightR;
  t = t + static_cast<float>(b) * kGrayWeightB;
  // t lies in [0, 255]: the weights add up to 1 within one rounding.
  return static_cast<uint8_t>(t);
}

namespace {

// The portable loop's whole chunks. The channels are first split into
// separate arrays a chunk at a time: the vectoriser handles the float
// arithmetic on plain arrays but not on interleaved bytes.
[[maybe_unused]] int64_t GrayChunks(const uint8_t* p, int64_t count, uint8_t* out) {
  int64_t i = 0;
  constexpr int kChunk = 64;
  int32_t r[kChunk], g[kChunk], b[kChunk];
  for (; i + kChunk <= count; i += kChunk) {
    const uint8_t* q = p + 3 * i;
    for (int k = 0; k < kChunk; ++k) {
      r[k] = q[3 * k];
      g[k] = q[3 * k + 1];
      b[k] = q[3 * k + 2];
    }
    uint8_t* __restrict o = out + i;
    for (int k = 0; k < kChunk; ++k) {
      float t = static_cast<float>(g[k]) * kGrayWeightG;
      t = t + static_cast<float>(r[k]) * kGrayWeightR;
      t = t + static_cast<float>(b[k]) * kGrayWeightB;
      o[k] = static_cast<uint8_t>(static_cast<int32_t>(t));
    }
  }
  return i;
}

}  // namespace

void RgbToGrayRow(const RgbPixel* in, int64_t count, uint8_t* out) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(in);
#if defined(HAS_GRAY_ROW_SSSE3)
  int64_t i = bw::ssse3::GrayBlocks(p, count, out);
#elif defined(HAS_GRAY_ROW_NEON)
  int64_t i = bw::neon::GrayBlocks(p, count, out);
#else
  int64_t i = GrayChunks(p, count, out);
#endif
  for (; i < count; ++i) out[i] = RgbToGray(in[i].r, in[i].g, in[i].b);
}

namespace {

// LocalMean with the narrow sums, in place: row y's values are kept in a
// ring of r + 1 rows when its means overwrite it, for the window to remove
// them r + 1 rows later.
void NarrowLocalMean(MutableImageView<uint8_t> image, int64_t r) {
  const int64_t w = image.width;
  const int64_t h = image.height;
  local_mean::NarrowBoxMeans means(w, r);
  const int64_t ring_rows = std::min(r + 1, h);
  std::vector<uint8_t> ring(static_cast<size_t>(ring_rows * w));
  auto kept = [&](int64_t y) { return ring.data() + (y % ring_rows) * w; };
  for (int64_t y = 0; y < std::min(r, h); ++y) means.Add(image.Row(static_cast<int32_t>(y)));
  for (int64_t y = 0; y < h; ++y) {
    if (y - r - 1 >= 0) means.Subtract(kept(y - r - 1));
    if (y + r < h) means.Add(image.Row(static_cast<int32_t>(y + r)));
    uint8_t* row = image.Row(static_cast<int32_t>(y));
    std::memcpy(kept(y), row, static_cast<size_t>(w));
    means.Means(static_cast<uint64_t>(local_mean::WindowLength(y, r, h)), row);
  }
}

}  // namespace

void LocalMean(MutableImageView<uint8_t> image, int radius) {
  if (image.empty()) return;
  const int64_t r = std::max(radius, 0);
  if (r <= local_mean::kMaxNarrowRadius) {
    NarrowLocalMean(image, r);
    return;
  }
  ForEachMeanRow(image, radius, [image](int64_t y, const uint8_t*, const uint8_t* mean) {
    std::memcpy(image.Row(static_cast<int32_t>(y)), mean, static_cast<size_t>(image.width));
  });
}

void NormaliseRow(const uint8_t* gray, const uint8_t* mean, int64_t count, uint8_t* out) {
  int64_t x = 0;
#if defined(HAS_BW_ROWS_SSE2)
  x = bw::sse2::NormaliseBlocks(gray, mean, count, out);
#elif defined(HAS_BW_ROWS_NEON)
  x = bw::neon::NormaliseBlocks(gray, mean, count, out);
#endif
  for (; x < count; ++x) out[x] = Normalise(gray[x], mean[x]);
}

void FinishBwRow(const uint8_t* value, const uint8_t* smooth, const uint8_t* gray, int64_t count,
                 uint8_t* out) {
  int64_t x = 0;
#if defined(HAS_BW_ROWS_SSE2)
  x = bw::sse2::FinishBlocks(value, smooth, gray, count, out);
#elif defined(HAS_BW_ROWS_NEON)
  x = bw::neon::FinishBlocks(value, smooth, gray, count, out);
#endif
  for (; x < count; ++x) out[x] = gray[x] <= kDarkLimit ? gray[x] : Brighten(value[x], smooth[x]);
}

namespace {

constexpr int64_t kSmoothRows = 5;  // the smoothing's reach, two rows each way
constexpr int64_t kBlock = 16;
constexpr int64_t kCacheLine = 64;

// The least of the values within two columns of each, along one row.
void MinOfFiveRow(const uint8_t* in, int64_t w, uint8_t* out) {
  auto least = [in, w](int64_t x) {
    uint8_t m = in[x];
    for (int64_t j = std::max<int64_t>(0, x - 2); j <= std::min(w - 1, x + 2); ++j) {
      m = std::min(m, in[j]);
    }
    return m;
  };
  int64_t x = 0;
  for (; x < std::min<int64_t>(2, w); ++x) out[x] = least(x);
#if defined(HAS_BW_ROWS_SSE2)
  if (w > 2) x = bw::sse2::MinOfFiveBlocks(in, w, out);
#elif defined(HAS_BW_ROWS_NEON)
  if (w > 2) x = bw::neon::MinOfFiveBlocks(in, w, out);
#endif
  for (; x + 2 < w; ++x) {
    out[x] = std::min(std::min(std::min(in[x - 2], in[x - 1]), std::min(in[x + 1], in[x + 2])),
                      in[x]);
  }
  for (; x < w; ++x) out[x] = least(x);
}

// The blocks of sixteen pixels of a row that need no smoothing finished, and
// those that do listed in order (see NeedsSmoothing); returns the pixels of
// the whole blocks.
int64_t FinishUnsmoothedBlocks(const uint8_t* value, const uint8_t* const* lows, int row_count,
                               const uint8_t* gray, int64_t count, uint8_t* out,
                               int32_t* needing, int64_t* needing_count) {
#if defined(HAS_BW_ROWS_SSE2)
  return bw::sse2::FinishUnsmoothedBlocks(value, lows, row_count, gray, count, out, needing,
                                          needing_count);
#elif defined(HAS_BW_ROWS_NEON)
  return bw::neon::FinishUnsmoothedBlocks(value, lows, row_count, gray, count, out, needing,
                                          needing_count);
#else
  int64_t x = 0;
  int64_t n = 0;
  for (; x + kBlock <= count; x += kBlock) {
    bool block_needs = false;
    for (int64_t i = x; i < x + kBlock; ++i) {
      uint8_t low = lows[0][i];
      for (int k = 1; k < row_count; ++k) low = std::min(low, lows[k][i]);
      block_needs = block_needs || NeedsSmoothing(value[i], low, gray[i]);
    }
    if (block_needs) {
      needing[n++] = static_cast<int32_t>(x / kBlock);
      continue;
    }
    for (int64_t i = x; i < x + kBlock; ++i) out[i] = gray[i] <= kDarkLimit ? gray[i] : value[i];
  }
  *needing_count = n;
  return x;
#endif
}

// The last step of the rows, smoothing only the blocks of sixteen columns
// that need it. The normalised rows and their lows come in a ring of five
// rows; a block of a row's horizontal pass is made when a row first needs it
// and kept while that row stays in the ring, so that no pass is made twice.
class SmoothedFinish {
 public:
  SmoothedFinish(int64_t w, int64_t h)
      : w_(w),
        h_(h),
        blocks_((w + kBlock - 1) / kBlock),
        normalised_(static_cast<size_t>(kSmoothRows * w)),
        lows_(static_cast<size_t>(kSmoothRows * w)),
        passes_(static_cast<size_t>(kSmoothRows * w)),
        made_(static_cast<size_t>(kSmoothRows * blocks_), -1),
        smooth_(static_cast<size_t>(w)),
        needing_(static_cast<size_t>(blocks_)) {}

  uint8_t* normalised_row(int64_t y) { return normalised_.data() + (y % kSmoothRows) * w_; }

  // Row y once it is normalised.
  void Added(int64_t y) { MinOfFiveRow(normalised_row(y), w_, low_row(y)); }

  // Output row f, once rows up to f + 2 (or the last) are added.
  void Finish(int64_t f, const uint8_t* gray, uint8_t* out) {
    const uint8_t* lows[kSmoothRows];
    int row_count = 0;
    for (int64_t y = std::max<int64_t>(0, f - 2); y <= std::min(h_ - 1, f + 2); ++y) {
      lows[row_count++] = low_row(y);
    }
    const uint8_t* value = normalised_row(f);
    int64_t needing_count = 0;
    const int64_t whole = FinishUnsmoothedBlocks(value, lows, row_count, gray, w_, out,
                                                 needing_.data(), &needing_count);
    // The last, partial block is always smoothed.
    if (whole < w_) {
      needing_[static_cast<size_t>(needing_count++)] = static_cast<int32_t>(whole / kBlock);
    }
    for (int64_t i = 0; i < needing_count; ++i) {
      const int64_t x0 = int64_t{needing_[static_cast<size_t>(i)]} * kBlock;
      const int64_t count = std::min(kBlock, w_ - x0);
      Smooth(f, x0, count);
      FinishBwRow(value + x0, smooth_.data() + x0, gray + x0, count, out + x0);
    }
  }

 private:
  uint8_t* low_row(int64_t y) { return lows_.data() + (y % kSmoothRows) * w_; }
  float* pass_row(int64_t y) { return passes_.data() + (y % kSmoothRows) * w_; }

  // smooth_ of columns [x0, x0 + count) of row f.
  void Smooth(int64_t f, int64_t x0, int64_t count) {
    const int from = static_cast<int>(x0);
    const int to = static_cast<int>(x0 + count);
    const float* rows[kSmoothRows];
    for (int64_t k = 0; k < kSmoothRows; ++k) {
      const int64_t y = f - 2 + k;
      rows[k] = nullptr;
      if (y < 0 || y >= h_) continue;
      int64_t& made = made_[static_cast<size_t>((y % kSmoothRows) * blocks_ + x0 / kBlock)];
      if (made != y) {
        GaussianSmooth5HorizontalSpan(normalised_row(y), static_cast<int>(w_), from, to,
                                      pass_row(y));
        made = y;
      }
      rows[k] = pass_row(y);
    }
    GaussianSmooth5VerticalSpan(rows, static_cast<int>(f), static_cast<int>(h_), from, to,
                                smooth_.data());
  }

  const int64_t w_;
  const int64_t h_;
  const int64_t blocks_;
  std::vector<uint8_t> normalised_;
  std::vector<uint8_t> lows_;
  std::vector<float> passes_;
  std::vector<int64_t> made_;  // the row whose pass each block of each ring row holds
  std::vector<uint8_t> smooth_;
  std::vector<int32_t> needing_;  // the blocks of the row being finished that need it
};

}  // namespace

// One pass down the page, each output row written once and last: the gray
// rows live in a ring as long as the local means need them (the window's
// 2r + 1 rows and the two that the smoothing waits for), the normalised rows
// in a ring of the filter's five rows. Row m is normalised once gray row
// m + r is in; row m - 2 is then smoothed where needed, brightened and
// restored.
struct BwRows::State {
  static constexpr int64_t r = kLocalMeanRadius;
  static_assert(r <= local_mean::kMaxNarrowRadius, "the window must suit the narrow sums");

  State(int32_t width, int32_t height, Input in)
      : w(width),
        h(height),
        input(std::move(in)),
        gray_slots(std::min<int64_t>(h, 2 * r + 3)),
        gray_ring(static_cast<size_t>(gray_slots * w)),
        mean(static_cast<size_t>(w)),
        finish(w, h),
        means(w, r) {}

  uint8_t* gray_row(int64_t y) { return gray_ring.data() + (y % gray_slots) * w; }

  // Gray row y into the ring and the window, replacing row `leaving` where
  // that is a row (>= 0).
  bool AddGray(int64_t y, int64_t leaving) {
    const RgbPixel* row = input(static_cast<int32_t>(y));
    if (row == nullptr) return false;
    uint8_t* gray = gray_row(y);
    RgbToGrayRow(row, w, gray);
    if (leaving >= 0) {
      means.Replace(gray_row(leaving), gray);
    } else {
      means.Add(gray);
    }
    return true;
  }

  // Normalises row m.
  bool Step(int64_t m) {
    const int64_t leaving = m - r - 1;
    if (m + r < h) {
      if (!AddGray(m + r, leaving)) return false;
    } else if (leaving >= 0) {
      means.Subtract(gray_row(leaving));
    }
    means.Means(static_cast<uint64_t>(local_mean::WindowLength(m, r, h)), mean.data());
    NormaliseRow(gray_row(m), mean.data(), w, finish.normalised_row(m));
    finish.Added(m);
    return true;
  }

  const int64_t w;
  const int64_t h;
  const Input input;
  const int64_t gray_slots;
  std::vector<uint8_t> gray_ring;
  std::vector<uint8_t> mean;
  SmoothedFinish finish;
  local_mean::NarrowBoxMeans means;
  bool started = false;
  int64_t next_step = 0;    // the next row to normalise
  int64_t next_finish = 0;  // the next row of the result
};

BwRows::BwRows(int32_t width, int32_t height, Input input)
    : state_(std::make_unique<State>(width, height, std::move(input))) {}

BwRows::~BwRows() = default;

bool BwRows::Next(uint8_t* out) {
  State& s = *state_;
  if (!s.started) {
    for (int64_t y = 0; y < std::min(State::r, s.h); ++y) {
      if (!s.AddGray(y, -1)) return false;
    }
    s.started = true;
  }
  // Row f is finished once row f + 2 is normalised, or the last is.
  const int64_t f = s.next_finish;
  while (s.next_step < std::min(f + 3, s.h)) {
    if (!s.Step(s.next_step)) return false;
    ++s.next_step;
  }
  s.finish.Finish(f, s.gray_row(f), out);
  ++s.next_finish;
  return true;
}

void OptimizeForBw(ImageView<RgbPixel> in, Image<uint8_t>* out, const Cancellation* cancel) {
  out->Allocate(in.width, in.height);
  if (in.width == 0 || in.height == 0) return;
  CancelPoll poll(cancel);
  const int64_t row_bytes = 3 * int64_t{in.width};
  BwRows rows(in.width, in.height, [&](int32_t y) -> const RgbPixel* {
    if (poll.Stop(in.width)) return nullptr;
    // The photo comes from memory: the next row is fetched while this
    // one's work runs.
    if (y + 1 < in.height) {
      const char* next = reinterpret_cast<const char*>(in.Row(y + 1));
      for (int64_t b = 0; b < row_bytes; b += kCacheLine) __builtin_prefetch(next + b);
    }
    return in.Row(y);
  });
  for (int32_t y = 0; y < in.height; ++y) {
    if (!rows.Next(out->Row(y))) return;
  }
}

void OptimizeForBw(ImageView<RgbPixel> in, Image<uint8_t>* out) {
  OptimizeForBw(in, out, nullptr);
}

}  // namespace rectifier
