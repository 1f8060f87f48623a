// The vote's angle bins, with sines and cosines that have the same bits on
// every platform.
#ifndef RECTIFIER_DETECT_ACCURATE_ANGLES_H_
#define RECTIFIER_DETECT_ACCURATE_ANGLES_H_

#include "detect/accurate/constants.h"

namespace rectifier {
namespace accurate {

struct AngleTable {
  // Bin k's centre (k + .5) degrees and its lower bound k degrees.
  double cos_mid[kAngleBins], sin_mid[kAngleBins];
  double cos_low[kAngleBins], sin_low[kAngleBins];
};

const AngleTable& Angles();

// The bin of the direction (gx, gy) taken modulo 180 degrees.
int AngleBin(int gx, int gy);

}  // namespace accurate
}  // namespace rectifier

#endif  // RECTIFIER_DETECT_ACCURATE_ANGLES_H_
