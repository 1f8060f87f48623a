#include "detect/accurate/edges.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "detect/accurate/angles.h"
#include "detect/accurate/constants.h"

// The smoothing and the Sobel pair are our own, not the image room's
// GaussianSmooth5 and detect's ComputeSobelX/Y: those round the smoothed
// plane back to 8 bits, where these keep sixteenths of a gray level, which a
// faint page on a light desk needs (its steps are a few gray levels); the
// results differ in their bits.

namespace rectifier {
namespace accurate {
namespace {

int Reflect(int i, int n) {
  if (i < 0) return -i;
  if (i >= n) return 2 * n - 2 - i;
  return i;
}

// The plane smoothed by the 5-tap binomial (sigma 1), in sixteenths of a
// gray level.
void Smooth(const Image<uint8_t>& in, std::vector<int32_t>* out) {
  const int w = in.width, h = in.height;
  std::vector<int32_t> rows(static_cast<size_t>(w) * h);
  const auto tap5 = [](int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
    return a + 4 * b + 6 * c + 4 * d + e;
  };
  for (int y = 0; y < h; ++y) {
    const uint8_t* r = in.data + static_cast<size_t>(y) * w;
    int32_t* o = &rows[static_cast<size_t>(y) * w];
    const auto edge = [&](int x) {
      o[x] = tap5(r[Reflect(x - 2, w)], r[Reflect(x - 1, w)], r[x], r[Reflect(x + 1, w)],
                  r[Reflect(x + 2, w)]);
    };
    for (int x = 0; x < std::min(2, w); ++x) edge(x);
    for (int x = 2; x + 2 < w; ++x) o[x] = tap5(r[x - 2], r[x - 1], r[x], r[x + 1], r[x + 2]);
    for (int x = std::max(2, w - 2); x < w; ++x) edge(x);
  }
  out->resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const int32_t* a = &rows[static_cast<size_t>(Reflect(y - 2, h)) * w];
    const int32_t* b = &rows[static_cast<size_t>(Reflect(y - 1, h)) * w];
    const int32_t* c = &rows[static_cast<size_t>(y) * w];
    const int32_t* d = &rows[static_cast<size_t>(Reflect(y + 1, h)) * w];
    const int32_t* e = &rows[static_cast<size_t>(Reflect(y + 2, h)) * w];
    int32_t* o = &(*out)[static_cast<size_t>(y) * w];
    for (int x = 0; x < w; ++x) o[x] = (tap5(a[x], b[x], c[x], d[x], e[x]) + 8) >> 4;
  }
}

// Weak pixels (1) 8-connected to a strong one (2) become edges; the rest
// are cleared.
void Hysteresis(int w, int h, std::vector<uint8_t>* edges) {
  std::vector<uint8_t>& e = *edges;
  std::vector<int32_t> stack;
  for (size_t i = 0; i < e.size(); ++i) {
    if (e[i] != 2) continue;
    e[i] = 3;
    stack.push_back(static_cast<int32_t>(i));
    while (!stack.empty()) {
      const int32_t j = stack.back();
      stack.pop_back();
      const int x = j % w, y = j / w;
      for (int oy = -1; oy <= 1; ++oy) {
        for (int ox = -1; ox <= 1; ++ox) {
          const int nx = x + ox, ny = y + oy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const size_t k = static_cast<size_t>(ny) * w + nx;
          if (e[k] == 1 || e[k] == 2) {
            e[k] = 3;
            stack.push_back(static_cast<int32_t>(k));
          }
        }
      }
    }
  }
  for (uint8_t& v : e) v = v == 3 ? 1 : 0;
}

void CollectPixels(Analysis* a) {
  const int w = a->w, h = a->h;
  std::vector<int32_t> count(kAngleBins + 1, 0);
  std::vector<int16_t> bins;
  std::vector<EdgePixel> raw;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (!a->edges[i]) continue;
      const int b = AngleBin(a->g.gx[i], a->g.gy[i]);
      raw.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), a->g.gx[i], a->g.gy[i]});
      bins.push_back(static_cast<int16_t>(b));
      ++count[b + 1];
    }
  }
  for (int k = 0; k < kAngleBins; ++k) count[k + 1] += count[k];
  a->bin_start = count;
  a->pixels.resize(raw.size());
  std::vector<int32_t> next(count.begin(), count.end() - 1);
  for (size_t i = 0; i < raw.size(); ++i) a->pixels[next[bins[i]]++] = raw[i];
}

// Per pixel the Sobel pair of the plane (Y, U, V) that changes most.
void ComputePlaneGradients(const Planes& p, Gradients* g) {
  const int w = p.w, h = p.h;
  g->w = w;
  g->h = h;
  const size_t n = static_cast<size_t>(w) * h;
  g->gx.assign(n, 0);
  g->gy.assign(n, 0);
  g->mag2.assign(n, 0);
  std::vector<int32_t> s;
  std::vector<int32_t> sx(w), sy(w);
  const int planes = p.chroma ? 3 : 1;
  for (int k = 0; k < planes; ++k) {
    Smooth(k == 0 ? p.y : k == 1 ? p.u : p.v, &s);
    const uint32_t gain2 = k == 0 ? 1 : kChromaGain * kChromaGain;
    for (int y = 0; y < h; ++y) {
      const int32_t* up = &s[static_cast<size_t>(Reflect(y - 1, h)) * w];
      const int32_t* mid = &s[static_cast<size_t>(y) * w];
      const int32_t* down = &s[static_cast<size_t>(Reflect(y + 1, h)) * w];
      const auto pixel = [&](int x, int l, int r) {
        sx[x] = (up[r] + 2 * mid[r] + down[r]) - (up[l] + 2 * mid[l] + down[l]);
        sy[x] = (down[l] + 2 * down[x] + down[r]) - (up[l] + 2 * up[x] + up[r]);
      };
      pixel(0, 1, 1);
      // The inner columns without border tests, for the vectoriser.
      for (int x = 1; x + 1 < w; ++x) {
        sx[x] = (up[x + 1] + 2 * mid[x + 1] + down[x + 1]) - (up[x - 1] + 2 * mid[x - 1] + down[x - 1]);
        sy[x] = (down[x - 1] + 2 * down[x] + down[x + 1]) - (up[x - 1] + 2 * up[x] + up[x + 1]);
      }
      pixel(w - 1, w - 2, w - 2);
      int16_t* gx = &g->gx[static_cast<size_t>(y) * w];
      int16_t* gy = &g->gy[static_cast<size_t>(y) * w];
      uint32_t* mag2 = &g->mag2[static_cast<size_t>(y) * w];
      for (int x = 0; x < w; ++x) {
        const uint32_t m =
            (static_cast<uint32_t>(sx[x] * sx[x]) + static_cast<uint32_t>(sy[x] * sy[x])) * gain2;
        const bool stronger = m > mag2[x];
        mag2[x] = stronger ? m : mag2[x];
        gx[x] = stronger ? static_cast<int16_t>(sx[x]) : gx[x];
        gy[x] = stronger ? static_cast<int16_t>(sy[x]) : gy[x];
      }
    }
  }
}

// Thin edges (non-maximum suppression across the gradient, hysteresis),
// 1 = edge. The one-pixel frame is left clear.
void FindEdges(const Gradients& g, std::vector<uint8_t>* edges) {
  const int w = g.w, h = g.h;
  // Sobel of sixteenths over 4: the gradient in gray levels is raw / 64.
  const double unit = 64;
  const uint32_t weak = static_cast<uint32_t>(kWeakGradient * unit * kWeakGradient * unit);
  const uint32_t strong = static_cast<uint32_t>(kStrongGradient * unit * kStrongGradient * unit);
  std::vector<uint8_t>& e = *edges;
  e.assign(static_cast<size_t>(w) * h, 0);
  for (int y = 1; y + 1 < h; ++y) {
    for (int x = 1; x + 1 < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const uint32_t m = g.mag2[i];
      if (m < weak) continue;
      const int64_t ax = std::abs(g.gx[i]), ay = std::abs(g.gy[i]);
      int dx, dy;  // the neighbour across the edge: tan 22.5 degrees is .414
      if (ay * 1000 <= ax * 414) {
        dx = 1, dy = 0;
      } else if (ax * 1000 <= ay * 414) {
        dx = 0, dy = 1;
      } else {
        dx = 1;
        dy = (g.gx[i] > 0) == (g.gy[i] > 0) ? 1 : -1;
      }
      const uint32_t a = g.mag2[i + dy * static_cast<ptrdiff_t>(w) + dx];
      const uint32_t b = g.mag2[i - dy * static_cast<ptrdiff_t>(w) - dx];
      if (!((m >= a && m > b) || (m > a && m >= b))) continue;
      e[i] = m >= strong ? 2 : 1;
    }
  }
  Hysteresis(w, h, edges);
}

}  // namespace

void AnalyseEdges(const Planes& p, Analysis* a) {
  a->w = p.w;
  a->h = p.h;
  a->cx = a->w / 2.0;
  a->cy = a->h / 2.0;
  a->reach = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(a->w) * a->w +
                                                  static_cast<double>(a->h) * a->h) / 2)) + 2;
  ComputePlaneGradients(p, &a->g);
  FindEdges(a->g, &a->edges);
  CollectPixels(a);
}

}  // namespace accurate
}  // namespace rectifier
