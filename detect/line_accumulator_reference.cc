/*
 * Votes for lines pixel by pixel and finds local maxima with a sliding window. The vote builds a
 * table from the non-zero pixels, then hands it to LinesFromVote, which fills both lists. The
 * maxima come from two one-dimensional SlidingMax passes, since a rectangle's maximum is the
 * row-wise maximum of its column maxima.
 */
#include "detect/line_accumulator_reference.h"

#include <algorithm>
#include <vector>

#include "detect/line_accumulator_internal.h"

namespace rectifier {

void AccumulateLinesReference(ImageView<uint8_t> edges, float angle, int dx, int dy,
                              EdgeLineList* first, EdgeLineList* second) {
  line_vote::VoteAngles steps;
  line_vote::AngleSteps(angle, &steps);
  Image<MomentCell> table = line_vote::EmptyTable();
  const float half_w = line_vote::CentreOf(edges.width);
  const float half_h = line_vote::CentreOf(edges.height);
  for (int y = 0; y < edges.height; ++y) {
    for (int x = 0; x < edges.width; ++x) {
      if (edges.At(x, y) == 0) continue;
      line_vote::Vote(x, y, static_cast<float>(x) - half_w, static_cast<float>(y) - half_h, steps,
                      &table);
    }
  }
  line_vote::LinesFromVote(steps, edges, dx, dy, table, false, first, second);
}

void LocalMaximaReference(ImageView<uint8_t> src, int width, int height, Image<uint8_t>* dst) {
  const int w = src.width, h = src.height;
  Image<uint8_t> result(w, h);
  if (w > 0 && h > 0) {
    // Down the columns through a transposed copy, then along the rows.
    Image<uint8_t> transposed(h, w), column_max(h, w);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) transposed.At(y, x) = src.At(x, y);
    }
    for (int x = 0; x < w; ++x) SlidingMax(transposed.Row(x), h, height, column_max.Row(x));
    std::vector<uint8_t> line(w), window_max(w);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) line[x] = column_max.At(y, x);
      SlidingMax(line.data(), w, width, window_max.data());
      // Equal peaks in one window all survive, because the test is equality with the maximum.
      for (int x = 0; x < w; ++x) result.At(x, y) = src.At(x, y) == window_max[x] ? src.At(x, y) : 0;
    }
  }
  *dst = std::move(result);
}

void SlidingMax(const uint8_t* in, int n, int window, uint8_t* out) {
  if (n <= 0) return;
  // Capping r at n keeps the first fill inside the input; a window of 10 gives r = 5, so 11
  // positions.
  const int r = std::min(std::max(window, 0) / 2, n);
  // Positions whose values decrease from front to back.
  std::vector<int> queue(n);
  int front = 0, back = 0;
  auto push = [&](int i) {
    while (back > front && in[queue[back - 1]] < in[i]) --back;
    queue[back++] = i;
  };
  for (int i = 0; i < r; ++i) push(i);
  for (int x = 0; x < n; ++x) {
    if (x + r < n) push(x + r);
    out[x] = in[queue[front]];
    // Position x - r expires only after out[x] has used it.
    if (queue[front] == x - r) ++front;
  }
}

}  // namespace rectifier
