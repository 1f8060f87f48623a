// The detected outline's sides fitted again on the photo at full size.
//
// A detection at 1/8 of a 12-megapixel photo places each side to within a
// pixel of the small picture, several pixels of the page: a strip of desk or
// of page along the scan's edge. Each side is sought again in a narrow band
// of the full picture: the strongest step of luminance across it, of the
// side's own polarity, at many points along it, to a fraction of a pixel;
// a line through them by weighted total least squares, far points dropped.
#ifndef RECTIFIER_PIPELINE_OUTLINE_REFIT_H_
#define RECTIFIER_PIPELINE_OUTLINE_REFIT_H_

#include <array>

#include "image/image.h"
#include "image/point.h"

namespace rectifier {

struct OutlineRefit {
  // Each side is sought this far to either side of where it was found, in
  // pixels of the picture: about two pixels of the detection's frame.
  float band = 16;
  // Only the pixels of this rectangle are read (a region decode leaves the
  // rest unset); empty means the whole picture.
  PixelRect valid{};
};

// Refits the sides of `corners` (a convex quad, either winding, in the
// picture's continuous coordinates) in the picture's luminance. A side along
// the picture's border (a page cut off by the frame) and a side without a
// clear step along most of it keep where they were; the corners are where
// the sides meet. False, with *corners untouched, when no side moved or the
// new quad is not plausible (a corner moving further than the band or the
// quad no longer convex).
bool RefitOutline(ImageView<uint8_t> luma, const OutlineRefit& refit,
                  std::array<Point2f, 4>* corners);
bool RefitOutline(ImageView<RgbPixel> photo, const OutlineRefit& refit,
                  std::array<Point2f, 4>* corners);

}  // namespace rectifier

#endif  // RECTIFIER_PIPELINE_OUTLINE_REFIT_H_
