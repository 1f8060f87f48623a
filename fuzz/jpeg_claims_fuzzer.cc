// Small real pictures in each of the four codings whose headers claim pictures
// of up to 65535 x 65535, their data cut anywhere and, when Huffman-coded,
// overwritten with the input's bytes, read as the tool and the natives read
// them (the default decoding limit), gray or colour, at 1/1 or 1/8. Every read
// must stay cheap, which the runs hold to with libFuzzer's memory and time
// limits: the bytes present bound what a read costs, not the claim. A read
// may succeed (a claim the bytes can hold) or fail, always with a reason.
//
// Arithmetic-coded data is only cut, never made up: a few bytes of it can
// code a flat picture of any size, which costs what such a picture costs.
//
// Input: byte 0 the coding (bits 0-1), gray (bit 2), 1/8 (bit 3) and a
// colour target (bit 4); bytes 1-4 the claimed width and height (big
// endian); bytes 5-6 where the data is cut; the rest, Huffman only, the
// scan's new bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "image/jpeg_io.h"
#include "testing/hostile_jpeg.h"

namespace {

using rectifier::test_support::JpegCoding;

// The 32 x 32 pictures, by coding and gray, made once.
const std::vector<uint8_t>& Picture(JpegCoding coding, bool gray) {
  static const auto* pictures = [] {
    auto* all = new std::vector<std::vector<uint8_t>>;
    for (JpegCoding c : rectifier::test_support::kAllJpegCodings) {
      for (bool g : {false, true}) {
        all->push_back(rectifier::test_support::ClaimingJpeg(32, 32, g, c));
      }
    }
    return all;
  }();
  return (*pictures)[static_cast<size_t>(coding) * 2 + (gray ? 1 : 0)];
}

// Where the first scan's entropy-coded data starts: after its SOS segment.
size_t ScanDataStart(const std::vector<uint8_t>& jpeg) {
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const size_t length = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
    if (jpeg[at + 1] == 0xDA) return at + 2 + length;
    at += 2 + length;
  }
  return jpeg.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  const auto coding = static_cast<JpegCoding>(data[0] & 3);
  const bool gray = (data[0] & 4) != 0;
  const int16_t scale = (data[0] & 8) != 0 ? 8 : 1;
  const bool rgb_target = (data[0] & 16) != 0;
  const int width = data[1] << 8 | data[2];
  const int height = data[3] << 8 | data[4];
  std::vector<uint8_t> jpeg = Picture(coding, gray);
  if (!rectifier::test_support::SetFrameSize(&jpeg, width, height)) __builtin_trap();
  const size_t start = ScanDataStart(jpeg);
  const size_t cut = start + (static_cast<size_t>(data[5] << 8 | data[6]) % (jpeg.size() - start + 1));
  jpeg.resize(cut);
  const bool arithmetic =
      coding == JpegCoding::kArithmetic || coding == JpegCoding::kArithmeticProgressive;
  if (!arithmetic) jpeg.insert(jpeg.end(), data + 7, data + size);

  rectifier::fuzz::MemoryFile file(jpeg.data(), jpeg.size());
  std::vector<std::string> warnings;
  rectifier::JpegReadOptions options;
  options.warnings = &warnings;
  try {
    rectifier::Image<rectifier::RgbPixel> rgb;
    rectifier::Image<uint8_t> gray_image;
    const absl::Status status = rectifier::ReadJpegFile(
        file.path(), scale, options, rgb_target ? &rgb : nullptr, rgb_target ? nullptr : &gray_image);
    if (!status.ok() && status.message().empty()) __builtin_trap();  // a failure without a reason
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
