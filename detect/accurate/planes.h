// The analysis planes: luma and chroma area-averaged to a picture of
// kAnalysisDiagonal pixels' diagonal.
#ifndef RECTIFIER_DETECT_ACCURATE_PLANES_H_
#define RECTIFIER_DETECT_ACCURATE_PLANES_H_

#include <cstdint>

#include "image/image.h"

namespace rectifier {
namespace accurate {

struct Planes {
  int w = 0, h = 0;  // 0 x 0 when the picture is too small or too elongated
  Image<uint8_t> y, u, v;
  bool chroma = false;
};

// The planes of a camera frame: `vu` (may be null) its NV21 chroma, V and U
// interleaved at half resolution; a plane smaller than that is ignored.
void FramePlanes(ImageView<uint8_t> luma, const ImageView<uint8_t>* vu, Planes* p);

// The planes of a colour picture, and its full-size luma (BT.601, rounded)
// into *gray.
void ColourPlanes(ImageView<RgbPixel> rgb, Image<uint8_t>* gray, Planes* p);

}  // namespace accurate
}  // namespace rectifier

#endif  // RECTIFIER_DETECT_ACCURATE_PLANES_H_
