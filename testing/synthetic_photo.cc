/*
 * Draws a page on a desk by working backwards: MakePhoto carries points of a photo pixel through a
 * homography into the page's plane and takes their colour from the flat page, from what lies
 * beneath it, or from the desk. ProjectPage can supply the four corners this needs from a camera
 * pose; MakeDefaultPhoto chains the two. The page and the scene are built once, before the pixel
 * loop; strokes over the page, lighting, noise and blur then follow in that order. All randomness
 * is a hash of indices and a seed, so no generator state passes between calls and equal options
 * give equal pictures.
 */
#include "testing/synthetic_photo.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "util/portable_math.h"

namespace rectifier {
namespace test_support {
namespace {

using util::kPi;

// Deterministic noise on every platform: a hash of position and seed.
uint32_t Hash(uint32_t a, uint32_t b, uint32_t c) {
  // Negative arguments wrap to large unsigned values and the products wrap at 64 bits, both well
  // defined in C++. The three multipliers differ so that the arguments are not interchangeable.
  uint64_t h = (static_cast<uint64_t>(a) * 0x9E3779B97F4A7C15ull) ^
               (static_cast<uint64_t>(b) * 0xC2B2AE3D27D4EB4Full) ^
               (static_cast<uint64_t>(c) * 0x165667B19E3779F9ull);
  // A product carries bits upwards only, so the shifts bring high bits back down. Without them the
  // low bits returned, which callers use through % 3, % 4 and % 5, would depend on the low bits of
  // the arguments alone.
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  return static_cast<uint32_t>(h);
}

// Uniform in [-1, 1).
double Noise(uint32_t a, uint32_t b, uint32_t c) {
  // The divisor is 2^31: hash 0 gives -1, 2^31 gives 0, and the largest hash stays just below 1.
  return Hash(a, b, c) / 2147483648.0 - 1.0;
}

uint8_t Clamp(double v) {
  // Written as a negation so that NaN also ends here; converting NaN to an integer would be
  // undefined.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v + 0.5);
}

struct Homography {
  double m[9];  // row-major, column vectors: (x, y, w) = M (u, v, 1)

  void Apply(double u, double v, double* x, double* y) const {
    // Dividing by w makes the perspective, and also makes the matrix's overall scale irrelevant.
    // On the line where w is 0 the results are infinite or NaN, which the 0 ... 1 range tests of
    // the callers turn down.
    const double w = m[6] * u + m[7] * v + m[8];
    *x = (m[0] * u + m[1] * v + m[2]) / w;
    *y = (m[3] * u + m[4] * v + m[5]) / w;
  }
};

// Maps the unit square (0,0), (1,0), (1,1), (0,1) onto the four corners.
Homography SquareToQuad(const Corners& c) {
  const double x0 = c[0].x, y0 = c[0].y, x1 = c[1].x, y1 = c[1].y;
  const double x2 = c[2].x, y2 = c[2].y, x3 = c[3].x, y3 = c[3].y;
  // Both sums are 0 for a parallelogram, which leaves g = h = 0 and an affine map. Corners
  // (50,30), (150,30), (150,120), (50,120) give x = 100u + 50 and y = 90v + 30.
  const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
  const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
  // The corners c[1], c[2] and c[3] must not lie on one line, as det would then be 0 and is
  // divided by below.
  const double det = dx1 * dy2 - dx2 * dy1;
  // Cramer's rule on the two equations that send (1,1) to c[2]: g * dx1 + h * dx2 = sx, and the
  // same in y.
  const double g = (sx * dy2 - dx2 * sy) / det;
  const double h = (dx1 * sy - sx * dy1) / det;
  // With these entries the other three corners hold for whatever g and h are: at (1,0) the
  // numerator is x1 * (1 + g) and w is 1 + g, which leaves x1.
  return {{x1 - x0 + g * x1, x3 - x0 + h * x3, x0,  //
           y1 - y0 + g * y1, y3 - y0 + h * y3, y0,  //
           g, h, 1.0}};
}

// Returns the adjugate, not divided by the determinant. Apply divides by w, so the common factor
// cancels; the entries themselves are not those of the true inverse.
Homography Inverse(const Homography& h) {
  const double* a = h.m;
  Homography r;
  r.m[0] = a[4] * a[8] - a[5] * a[7];
  r.m[1] = a[2] * a[7] - a[1] * a[8];
  r.m[2] = a[1] * a[5] - a[2] * a[4];
  r.m[3] = a[5] * a[6] - a[3] * a[8];
  r.m[4] = a[0] * a[8] - a[2] * a[6];
  r.m[5] = a[2] * a[3] - a[0] * a[5];
  r.m[6] = a[3] * a[7] - a[4] * a[6];
  r.m[7] = a[1] * a[6] - a[0] * a[7];
  r.m[8] = a[0] * a[4] - a[1] * a[3];
  return r;
}

// The box is half-open: column x1 and row y1 stay unpainted. Clipping comes first, so a box that
// hangs over the edge loses that part, and one with x1 <= x0 paints nothing.
void FillRect(Image<RgbPixel>* page, int x0, int y0, int x1, int y1, RgbPixel c) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, page->width);
  y1 = std::min(y1, page->height);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) page->At(x, y) = c;
  }
}

// A word of letter-like glyphs (stems and bars of `stroke` pixels) filling
// the box x0 ... x1, y0 ... y1, so that seen from afar a line of text is a
// grey band, as print is, rather than a solid bar. Boxes too low for glyphs
// are filled.
void DrawWord(Image<RgbPixel>* page, int x0, int y0, int x1, int y1, int stroke, uint32_t seed,
              RgbPixel ink) {
  const int height = y1 - y0;
  // Three bars of `stroke` need at least three strokes of height. Body text of a 594 pixel page is
  // 7 high with stroke 1 and gets glyphs; on a 240 pixel page it is 3 high and becomes a solid
  // bar.
  if (height < 4 || stroke * 3 > height) {
    FillRect(page, x0, y0, x1, y1, ink);
    return;
  }
  // Glyph width: three fifths of the height, but at least two stems and a gap. Height 18 with
  // stroke 3 gives 10 pixels, and the next glyph starts 16 further on.
  const int cell = std::max(3 * stroke, height * 3 / 5);
  const int mid = y0 + (height - stroke) / 2;
  // A glyph that would cross x1 is left out, so a word may stop short of its box and a box
  // narrower than one cell stays empty.
  for (int x = x0, letter = 0; x + cell <= x1; x += cell + 2 * stroke, ++letter) {
    const int right = x + cell;
    FillRect(page, x, y0, x + stroke, y1, ink);  // every glyph has a left stem
    switch (Hash(letter, x0 + y0, seed) % 5) {
      case 0:  // round: both stems, top and bottom
        FillRect(page, right - stroke, y0, right, y1, ink);
        FillRect(page, x, y0, right, y0 + stroke, ink);
        FillRect(page, x, y1 - stroke, right, y1, ink);
        break;
      case 1:  // a single stem
        break;
      case 2:  // an arch
        FillRect(page, right - stroke, y0, right, y1, ink);
        FillRect(page, x, y0, right, y0 + stroke, ink);
        break;
      case 3:  // three bars
        FillRect(page, x, y0, right, y0 + stroke, ink);
        FillRect(page, x, mid, right, mid + stroke, ink);
        FillRect(page, x, y1 - stroke, right, y1, ink);
        break;
      default:  // a cup
        FillRect(page, right - stroke, y0, right, y1, ink);
        FillRect(page, x, y1 - stroke, right, y1, ink);
        break;
    }
  }
}

// Fabric is tested first and so wins over textured_desk.
RgbPixel PlainOrWoodDesk(const PhotoOptions& o, int x, int y) {
  if (o.fabric) {
    // Threads over and under each other in a checkerboard of cells, and the
    // cloth's broad drape.
    constexpr double kThread = 4.5;
    const double fx = x / kThread, fy = y / kThread;
    const double cx = std::floor(fx), cy = std::floor(fy);
    // Where the cell indices add up to an even number the thread is shaded across x, elsewhere
    // across y. At x = 10, y = 0 the cells are 2 and 0, so the shade is sin(pi * 0.22), about
    // 0.64: dark at a thread's edges, bright along its middle.
    const bool warp_on_top = (static_cast<int64_t>(cx + cy) & 1) == 0;
    const double thread = std::sin(kPi * (warp_on_top ? fx - cx : fy - cy));
    const double drape = std::sin(x * 0.013 + 2 * std::sin(y * 0.009));
    // The factor stays between 0.76 and 1.02. The offset on the seed keeps this noise apart from
    // the sensor noise, which hashes the same x and y with the plain seed.
    const double k = 0.84 + 0.1 * thread + 0.05 * drape + 0.03 * Noise(x, y, o.seed + 19);
    return {Clamp(o.desk.r * k), Clamp(o.desk.g * k), Clamp(o.desk.b * k)};
  }
  if (!o.textured_desk) return o.desk;
  // Wood grain: bands that wander along the x axis, plus fine fibres.
  const double wander = 14.0 * std::sin(x * 0.011 + 1.3 * std::sin(y * 0.004));
  const double band = std::sin((y + wander) * 0.07) * 0.5 + 0.5;
  // The integer division holds one noise value for nine pixels along x, which makes a fibre nine
  // long and one high.
  const double fibre = Noise(x / 9, y, o.seed + 17);
  const double k = 0.9 + 0.07 * band + 0.04 * fibre;
  return {Clamp(o.desk.r * k), Clamp(o.desk.g * k), Clamp(o.desk.b * k)};
}

RgbPixel Scale(RgbPixel c, double k) { return {Clamp(c.r * k), Clamp(c.g * k), Clamp(c.b * k)}; }

RgbPixel DeskColor(const PhotoOptions& o, int x, int y) {
  const RgbPixel c = PlainOrWoodDesk(o, x, y);
  if (o.desk_lines == PhotoOptions::DeskLines::kNone) return c;
  const double a = o.lines_angle_deg * kPi / 180;
  // The floor of 4 keeps the divisions below away from 0 and leaves part of a tile visible beside
  // its 2.5 pixel grout.
  const double period = std::max(4.0, static_cast<double>(o.lines_period));
  // The pixel in axes turned by the angle. At 0 degrees `across` is y, so slats run horizontally.
  const double along = x * std::cos(a) + y * std::sin(a);
  const double across = -x * std::sin(a) + y * std::cos(a);
  // floor, unlike a cast, keeps the phase in 0 ... 1 for negative positions too: -7 with period 28
  // gives -0.25 + 1 = 0.75.
  const auto phase = [&](double p) { return p / period - std::floor(p / period); };
  if (o.desk_lines == PhotoOptions::DeskLines::kSlats) {
    // Dark gaps between slats, each slat shaded a little towards its gap.
    const double f = phase(across);
    // At a period of 28 the gap is about 5 pixels wide; the slat then brightens from 0.94 to 1.04
    // before the next gap.
    return Scale(c, f < 0.18 ? 0.45 : 0.92 + 0.12 * f);
  }
  const double grout = 2.5 / period;
  return (phase(along) < grout || phase(across) < grout) ? Scale(c, 0.62) : c;
}

// What lies under the page: clutter, a tray, other sheets, in photo and page
// plane coordinates. Built once per photo.
struct Clutter {
  // Lengths are photo pixels. The turn is kept as cosine and sine because Under needs them for
  // each sample it tests.
  double cx, cy, hw, hh, ca, sa;  // centre, half sizes, turn
  int kind;                        // 0 keyboard, 1 phone, 2 box
  RgbPixel color;
};

// du and dv are both in page widths, which is why Under scales v by the aspect before subtracting
// dv.
struct Sheet {
  double du, dv, ca, sa;  // shift and turn in the page's plane
  Image<RgbPixel> print;
};

// Ends and half width are photo pixels, so strokes take no perspective from the page.
struct Stroke {
  double x0, y0, x1, y1, half_width;
  RgbPixel color;
};

// The two flags let MakePhoto skip Under and Over for the whole picture when there is nothing for
// them to draw.
struct Scene {
  std::vector<Clutter> clutter;
  std::vector<Sheet> sheets;
  std::vector<Stroke> pens;
  bool any_under = false;
  bool any_over = false;
};

// Each quantity is hashed from the object's index, a number of its own (1 to 13) and a seed offset
// for its group. Asking for more clutter or sheets therefore leaves the earlier ones as they were;
// a new quantity needs an unused number.
Scene MakeScene(const PhotoOptions& o) {
  Scene s;
  const double w = o.width, h = o.height;
  for (int i = 0; i < o.clutter; ++i) {
    Clutter c;
    c.kind = static_cast<int>(Hash(i, 1, o.seed + 71) % 3);
    // Noise + 1 runs from 0 to 2, so the size is 0.18 to 0.42 of the frame's shorter side: 86 to
    // 202 pixels at 640 x 480.
    const double size = std::min(w, h) * (0.18 + 0.12 * (Noise(i, 2, o.seed + 71) + 1));
    const double aspect = c.kind == 0 ? 0.35 : c.kind == 1 ? 0.5 : 0.7;
    c.hw = size / 2;
    c.hh = size * aspect / 2;
    // Around the frame's edge, where the page rarely is.
    const double t = (Noise(i, 3, o.seed + 71) + 1) / 2;
    // 0 is the top edge, 1 the bottom, 2 the left, 3 the right; t places the object along that
    // edge.
    const int edge = static_cast<int>(Hash(i, 4, o.seed + 71) % 4);
    c.cx = edge < 2 ? t * w : (edge == 2 ? 0.08 * w : 0.92 * w);
    c.cy = edge < 2 ? (edge == 0 ? 0.08 * h : 0.92 * h) : t * h;
    const double turn = Noise(i, 5, o.seed + 71) * 0.5;
    c.ca = std::cos(turn);
    c.sa = std::sin(turn);
    // One hash serves three channels by shifting; each lands in 60 ... 239.
    const uint32_t k = Hash(i, 6, o.seed + 71);
    c.color = c.kind == 0 ? RgbPixel{48, 48, 54}
              : c.kind == 1 ? RgbPixel{18, 18, 22}
                            : RgbPixel{static_cast<uint8_t>(60 + k % 180),
                                       static_cast<uint8_t>(60 + (k >> 8) % 180),
                                       static_cast<uint8_t>(60 + (k >> 16) % 180)};
    s.clutter.push_back(c);
  }
  for (int i = 0; i < o.stacked_sheets; ++i) {
    Sheet sheet;
    sheet.du = Noise(i, 7, o.seed + 73) * 0.09 * o.stack_spread;
    sheet.dv = Noise(i, 8, o.seed + 73) * 0.07 * o.stack_spread;
    const double turn = Noise(i, 9, o.seed + 73) * 0.1 * o.stack_spread;
    sheet.ca = std::cos(turn);
    sheet.sa = std::sin(turn);
    // Each sheet has its own seed, so its text differs from its neighbours' and is not tied to the
    // top page's seed.
    sheet.print = MakeFlatPage(o.page_width, o.page_height, o.seed + 101 + i);
    s.sheets.push_back(std::move(sheet));
  }
  for (int i = 0; i < o.pens + (o.cable ? 1 : 0); ++i) {
    // The cable takes the index after the last pen, so its place and direction change with the
    // number of pens.
    const bool cable = i == o.pens;
    Stroke p;
    // Ends on opposite sides of the frame for a cable, inside it for a pen.
    const double reach = cable ? 0.6 : 0.22;
    const double cx = w * (0.5 + 0.3 * Noise(i, 10, o.seed + 79));
    const double cy = h * (0.5 + 0.3 * Noise(i, 11, o.seed + 79));
    const double turn = Noise(i, 12, o.seed + 79) * kPi;
    // Half the stroke's length, laid off on both sides of the centre. At 640 x 480 the diagonal is
    // 800, so a pen is 352 long and 12.8 wide.
    const double len = reach * std::hypot(w, h);
    p.x0 = cx - len * std::cos(turn);
    p.y0 = cy - len * std::sin(turn);
    p.x1 = cx + len * std::cos(turn);
    p.y1 = cy + len * std::sin(turn);
    p.half_width = (cable ? 0.006 : 0.008) * std::hypot(w, h);
    const uint32_t k = Hash(i, 13, o.seed + 79) % 3;
    p.color = cable ? RgbPixel{24, 24, 26}
              : k == 0 ? RgbPixel{30, 50, 150}
              : k == 1 ? RgbPixel{20, 20, 24}
                       : RgbPixel{170, 30, 30};
    s.pens.push_back(p);
  }
  // The tray condition must match the one in Under, or a tray on its own would not be drawn.
  s.any_under = !s.clutter.empty() || !s.sheets.empty() || o.tray_u1 > o.tray_u0;
  s.any_over = !s.pens.empty();
  return s;
}

// The colour under the page at photo point (px, py), page plane point (u, v).
RgbPixel Under(const PhotoOptions& o, const Scene& s, int x, int y, double px, double py,
               double u, double v) {
  const double aspect = static_cast<double>(o.page_height) / o.page_width;
  // Runs backwards because later sheets lie on top. The order of the blocks here is the stacking
  // order: sheets, clutter, tray, desk.
  for (int i = static_cast<int>(s.sheets.size()) - 1; i >= 0; --i) {
    const Sheet& sh = s.sheets[i];
    // Moves the origin to the page's centre and puts both axes in page widths. Turning u and v
    // directly would shear the sheet, as one unit of v is longer than one of u by the aspect.
    const double X = u - 0.5 - sh.du, Y = (v - 0.5) * aspect - sh.dv;
    const double su = sh.ca * X + sh.sa * Y + 0.5;
    const double sv = (-sh.sa * X + sh.ca * Y) / aspect + 0.5;
    if (su >= 0 && su < 1 && sv >= 0 && sv < 1) {
      // A little shaded by the sheets above it, as under a real page.
      return Scale(sh.print.At(static_cast<int>(su * o.page_width),
                               static_cast<int>(sv * o.page_height)),
                   0.93 - 0.03 * i);
    }
  }
  for (int i = static_cast<int>(s.clutter.size()) - 1; i >= 0; --i) {
    const Clutter& c = s.clutter[i];
    const double dx = px - c.cx, dy = py - c.cy;
    // Turns the offset back into the object's own axes, where the test against its half sizes is a
    // plain box test.
    const double a = c.ca * dx + c.sa * dy, b = -c.sa * dx + c.ca * dy;
    if (std::fabs(a) >= c.hw || std::fabs(b) >= c.hh) continue;
    if (c.kind == 0) {  // keys on a grid
      // A key is a sixth of the keyboard's height, which gives six rows and, at the 0.35 aspect,
      // about seventeen columns. The first 15 percent of each cell is the gap.
      const double key = c.hh / 3;
      const double fa = (a + c.hw) / key - std::floor((a + c.hw) / key);
      const double fb = (b + c.hh) / key - std::floor((b + c.hh) / key);
      return (fa > 0.15 && fb > 0.15) ? RgbPixel{88, 88, 94} : c.color;
    }
    if (c.kind == 1 && std::fabs(a) < c.hw * 0.88 && std::fabs(b) < c.hh * 0.8) {
      return {34, 40, 52};  // the screen
    }
    return c.color;
  }
  // Overwrites u and v with the tray's own coordinates, so this has to stay after the sheets,
  // which need the page's.
  if (o.tray_turn_deg != 0) {
    const double a = o.tray_turn_deg * kPi / 180, ca = std::cos(a), sa = std::sin(a);
    const double X = u - 0.5, Y = (v - 0.5) * aspect;
    u = ca * X + sa * Y + 0.5;
    v = (-sa * X + ca * Y) / aspect + 0.5;
  }
  if (o.tray_u1 > o.tray_u0 && u >= o.tray_u0 && u < o.tray_u1 && v >= o.tray_v0 &&
      v < o.tray_v1) {
    // Noise in blocks of 3 x 3 pixels. It takes the whole pixel's x and y, so the four samples of
    // a pixel share one value.
    return Scale(o.tray, 0.94 + 0.06 * Noise(x / 3, y / 3, o.seed + 83));
  }
  return DeskColor(o, x, y);
}

// Coverage of (px, py) by the strokes over the page, with their colour.
double Over(const Scene& s, double px, double py, RgbPixel* color) {
  double best = 0;
  for (const Stroke& p : s.pens) {
    const double ex = p.x1 - p.x0, ey = p.y1 - p.y0;
    const double l2 = ex * ex + ey * ey;
    // The nearest point along the stroke, 0 at one end and 1 at the other. Clamping it rounds the
    // stroke's ends, and a stroke of no length becomes a dot.
    double t = l2 > 0 ? ((px - p.x0) * ex + (py - p.y0) * ey) / l2 : 0;
    t = std::min(1.0, std::max(0.0, t));
    const double d = std::hypot(px - p.x0 - t * ex, py - p.y0 - t * ey);
    // Falls from 1 to 0 over one pixel about the edge: with half width 6.4, a distance of 5.9
    // gives 1, 6.4 gives 0.5 and 6.9 gives 0.
    const double a = std::min(1.0, std::max(0.0, p.half_width + 0.5 - d));
    // A strict comparison: where two strokes cover a point equally the earlier one stays on top.
    // *color is left alone if nothing covers the point.
    if (a > best) {
      best = a;
      *color = p.color;
    }
  }
  return best;
}

void BoxBlur(Image<RgbPixel>* image, int radius) {
  if (radius <= 0 || image->empty()) return;
  const int w = image->width, h = image->height;
  std::vector<int> acc(3 * static_cast<size_t>(std::max(w, h)));
  std::vector<RgbPixel> line(std::max(w, h));
  // Copies the row or column before writing it, since get and set reach the same image; otherwise
  // blurred pixels would feed into their neighbours.
  auto blur_line = [&](int n, auto get, auto set) {
    for (int i = 0; i < n; ++i) line[i] = get(i);
    for (int i = 0; i < n; ++i) {
      int sum[3] = {0, 0, 0};
      int count = 0;
      // The window is cut at the ends and divided by its real count, so the borders do not darken.
      for (int k = std::max(0, i - radius); k <= std::min(n - 1, i + radius); ++k) {
        sum[0] += line[k].r;
        sum[1] += line[k].g;
        sum[2] += line[k].b;
        ++count;
      }
      set(i, RgbPixel{static_cast<uint8_t>(sum[0] / count),
                      static_cast<uint8_t>(sum[1] / count),
                      static_cast<uint8_t>(sum[2] / count)});
    }
  };
  // Rows first, then columns of the result: radius 1 averages a 3 x 3 box with 3 + 3 reads a
  // pixel.
  for (int y = 0; y < h; ++y) {
    blur_line(w, [&](int i) { return image->At(i, y); },
              [&](int i, RgbPixel p) { image->At(i, y) = p; });
  }
  for (int x = 0; x < w; ++x) {
    blur_line(h, [&](int i) { return image->At(x, i); },
              [&](int i, RgbPixel p) { image->At(x, i) = p; });
  }
}

}  // namespace

Corners ProjectPage(int width, int height, const PageView& view) {
  const double diagonal = std::hypot(width, height);
  // Focal length in pixels: half the diagonal is seen under half the field of view.
  const double f = diagonal / 2 / std::tan(view.field_of_view / 2);
  const double a = view.aspect;
  // The page is 1 wide and `a` high, and d is the distance at which it appears fill * height
  // pixels high. Aspect 1.5 and fill 0.6 in a 600 pixel frame give d = f / 240, hence 240 x 360
  // pixels.
  const double d = f * a / (view.fill * height);
  const double rz = view.rotation_deg * kPi / 180;
  const double rx = view.tilt_x_deg * kPi / 180;
  const double ry = view.tilt_y_deg * kPi / 180;
  // Turns a shift in pixels into plane units at distance d; projection then gives the same pixels
  // back for the page's centre.
  const double tx = view.offset_x * width * d / f;
  const double ty = view.offset_y * height * d / f;
  const double local[4][2] = {{-0.5, -a / 2}, {0.5, -a / 2}, {0.5, a / 2}, {-0.5, a / 2}};
  Corners out;
  for (int i = 0; i < 4; ++i) {
    double x = local[i][0], y = local[i][1], z = 0;
    // Tilt about the page's x axis, then its y axis, then turn in the image plane.
    double y1 = y * std::cos(rx) - z * std::sin(rx);
    double z1 = y * std::sin(rx) + z * std::cos(rx);
    double x2 = x * std::cos(ry) + z1 * std::sin(ry);
    double z2 = -x * std::sin(ry) + z1 * std::cos(ry);
    double x3 = x2 * std::cos(rz) - y1 * std::sin(rz);
    double y3 = x2 * std::sin(rz) + y1 * std::cos(rz);
    // z grows away from the camera, so a positive tilt_x_deg moves the page's bottom edge further
    // off. The pose must keep Z above 0 at all corners.
    const double X = x3 + tx, Y = y3 + ty, Z = z2 + d;
    out[i] = {static_cast<float>(width / 2.0 + f * X / Z),
              static_cast<float>(height / 2.0 + f * Y / Z)};
  }
  return out;
}

Image<RgbPixel> MakeFlatPage(int page_width, int page_height, uint32_t seed) {
  Image<RgbPixel> page(page_width, page_height);
  const RgbPixel ink{28, 28, 34};
  for (int y = 0; y < page_height; ++y) {
    for (int x = 0; x < page_width; ++x) {
      // One draw for all three channels, so the grain alters brightness by up to 4 levels and
      // hardly the hue.
      const double grain = Noise(x, y, seed + 5) * 4;
      page.At(x, y) = {Clamp(236 + grain), Clamp(232 + grain), Clamp(222 + grain)};
    }
  }
  const int margin = std::max(1, page_width / 10);
  const int unit = std::max(1, page_height / 60);  // one text line's pitch
  // Heading: a few thick words.
  int x = margin;
  // On a narrow page x may pass the right margin; the box then ends before it starts and DrawWord
  // paints nothing.
  for (int word = 0; word < 3; ++word) {
    const int len = (2 + Hash(word, 1, seed) % 4) * unit * 2;
    DrawWord(&page, x, margin, std::min(x + len, page_width - margin), margin + 2 * unit,
             std::max(1, unit / 3), seed + word, ink);
    x += len + unit * 2;
  }
  // Body: lines of words of random length, some lines shorter (paragraph ends).
  for (int line = 0, y0 = margin + 5 * unit; y0 + unit < page_height - margin;
       ++line, y0 += 2 * unit) {
    const int end = (line % 7 == 6) ? page_width / 2 : page_width - margin;
    for (int xw = margin, word = 0; xw < end; ++word) {
      const int len = (1 + Hash(line, word, seed) % 6) * unit;
      DrawWord(&page, xw, y0, std::min(xw + len, end), y0 + unit - std::max(1, unit / 4),
               std::max(1, unit / 7), seed + line, ink);
      xw += len + unit;
    }
  }
  // A coloured mark: a red disc by the heading.
  const int r = std::max(1, page_width / 14);
  // The disc touches the right margin: on a 420 pixel page r is 30 and the centre (348, 57). Drawn
  // last, it covers heading text that reaches it.
  const int cx = page_width - margin - r, cy = margin + r / 2;
  for (int y = cy - r; y <= cy + r; ++y) {
    for (int xx = cx - r; xx <= cx + r; ++xx) {
      if (xx < 0 || y < 0 || xx >= page_width || y >= page_height) continue;
      if ((xx - cx) * (xx - cx) + (y - cy) * (y - cy) <= r * r) page.At(xx, y) = {200, 30, 40};
    }
  }
  return page;
}

Photo MakePhoto(const PhotoOptions& o) {
  Photo photo;
  photo.corners = o.corners;
  photo.image.Allocate(o.width, o.height);
  const Image<RgbPixel> page = MakeFlatPage(o.page_width, o.page_height, o.seed);
  const Homography to_photo = SquareToQuad(o.corners);
  // Going from photo to page gives each output pixel a colour; drawing the page forwards would
  // leave holes where it is enlarged.
  const Homography to_page = Inverse(to_photo);
  const Scene scene = MakeScene(o);
  // The crease: a dark line, and the part below it turned from the light.
  const double crease = 0.004;
  // A page folded in three does not lie flat: its panels, each a plane of
  // its own, meet at the creases, whose ends stand out past the sides.
  const bool panels = o.fold > 0 && o.fold2 > o.fold && o.fold_bulge > 0;
  // Filled and read only when `panels` holds.
  Homography to_panel[3];
  const double panel_v[4] = {0, o.fold, o.fold2, 1};
  if (panels) {
    Point ends[4][2];  // left and right ends of the page's top, the creases, its bottom
    for (int i = 0; i < 4; ++i) {
      double lx, ly, rx, ry;
      to_photo.Apply(0, panel_v[i], &lx, &ly);
      to_photo.Apply(1, panel_v[i], &rx, &ry);
      // Only the two creases are lengthened, by fold_bulge times their own length at either end.
      const double out = (i == 1 || i == 2) ? o.fold_bulge : 0;
      ends[i][0] = {static_cast<float>(lx - out * (rx - lx)), static_cast<float>(ly - out * (ry - ly))};
      ends[i][1] = {static_cast<float>(rx + out * (rx - lx)), static_cast<float>(ry + out * (ry - ly))};
    }
    // The outer ends are set to the given corners themselves, free of rounding, so the outline
    // still meets photo.corners.
    ends[0][0] = o.corners[0];
    ends[0][1] = o.corners[1];
    ends[3][0] = o.corners[3];
    ends[3][1] = o.corners[2];
    for (int p = 0; p < 3; ++p) {
      // Corner order is top-left, top-right, bottom-right, bottom-left. Neighbouring panels share
      // the ends of a crease, so they meet without a gap.
      to_panel[p] = Inverse(SquareToQuad({ends[p][0], ends[p][1], ends[p + 1][1], ends[p + 1][0]}));
    }
  }
  constexpr double kSub[2] = {0.25, 0.75};  // 2 x 2 supersampling
  for (int y = 0; y < o.height; ++y) {
    for (int x = 0; x < o.width; ++x) {
      double sum[3] = {0, 0, 0};
      for (double sy : kSub) {
        for (double sx : kSub) {
          double u, v;
          to_page.Apply(x + sx, y + sy, &u, &v);
          // Half-open, so that u * page_width stays below page_width and the cast below gives a
          // valid column; the same goes for v.
          bool on_page = u >= 0 && u < 1 && v >= 0 && v < 1;
          if (panels) {
            // The flat test no longer counts. If no panel holds the sample, u and v keep their
            // values from to_page, which Under needs.
            on_page = false;
            for (int p = 0; p < 3 && !on_page; ++p) {
              double pu, pv;
              to_panel[p].Apply(x + sx, y + sy, &pu, &pv);
              if (pu >= 0 && pu < 1 && pv >= 0 && pv < 1) {
                on_page = true;
                u = pu;
                // Puts the panel's share back into page height: with creases at 0.33 and 0.67, the
                // middle of the second panel gives 0.33 + 0.5 * 0.34 = 0.5.
                v = panel_v[p] + pv * (panel_v[p + 1] - panel_v[p]);
              }
            }
          }
          RgbPixel c;
          if (o.page && on_page) {
            c = page.At(static_cast<int>(u * o.page_width), static_cast<int>(v * o.page_height));
            if (o.fold > 0 && o.fold2 > o.fold) {
              const bool on_crease = std::fabs(v - o.fold) < crease || std::fabs(v - o.fold2) < crease;
              c = Scale(c, on_crease ? 0.72 : v < o.fold ? 1.0 : v < o.fold2 ? 0.8 : 0.93);
            } else if (o.fold > 0 && v >= o.fold - crease) {
              c = Scale(c, v < o.fold + crease ? 0.72 : 0.9);
            }
          } else if (scene.any_under) {
            c = Under(o, scene, x, y, x + sx, y + sy, u, v);
          } else {
            c = DeskColor(o, x, y);
          }
          sum[0] += c.r;
          sum[1] += c.g;
          sum[2] += c.b;
        }
      }
      if (scene.any_over) {
        RgbPixel c{0, 0, 0};
        const double a = Over(scene, x + 0.5, y + 0.5, &c);
        if (a > 0) {
          // sum still holds four samples, hence the 4; the division comes later.
          sum[0] = sum[0] * (1 - a) + 4 * a * c.r;
          sum[1] = sum[1] * (1 - a) + 4 * a * c.g;
          sum[2] = sum[2] * (1 - a) + 4 * a * c.b;
        }
      }
      // 1 at the top left, falling towards the bottom right. With lighting 0.25 it is 0.875 at the
      // centre and close to 0.75 in the last corner.
      const double light = 1.0 - o.lighting * (0.5 * x / o.width + 0.5 * y / o.height);
      // One value for all channels, added after the light so that dark areas carry as much noise.
      // The blur below softens it as well.
      const double n = Noise(x, y, o.seed) * o.noise;
      photo.image.At(x, y) = {Clamp(sum[0] / 4 * light + n), Clamp(sum[1] / 4 * light + n),
                              Clamp(sum[2] / 4 * light + n)};
    }
  }
  // Rounds to whole pixels: a blur of 0.4 does nothing, 0.5 blurs with radius 1.
  BoxBlur(&photo.image, static_cast<int>(o.blur + 0.5f));
  return photo;
}

Photo MakeDefaultPhoto(int width, int height, uint32_t seed) {
  PageView view;
  view.rotation_deg = 8;
  view.tilt_x_deg = 18;
  view.tilt_y_deg = -6;
  view.fill = 0.72;
  PhotoOptions o;
  o.width = width;
  o.height = height;
  o.corners = ProjectPage(width, height, view);
  o.page_width = std::max(64, height * 2 / 3);
  // The flat page takes the pose's aspect, or its print would be stretched in the photo. A height
  // of 480 gives 320 x 453.
  o.page_height = static_cast<int>(o.page_width * view.aspect + 0.5);
  o.lighting = 0.25f;
  o.seed = seed;
  return MakePhoto(o);
}

Image<uint8_t> ToGray(const Image<RgbPixel>& rgb) {
  Image<uint8_t> gray(rgb.width, rgb.height);
  const int64_t n = static_cast<int64_t>(rgb.width) * rgb.height;
  for (int64_t i = 0; i < n; ++i) {
    const RgbPixel p = rgb.data[i];
    // The weights add up to 1000, so greys keep their value, and 500 rounds to nearest: (200, 30,
    // 40) gives 82470 / 1000 = 82.
    gray.data[i] = static_cast<uint8_t>((299 * p.r + 587 * p.g + 114 * p.b + 500) / 1000);
  }
  return gray;
}

Image<uint8_t> ToNv21Chroma(const Image<RgbPixel>& rgb) {
  const int cw = (rgb.width + 1) / 2, ch = (rgb.height + 1) / 2;
  Image<uint8_t> vu(2 * cw, ch);
  for (int y = 0; y < ch; ++y) {
    for (int x = 0; x < cw; ++x) {
      int su = 0, sv = 0, n = 0;
      // At an odd width or height the last block is cut, and n counts the 1, 2 or 4 pixels really
      // there.
      for (int dy = 0; dy < 2 && 2 * y + dy < rgb.height; ++dy) {
        for (int dx = 0; dx < 2 && 2 * x + dx < rgb.width; ++dx) {
          const RgbPixel p = rgb.At(2 * x + dx, 2 * y + dy);
          // Both rows of weights add up to 0, so a grey block gives exactly 128.
          su += -43 * p.r - 85 * p.g + 128 * p.b;
          sv += 128 * p.r - 107 * p.g - 21 * p.b;
          ++n;
        }
      }
      const auto level = [n](int sum) {
        // Adding 128 * 256 * n keeps the dividend positive, so the division rounds the same way
        // for all sums. Pure blue reaches 65536 / 256 = 256, which is why the clamp is needed.
        const int v = (sum + 128 * 256 * n + 128 * n) / (256 * n);
        return static_cast<uint8_t>(std::min(255, std::max(0, v)));
      };
      vu.At(2 * x, y) = level(sv);
      vu.At(2 * x + 1, y) = level(su);
    }
  }
  return vu;
}

}  // namespace test_support
}  // namespace rectifier
