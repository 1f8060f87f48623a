#include "detect/gradients.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "image/filters.h"
#include "util/float_to_int.h"

namespace rectifier {
namespace {

constexpr int32_t kMinSquaredMagnitude = 1000;
// Weight of the smaller squared component in the one-division arc tangent
// approximation atan(z) ~ z / (1 + 0.28 z^2).
constexpr float kAtanFactor = 0.28f;
constexpr float kDivisionGuard = 1.1920929e-07f;  // float epsilon
constexpr int kBins = 90;                         // degrees modulo 90
constexpr float kPiF = 3.1415927f;
constexpr float kHalfPiF = 1.5707964f;
constexpr float kThreeHalvesPiF = 4.712389f;
constexpr float kTwoPiF = 6.2831855f;
constexpr double kPi = 3.141592653589793;

// Direction of (gx, gy) in [0, 2 pi), approximately.
float ApproximateDirection(int32_t gx, int32_t gy) {
  const float xy = static_cast<float>(gx * gy);
  const float xx = static_cast<float>(gx * gx);
  const float yy = static_cast<float>(gy * gy);
  if (gy * gy > gx * gx) {
    const float base = gy >= 0 ? kHalfPiF : kThreeHalvesPiF;
    return base - xy / ((yy + xx * kAtanFactor) + kDivisionGuard);
  }
  const float base = gx < 0 ? kPiF : (gy >= 0 ? 0.0f : kTwoPiF);
  return base + xy / ((xx + yy * kAtanFactor) + kDivisionGuard);
}

}  // namespace

void ComputeSobelX(ImageView<uint8_t> image, Image<int16_t>* gx) {
  EnsureSameSize(image, gx);
  const int w = image.width, h = image.height;
  if (w == 0 || h == 0) return;
  Image<int16_t> t(w, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = image.Row(y);
    int16_t* out = t.Row(y);
    out[0] = 0;
    out[w - 1] = 0;
    for (int x = 1; x <= w - 2; ++x) out[x] = static_cast<int16_t>(in[x + 1] - in[x - 1]);
  }
  for (int y = 0; y < h; ++y) {
    // The row outside is the mirror of the row inside; a single row is its
    // own neighbour.
    const int16_t* up = t.Row(y > 0 ? y - 1 : (h > 1 ? 1 : 0));
    const int16_t* mid = t.Row(y);
    const int16_t* down = t.Row(y < h - 1 ? y + 1 : (h > 1 ? h - 2 : 0));
    int16_t* out = gx->Row(y);
    for (int x = 0; x < w; ++x) out[x] = static_cast<int16_t>(up[x] + 2 * mid[x] + down[x]);
  }
}

void ComputeSobelY(ImageView<uint8_t> image, Image<int16_t>* gy) {
  EnsureSameSize(image, gy);
  const int w = image.width, h = image.height;
  if (w == 0 || h == 0) return;
  Image<int16_t> t(w, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* __restrict in = image.Row(y);
    int16_t* __restrict out = t.Row(y);
    if (w == 1) {  // the pixel is its own neighbour on both sides
      out[0] = static_cast<int16_t>(4 * in[0]);
      continue;
    }
    // The border columns mirror their one neighbour; the interior needs no
    // index tests.
    out[0] = static_cast<int16_t>(2 * (in[0] + in[1]));
    for (int x = 1; x <= w - 2; ++x) {
      out[x] = static_cast<int16_t>(in[x - 1] + 2 * in[x] + in[x + 1]);
    }
    out[w - 1] = static_cast<int16_t>(2 * (in[w - 2] + in[w - 1]));
  }
  for (int y = 0; y < h; ++y) {
    int16_t* __restrict out = gy->Row(y);
    if (y == 0 || y == h - 1) {
      std::fill(out, out + w, 0);
      continue;
    }
    const int16_t* __restrict up = t.Row(y - 1);
    const int16_t* __restrict down = t.Row(y + 1);
    for (int x = 0; x < w; ++x) out[x] = static_cast<int16_t>(down[x] - up[x]);
  }
}

float DominantOrientationAngle(ImageView<int16_t> gx, ImageView<int16_t> gy) {
  std::array<float, kBins> bins{};
  for (int row = 0; row < gx.height; ++row) {
    const int16_t* gx_row = gx.Row(row);
    const int16_t* gy_row = gy.Row(row);
    for (int i = 0; i < gx.width; ++i) {
      const int32_t x = gx_row[i], y = gy_row[i];
      const int32_t m2 = x * x + y * y;
      if (m2 <= kMinSquaredMagnitude) continue;
      const float a = ApproximateDirection(x, y);
      int bin = util::TruncateToInt<int>(a * 180.0f / kPiF) % kBins;
      if (bin < 0) bin += kBins;  // a is never negative; kept in range regardless
      bins[bin] = static_cast<float>(bins[bin] + std::sqrt(static_cast<double>(m2)));
    }
  }
  int best = 0;
  float best_value = 0.0f;
  for (int b = 0; b < kBins; ++b) {
    if (bins[b] > best_value) {
      best_value = bins[b];
      best = b;
    }
  }
  if (best > 44) best -= kBins;
  return static_cast<float>(best * -kPi / 180.0);
}

}  // namespace rectifier
