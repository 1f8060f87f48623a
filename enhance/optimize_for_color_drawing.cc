#include "enhance/optimize_for_color_drawing.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "enhance/channel_spread.h"
#include "enhance/optimize_for_bw.h"
#include "enhance/optimize_for_color_drawing_internal.h"
#include "enhance/pixel_runs.h"
#include "util/simd.h"

namespace rectifier {

// Neutral pixels are most of a page: the vector bodies look them up.
const color_drawing::NeutralLumaBits& color_drawing::NeutralLumaLow() {
  static const NeutralLumaBits bits = [] {
    NeutralLumaBits b{};
    for (int v = 0; v < 256; ++v) {
      const uint8_t c = static_cast<uint8_t>(v);
      if (Luma709(c, c, c) != static_cast<uint32_t>(v)) {
        b.bytes[v >> 3] = static_cast<uint8_t>(b.bytes[v >> 3] | (1u << (v & 7)));
      }
    }
    return b;
  }();
  return bits;
}

namespace {

using namespace color_drawing_steps;  // NOLINT(build/namespaces): the steps and their constants
using namespace color_drawing;  // NOLINT(build/namespaces): what the vector bodies share

constexpr double kLumaWeightR = 0.2126;
constexpr double kLumaWeightG = 0.7152;
constexpr double kLumaWeightB = 0.0722;

// Pixels per chunk of the row helpers below.
constexpr int kChunk = 64;

// Luma709 of one pixel: the integer quotient, or the double form itself
// where 10000 divides n.
inline uint32_t LumaOfPixel(uint8_t r, uint8_t g, uint8_t b) {
  const uint32_t n = kLumaIntR * r + kLumaIntG * g + kLumaIntB * b;
  const uint32_t q = n / kLumaScale;
  return q * kLumaScale == n ? Luma709(r, g, b) : q;
}

ChannelScaling MakeChannelScaling(double ratio) {
  ChannelScaling s;
  for (int c = 0; c < 256; ++c) s.table[c] = ScaleChannel(ratio, static_cast<uint8_t>(c));
  // The multipliers that give entry c lie in [k 2^20 / c, (k + 1) 2^20 / c)
  // (from k 2^20 / c up for a capped entry); the smallest of them all is
  // checked against the whole table.
  constexpr uint64_t kOne = uint64_t{1} << kScaleShift;
  uint64_t low = 0;
  uint64_t high = 0xffffffffu / 255;
  for (uint64_t c = 1; c < 256; ++c) {
    const uint64_t k = s.table[c];
    low = std::max(low, (k * kOne + c - 1) / c);
    if (k < 255) high = std::min(high, ((k + 1) * kOne + c - 1) / c - 1);
  }
  s.in_lanes = low <= high;
  s.multiplier = static_cast<uint32_t>(low);
  for (uint64_t c = 0; c < 256 && s.in_lanes; ++c) {
    s.in_lanes = std::min<uint64_t>(255, (c * low) >> kScaleShift) == s.table[c];
  }
  return s;
}

// The first pass on one pixel of gray value v: the output pixel, gray or its
// photographed colour, and *colour_path true for the latter. Returns its
// luminance.
inline uint32_t DrawPixel(const uint8_t* p, uint8_t v, uint32_t threshold, uint8_t* o,
                          bool* colour_path) {
  const uint8_t r = p[0], g = p[1], b = p[2];
  const uint32_t luma = LumaOfPixel(r, g, b);
  const bool colour = v < threshold && IsColoured(ChannelSpread<uint32_t>(r, g, b), luma);
  if (colour) {
    o[0] = r;
    o[1] = g;
    o[2] = b;
  } else {
    o[0] = o[1] = o[2] = v;
  }
  *colour_path = colour;
  return luma;
}

uint64_t SumOfBytes(const uint8_t* p, int64_t count) {
  int64_t i = 0;
  uint64_t sum = 0;
#if defined(HAS_BYTE_SUM_SSE2)
  i = sse2::SumOfBytes(p, count, &sum);
#elif defined(HAS_BYTE_SUM_NEON)
  i = neon::SumOfBytes(p, count, &sum);
#endif
  for (; i < count; ++i) sum += p[i];
  return sum;
}

// The first pass on `count` pixels, the first of them pixel `first` of the
// page; returns their luminance sum.
uint64_t DrawRun(const uint8_t* src, int64_t count, const uint8_t* gray, uint32_t threshold,
                 uint8_t* dst, int64_t first, ColourBits* colour) {
  int64_t i = 0;
  uint64_t luma_sum = 0;
#if defined(HAS_COLOR_DRAWING_SSE41)
  i = sse41::Draw(src, count, gray, threshold, dst, first, colour, &luma_sum);
#elif defined(HAS_COLOR_DRAWING_NEON)
  i = neon::Draw(src, count, gray, threshold, dst, first, colour, &luma_sum);
#endif
  for (; i < count; ++i) {
    bool colour_path;
    luma_sum += DrawPixel(src + 3 * i, gray[i], threshold, dst + 3 * i, &colour_path);
    colour->Set(first + i, colour_path ? 1u : 0u, 1);
  }
  return luma_sum;
}

// The second pass on the pixels of words [first_word, end_word) of a page of
// `pixels` pixels: scales those whose bits are set.
void ScaleRun(uint8_t* dst, const ColourBits& colour, int64_t first_word, int64_t end_word,
              int64_t pixels, const ChannelScaling& s) {
#if defined(HAS_COLOR_DRAWING_SSE41) || defined(HAS_COLOR_DRAWING_NEON)
  // The whole blocks in lanes in one loop; a last, partial one, or all
  // where no multiplier gives the table, below.
  if (s.in_lanes) {
    const int64_t whole_end = std::max(first_word, std::min(end_word, pixels / 16));
#if defined(HAS_COLOR_DRAWING_SSE41)
    sse41::ScaleBlocks(dst, colour, first_word, whole_end, s);
#else
    neon::ScaleBlocks(dst, colour, first_word, whole_end, s);
#endif
    first_word = whole_end;
  }
#else
  static_cast<void>(pixels);
#endif
  for (int64_t k = first_word; k < end_word; ++k) {
    uint32_t bits = colour.Word(k);
    if (bits == 0) continue;
    uint8_t* o = dst + 48 * k;
    while (bits != 0) {
      const int i = __builtin_ctz(bits);
      bits &= bits - 1;
      for (int c = 0; c < 3; ++c) o[3 * i + c] = s.table[o[3 * i + c]];
    }
  }
}

}  // namespace

uint32_t Luma709(uint8_t r, uint8_t g, uint8_t b) {
  double t = static_cast<double>(g) * kLumaWeightG;
  t = t + static_cast<double>(r) * kLumaWeightR;
  t = t + static_cast<double>(b) * kLumaWeightB;
  return static_cast<uint32_t>(t);  // t lies in [0, 255).
}

void Luma709Row(const RgbPixel* pixels, int64_t count, uint32_t* luma) {
  uint8_t luma_bytes[kChunk], spread_bytes[kChunk];
  for (int64_t i = 0; i < count; i += kChunk) {
    const int chunk = static_cast<int>(std::min<int64_t>(kChunk, count - i));
    Luma709AndSpreadBytesRow(pixels + i, chunk, luma_bytes, spread_bytes);
    for (int k = 0; k < chunk; ++k) luma[i + k] = luma_bytes[k];
  }
}

void Luma709AndSpreadBytesRow(const RgbPixel* pixels, int64_t count, uint8_t* luma,
                              uint8_t* spread) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(pixels);
  int64_t i = 0;
#if defined(HAS_COLOR_DRAWING_SSE41)
  i = sse41::LumaBytes(p, count, luma, spread);
#elif defined(HAS_COLOR_DRAWING_NEON)
  i = neon::LumaBytes(p, count, luma, spread);
#endif
  for (; i < count; ++i) {
    luma[i] = static_cast<uint8_t>(LumaOfPixel(p[3 * i], p[3 * i + 1], p[3 * i + 2]));
    spread[i] = static_cast<uint8_t>(ChannelSpread<int>(p[3 * i], p[3 * i + 1], p[3 * i + 2]));
  }
}

void ScaleChannelsRow(double ratio, RgbPixel* pixels, int64_t count) {
  std::vector<uint8_t> storage(static_cast<size_t>(2 * ((count + 15) / 16)));
  ColourBits colour(storage.data());
  for (int64_t i = 0; i < count; ++i) colour.Set(i, 1, 1);
  colour.Finish();
  ScaleRun(reinterpret_cast<uint8_t*>(pixels), colour, 0, (count + 15) / 16, count,
           MakeChannelScaling(ratio));
}

void OptimizeForColorDrawing(ImageView<RgbPixel> in, Image<RgbPixel>* out,
                             const Cancellation* cancel) {
  Image<uint8_t> bw;
  OptimizeForBw(in, &bw, cancel);
  if (CancelRequested(cancel)) return;
  CancelPoll poll(cancel);
  // Every pass below reads a pixel of `in` before it writes that pixel and no
  // other, so `out` may be the image that `in` views.
  if (out->width != in.width || out->height != in.height) out->Allocate(in.width, in.height);
  const int64_t n = static_cast<int64_t>(in.width) * in.height;
  // Pixel i of the output, of `bw` and of the runs is pixel (i % w, i / w).
  const ImageView<RgbPixel> runs = AsRuns(in);
  // Integer sums: every term is a whole number below 256 and every partial
  // sum below 2^8 * 2^31 < 2^53, so the double sums are exact and equal to
  // these converted.
  const uint8_t* const gray = bw.data;
  const uint64_t gray_sum = SumOfBytes(gray, n);
  // The threshold needs the gray sum alone, so the first pass makes the
  // output but for the brightness ratio, which needs the luminance sum of the
  // whole page; it marks which pixels keep their colour, one bit each, and
  // the second pass scales just those.
  const double mean_gray_sum = static_cast<double>(gray_sum);
  const uint32_t threshold = WhiteThreshold(mean_gray_sum, n);
  uint8_t* const out_bytes = reinterpret_cast<uint8_t*>(out->data);
  uint64_t luma_sum = 0;
  // Two bytes for every 16 pixels fit into the page but for a single pixel.
  uint8_t one_word[2];
  ColourBits colour(n >= 2 ? bw.data : one_word);
  for (int32_t y = 0; y < runs.height; ++y) {
    const int64_t row_start = static_cast<int64_t>(y) * runs.width;
    const uint8_t* src = reinterpret_cast<const uint8_t*>(runs.Row(y));
    for (int64_t x = 0; x < runs.width; x += kCancelPollPixels) {
      const int64_t count = std::min<int64_t>(kCancelPollPixels, runs.width - x);
      if (poll.Stop(count)) return;
      luma_sum += DrawRun(src + 3 * x, count, gray + row_start + x, threshold,
                          out_bytes + 3 * (row_start + x), row_start + x, &colour);
    }
  }
  colour.Finish();
  if (!colour.any()) return;
  const PageValues page = MakePageValues(static_cast<double>(luma_sum), mean_gray_sum, n);
  const ChannelScaling scaling = MakeChannelScaling(page.ratio);
  bool identity = true;
  for (int c = 0; c < 256; ++c) identity = identity && scaling.table[c] == c;
  if (identity) return;
  const int64_t words = (n + 15) / 16;
  constexpr int64_t kPollWords = kCancelPollPixels / 16;
  for (int64_t k = 0; k < words; k += kPollWords) {
    if (poll.Stop(16 * std::min(kPollWords, words - k))) return;
    ScaleRun(out_bytes, colour, k, std::min(words, k + kPollWords), n, scaling);
  }
}

namespace {

// Bytes appended in blocks that never move, and read back from the start in
// order: no growth by doubling, which would hold twice the bytes at times.
class ByteLog {
 public:
  void Append(const uint8_t* bytes, size_t count) {
    while (count > 0) {
      if (blocks_.empty() || used_ == kBlockBytes) {
        blocks_.push_back(std::make_unique<uint8_t[]>(kBlockBytes));
        used_ = 0;
      }
      const size_t n = std::min(count, kBlockBytes - used_);
      std::memcpy(blocks_.back().get() + used_, bytes, n);
      used_ += n;
      bytes += n;
      count -= n;
      size_ += n;
    }
  }
  void Read(uint8_t* bytes, size_t count) {
    while (count > 0) {
      if (read_used_ == kBlockBytes) {
        blocks_[read_block_].reset();  // read no more
        ++read_block_;
        read_used_ = 0;
      }
      const size_t n = std::min(count, kBlockBytes - read_used_);
      std::memcpy(bytes, blocks_[read_block_].get() + read_used_, n);
      read_used_ += n;
      bytes += n;
      count -= n;
    }
  }
  size_t size() const { return size_; }
  void Clear() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    used_ = size_ = 0;
  }

 private:
  static constexpr size_t kBlockBytes = 64 * 1024;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  size_t used_ = 0;
  size_t size_ = 0;
  size_t read_block_ = 0;
  size_t read_used_ = 0;
};

// A black-and-white row kept: a bit for each group of eight values, set
// when all of them are white, and the values of the other groups (and of
// the last, partial one) in order.
constexpr uint8_t kWhite = 255;
constexpr int32_t kGroup = 8;

// The bytes of a row's bits.
inline int32_t Marks(int32_t width) { return (width / kGroup + 7) / 8; }

// A kept colour: the column (two bytes, low first) and R G B.
constexpr size_t kKeptBytes = 5;

constexpr uint32_t kAboveAnyGray = 256;

}  // namespace

struct ColorDrawingRows::State {
  int32_t width;
  int64_t pixels;
  ByteLog gray_rows;
  std::vector<uint32_t> gray_row_bytes;  // per row
  std::vector<uint8_t> encoded;          // a row's, as kept
  ByteLog colours;
  std::vector<uint32_t> colour_counts;  // per row
  bool colours_dropped;
  uint64_t gray_sum = 0;
  uint64_t luma_sum = 0;
  int32_t next_row = 0;  // of the second pass
  bool ready = false;
  uint32_t threshold = 0;
  ChannelScaling scaling;
  std::vector<uint8_t> gray;
  std::vector<uint8_t> zeros;
  std::vector<uint8_t> scratch;
  std::vector<uint8_t> bits;
};

ColorDrawingRows::ColorDrawingRows(int32_t width, int32_t height)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.width = width;
  s.pixels = int64_t{width} * height;
  // The column takes two bytes.
  s.colours_dropped = width > 65536;
  s.gray.resize(static_cast<size_t>(width));
  s.encoded.resize(static_cast<size_t>(width) + static_cast<size_t>(Marks(width)));
  s.zeros.resize(static_cast<size_t>(width));
  s.scratch.resize(3 * static_cast<size_t>(width));
  s.bits.resize(2 * ((static_cast<size_t>(width) + 15) / 16));
}

ColorDrawingRows::~ColorDrawingRows() = default;

void ColorDrawingRows::AddPageRow(const RgbPixel* row) {
  State& s = *state_;
  const int32_t w = s.width;
  // The drawing's own pass with a threshold no gray value reaches: the
  // luminance sum, and the bit of every coloured pixel.
  ColourBits colour(s.bits.data());
  s.luma_sum += DrawRun(reinterpret_cast<const uint8_t*>(row), w, s.zeros.data(), kAboveAnyGray,
                        s.scratch.data(), 0, &colour);
  colour.Finish();
  if (s.colours_dropped) return;
  uint32_t count = 0;
  for (int64_t k = 0; colour.any() && k < (w + 15) / 16; ++k) {
    for (uint32_t bits = colour.Word(k); bits != 0; bits &= bits - 1) {
      const int32_t x = static_cast<int32_t>(16 * k + __builtin_ctz(bits));
      const uint8_t kept[kKeptBytes] = {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
                                        row[x].r, row[x].g, row[x].b};
      s.colours.Append(kept, kKeptBytes);
      ++count;
    }
  }
  s.colour_counts.push_back(count);
  // Kept beyond the black-and-white page's own size, the colours give way
  // to the page's rows asked for again.
  if (s.colours.size() + s.gray_rows.size() > static_cast<size_t>(s.pixels)) {
    s.colours.Clear();
    s.colour_counts.clear();
    s.colour_counts.shrink_to_fit();
    s.colours_dropped = true;
  }
}

void ColorDrawingRows::AddGrayRow(const uint8_t* gray) {
  State& s = *state_;
  const int32_t w = s.width;
  s.gray_sum += SumOfBytes(gray, w);
  uint8_t* marks = s.encoded.data();
  std::memset(marks, 0, static_cast<size_t>(Marks(w)));
  uint8_t* o = marks + Marks(w);
  const int32_t groups = w / kGroup;
  for (int32_t g = 0; g < groups; ++g) {
    uint64_t word;
    std::memcpy(&word, gray + kGroup * g, kGroup);
    if (word == ~uint64_t{0}) {
      marks[g / 8] = static_cast<uint8_t>(marks[g / 8] | (1u << (g % 8)));
      continue;
    }
    std::memcpy(o, &word, kGroup);
    o += kGroup;
  }
  // The last, partial group is kept as it is.
  const int32_t tail = w - kGroup * groups;
  std::memcpy(o, gray + kGroup * groups, static_cast<size_t>(tail));
  o += tail;
  const size_t bytes = static_cast<size_t>(o - marks);
  s.gray_rows.Append(marks, bytes);
  s.gray_row_bytes.push_back(static_cast<uint32_t>(bytes));
}

bool ColorDrawingRows::needs_page() const { return state_->colours_dropped; }

void ColorDrawingRows::Next(const RgbPixel* row, RgbPixel* out) {
  State& s = *state_;
  const int32_t w = s.width;
  if (!s.ready) {
    const PageValues page = MakePageValues(static_cast<double>(s.luma_sum),
                                           static_cast<double>(s.gray_sum), s.pixels);
    s.threshold = page.white_threshold;
    s.scaling = MakeChannelScaling(page.ratio);
    s.ready = true;
  }
  uint8_t* gray = s.gray.data();
  uint8_t* dst = reinterpret_cast<uint8_t*>(out);
  const bool draw = !s.colours_dropped;
  const uint8_t* marks = s.encoded.data();
  s.gray_rows.Read(s.encoded.data(), s.gray_row_bytes[static_cast<size_t>(s.next_row)]);
  const uint8_t* in = marks + Marks(w);
  const int32_t groups = w / kGroup;
  for (int32_t g = 0; g <= groups; ++g) {
    const int32_t x = kGroup * g;
    const int32_t n = g < groups ? kGroup : w - x;
    if (g < groups && (marks[g / 8] >> (g % 8)) & 1) {
      std::memset(gray + x, kWhite, kGroup);
      if (draw) std::memset(dst + 3 * x, kWhite, 3 * kGroup);
      continue;
    }
    std::memcpy(gray + x, in, static_cast<size_t>(n));
    in += n;
    if (draw && n > 0) {
      int32_t i = x;
      // Four equal bytes a store, the fourth overwritten by the next pixel's.
      for (; i + 1 < x + n; ++i) {
        const uint32_t v = gray[i] * 0x01010101u;
        std::memcpy(dst + 3 * i, &v, 4);
      }
      dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = gray[i];
    }
  }
  if (!draw) {
    // The whole page's passes on this row: the colour bits, then the scaling.
    ColourBits colour(s.bits.data());
    DrawRun(reinterpret_cast<const uint8_t*>(row), w, gray, s.threshold, dst, 0, &colour);
    colour.Finish();
    if (colour.any()) ScaleRun(dst, colour, 0, (w + 15) / 16, w, s.scaling);
    ++s.next_row;
    return;
  }
  // A coloured pixel below the threshold keeps its colour, through the
  // scaling's table (which its lanes equal).
  const std::array<uint8_t, 256>& table = s.scaling.table;
  for (uint32_t i = s.colour_counts[static_cast<size_t>(s.next_row)]; i > 0; --i) {
    uint8_t kept[kKeptBytes];
    s.colours.Read(kept, kKeptBytes);
    const int32_t column = kept[0] | (kept[1] << 8);
    if (gray[column] < s.threshold) {
      out[column] = {table[kept[2]], table[kept[3]], table[kept[4]]};
    }
  }
  ++s.next_row;
}

void OptimizeForColorDrawing(ImageView<RgbPixel> in, Image<RgbPixel>* out) {
  OptimizeForColorDrawing(in, out, nullptr);
}

}  // namespace rectifier
