/*
 * Plain per-pixel versions of the edge map steps, built from the tests and formulas shared through
 * edge_map_internal.h. A map goes through strength, thinning, the threshold for the quota and
 * binarisation, in that order, so the quota counts pixels that survived the thinning. The two
 * neighbour filters share one loop and differ only in the operation passed to it.
 */
#include "detect/edge_map_reference.h"

#include <array>

#include "detect/edge_map_internal.h"
#include "image/filters.h"

namespace rectifier {
namespace {

template <typename Op>
void NeighbourFilterReference(ImageView<uint8_t> src, int dx, int dy, Image<uint8_t>* dst,
                              Op op) {
  // Neighbours are read from a copy, so an in-place call does not see pixels already written.
  Image<uint8_t> in;
  CopyView(src, &in);
  EnsureSameSize(src, dst);
  auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < in.width && y < in.height; };
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      const uint8_t v = in.At(x, y);
      const bool has_next = inside(x + dx, y + dy);
      const bool has_prev = inside(x - dx, y - dy);
      // An outside neighbour is not read; v stands in for it and the flag makes the operation
      // ignore it.
      dst->At(x, y) = op(v, has_next, has_next ? in.At(x + dx, y + dy) : v, has_prev,
                         has_prev ? in.At(x - dx, y - dy) : v);
    }
  }
}

}  // namespace

SuppressionDirection BuildEdgeMapReference(ImageView<int16_t> gx, ImageView<int16_t> gy,
                                           float angle, Image<uint8_t>* edges) {
  const edge_map::Orientation o = edge_map::OrientationOf(angle);
  Image<uint8_t> strength(gx.width, gx.height);
  for (int y = 0; y < gx.height; ++y) {
    for (int x = 0; x < gx.width; ++x) {
      // Converting NaN to int is undefined, so an angle without finite sine and cosine gives
      // strength 0 everywhere, which ends as a map full of 255.
      strength.At(x, y) = o.finite ? edge_map::Strength(o.s, o.c, gx.At(x, y), gy.At(x, y)) : 0;
    }
  }
  SuppressNonMaximaReference(strength, o.step.dx, o.step.dy, edges);
  const int quota = edge_map::EdgeQuota(gx.width, gx.height);
  const int t = TopCountThresholdReference(*edges, quota) & 0xFF;  // 256 becomes 0
  for (int i = 0; i < edges->size(); ++i) edges->data[i] = edges->data[i] >= t ? 255 : 0;
  return o.step;
}

void SuppressNonMaximaReference(ImageView<uint8_t> src, int dx, int dy, Image<uint8_t>* dst) {
  NeighbourFilterReference(src, dx, dy, dst, edge_map::SuppressOp());
}

void DilateAlongReference(ImageView<uint8_t> src, int dx, int dy, Image<uint8_t>* dst) {
  NeighbourFilterReference(src, dx, dy, dst, edge_map::DilateOp());
}

int TopCountThresholdReference(ImageView<uint8_t> image, int n) {
  if (n <= 0) return edge_map::kLevels;
  std::array<int, edge_map::kLevels> histogram{};
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) ++histogram[image.At(x, y)];
  }
  // Counts down from the brightest value until the quota is used up. For 0, 0, 5, 5, 5, 9, 200,
  // 255 and n = 4, n drops to 3, 2, 1 and then -2 at value 5, which is returned.
  for (int value = edge_map::kLevels - 1; value >= 0; --value) {
    n -= histogram[value];
    if (n <= 0) return value;
  }
  return 0;
}

}  // namespace rectifier
