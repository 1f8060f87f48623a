#include "image/filters_reference.h"

#include <algorithm>
#include <vector>

#include "image/filters.h"
#include "image/filters_internal.h"

namespace rectifier {

using namespace gaussian5;  // NOLINT(build/namespaces)

void GaussianSmooth5Reference(ImageView<uint8_t> src, Image<uint8_t>* dst) {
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
      out[x] = Tap5Interior(at(x - 2), at(x - 1), at(x), at(x + 1), at(x + 2));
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
      for (int x = 0; x < w; ++x) out[x] = RoundSmoothed(in[x]);
      continue;
    }
    if (y >= 2 && y <= h - 3) {
      // Interior rows: Tap5's general formula, in a loop the compiler vectorises.
      const float* r0 = f.data() + static_cast<size_t>(y - 2) * w;
      const float* r1 = r0 + w;
      const float* r2 = r1 + w;
      const float* r3 = r2 + w;
      const float* r4 = r3 + w;
      for (int x = 0; x < w; ++x) {
        out[x] = RoundSmoothed(Tap5Interior(r0[x], r1[x], r2[x], r3[x], r4[x]));
      }
      continue;
    }
    for (int x = 0; x < w; ++x) {
      const float* column = f.data() + x;
      auto at = [column, w](int i) { return column[static_cast<size_t>(i) * w]; };
      out[x] = RoundSmoothed(Tap5(y, h, at));
    }
  }
}

}  // namespace rectifier
