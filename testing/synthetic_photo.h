// Synthetic document photographs with known corners, for tests and benchmarks.
//
// A flat page (paper texture, a heading, lines of dark text-like strokes and
// a coloured mark) is seen by a pinhole camera whose diagonal field of view
// is kFieldOfView, so that perspective is that of a real photo, and drawn
// over a plain or textured desk. Lighting gradient, blur and sensor noise are
// optional. The four true corners come back with the picture.
#ifndef RECTIFIER_TESTING_SYNTHETIC_PHOTO_H_
#define RECTIFIER_TESTING_SYNTHETIC_PHOTO_H_

#include <array>
#include <cstdint>

#include "image/image.h"

namespace rectifier {
namespace test_support {

struct Point {
  float x;
  float y;
};

// Corners in the order top-left, top-right, bottom-right, bottom-left of the
// page, in photo pixels.
using Corners = std::array<Point, 4>;

// The angle the photo's diagonal subtends at the camera.
inline constexpr double kFieldOfView = 1.01229;

// Where the page lands for a camera pose.
struct PageView {
  double aspect = 297.0 / 210.0;  // page height / page width
  double rotation_deg = 0;        // in-plane rotation, clockwise on screen
  double tilt_x_deg = 0;          // about the page's horizontal axis
  double tilt_y_deg = 0;          // about the page's vertical axis
  double fill = 0.7;              // page height over photo height when flat
  double offset_x = 0;            // shift of the page centre, fraction of width
  double offset_y = 0;            // shift of the page centre, fraction of height
  double field_of_view = kFieldOfView;  // the camera's, diagonal, in radians
};
Corners ProjectPage(int width, int height, const PageView& view);

struct PhotoOptions {
  int width = 640;
  int height = 480;
  Corners corners{};                       // page corners in the photo
  int page_width = 420;                    // the flat page's resolution
  int page_height = 594;
  RgbPixel paper{236, 232, 222};
  RgbPixel desk{92, 64, 44};
  bool textured_desk = true;               // wood-like grain, else plain
  float lighting = 0.0f;                   // 0 ... 1: darkening across the photo
  float blur = 0.0f;                       // box blur radius in pixels, 0 = none
  float noise = 3.0f;                      // sensor noise amplitude (gray levels)
  uint32_t seed = 1;

  // Harder scenes. Every default leaves the picture as it was without them.
  // Straight lines across the desk: slats (parallel bands) or tiles (a grid
  // of grout lines), `lines_period` pixels apart at `lines_angle_deg`.
  enum class DeskLines { kNone, kSlats, kTiles };
  DeskLines desk_lines = DeskLines::kNone;
  float lines_period = 28;
  float lines_angle_deg = 0;
  // A rectangle under the page in the page's own plane (the page spans 0 ... 1
  // in u and v): a tray or a chair seat, larger than the page, with a faint
  // texture. Drawn when tray_u1 > tray_u0.
  float tray_u0 = 0, tray_v0 = 0, tray_u1 = 0, tray_v1 = 0;
  RgbPixel tray{40, 40, 46};
  float tray_turn_deg = 0;  // the tray turned about the page's centre, in its plane
  // Printed sheets under the page, each shifted and turned a little in the
  // page's plane.
  int stacked_sheets = 0;
  float stack_spread = 1;  // scales the sheets' shifts and turns
  // Objects on the desk beside (and partly under) the page: keyboards,
  // phones, boxes.
  int clutter = 0;
  // Straight pens and a cable lying across the picture, over the page.
  int pens = 0;
  bool cable = false;
  // A crease across the page at this fraction of its height (0 = flat): the
  // part below it faces the light less.
  float fold = 0;
  // A second crease further down (a page folded in three): the middle panel
  // faces the light least, the last one a little less than the first.
  float fold2 = 0;
  // With two creases: their ends stand out past the page's sides by this
  // share of its width, the panels meeting at an angle.
  float fold_bulge = 0;
  // Woven cloth instead of the desk's own texture.
  bool fabric = false;
  // False: the scene without the page (the corners still place the plane of
  // the tray and of the sheets under it), for pictures without a page.
  bool page = true;
};

struct Photo {
  Image<RgbPixel> image;
  Corners corners;
};

// The flat page the photo shows: page_width x page_height pixels.
Image<RgbPixel> MakeFlatPage(int page_width, int page_height, uint32_t seed);

// The photo of MakeFlatPage(options.page_width, options.page_height, seed).
Photo MakePhoto(const PhotoOptions& options);

// A convenient default: a tilted page filling most of a width x height frame.
Photo MakeDefaultPhoto(int width, int height, uint32_t seed = 1);

// Luma of an RGB picture (BT.601, rounded), for detection inputs.
Image<uint8_t> ToGray(const Image<RgbPixel>& rgb);

// The chroma plane an NV21 camera frame of the picture would carry: V and U
// (BT.601, full range) interleaved, one pair per 2 x 2 block, ceil(W / 2)
// pairs a row, ceil(H / 2) rows.
Image<uint8_t> ToNv21Chroma(const Image<RgbPixel>& rgb);

}  // namespace test_support
}  // namespace rectifier

#endif  // RECTIFIER_TESTING_SYNTHETIC_PHOTO_H_
