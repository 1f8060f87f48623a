// Writes the inputs of the tool's end-to-end test into DIR:
//   uniform.jpg, noise.jpg  800 x 600 pictures without a page
//   huge_header.jpg         a 16 x 16 JPEG whose header claims 65500 x 65500
//   batch/photo_NN.jpg      50 generated photos of pages (640 x 480)
//   colour.jpg              a page that differs from its desk in colour only
// Usage: make_tool_test_inputs DIR
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/jpeg_io.h"
#include "testing/hard_cases.h"
#include "testing/synthetic_photo.h"

namespace {

using rectifier::Image;
using rectifier::RgbPixel;

// Grey noise around 128. The seed is fixed, so repeated runs produce the same pixels, and
// amplitude 0 gives a uniform picture. The amplitude must stay at or below 127, since 128 + 127 =
// 255 is the largest value a byte holds.
bool WriteNoise(const std::string& path, int amplitude) {
  Image<RgbPixel> image(800, 600);
  uint32_t state = 99;
  for (int64_t i = 0; i < image.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    // The shift drops the low bits, which repeat quickly in a generator that wraps at 32 bits.
    // With amplitude 2 the first state is 1178692198; shifted it is 4604266, modulo 5 that is 1,
    // less 2 is -1, so the first pixel is 127.
    const int n = amplitude == 0 ? 0 : static_cast<int>((state >> 8) % (2 * amplitude + 1)) - amplitude;
    const auto v = static_cast<uint8_t>(128 + n);
    image.data[i] = {v, v, v};
  }
  return rectifier::WriteJpegRgb(image, path.c_str(), 90);
}

// Starts from a valid small JPEG and overwrites the sides in its header; the compressed data still
// describes 16 x 16 pixels.
bool WriteHugeHeader(const std::string& path) {
  if (!rectifier::WriteJpegGray(Image<uint8_t>(16, 16), path.c_str(), 80)) return false;
  std::vector<char> bytes;
  {
    // The inner scope closes the file before it is opened again for writing.
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Adding to i, rather than subtracting from the size, keeps the bound right for a file shorter
  // than 8 bytes, where an unsigned subtraction would wrap.
  for (size_t i = 0; i + 8 < bytes.size(); ++i) {
    // FF C0 starts a baseline frame header: two length bytes, one of precision, then height at i +
    // 5 and width at i + 7, high byte first. The casts matter where char is signed, as 0xFF would
    // read as -1.
    if (static_cast<uint8_t>(bytes[i]) == 0xFF && static_cast<uint8_t>(bytes[i + 1]) == 0xC0) {
      bytes[i + 5] = bytes[i + 7] = static_cast<char>(0xFF);
      bytes[i + 6] = bytes[i + 8] = static_cast<char>(0xDC);  // 65500
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      return static_cast<bool>(out);
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_tool_test_inputs DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  // The results are not checked: a directory may exist from an earlier run, and one that cannot be
  // made shows up when the first picture is written. DIR comes before the batch directory inside
  // it.
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/batch").c_str(), 0755);
  bool ok = WriteNoise(dir + "/uniform.jpg", 0) && WriteNoise(dir + "/noise.jpg", 2) &&
            WriteHugeHeader(dir + "/huge_header.jpg");
  const auto colour =
      rectifier::test_support::MakeHardCasePhoto(rectifier::test_support::HardCase::kColourOnly, 3);
  ok = ok && rectifier::WriteJpegRgb(colour.image, (dir + "/colour.jpg").c_str(), 95);
  // The first failed write ends the loop and leads to exit status 1. The names run from photo_00
  // to photo_49.
  for (int i = 0; i < 50 && ok; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "/batch/photo_%02d.jpg", i);
    const auto photo = rectifier::test_support::MakeDefaultPhoto(640, 480, static_cast<uint32_t>(i + 1));
    ok = rectifier::WriteJpegRgb(photo.image, (dir + name).c_str(), 90);
  }
  return ok ? 0 : 1;
}
