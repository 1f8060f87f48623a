// Writes the fixture photos of the Java tests into a directory, made if need be:
//   make_java_test_fixtures DIR
// photo.jpg (640 x 480), tilted.jpg (1200 x 900, another pose), big.jpg
// (4000 x 3000, made at test time rather than committed), frame.nv21 (the
// luminance of photo.jpg's picture as an NV21 frame), fixtures.txt (each
// photo's size and true page corners), the flat pages that photo.jpg,
// tilted.jpg and the bundled sample show (NAME_page.ppm), photo.jpg as the
// codec decodes it (photo.ppm), and, for the exact
// comparisons of the Java lines, frame.lines and big8.lines: what the
// detection finds in the frame and in big.jpg decoded at 1/8.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "detect/document_detector.h"
#include "image/image.h"
#include "image/jpeg_io.h"
#include "testing/hard_cases.h"
#include "testing/hostile_jpeg.h"
#include "testing/phone_photo.h"
#include "testing/synthetic_photo.h"

namespace {

using rectifier::Image;
using rectifier::RgbPixel;
namespace t = rectifier::test_support;

constexpr int kQuality = 90;
// The big photo is drawn at a quarter of its size and enlarged, which keeps
// its making fast under the sanitizers; the page edges stay straight.
constexpr int kBigWidth = 4000;
constexpr int kBigHeight = 3000;
constexpr int kBigFactor = 4;
constexpr int16_t kBigDetectionScale = 8;
constexpr uint8_t kNeutralChroma = 128;

bool WriteText(const std::string& path, const std::string& text);

// Binary PPM, which the Java tests read without a JPEG decoder of their own.
bool WritePpm(const Image<RgbPixel>& image, const std::string& path) {
  std::string text = "P6\n" + std::to_string(image.width) + " " +
                     std::to_string(image.height) + "\n255\n";
  const char* bytes = reinterpret_cast<const char*>(image.data);
  text.append(bytes, bytes + 3 * static_cast<size_t>(image.size()));
  return WriteText(path, text);
}

bool WriteText(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

std::string CornersLine(const std::string& name, int width, int height,
                        const t::Corners& corners, float scale) {
  char buf[256];
  std::string line = name;
  std::snprintf(buf, sizeof buf, " %d %d", width, height);
  line += buf;
  for (const t::Point& c : corners) {
    std::snprintf(buf, sizeof buf, " %.9g %.9g", c.x * scale, c.y * scale);
    line += buf;
  }
  return line + "\n";
}

// One line per side, top, right, bottom, left: the count, then px py dx dy of
// each line, with enough digits to give the float back exactly.
std::string LinesText(const Image<uint8_t>& gray) {
  rectifier::DocumentSides sides;
  rectifier::DetectDocumentEdges(gray, &sides);
  std::string text;
  char buf[128];
  for (const auto& side : sides) {
    text += std::to_string(side.size());
    for (const rectifier::Line& l : side) {
      std::snprintf(buf, sizeof buf, " %.9g %.9g %.9g %.9g", l.px, l.py, l.dx, l.dy);
      text += buf;
    }
    text += "\n";
  }
  return text;
}

// The page of MakeDefaultPhoto(width, height, seed).
Image<RgbPixel> DefaultFlatPage(int height, uint32_t seed) {
  const int page_width = std::max(64, height * 2 / 3);
  const int page_height = static_cast<int>(page_width * t::PageView().aspect + 0.5);
  return t::MakeFlatPage(page_width, page_height, seed);
}

// The bundled sample is MakeDefaultPhoto(2000, 1500, 3).
constexpr int kSampleHeight = 1500;
constexpr uint32_t kSampleSeed = 3;

Image<RgbPixel> Enlarge(const Image<RgbPixel>& small, int factor) {
  Image<RgbPixel> big(small.width * factor, small.height * factor);
  for (int y = 0; y < big.height; ++y) {
    const RgbPixel* in = small.Row(y / factor);
    RgbPixel* out = big.Row(y);
    for (int x = 0; x < big.width; ++x) out[x] = in[x / factor];
  }
  return big;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_java_test_fixtures DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  std::string fixtures;

  t::Photo photo = t::MakeDefaultPhoto(640, 480, 1);
  if (!rectifier::WriteJpegRgb(photo.image, (dir + "/photo.jpg").c_str(), kQuality)) return 1;
  fixtures += CornersLine("photo", 640, 480, photo.corners, 1.0f);
  Image<RgbPixel> decoded;
  if (!rectifier::ReadJpegRgb((dir + "/photo.jpg").c_str(), 1, &decoded) ||
      !WritePpm(decoded, dir + "/photo.ppm") ||
      !WritePpm(DefaultFlatPage(480, 1), dir + "/photo_page.ppm") ||
      !WritePpm(DefaultFlatPage(kSampleHeight, kSampleSeed), dir + "/sample_page.ppm")) {
    return 1;
  }

  Image<uint8_t> gray = t::ToGray(photo.image);
  std::vector<uint8_t> nv21(gray.data, gray.data + gray.size());
  nv21.resize(nv21.size() + nv21.size() / 2, kNeutralChroma);
  if (!WriteText(dir + "/frame.nv21", std::string(nv21.begin(), nv21.end())) ||
      !WriteText(dir + "/frame.lines", LinesText(gray))) {
    return 1;
  }

  t::PageView view;
  view.rotation_deg = -12;
  view.tilt_x_deg = 10;
  view.tilt_y_deg = 14;
  view.fill = 0.65;
  view.offset_x = 0.05;
  t::PhotoOptions options;
  options.width = 1200;
  options.height = 900;
  options.corners = t::ProjectPage(options.width, options.height, view);
  options.textured_desk = false;
  options.desk = {40, 48, 60};
  options.seed = 7;
  t::Photo tilted = t::MakePhoto(options);
  if (!rectifier::WriteJpegRgb(tilted.image, (dir + "/tilted.jpg").c_str(), kQuality)) {
    return 1;
  }
  fixtures += CornersLine("tilted", 1200, 900, tilted.corners, 1.0f);
  if (!WritePpm(t::MakeFlatPage(options.page_width, options.page_height, options.seed),
                dir + "/tilted_page.ppm")) {
    return 1;
  }

  t::Photo small = t::MakeDefaultPhoto(kBigWidth / kBigFactor, kBigHeight / kBigFactor, 5);
  const std::string big_path = dir + "/big.jpg";
  if (!rectifier::WriteJpegRgb(Enlarge(small.image, kBigFactor), big_path.c_str(),
                               kQuality)) {
    return 1;
  }
  fixtures += CornersLine("big", kBigWidth, kBigHeight, small.corners, kBigFactor);
  Image<uint8_t> big_gray;
  if (!rectifier::ReadJpegGray(big_path.c_str(), kBigDetectionScale, &big_gray) ||
      !WriteText(dir + "/big8.lines", LinesText(big_gray))) {
    return 1;
  }

  // A portrait shot as phones store it, in each of the eight orientations,
  // with its lens stated: phone_O.jpg; the corners are the displayed ones.
  t::PageView phone_view;
  phone_view.rotation_deg = 5;
  phone_view.tilt_x_deg = 22;
  phone_view.fill = 0.75;
  phone_view.field_of_view = 1.4;  // about 80 degrees, a phone's main camera
  t::PhotoOptions phone_options;
  phone_options.width = 900;
  phone_options.height = 1200;
  phone_options.corners = t::ProjectPage(900, 1200, phone_view);
  phone_options.page_height = 560;
  phone_options.page_width = static_cast<int>(560 / phone_view.aspect + 0.5);
  phone_options.seed = 9;
  const t::Photo phone = t::MakePhoto(phone_options);
  for (int o = 1; o <= 8; ++o) {
    const std::string name = "phone_" + std::to_string(o);
    if (!t::WritePhoneJpeg(phone.image, dir + "/" + name + ".jpg", kQuality,
                           {o, phone_view.field_of_view})) {
      return 1;
    }
    fixtures += CornersLine(name, 900, 1200, phone.corners, 1.0f);
  }
  if (!WritePpm(t::MakeFlatPage(phone_options.page_width, phone_options.page_height,
                                phone_options.seed),
                dir + "/phone_page.ppm")) {
    return 1;
  }

  // A page that differs from its desk in colour only, as an NV21 frame with
  // its chroma (colour.nv21) and as a JPEG: for the accurate detection.
  const t::Photo colour = t::MakeHardCasePhoto(t::HardCase::kColourOnly, 3);
  const Image<uint8_t> colour_gray = t::ToGray(colour.image);
  const Image<uint8_t> colour_chroma = t::ToNv21Chroma(colour.image);
  std::string colour_frame(colour_gray.data, colour_gray.data + colour_gray.size());
  colour_frame.append(colour_chroma.data, colour_chroma.data + colour_chroma.size());
  if (!WriteText(dir + "/colour.nv21", colour_frame) ||
      !rectifier::WriteJpegRgb(colour.image, (dir + "/colour.jpg").c_str(), kQuality)) {
    return 1;
  }
  fixtures += CornersLine("colour", colour.image.width, colour.image.height, colour.corners, 1.0f);

  // Small real pictures whose headers claim huge ones, in every coding, gray
  // and colour: claims/claim_WxH_CODING_{gray,rgb}.jpg.
  std::filesystem::create_directories(dir + "/claims", error);
  const int claims[][2] = {
      {16384, 16384}, {16383, 16385}, {30000, 30000}, {65500, 65500}, {39483, 65481}};
  for (const auto& claim : claims) {
    for (t::JpegCoding coding : t::kAllJpegCodings) {
      for (bool gray_file : {true, false}) {
        const std::string name = "claim_" + std::to_string(claim[0]) + "x" +
                                 std::to_string(claim[1]) + "_" + t::JpegCodingName(coding) +
                                 (gray_file ? "_gray" : "_rgb") + ".jpg";
        if (!t::WriteFileBytes(dir + "/claims/" + name,
                               t::ClaimingJpeg(claim[0], claim[1], gray_file, coding))) {
          return 1;
        }
      }
    }
  }
  return WriteText(dir + "/fixtures.txt", fixtures) ? 0 : 1;
}
