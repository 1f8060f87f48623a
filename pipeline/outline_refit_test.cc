/*
 * Draws pictures of a page whose corners are known, gives RefitOutline corners a few pixels off,
 * and measures how near they come back. Scene renders a quad by sampling Inside, Shifted displaces
 * the corners, and WorstError reduces two quads to their largest corner distance, so the drawn
 * quad is also the truth. Further cases check that a refused refit leaves the corners alone, that
 * a side on the picture's border stays, and that the result is repeatable to the bit.
 */
#include "pipeline/outline_refit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "gtest/gtest.h"
#include "image/image.h"

namespace rectifier {
namespace {

using Quad = std::array<Point2f, 4>;

// Inside means on the inner side of all four edges, or on one. With y pointing down, the sign fits
// corners listed top-left, top-right, bottom-right, bottom-left; the reverse order would leave the
// page empty, so scenes are drawn from quads in this order.
bool Inside(const Quad& q, double x, double y) {
  for (int i = 0; i < 4; ++i) {
    const Point2f a = q[i], b = q[(i + 1) % 4];
    if ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x) < 0) return false;
  }
  return true;
}

// A bright page on a darker desk, its edges anti-aliased by 4 x 4
// supersampling, with a little deterministic noise.
Image<uint8_t> Scene(const Quad& page, int32_t width, int32_t height, int page_level = 200,
                     int desk_level = 60) {
  Image<uint8_t> image(width, height);
  uint32_t state = 7;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int in = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) in += Inside(page, x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
      }
      state = state * 1664525u + 1013904223u;
      // The top three bits give 0 ... 7, so the noise is -4 ... 3.
      const int noise = static_cast<int>(state >> 29) - 4;
      // With 8 of the 16 samples inside, the default levels give (60 * 8 + 200 * 8) / 16 = 130
      // before the noise.
      const int v = (desk_level * (16 - in) + page_level * in) / 16 + noise;
      image.data[static_cast<int64_t>(y) * width + x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
  }
  return image;
}

double WorstError(const Quad& a, const Quad& b) {
  double worst = 0;
  for (int i = 0; i < 4; ++i)
    worst = std::max<double>(worst, std::hypot(a[i].x - b[i].x, a[i].y - b[i].y));
  return worst;
}

Quad Shifted(const Quad& q, const std::array<Point2f, 4>& by) {
  Quad out;
  for (int i = 0; i < 4; ++i) out[i] = {q[i].x + by[i].x, q[i].y + by[i].y};
  return out;
}

const Quad kPage = {{{83.3f, 41.7f}, {322.6f, 58.2f}, {301.4f, 262.9f}, {61.8f, 239.5f}}};
// These move the corners by about 3.2 to 3.8 pixels, well within a band of 8 but beyond a band of
// 1.
const std::array<Point2f, 4> kOff = {{{2.6f, -1.9f}, {-3.1f, 2.2f}, {1.7f, 3.4f}, {-2.8f, -2.5f}}};

TEST(OutlineRefitTest, CoarseCornersComeToTheEdgesToAFractionOfAPixel) {
  const Image<uint8_t> gray = Scene(kPage, 400, 300);
  Image<RgbPixel> rgb(400, 300);
  for (int64_t i = 0; i < 400 * 300; ++i) rgb.data[i] = {gray.data[i], gray.data[i], gray.data[i]};
  // The same corners in the opposite winding; the picture is still the one drawn from kPage.
  const Quad mirrored = {kPage[0], kPage[3], kPage[2], kPage[1]};
  const Image<uint8_t> dark_page = Scene(kPage, 400, 300, 40, 170);
  struct Case {
    const char* what;
    const Image<uint8_t>* gray;  // else rgb
    Quad truth;
  } cases[] = {{"gray", &gray, kPage},
               {"rgb", nullptr, kPage},
               {"counter-clockwise", &gray, mirrored},
               {"a page darker than the desk", &dark_page, kPage}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Quad corners = Shifted(c.truth, kOff);
    OutlineRefit refit;
    refit.band = 8;
    const bool moved = c.gray ? RefitOutline(*c.gray, refit, &corners)
                              : RefitOutline(ImageView<RgbPixel>(rgb), refit, &corners);
    ASSERT_TRUE(moved);
    EXPECT_LT(WorstError(corners, c.truth), 0.25);
  }
}

TEST(OutlineRefitTest, KeepsWhatItCannotImprove) {
  const Image<uint8_t> scene = Scene(kPage, 400, 300);
  Image<uint8_t> flat(400, 300);
  std::fill(flat.data, flat.data + 400 * 300, 128);
  OutlineRefit narrow;
  narrow.band = 1;  // the sides lie beyond it
  OutlineRefit reads_nothing;
  // The page starts near x = 61.8 and y = 41.7, so this rectangle holds none of it.
  reads_nothing.valid = {0, 0, 10, 10};
  struct Case {
    const char* what;
    const Image<uint8_t>* image;
    OutlineRefit refit;
    Quad corners;
  } cases[] = {
      {"no step anywhere", &flat, OutlineRefit{}, Shifted(kPage, kOff)},
      {"the sides beyond the band", &scene, narrow, Shifted(kPage, kOff)},
      {"nothing of the page decoded", &scene, reads_nothing, Shifted(kPage, kOff)},
      {"not convex", &scene, OutlineRefit{}, {{kPage[0], kPage[2], kPage[1], kPage[3]}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Quad corners = c.corners;
    EXPECT_FALSE(RefitOutline(*c.image, c.refit, &corners));
    // Exactly zero, not merely close: a refusal must not write to the corners at all.
    EXPECT_EQ(WorstError(corners, c.corners), 0);
  }
}

// A page cut off by the frame keeps its side along the border, where there
// is no edge to find, and still gets its other sides refitted.
TEST(OutlineRefitTest, ASideAlongTheBorderStays) {
  const Quad page = {{{0, 40.4f}, {301.7f, 52.3f}, {287.2f, 250.6f}, {0, 236.1f}}};
  const Image<uint8_t> scene = Scene(page, 400, 300);
  Quad corners = {{{0, 42.9f}, {298.6f, 54.5f}, {289.9f, 253.1f}, {0, 233.8f}}};
  OutlineRefit refit;
  refit.band = 8;
  ASSERT_TRUE(RefitOutline(scene, refit, &corners));
  EXPECT_LT(WorstError(corners, page), 0.3);
  // The left side stays on x = 0, so its two corners may only slide along the border as the top
  // and bottom sides are refitted.
  EXPECT_EQ(corners[0].x, 0);
  EXPECT_EQ(corners[3].x, 0);
}

// The refit's arithmetic is fixed (no library function but the square
// root, no fused multiply-add), so its corners have the same bits on every
// platform.
TEST(OutlineRefitTest, SameBitsEverywhere) {
  const Image<uint8_t> scene = Scene(kPage, 400, 300);
  Quad corners = Shifted(kPage, kOff);
  OutlineRefit refit;
  refit.band = 8;
  ASSERT_TRUE(RefitOutline(scene, refit, &corners));
  // Hexadecimal floats state the bits without decimal rounding, x and y in turn; the first pair is
  // about (83.29, 41.70). A change to Scene's noise or levels changes these values too.
  const float expected[8] = {0x1.4d2a72p+6f, 0x1.4da3f6p+5f, 0x1.42974ep+8f, 0x1.d1995p+5f,
                             0x1.2d6b58p+8f, 0x1.06e576p+8f, 0x1.ee6372p+5f, 0x1.defeap+7f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(corners[i].x, expected[2 * i]) << i;
    EXPECT_EQ(corners[i].y, expected[2 * i + 1]) << i;
  }
}

}  // namespace
}  // namespace rectifier
