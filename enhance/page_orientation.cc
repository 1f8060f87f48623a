#include "enhance/page_orientation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace rectifier {
namespace {

// The long side a page is reduced to, about: body text then has an x-height
// of 4 to 8 pixels.
constexpr int32_t kWorkingLongSide = 1100;
// Strips of this many working pixels: a line skewed by 3 degrees drifts under
// 2 pixels across one.
constexpr int32_t kStrip = 32;
// The window of the local mean that ink is darker than.
constexpr int32_t kMeanRadius = 12;

struct Reduced {
  std::vector<uint8_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
};

// Box averages of factor x factor pixels; the partial blocks at the right and
// bottom edges are dropped.
Reduced Reduce(ImageView<uint8_t> page) {
  const int32_t long_side = std::max(page.width, page.height);
  const int32_t factor = std::max(1, (long_side + kWorkingLongSide - 1) / kWorkingLongSide);
  Reduced out;
  out.width = page.width / factor;
  out.height = page.height / factor;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  if (factor == 1) {
    for (int32_t y = 0; y < out.height; ++y) {
      std::copy(page.Row(y), page.Row(y) + out.width, out.pixels.data() + int64_t{y} * out.width);
    }
    return out;
  }
  // Rows added column by column first (a loop the compiler vectorises), then
  // the blocks of each row sum.
  std::vector<uint16_t> columns(static_cast<size_t>(out.width) * factor);
  const uint32_t area = static_cast<uint32_t>(factor * factor);
  for (int32_t y = 0; y < out.height; ++y) {
    std::fill(columns.begin(), columns.end(), uint16_t{0});
    for (int32_t dy = 0; dy < factor; ++dy) {
      const uint8_t* row = page.Row(y * factor + dy);
      uint16_t* c = columns.data();
      for (size_t x = 0; x < columns.size(); ++x) c[x] = static_cast<uint16_t>(c[x] + row[x]);
    }
    uint8_t* dst = out.pixels.data() + int64_t{y} * out.width;
    for (int32_t x = 0; x < out.width; ++x) {
      uint32_t sum = 0;
      for (int32_t dx = 0; dx < factor; ++dx) sum += columns[x * factor + dx];
      dst[x] = static_cast<uint8_t>((sum + area / 2) / area);
    }
  }
  return out;
}

// Ink profiles of the reduced page: rows[s][y] counts the ink pixels of row y
// in vertical strip s, columns[s][x] those of column x in horizontal strip s.
struct Profiles {
  std::vector<std::vector<int32_t>> rows;
  std::vector<std::vector<int32_t>> columns;
  std::vector<uint8_t> mask;  // 1 for ink
  int64_t ink = 0;
};

// Ink: darker than the local mean by a tenth of it and by 12 levels, so that
// uneven light and paper grain are not ink.
Profiles InkProfiles(const Reduced& page) {
  const int32_t w = page.width;
  const int32_t h = page.height;
  std::vector<uint32_t> integral(static_cast<size_t>(w + 1) * (h + 1), 0);
  for (int32_t y = 0; y < h; ++y) {
    uint32_t row_sum = 0;
    const uint8_t* src = page.pixels.data() + int64_t{y} * w;
    uint32_t* above = integral.data() + int64_t{y} * (w + 1);
    uint32_t* here = above + (w + 1);
    for (int32_t x = 0; x < w; ++x) {
      row_sum += src[x];
      here[x + 1] = above[x + 1] + row_sum;
    }
  }
  Profiles p;
  const int32_t row_strips = std::max(1, w / kStrip);
  const int32_t column_strips = std::max(1, h / kStrip);
  p.rows.assign(row_strips, std::vector<int32_t>(h, 0));
  p.columns.assign(column_strips, std::vector<int32_t>(w, 0));
  p.mask.assign(static_cast<size_t>(w) * h, 0);
  for (int32_t y = 0; y < h; ++y) {
    const int32_t y0 = std::max(0, y - kMeanRadius);
    const int32_t y1 = std::min(h, y + kMeanRadius + 1);
    const uint32_t* top = integral.data() + int64_t{y0} * (w + 1);
    const uint32_t* bottom = integral.data() + int64_t{y1} * (w + 1);
    const uint8_t* src = page.pixels.data() + int64_t{y} * w;
    const int32_t column_strip = std::min(column_strips - 1, y / kStrip);
    std::vector<int32_t>& columns = p.columns[column_strip];
    for (int32_t x = 0; x < w; ++x) {
      const int32_t x0 = std::max(0, x - kMeanRadius);
      const int32_t x1 = std::min(w, x + kMeanRadius + 1);
      const uint32_t sum = bottom[x1] - bottom[x0] - top[x1] + top[x0];
      const uint32_t area = static_cast<uint32_t>((x1 - x0) * (y1 - y0));
      const uint32_t v = src[x];
      // v < 0.9 mean and v + 12 < mean, in integers.
      if (10 * v * area < 9 * sum && (v + 12) * area < sum) {
        ++p.rows[std::min(row_strips - 1, x / kStrip)][y];
        ++columns[x];
        ++p.ink;
        p.mask[int64_t{y} * w + x] = 1;
      }
    }
  }
  return p;
}

// Ink above and below the x-height bands of the lines in the profiles, whose
// lines run across them, "above" being towards index 0.
struct Balance {
  int64_t above = 0;
  int64_t below = 0;
  int32_t lines = 0;
};

// A line is a run of rows with ink between empty rows; its x-height band is
// the longest run of its rows with at least 0.3 of its densest row (the band's
// middle holds only stems, its edges the arches and serifs); what lies above
// and below the band in the line is ascenders and descenders.
void AddLineBalance(const std::vector<int32_t>& p, Balance* balance) {
  const int32_t n = static_cast<int32_t>(p.size());
  int32_t y = 0;
  while (y < n) {
    if (p[y] <= 1) {
      ++y;
      continue;
    }
    const int32_t start = y;
    int32_t peak = 0;
    while (y < n && p[y] > 1) peak = std::max(peak, p[y++]);
    const int32_t end = y;  // rows [start, end)
    if (start == 0 || end == n || peak < 4) continue;
    const int32_t threshold = (3 * peak + 9) / 10;
    int32_t band_top = start, band_end = start, run_top = start;
    for (int32_t r = start; r <= end; ++r) {
      if (r < end && p[r] >= threshold) continue;
      if (r - run_top > band_end - band_top) {
        band_top = run_top;
        band_end = r;
      }
      run_top = r + 1;
    }
    const int32_t band = band_end - band_top;
    // Lines run together, or a band too thin to be one.
    if (band < 2 || end - start > 3 * band) continue;
    for (int32_t r = start; r < band_top; ++r) balance->above += p[r];
    for (int32_t r = band_end; r < end; ++r) balance->below += p[r];
    ++balance->lines;
  }
}

// Runs of ink along rows (or along columns), gaps up to `gap` bridged: text
// lines make long runs along them and short ones across. The mean is over ink
// pixels (sum of squared lengths over the sum of lengths), so that specks
// count as little as they weigh.
double RunLength(const std::vector<uint8_t>& mask, int32_t w, int32_t h, bool along_rows,
                 int32_t gap) {
  const int32_t lines = along_rows ? h : w;
  const int32_t length = along_rows ? w : h;
  const int64_t step = along_rows ? 1 : w;
  double squares = 0, total = 0;
  for (int32_t line = 0; line < lines; ++line) {
    const uint8_t* p = mask.data() + (along_rows ? int64_t{line} * w : line);
    int32_t start = -1, last = -gap - 2;
    for (int32_t i = 0; i < length; ++i) {
      if (!p[i * step]) continue;
      if (i - last > gap + 1) {
        if (start >= 0) {
          const double run = last - start + 1;
          squares += run * run;
          total += run;
        }
        start = i;
      }
      last = i;
    }
    if (start >= 0) {
      const double run = last - start + 1;
      squares += run * run;
      total += run;
    }
  }
  return total > 0 ? squares / total : 0;
}

}  // namespace

TextOrientation FindTextOrientation(ImageView<uint8_t> page) {
  TextOrientation result;
  if (page.width < 2 * kStrip || page.height < 2 * kStrip) return result;
  const Reduced reduced = Reduce(page);
  if (reduced.width < 2 * kStrip || reduced.height < 2 * kStrip) return result;
  const Profiles profiles = InkProfiles(reduced);
  // Too little ink to be a page of text.
  if (profiles.ink * 500 < int64_t{reduced.width} * reduced.height) return result;

  // The gap bridged: more than the space between letters and words, less
  // than between lines, both of which go with the letters' height, which is
  // about the longer of the plain runs (the stems').
  const double stems = std::max(RunLength(profiles.mask, reduced.width, reduced.height, true, 0),
                                RunLength(profiles.mask, reduced.width, reduced.height, false, 0));
  const int32_t gap = std::clamp(static_cast<int32_t>(0.6 * stems), 2, 12);
  const double across = RunLength(profiles.mask, reduced.width, reduced.height, true, gap);
  const double down = RunLength(profiles.mask, reduced.width, reduced.height, false, gap);
  if (across <= 0 || down <= 0) return result;
  result.line_evidence = static_cast<float>(std::log(across / down));
  result.sideways = result.line_evidence < 0;

  Balance balance;
  for (const std::vector<int32_t>& p : result.sideways ? profiles.columns : profiles.rows) {
    AddLineBalance(p, &balance);
  }
  result.lines = balance.lines;
  const int64_t total = balance.above + balance.below;
  if (total > 0) {
    result.flip_evidence =
        static_cast<float>(static_cast<double>(balance.above - balance.below) / total);
  }
  result.flip_decided = balance.lines >= 8 && std::fabs(result.flip_evidence) >= 0.15f;
  const bool flip = result.flip_decided && result.flip_evidence < 0;
  result.quarter_turns = result.sideways ? (flip ? 3 : 1) : (flip ? 2 : 0);
  return result;
}

}  // namespace rectifier
