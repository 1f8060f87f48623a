#include "image/filters.h"

#include <algorithm>
#include <vector>

#include "util/float_to_int.h"

namespace rectifier {
namespace {

constexpr float kTapOuter = 0.0544887f;   // offsets -2, +2
constexpr float kTapInner = 0.244201f;    // offsets -1, +1
constexpr float kTapCentre = 0.40262f;    // offset 0
// Centre tap plus the outer tap mirrored onto the same pixel at a border.
constexpr float kTapCentreMirrored = 0.45710868f;
// The mirrored formulas read two pixels past each side.
constexpr int kMinSmoothedLength = 4;

// Output i of the 5-tap pass over a line of n >= kMinSmoothedLength values
// at(0) ... at(n - 1). The bracketing fixes the order of the sums.
template <typename At>
inline float Tap5(int i, int n, const At& at) {
  if (i == 0) {
    return (2 * (at(1) * kTapInner) + at(0) * kTapCentre) + 2 * (at(2) * kTapOuter);
  }
  if (i == 1) {
    return ((at(0) + at(2)) * kTapInner + at(1) * kTapCentreMirrored) + at(3) * kTapOuter;
  }
  if (i == n - 2) {
    return ((at(n - 3) + at(n - 1)) * kTapInner + at(n - 4) * kTapOuter) +
           at(n - 2) * kTapCentreMirrored;
  }
  if (i == n - 1) {
    return (2 * (at(n - 3) * kTapOuter) + 2 * (at(n - 2) * kTapInner)) + at(n - 1) * kTapCentre;
  }
  return ((at(i - 1) + at(i + 1)) * kTapInner + at(i) * kTapCentre) +
         (at(i - 2) + at(i + 2)) * kTapOuter;
}

}  // namespace

void GaussianSmooth5(const Image<uint8_t>& src, Image<uint8_t>* dst) {
  EnsureSameSize(src, dst);
  const int w = src.width, h = src.height;
  if (w == 0 || h == 0) return;
  std::vector<float> f(static_cast<size_t>(w) * h);
  // Horizontal pass: the whole source is read before dst is written, which
  // is what lets dst be src.
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = src.Row(y);
    float* out = f.data() + static_cast<size_t>(y) * w;
    if (w < kMinSmoothedLength) {
      std::copy(row, row + w, out);
      continue;
    }
    auto at = [row](int i) { return static_cast<float>(row[i]); };
    out[0] = Tap5(0, w, at);
    out[1] = Tap5(1, w, at);
    for (int x = 2; x <= w - 3; ++x) {
      out[x] = ((at(x - 1) + at(x + 1)) * kTapInner + at(x) * kTapCentre) +
               (at(x - 2) + at(x + 2)) * kTapOuter;
    }
    out[w - 2] = Tap5(w - 2, w, at);
    out[w - 1] = Tap5(w - 1, w, at);
  }
  // Vertical pass, a row at a time for locality; Tap5's branch on y does not
  // depend on x.
  for (int y = 0; y < h; ++y) {
    uint8_t* out = dst->Row(y);
    if (h < kMinSmoothedLength) {
      const float* in = f.data() + static_cast<size_t>(y) * w;
      for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(static_cast<unsigned>(in[x] + 0.5f));
      continue;
    }
    if (y >= 2 && y <= h - 3) {
      // Interior rows: the same sums as Tap5, in a loop the compiler vectorises.
      const float* r0 = f.data() + static_cast<size_t>(y - 2) * w;
      const float* r1 = r0 + w;
      const float* r2 = r1 + w;
      const float* r3 = r2 + w;
      const float* r4 = r3 + w;
      for (int x = 0; x < w; ++x) {
        const float v = ((r1[x] + r3[x]) * kTapInner + r2[x] * kTapCentre) +
                        (r0[x] + r4[x]) * kTapOuter;
        out[x] = static_cast<uint8_t>(static_cast<unsigned>(v + 0.5f));
      }
      continue;
    }
    for (int x = 0; x < w; ++x) {
      const float* column = f.data() + x;
      auto at = [column, w](int i) { return column[static_cast<size_t>(i) * w]; };
      // The weights add up to 1, so the value stays within 0 ... 255.5.
      out[x] = static_cast<uint8_t>(static_cast<unsigned>(Tap5(y, h, at) + 0.5f));
    }
  }
}

void ResizeNearestGray(const Image<uint8_t>& src, float sx, float sy,
                       Image<uint8_t>* dst) {
  const int dw = std::max(0, util::TruncateToInt<int>(static_cast<float>(src.width) * sx));
  const int dh = std::max(0, util::TruncateToInt<int>(static_cast<float>(src.height) * sy));
  if (src.width == 0 || src.height == 0 || dw == 0 || dh == 0) {
    dst->Allocate(0, 0);
    return;
  }
  dst->Allocate(dw, dh);
  const float step_x = static_cast<float>(src.width) / static_cast<float>(dw);
  const float step_y = static_cast<float>(src.height) / static_cast<float>(dh);
  std::vector<int> col(dw);
  for (int x = 0; x < dw; ++x) {
    col[x] = std::min(util::TruncateToInt<int>(step_x * static_cast<float>(x) + 0.5f),
                      src.width - 1);
  }
  for (int y = 0; y < dh; ++y) {
    const int row = std::min(util::TruncateToInt<int>(step_y * static_cast<float>(y) + 0.5f),
                             src.height - 1);
    const uint8_t* in = src.Row(row);
    uint8_t* out = dst->Row(y);
    for (int x = 0; x < dw; ++x) out[x] = in[col[x]];
  }
}

}  // namespace rectifier
