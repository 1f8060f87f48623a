// Writes the seed corpora of the fuzz targets into DIR/<target>/: small photos
// of the synthetic generator as JPEG files (baseline, progressive, gray, cut
// short) and as raw pictures laid out as the targets read their inputs.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "image/jpeg_io.h"
#include "testing/exif_block.h"
#include "testing/hostile_jpeg.h"
#include "testing/synthetic_photo.h"

namespace {

using rectifier::Image;
using rectifier::RgbPixel;

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return bytes;
}

// The two bytes that the targets' range-limited integer reads take from the
// end of the input, for a value below 65536: appended low byte first.
void AppendSide(int value, std::vector<uint8_t>* bytes) {
  bytes->push_back(static_cast<uint8_t>(value & 0xFF));
  bytes->push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path dir = argv[1];
  for (const char* target :
       {"jpeg_read", "jpeg_size", "jpeg_claims", "exif", "detect", "quad_select", "enhance",
        "rectify"}) {
    fs::create_directories(dir / target);
  }
  const fs::path scratch = dir / "scratch.jpg";
  bool ok = true;
  int n = 0;
  const int sizes[][2] = {{64, 48}, {160, 120}, {48, 96}};
  for (const auto& size : sizes) {
    const auto photo = rectifier::test_support::MakeDefaultPhoto(size[0], size[1], n + 1);
    const Image<uint8_t> gray = rectifier::test_support::ToGray(photo.image);
    for (int kind = 0; kind < 2; ++kind) {
      ok = ok && (kind == 0 ? rectifier::WriteJpegRgb(photo.image, scratch.c_str(), 85)
                            : rectifier::WriteJpegGray(gray, scratch.c_str(), 85));
      const std::vector<uint8_t> jpeg = ReadFile(scratch);
      const std::string name = std::to_string(n) + "_" + std::to_string(kind);
      ok = ok && WriteFile(dir / "jpeg_size" / name, jpeg);
      for (uint8_t mode = 0; mode < 8; mode += 3) {
        std::vector<uint8_t> input = {mode};
        input.insert(input.end(), jpeg.begin(), jpeg.end());
        ok = ok && WriteFile(dir / "jpeg_read" / (name + "_" + std::to_string(mode)), input);
      }
      // Cut short in the middle of the image data.
      std::vector<uint8_t> cut = {0};
      cut.insert(cut.end(), jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
      ok = ok && WriteFile(dir / "jpeg_read" / (name + "_cut"), cut);
    }
    std::vector<uint8_t> picture(gray.data, gray.data + gray.size());
    AppendSide(gray.height, &picture);
    AppendSide(gray.width, &picture);
    ok = ok && WriteFile(dir / "detect" / std::to_string(n), picture);
    for (uint8_t method = 0; method < 5; ++method) {
      const auto* p = reinterpret_cast<const uint8_t*>(photo.image.data);
      std::vector<uint8_t> rgb(p, p + 3 * static_cast<size_t>(photo.image.size()));
      AppendSide(photo.image.height, &rgb);
      AppendSide(photo.image.width, &rgb);
      rgb.push_back(method);
      ok = ok && WriteFile(dir / "enhance" / (std::to_string(n) + "_" + std::to_string(method)),
                           rgb);
    }
    ++n;
  }
  // EXIF blocks as phones write them (the payload after "Exif\0\0"), and one
  // JPEG that carries each, for the reader's path to them.
  for (int o = 1; o <= 8; ++o) {
    rectifier::test_support::ExifFields fields;
    fields.orientation = o;
    if (o % 2 == 0) {
      fields.focal_length_mm = 4.2;
      fields.focal_plane_x_per_mm = 900;
      fields.pixel_x_dimension = 64;
      fields.pixel_y_dimension = 48;
      fields.focal_length_35mm = 26;
    }
    const std::vector<uint8_t> block = rectifier::test_support::MakeExifBlock(fields);
    ok = ok && WriteFile(dir / "exif" / std::to_string(o),
                         std::vector<uint8_t>(block.begin() + 6, block.end()));
    const auto photo = rectifier::test_support::MakeDefaultPhoto(64, 48, o);
    ok = ok && rectifier::WriteJpegRgb(photo.image, scratch.c_str(), 80);
    std::vector<uint8_t> input = {0};
    const std::vector<uint8_t> tagged =
        rectifier::test_support::WithApp1(ReadFile(scratch), block);
    input.insert(input.end(), tagged.begin(), tagged.end());
    ok = ok && WriteFile(dir / "jpeg_read" / ("exif_" + std::to_string(o)), input);
  }
  // Small pictures whose headers claim huge ones, in every coding, as files
  // and as the claims target's inputs (coding and options, claim, cut).
  const int claims[][2] = {
      {16384, 16384}, {16383, 16385}, {30000, 30000}, {65500, 65500}, {39483, 65481}};
  int c = 0;
  for (const auto& claim : claims) {
    for (int coding = 0; coding < 4; ++coding) {
      for (int gray = 0; gray < 2; ++gray) {
        const auto jpeg = rectifier::test_support::ClaimingJpeg(
            claim[0], claim[1], gray != 0, static_cast<rectifier::test_support::JpegCoding>(coding));
        for (uint8_t mode : {0, 3}) {
          std::vector<uint8_t> input = {mode};
          input.insert(input.end(), jpeg.begin(), jpeg.end());
          ok = ok && WriteFile(dir / "jpeg_read" / ("claim_" + std::to_string(c) + "_" +
                                                    std::to_string(mode)), input);
        }
        ok = ok && WriteFile(dir / "jpeg_size" / ("claim_" + std::to_string(c)), jpeg);
        for (uint8_t options : {0, 8, 16, 24}) {
          const std::vector<uint8_t> input = {
              static_cast<uint8_t>(coding | gray << 2 | options),
              static_cast<uint8_t>(claim[0] >> 8), static_cast<uint8_t>(claim[0]),
              static_cast<uint8_t>(claim[1] >> 8), static_cast<uint8_t>(claim[1]), 0xFF, 0xFF};
          ok = ok && WriteFile(dir / "jpeg_claims" / (std::to_string(c) + "_" +
                                                      std::to_string(options)), input);
        }
        ++c;
      }
    }
  }
  {
    // A phone's block, which ends with IFD1.
    rectifier::test_support::ExifFields fields;
    fields.orientation = 6;
    fields.focal_length_35mm = 26;
    fields.ifd1 = true;
    const std::vector<uint8_t> block = rectifier::test_support::MakeExifBlock(fields);
    ok = ok && WriteFile(dir / "exif" / "ifd1", std::vector<uint8_t>(block.begin() + 6, block.end()));
  }
  // The geometry and quad search targets read floats by their own rules; a
  // few byte patterns start them off.
  for (int i = 0; i < 4; ++i) {
    std::vector<uint8_t> bytes(64 + 3 * 32 * 24);
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k * (i + 3) + i);
    ok = ok && WriteFile(dir / "rectify" / std::to_string(i), bytes);
    ok = ok && WriteFile(dir / "quad_select" / std::to_string(i), bytes);
  }
  fs::remove(scratch);
  if (!ok) std::fprintf(stderr, "make_fuzz_seeds: cannot write into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
