#include "detect/edge_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "image/filters.h"
#include "util/float_to_int.h"

namespace rectifier {
namespace {

constexpr float kDirectionScale = 0.25f;
constexpr float kSin22_5 = 0.38268343f;  // beyond it a component takes a step
constexpr float kEdgeFraction = 0.01f;
constexpr int kLevels = 256;

int Sign3(float t) {
  if (t > kSin22_5) return 1;
  if (t < -kSin22_5) return -1;
  return 0;
}

bool Inside(const Image<uint8_t>& image, int x, int y) {
  return x >= 0 && y >= 0 && x < image.width && y < image.height;
}

// Both filters compare each pixel with its two neighbours along (dx, dy);
// they read a copy when writing in place.
template <typename Op>
void NeighbourFilter(const Image<uint8_t>& src, int dx, int dy, Image<uint8_t>* dst, Op op) {
  Image<uint8_t> copy;
  const Image<uint8_t>* in = &src;
  if (dst == &src) {
    copy.Allocate(src.width, src.height);
    std::copy(src.data, src.data + src.size(), copy.data);
    in = &copy;
  }
  EnsureSameSize(src, dst);
  const int w = src.width, h = src.height;
  for (int y = 0; y < h; ++y) {
    const bool rows_inside = y + dy >= 0 && y + dy < h && y - dy >= 0 && y - dy < h;
    const uint8_t* row = in->Row(y);
    uint8_t* out = dst->Row(y);
    int x = 0;
    auto slow = [&](int x) {
      const uint8_t v = row[x];
      const bool has_next = Inside(*in, x + dx, y + dy);
      const bool has_prev = Inside(*in, x - dx, y - dy);
      out[x] = op(v, has_next, has_next ? in->At(x + dx, y + dy) : v, has_prev,
                  has_prev ? in->At(x - dx, y - dy) : v);
    };
    const int lo = std::abs(dx), hi = w - std::abs(dx);
    if (!rows_inside || lo >= hi) {
      for (; x < w; ++x) slow(x);
      continue;
    }
    for (; x < lo; ++x) slow(x);
    // Interior: both neighbours inside, no bounds tests.
    const uint8_t* next = in->Row(y + dy);
    const uint8_t* prev = in->Row(y - dy);
    for (; x < hi; ++x) out[x] = op(row[x], true, next[x + dx], true, prev[x - dx]);
    for (; x < w; ++x) slow(x);
  }
}

}  // namespace

SuppressionDirection BuildEdgeMap(const Image<int16_t>& gx, const Image<int16_t>& gy,
                                  float angle, Image<uint8_t>* edges) {
  float s, c;
  sincosf(angle, &s, &c);
  Image<uint8_t> direction(gx.width, gx.height);
  const int n = gx.size();
  // Local pointers: the byte stores could otherwise alias the images' members.
  const int16_t* __restrict x_grad = gx.data;
  const int16_t* __restrict y_grad = gy.data;
  uint8_t* __restrict out = direction.data;
  if (std::isfinite(s) && std::isfinite(c)) {
    // |c gy + s gx| <= 2^15 * sqrt(2) for any 16-bit gradients: the plain
    // conversions below are always in range.
    for (int i = 0; i < n; ++i) {
      const int v = static_cast<int>(c * static_cast<float>(y_grad[i]) +
                                     s * static_cast<float>(x_grad[i]) + 0.5f);
      const int d = static_cast<int>(static_cast<float>(std::abs(v)) * kDirectionScale + 0.5f);
      out[i] = static_cast<uint8_t>(d & 0xFF);  // keeps the low 8 bits, as stored
    }
  } else {
    // An angle that is not a number: every component is NaN, converted to 0.
    std::fill(out, out + n, 0);
  }
  const SuppressionDirection step{Sign3(s), Sign3(c)};
  SuppressNonMaxima(direction, step.dx, step.dy, edges);
  const int quota = util::TruncateToInt<int>(static_cast<float>(gx.width) * kEdgeFraction *
                                             static_cast<float>(gx.height));
  const int t = TopCountThreshold(*edges, quota) & 0xFF;  // 256 becomes 0
  Binarize(edges, t);
  return step;
}

SuppressionDirection BuildEdgeMapReference(const Image<int16_t>& gx, const Image<int16_t>& gy,
                                  float angle, Image<uint8_t>* edges) {
  float s, c;
  sincosf(angle, &s, &c);
  Image<uint8_t> direction(gx.width, gx.height);
  const int n = gx.size();
  if (std::isfinite(s) && std::isfinite(c)) {
    // |c gy + s gx| <= 2^15 * sqrt(2) for any 16-bit gradients: the plain
    // conversions below are always in range.
    for (int i = 0; i < n; ++i) {
      const int v = static_cast<int>(c * gy.data[i] + s * gx.data[i] + 0.5f);
      const int d = static_cast<int>(static_cast<float>(std::abs(v)) * kDirectionScale + 0.5f);
      direction.data[i] = static_cast<uint8_t>(d & 0xFF);  // keeps the low 8 bits, as stored
    }
  } else {
    // An angle that is not a number: every component is NaN, converted to 0.
    std::fill(direction.data, direction.data + n, 0);
  }
  const SuppressionDirection step{Sign3(s), Sign3(c)};
  SuppressNonMaxima(direction, step.dx, step.dy, edges);
  const int quota = util::TruncateToInt<int>(static_cast<float>(gx.width) * kEdgeFraction *
                                             static_cast<float>(gx.height));
  const int t = TopCountThresholdReference(*edges, quota) & 0xFF;  // 256 becomes 0
  for (int i = 0; i < edges->size(); ++i) edges->data[i] = edges->data[i] >= t ? 255 : 0;
  return step;
}

void SuppressNonMaxima(const Image<uint8_t>& src, int dx, int dy, Image<uint8_t>* dst) {
  NeighbourFilter(src, dx, dy, dst,
                  [](uint8_t v, bool has_next, uint8_t next, bool has_prev, uint8_t prev) {
                    const bool keep = (!has_next || v >= next) && (!has_prev || v >= prev);
                    return keep ? v : uint8_t{0};
                  });
}

void DilateAlong(const Image<uint8_t>& src, int dx, int dy, Image<uint8_t>* dst) {
  NeighbourFilter(src, dx, dy, dst,
                  [](uint8_t v, bool has_next, uint8_t next, bool has_prev, uint8_t prev) {
                    if (has_next) v = std::max(v, next);
                    if (has_prev) v = std::max(v, prev);
                    return v;
                  });
}

int TopCountThreshold(const Image<uint8_t>& image, int n) {
  if (n <= 0) return kLevels;
  // Four partial histograms, so that runs of equal values do not wait on one
  // counter.
  constexpr int kLanes = 4;
  std::array<std::array<int, kLevels>, kLanes> partial{};
  const uint8_t* p = image.data;
  const int size = image.size();
  int i = 0;
  for (; i + kLanes <= size; i += kLanes) {
    ++partial[0][p[i]];
    ++partial[1][p[i + 1]];
    ++partial[2][p[i + 2]];
    ++partial[3][p[i + 3]];
  }
  for (; i < size; ++i) ++partial[0][p[i]];
  for (int value = kLevels - 1; value >= 0; --value) {
    n -= partial[0][value] + partial[1][value] + partial[2][value] + partial[3][value];
    if (n <= 0) return value;
  }
  return 0;
}

int TopCountThresholdReference(const Image<uint8_t>& image, int n) {
  if (n <= 0) return kLevels;
  std::array<int, kLevels> histogram{};
  for (int i = 0; i < image.size(); ++i) ++histogram[image.data[i]];
  int value = kLevels - 1;
  for (; value >= 0; --value) {
    n -= histogram[value];
    if (n <= 0) return value;
  }
  return 0;
}

void Binarize(Image<uint8_t>* image, int t) {
  uint8_t* p = image->data;
  const int n = image->size();
  if (t <= 0 || t > 255) {
    std::fill(p, p + n, t <= 0 ? 255 : 0);
    return;
  }
  // A byte compare against a byte threshold, which vectorises.
  const uint8_t threshold = static_cast<uint8_t>(t);
  for (int i = 0; i < n; ++i) p[i] = p[i] >= threshold ? 255 : 0;
}

}  // namespace rectifier
