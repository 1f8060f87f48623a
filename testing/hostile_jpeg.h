// JPEG files in each of the four codings the decoder reads, made in memory
// by the codec itself, and small real ones whose frame header is patched to
// claim a picture far larger than their data: the files that a hostile
// sender makes to have a reader allocate and decode a huge picture from a few
// hundred bytes.
#ifndef RECTIFIER_TESTING_HOSTILE_JPEG_H_
#define RECTIFIER_TESTING_HOSTILE_JPEG_H_

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

namespace rectifier {
namespace test_support {

enum class JpegCoding { kBaseline, kProgressive, kArithmetic, kArithmeticProgressive };

inline constexpr JpegCoding kAllJpegCodings[] = {JpegCoding::kBaseline, JpegCoding::kProgressive,
                                                 JpegCoding::kArithmetic,
                                                 JpegCoding::kArithmeticProgressive};

// "baseline", "progressive", "arithmetic", "arithmetic-progressive".
const char* JpegCodingName(JpegCoding coding);

// The picture in `coding` at `quality`, colour with the codec's default 4:2:0
// sampling, or gray (luma only); Huffman tables made for the picture when
// `optimize`, else the standard ones. Empty if the codec refuses it.
std::vector<uint8_t> EncodeJpeg(ImageView<RgbPixel> picture, bool gray, JpegCoding coding,
                                int quality, bool optimize = false);

// Sets the size that the frame header (the first SOF segment, found by
// walking the segments) states; false when there is none.
bool SetFrameSize(std::vector<uint8_t>* jpeg, int width, int height);

// A real 32 x 32 picture of noise in `coding`, its header claiming width x
// height.
std::vector<uint8_t> ClaimingJpeg(int width, int height, bool gray, JpegCoding coding);

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace test_support
}  // namespace rectifier

#endif  // RECTIFIER_TESTING_HOSTILE_JPEG_H_
