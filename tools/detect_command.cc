// rectifier detect IN.jpg [--scale D] [--overlay OUT.jpg]: finds the page's
// four sides and prints them as JSON.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include <jpeglib.h>

#include <csetjmp>

#include "absl/strings/str_cat.h"
#include "detect/document_detector.h"
#include "image/jpeg_io.h"
#include "nlohmann/json.hpp"
#include "tools/commands.h"

namespace rectifier {
namespace tools {
namespace {

constexpr int kScales[] = {8, 4, 2, 1};  // largest first
constexpr double kMinDecodedDiagonal = 512;
constexpr RgbPixel kOutlineColour{0, 230, 60};
constexpr RgbPixel kCornerColour{255, 40, 200};

struct DetectArgs {
  std::string in;
  int scale = 0;  // 0: chosen from the photo's size
  std::string overlay;
};

struct HeaderError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void HeaderErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<HeaderError*>(cinfo->err)->jump, 1);
}

// The photo's full size from its header, without decoding it.
bool ReadJpegSize(const std::string& path, int* width, int* height) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  jpeg_decompress_struct cinfo;
  HeaderError error;
  cinfo.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = HeaderErrorExit;
  error.mgr.output_message = [](j_common_ptr) {};
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  *width = static_cast<int>(cinfo.image_width);
  *height = static_cast<int>(cinfo.image_height);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(file);
  return true;
}

// The largest of 8, 4, 2, 1 whose decoded picture (the codec rounds each
// side up) keeps a diagonal of at least 512 pixels.
int ChooseScale(int width, int height) {
  for (int d : kScales) {
    const double w = (static_cast<int64_t>(width) + d - 1) / d;
    const double h = (static_cast<int64_t>(height) + d - 1) / d;
    if (std::hypot(w, h) >= kMinDecodedDiagonal) return d;
  }
  return 1;
}

void Stamp(Image<RgbPixel>* image, double cx, double cy, int radius, RgbPixel colour) {
  const int x0 = static_cast<int>(std::floor(cx)) - radius;
  const int y0 = static_cast<int>(std::floor(cy)) - radius;
  for (int y = std::max(y0, 0); y <= std::min(y0 + 2 * radius, image->height - 1); ++y) {
    for (int x = std::max(x0, 0); x <= std::min(x0 + 2 * radius, image->width - 1); ++x) {
      const double ddx = x - cx, ddy = y - cy;
      if (ddx * ddx + ddy * ddy <= static_cast<double>(radius) * radius) image->At(x, y) = colour;
    }
  }
}

// Draws the segment a-b, clipped to the picture grown by the pen's radius.
void DrawSegment(Image<RgbPixel>* image, PointF a, PointF b, int radius, RgbPixel colour) {
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) {
    return;
  }
  double t0 = 0, t1 = 1;
  const double dx = double{b.x} - a.x, dy = double{b.y} - a.y;
  const double lo[2] = {-radius - 1.0, -radius - 1.0};
  const double hi[2] = {image->width + radius + 1.0, image->height + radius + 1.0};
  const double p[2] = {a.x, a.y}, d[2] = {dx, dy};
  for (int k = 0; k < 2; ++k) {
    if (d[k] == 0) {
      if (p[k] < lo[k] || p[k] > hi[k]) return;
      continue;
    }
    double ta = (lo[k] - p[k]) / d[k], tb = (hi[k] - p[k]) / d[k];
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
  }
  if (t0 > t1) return;
  const double length = std::hypot(dx, dy) * (t1 - t0);
  const int steps = static_cast<int>(std::ceil(length)) + 1;
  for (int i = 0; i <= steps; ++i) {
    const double t = t0 + (t1 - t0) * i / steps;
    Stamp(image, a.x + dx * t, a.y + dy * t, radius, colour);
  }
}

int RunDetect(const DetectArgs& args) {
  int full_width = 0, full_height = 0;
  if (!ReadJpegSize(args.in, &full_width, &full_height)) {
    return Fail(absl::StrCat(args.in, ": cannot read as JPEG"));
  }
  const int scale = args.scale > 0 ? args.scale : ChooseScale(full_width, full_height);
  Image<uint8_t> gray;
  if (!ReadJpegGray(args.in.c_str(), static_cast<int16_t>(scale), &gray)) {
    return Fail(absl::StrCat(args.in, ": cannot read as JPEG"));
  }
  DocumentSides sides;
  DetectDocumentEdges(gray, &sides);
  std::array<PointF, 4> corners{};
  const bool have_corners = QuadCorners(sides, &corners);

  nlohmann::ordered_json out;
  out["width"] = gray.width;
  out["height"] = gray.height;
  out["scale"] = scale;
  nlohmann::ordered_json corner_list = nlohmann::ordered_json::array();
  if (have_corners) {
    for (const PointF& c : corners) corner_list.push_back({c.x, c.y});
  }
  out["corners"] = corner_list;
  nlohmann::ordered_json side_list = nlohmann::ordered_json::array();
  for (const auto& list : sides) {
    nlohmann::ordered_json lines = nlohmann::ordered_json::array();
    for (const Line& l : list) lines.push_back({l.px, l.py, l.dx, l.dy});
    side_list.push_back(lines);
  }
  out["sides"] = side_list;

  if (!args.overlay.empty()) {
    Image<RgbPixel> photo;
    if (!ReadJpegRgb(args.in.c_str(), static_cast<int16_t>(scale), &photo)) {
      return Fail(absl::StrCat(args.in, ": cannot read as JPEG"));
    }
    // Thick enough to see at a glance on a phone photo of any size.
    const int radius = std::max(2, static_cast<int>(std::hypot(photo.width, photo.height) / 400));
    if (have_corners) {
      for (int i = 0; i < 4; ++i) {
        DrawSegment(&photo, corners[i], corners[(i + 1) % 4], radius, kOutlineColour);
      }
      for (const PointF& c : corners) {
        if (std::isfinite(c.x) && std::isfinite(c.y) && std::fabs(c.x) < 1e7f &&
            std::fabs(c.y) < 1e7f) {
          Stamp(&photo, c.x, c.y, radius * 4, kCornerColour);
        }
      }
    }
    if (!WriteJpegRgb(photo, args.overlay.c_str(), 90)) {
      return Fail(absl::StrCat(args.overlay, ": cannot write"));
    }
  }
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

}  // namespace

void AddDetectCommand(CLI::App* app, int* status) {
  auto args = std::make_shared<DetectArgs>();
  CLI::App* cmd = app->add_subcommand("detect", "find a document's four sides in a photo");
  cmd->add_option("IN", args->in, "input JPEG")->required();
  cmd->add_option("--scale", args->scale,
                  "decode at 1/D (default: largest of 1, 2, 4, 8 keeping a 512-pixel diagonal)")
      ->check(CLI::IsMember({1, 2, 4, 8}));
  cmd->add_option("--overlay", args->overlay, "write the photo with the found quad drawn on it");
  cmd->callback([args, status] { *status = RunDetect(*args); });
}

}  // namespace tools
}  // namespace rectifier
