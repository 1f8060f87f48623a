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
#include "image/orientation.h"
#include "nlohmann/json.hpp"
#include "pipeline/page_rectification.h"
#include "rectify/quad_rectifier.h"
#include "tools/commands.h"
#include "tools/detection.h"
#include "tools/output_files.h"
#include "tools/methods.h"

namespace rectifier {
namespace tools {
namespace {

constexpr int kDefaultQuality = 90;

// Corners and reference size stay as text here: the option checks test them during parsing, and
// RectifyOne parses them again.
struct RectifyArgs {
  std::string in;
  std::string out;
  std::string corners;
  std::string ref;
  int scale = 1;
  bool allow_mirrored = false;
  std::string orientation = "exif";
  std::string focal = "exif";
  std::string method = "none";
  int quality = kDefaultQuality;
};

// "x0,y0,x1,y1,x2,y2,x3,y3": eight finite numbers.
bool ParseCorners(const std::string& text, std::array<Point2f, 4>* vertices) {
  const std::vector<std::string> parts = absl::StrSplit(text, ',');
  // Empty parts count, so a trailing comma makes nine parts and is refused.
  if (parts.size() != 8) return false;
  for (int i = 0; i < 8; ++i) {
    float value;
    // SimpleAtof accepts "inf" and "nan" as numbers, so finiteness needs its own test.
    if (!absl::SimpleAtof(parts[i], &value) || !std::isfinite(value)) return false;
    // Even positions are x and odd ones y: i = 5 sets the y of vertex 2.
    float& coordinate = i % 2 == 0 ? (*vertices)[i / 2].x : (*vertices)[i / 2].y;
    coordinate = value;
  }
  return true;
}

// "WxH": two positive integers.
bool ParseSize(const std::string& text, int32_t* width, int32_t* height) {
  const std::vector<std::string> parts = absl::StrSplit(text, 'x');
  // SimpleAtoi fails on text that is empty or does not fit in 32 bits, so "4000x" is refused. The
  // outputs may be partly set when the result is false.
  return parts.size() == 2 && absl::SimpleAtoi(parts[0], width) &&
         absl::SimpleAtoi(parts[1], height) && *width > 0 && *height > 0;
}

// Twice the signed area of the quad in a frame whose y axis points down:
// positive when the corners run clockwise on screen.
double SignedArea2(const std::array<Point2f, 4>& v) {
  // Sums the cross products of neighbouring corners. For (0,0), (4,0), (4,3), (0,3) the terms are
  // 0, 12, 12 and 0, so 24, twice the area of 12; the reverse order gives -24.
  double sum = 0;
  for (int i = 0; i < 4; ++i) {
    const Point2f& a = v[i];
    const Point2f& b = v[(i + 1) % 4];
    // Widening before the multiplication keeps float rounding out of the products, whose
    // difference may be small. The modulo above closes the quad from corner 3 back to 0.
    sum += double{a.x} * b.y - double{b.x} * a.y;
  }
  return sum;
}

// The corners start in the reference frame as displayed and are moved to the same frame as the
// raster stores it. The photo is never turned: the order of the corners makes the page come out
// upright. The output is committed before the report is filled.
Outcome RectifyOne(const RectifyArgs& args) {
  std::array<Point2f, 4> vertices;
  ParseCorners(args.corners, &vertices);  // validated by the option's check
  // Tested before the photo is opened, since it depends on the arguments alone, and reported as a
  // usage error rather than failed work.
  if (!args.allow_mirrored && SignedArea2(vertices) < 0) {
    return Failure("--corners",
                   "the corners run counter-clockwise, which gives a mirrored page; give them "
                   "clockwise from the top-left, or pass --allow-mirrored",
                   kExitUsage);
  }
  Outcome outcome;
  outcome.input = args.in;
  // The header first: its orientation says which pixels the page needs.
  int32_t photo_width = 0, photo_height = 0;
  // Filled by the header read and used twice, for the orientation and later for the field of view.
  ExifInfo exif;
  if (absl::Status s = ReadHeader(args.in, &photo_width, &photo_height, &exif, &outcome.warnings);
      !s.ok()) {
    return Failure(args.in, s);
  }
  const int o = ChosenOrientation(args.orientation, exif);
  // The corners are in the displayed photo's pixels unless told otherwise.
  int32_t shown_width, shown_height;
  // For orientation 6, a raster of 4000 x 3000 is shown as 3000 x 4000.
  DisplayedSize(o, photo_width, photo_height, &shown_width, &shown_height);
  int32_t ref_width = shown_width;
  int32_t ref_height = shown_height;
  // Corners found in a smaller preview can be given as they are: for a photo shown at 3000 x 4000,
  // "--ref 750x1000" says they were measured at a quarter of that size.
  if (!args.ref.empty()) ParseSize(args.ref, &ref_width, &ref_height);
  // The same frame as the raster has it: for 5 to 8 its sides swap.
  int32_t raster_ref_width, raster_ref_height;
  // Swapping the sides undoes itself, so the function that led from raster to display also leads
  // back: with orientation 6, a reference of 750 x 1000 becomes 1000 x 750.
  DisplayedSize(o, ref_width, ref_height, &raster_ref_width, &raster_ref_height);
  const std::array<Point2f, 4> labelled =
      QuadToRaster(vertices, o, raster_ref_width, raster_ref_height);

  Image<RgbPixel> photo;
  // Receives the picture's size from the reader and answers with the part the page needs. The
  // corners stay in the reference frame and both sizes are passed on, so nothing here has to
  // correct for --scale.
  const RegionOfSize region = [&](int32_t width, int32_t height) {
    return RectificationSourceRegion(labelled, raster_ref_width, raster_ref_height, width, height);
  };
  // No EXIF is asked for, as the header read has supplied it. Warnings go to the same list as
  // those of the header.
  if (absl::Status s = ReadRgb(args.in, args.scale, &photo, &outcome.warnings, nullptr, region);
      !s.ok()) {
    return Failure(args.in, s);
  }

  Image<RgbPixel> page;
  // The reference size goes along with the corners, because the decoded photo may be smaller than
  // that frame when --scale is above 1.
  if (absl::Status s = RectifyPage(labelled, raster_ref_width, raster_ref_height, photo,
                                   GlobalSettings().decode_limit_bytes, &page,
                                   ChosenFieldOfView(args.focal, exif, photo.width, photo.height));
      !s.ok()) {
    return Failure(args.in, s);
  }
  OutputFiles files;
  const EnhancementMethod method = MethodFromName(args.method);
  EnhancementMethod applied;
  if (absl::Status s = EnhanceAndWrite(&page, method, args.out, args.quality, &files, &applied);
      !s.ok()) {
    return Failure(args.out, s);
  }
  if (absl::Status s = files.Commit(); !s.ok()) return Failure(files.failed_path(), s);
  nlohmann::ordered_json& report = outcome.report;
  report["input"] = args.in;
  report["output"] = args.out;
  // This size comes from the header, so --scale does not change it, while the corners below are
  // repeated as given, in the reference frame reported beside them.
  report["photo"] = SizeJson(shown_width, shown_height);
  report["orientation"] = o;
  report["scale"] = args.scale;
  report["reference"] = SizeJson(ref_width, ref_height);
  report["corners"] = CornersJson(vertices);
  report["page"] = SizeJson(page.width, page.height);
  AddMethodJson(method, applied, &report);
  if (!outcome.warnings.empty()) report["warnings"] = outcome.warnings;
  return outcome;
}

}  // namespace

void AddRectifyCommand(CLI::App* app, Run* run) {
  // The callbacks share ownership of the arguments, which the parser fills after this function has
  // returned and the job reads later still.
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
            // Parsed into a throwaway array just to test the text. A validator returns an empty
            // string to accept and a message to refuse.
            std::array<Point2f, 4> vertices;
            return ParseCorners(text, &vertices) ? std::string()
                                                 : std::string("expected 8 numbers x0,y0,...");
          },
          "X0,Y0,...,X3,Y3"));
  // Left out, the text stays empty, which RectifyOne takes to mean the displayed size of the
  // photo.
  cmd->add_option("--ref", args->ref,
                  "WxH: the frame the corners are given in (default: the JPEG's own size)")
      ->check(CLI::Validator(
          [](std::string& text) {
            int32_t w, h;
            return ParseSize(text, &w, &h) ? std::string()
                                           : std::string("expected WxH, both positive");
          },
          "WxH"));
  cmd->add_option("--scale", args->scale, "decode the photo at 1/D of its size, D one of 1, 2, 4, 8")
      ->check(CLI::IsMember({1, 2, 4, 8}));
  cmd->add_flag("--allow-mirrored", args->allow_mirrored,
                "accept counter-clockwise corners (the page comes out mirrored)");
  AddMethodAndQualityOptions(cmd, &args->method, &args->quality);
  AddOrientationOption(cmd, &args->orientation);
  AddFocalOption(cmd, &args->focal);
  // One input and one output, so the outcome goes straight to Report, without the batch runner
  // that enhance and scan use.
  cmd->callback([args, run] { *run = [args] { return Report(RectifyOne(*args)); }; });
}

}  // namespace tools
}  // namespace rectifier
