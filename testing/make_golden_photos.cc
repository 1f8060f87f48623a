// Writes the synthetic photos of the golden test: make_golden_photos DIR
//
// For each photo, DIR/NAME.jpg and DIR/NAME.corners, the page's true corners
// as the rectifier tool's --corners takes them. The corners are rounded to a
// tenth of a pixel so that a last-bit difference in the platform's sin and
// cos does not reach them.
#include <cstdio>
#include <string>

#include "image/jpeg_io.h"
#include "testing/synthetic_photo.h"

namespace {

using rectifier::test_support::MakeDefaultPhoto;
using rectifier::test_support::MakePhoto;
using rectifier::test_support::PageView;
using rectifier::test_support::Photo;
using rectifier::test_support::PhotoOptions;
using rectifier::test_support::ProjectPage;

Photo MakeView(int width, int height, const PageView& view, PhotoOptions o) {
  o.width = width;
  o.height = height;
  o.corners = ProjectPage(width, height, view);
  o.page_width = height * 2 / 3;
  o.page_height = static_cast<int>(o.page_width * view.aspect + 0.5);
  return MakePhoto(o);
}

// A portrait frame, the page turned the other way, on a plain desk, slightly
// out of focus.
Photo Portrait() {
  PageView view;
  view.rotation_deg = -12;
  view.tilt_x_deg = 10;
  view.tilt_y_deg = 14;
  view.fill = 0.62;
  view.offset_x = -0.04;
  PhotoOptions o;
  o.textured_desk = false;
  o.desk = {60, 70, 88};
  o.blur = 1;
  o.noise = 4;
  o.lighting = 0.4f;
  o.seed = 11;
  return MakeView(900, 1200, view, o);
}

// A steep view from the bottom of the desk, off centre, strongly shaded.
Photo Steep() {
  PageView view;
  view.rotation_deg = 3;
  view.tilt_x_deg = 28;
  view.fill = 0.66;
  view.offset_x = 0.08;
  view.offset_y = 0.03;
  PhotoOptions o;
  o.lighting = 0.5f;
  o.seed = 5;
  return MakeView(1600, 1200, view, o);
}

// A small, noisy, blurred photo of a page turned far round.
Photo Small() {
  PageView view;
  view.rotation_deg = 24;
  view.tilt_x_deg = 6;
  view.tilt_y_deg = -10;
  view.fill = 0.7;
  PhotoOptions o;
  o.blur = 2;
  o.noise = 7;
  o.lighting = 0.15f;
  o.seed = 23;
  return MakeView(800, 600, view, o);
}

bool Write(const std::string& dir, const std::string& name, const Photo& photo) {
  const std::string jpeg = dir + "/" + name + ".jpg";
  if (!rectifier::WriteJpegRgb(photo.image, jpeg.c_str(), 90)) {
    std::fprintf(stderr, "%s: cannot write\n", jpeg.c_str());
    return false;
  }
  const std::string text = dir + "/" + name + ".corners";
  std::FILE* f = std::fopen(text.c_str(), "w");
  if (f == nullptr) {
    std::fprintf(stderr, "%s: cannot write\n", text.c_str());
    return false;
  }
  const auto& c = photo.corners;
  std::fprintf(f, "%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f\n", c[0].x, c[0].y, c[1].x, c[1].y,
               c[2].x, c[2].y, c[3].x, c[3].y);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_golden_photos DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const bool ok = Write(dir, "default_1200x900", MakeDefaultPhoto(1200, 900, 2)) &&
                  Write(dir, "portrait_900x1200", Portrait()) &&
                  Write(dir, "steep_1600x1200", Steep()) &&
                  Write(dir, "small_800x600", Small());
  return ok ? 0 : 1;
}
