#include "detect/edge_map.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "detect/edge_map_internal.h"
#include "image/filters.h"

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

// Both filters compare each pixel with its two neighbours along (dx, dy).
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
    const uint8_t* next = row_at(y + dy);
    const uint8_t* prev = row_at(y - dy);
    uint8_t* out = dst->Row(y);
    auto slow = [&](int x) {
      const uint8_t v = row[x];
      const bool has_next = next != nullptr && x + dx >= 0 && x + dx < w;
      const bool has_prev = prev != nullptr && x - dx >= 0 && x - dx < w;
      out[x] = op(v, has_next, has_next ? next[x + dx] : v, has_prev,
                  has_prev ? prev[x - dx] : v);
    };
    int x = 0;
    const int lo = std::abs(dx), hi = w - std::abs(dx);
    if (next == nullptr || prev == nullptr || lo >= hi) {
      for (; x < w; ++x) slow(x);
      continue;
    }
    for (; x < lo; ++x) slow(x);
    // Interior: both neighbours inside, no bounds tests.
    for (; x < hi; ++x) out[x] = op(row[x], true, next[x + dx], true, prev[x - dx]);
    for (; x < w; ++x) slow(x);
  }
}

}  // namespace

SuppressionDirection BuildEdgeMap(ImageView<int16_t> gx, ImageView<int16_t> gy, float angle,
                                  Image<uint8_t>* edges) {
  const edge_map::Orientation o = edge_map::OrientationOf(angle);
  const int w = gx.width, h = gx.height;
  Image<uint8_t> strength(w, h);
  const Runs runs = gx.contiguous() && gy.contiguous() ? RunsOf(gx) : Runs{h, w};
  for (int r = 0; r < runs.count; ++r) {
    // Local pointers: the byte stores could otherwise alias the views.
    const int16_t* __restrict x_grad = gx.Row(r);
    const int16_t* __restrict y_grad = gy.Row(r);
    uint8_t* __restrict out = strength.data + static_cast<size_t>(r) * runs.length;
    if (!o.finite) {
      std::fill(out, out + runs.length, 0);
      continue;
    }
    for (int i = 0; i < runs.length; ++i) out[i] = edge_map::Strength(o.s, o.c, x_grad[i], y_grad[i]);
  }
  SuppressNonMaxima(strength, o.step.dx, o.step.dy, edges);
  const int t = TopCountThreshold(*edges, edge_map::EdgeQuota(w, h)) & 0xFF;  // 256 becomes 0
  Binarize(*edges, t);
  return o.step;
}

void SuppressNonMaxima(ImageView<uint8_t> src, int dx, int dy, Image<uint8_t>* dst) {
  NeighbourFilter(src, dx, dy, dst, edge_map::SuppressOp());
}

void DilateAlong(ImageView<uint8_t> src, int dx, int dy, Image<uint8_t>* dst) {
  NeighbourFilter(src, dx, dy, dst, edge_map::DilateOp());
}

int TopCountThreshold(ImageView<uint8_t> image, int n) {
  if (n <= 0) return kLevels;
  // Four partial histograms, so that runs of equal values do not wait on one
  // counter.
  constexpr int kLanes = 4;
  std::array<std::array<int, kLevels>, kLanes> partial{};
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
  for (int value = kLevels - 1; value >= 0; --value) {
    n -= partial[0][value] + partial[1][value] + partial[2][value] + partial[3][value];
    if (n <= 0) return value;
  }
  return 0;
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
