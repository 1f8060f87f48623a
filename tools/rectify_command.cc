// rectifier rectify IN OUT --corners x0,y0,...,x3,y3: flattens the page whose
// corners (top-left, top-right, bottom-right, bottom-left) are given.
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "image/jpeg_io.h"
#include "nlohmann/json.hpp"
#include "rectify/quad_rectifier.h"
#include "tools/commands.h"
#include "tools/methods.h"

namespace rectifier {
namespace tools {
namespace {

constexpr int kDefaultQuality = 90;
// The codec decodes at 1/1 ... 1/8.
constexpr int kMaxScaleDenom = 8;

struct RectifyArgs {
  std::string in;
  std::string out;
  std::string corners;
  std::string ref;
  int scale = 1;
  std::string method = "none";
  int quality = kDefaultQuality;
};

// "x0,y0,x1,y1,x2,y2,x3,y3": eight finite numbers.
bool ParseCorners(const std::string& text, std::array<Point2f, 4>* vertices) {
  const std::vector<std::string> parts = absl::StrSplit(text, ',');
  if (parts.size() != 8) return false;
  for (int i = 0; i < 8; ++i) {
    float value;
    if (!absl::SimpleAtof(parts[i], &value) || !std::isfinite(value)) return false;
    float& coordinate = i % 2 == 0 ? (*vertices)[i / 2].x : (*vertices)[i / 2].y;
    coordinate = value;
  }
  return true;
}

// "WxH": two positive integers.
bool ParseSize(const std::string& text, int32_t* width, int32_t* height) {
  const std::vector<std::string> parts = absl::StrSplit(text, 'x');
  return parts.size() == 2 && absl::SimpleAtoi(parts[0], width) &&
         absl::SimpleAtoi(parts[1], height) && *width > 0 && *height > 0;
}

int RunRectify(const RectifyArgs& args) {
  std::array<Point2f, 4> vertices;
  ParseCorners(args.corners, &vertices);  // validated by the option's check
  Image<RgbPixel> photo;
  if (!ReadRgb(args.in, args.scale, &photo)) {
    return Fail(absl::StrCat(args.in, ": cannot read as JPEG"));
  }
  // The corners are in the JPEG's own pixels unless told otherwise.
  int32_t ref_width = photo.width;
  int32_t ref_height = photo.height;
  if (!args.ref.empty()) {
    ParseSize(args.ref, &ref_width, &ref_height);
  } else if (args.scale != 1 && !ReadJpegSize(args.in.c_str(), &ref_width, &ref_height)) {
    return Fail(absl::StrCat(args.in, ": cannot read as JPEG"));
  }

  Image<RgbPixel> page;
  RectifyFromVertices(vertices, ref_width, ref_height, photo, &page);
  if (page.empty()) {
    return Fail(absl::StrCat(args.in, ": the corners ", args.corners, " give no page"));
  }
  const int32_t page_width = page.width;
  const int32_t page_height = page.height;
  const EnhancementMethod method = MethodFromName(args.method);
  EnhancementMethod applied;
  if (!EnhanceAndWrite(page, method, args.out, args.quality, &applied)) return 1;
  nlohmann::json corners = nlohmann::json::array();
  for (const Point2f& v : vertices) corners.push_back({v.x, v.y});
  const nlohmann::json report = {
      {"input", args.in},
      {"output", args.out},
      {"photo", {{"width", photo.width}, {"height", photo.height}}},
      {"reference", {{"width", ref_width}, {"height", ref_height}}},
      {"corners", corners},
      {"page", {{"width", page_width}, {"height", page_height}}},
      {"method", MethodName(applied)},
  };
  std::printf("%s\n", report.dump().c_str());
  return 0;
}

}  // namespace

void AddRectifyCommand(CLI::App* app, int* status) {
  auto args = std::make_shared<RectifyArgs>();
  CLI::App* cmd = app->add_subcommand("rectify", "flatten the page with the given corners");
  cmd->add_option("IN", args->in, "input JPEG")->required();
  cmd->add_option("OUT", args->out, "output JPEG")->required();
  cmd->add_option("--corners", args->corners,
                  "x0,y0,x1,y1,x2,y2,x3,y3: the page's top-left, top-right, bottom-right "
                  "and bottom-left corners in the reference frame")
      ->required()
      ->check(CLI::Validator(
          [](std::string& text) {
            std::array<Point2f, 4> vertices;
            return ParseCorners(text, &vertices) ? std::string()
                                                 : std::string("expected 8 numbers x0,y0,...");
          },
          "X0,Y0,...,X3,Y3"));
  cmd->add_option("--ref", args->ref,
                  "WxH: the frame the corners are given in (default: the JPEG's own size)")
      ->check(CLI::Validator(
          [](std::string& text) {
            int32_t w, h;
            return ParseSize(text, &w, &h) ? std::string()
                                           : std::string("expected WxH, both positive");
          },
          "WxH"));
  cmd->add_option("--scale", args->scale, "decode the photo at 1/D of its size")
      ->check(CLI::Range(1, kMaxScaleDenom));
  AddMethodAndQualityOptions(cmd, &args->method, &args->quality);
  cmd->callback([args, status] { *status = RunRectify(*args); });
}

}  // namespace tools
}  // namespace rectifier
