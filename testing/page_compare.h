// How closely a rectified page matches the flat original the generator drew.
#ifndef RECTIFIER_TESTING_PAGE_COMPARE_H_
#define RECTIFIER_TESTING_PAGE_COMPARE_H_

#include "image/image.h"

namespace rectifier {
namespace test_support {

// Mean absolute difference of block means between `page` and `flat` on a grid
// of blocks about 4 page pixels wide, fine enough to see a text line out of
// place and coarse enough to forgive resampling. The outermost blocks, where
// the desk blends in, are left out. With `mirrored` the flat page is compared
// left-right mirrored, as a control. The two may differ in size: blocks are
// taken at the same fractions of each.
double MeanBlockDifference(const Image<RgbPixel>& page, const Image<RgbPixel>& flat,
                           bool mirrored = false);

}  // namespace test_support
}  // namespace rectifier

#endif  // RECTIFIER_TESTING_PAGE_COMPARE_H_
