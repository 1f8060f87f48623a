// A point in picture pixels: origin at the top-left, x to the right, y down.
#ifndef RECTIFIER_IMAGE_POINT_H_
#define RECTIFIER_IMAGE_POINT_H_

namespace rectifier {

struct Point2f {
  float x;
  float y;
};

}  // namespace rectifier

#endif  // RECTIFIER_IMAGE_POINT_H_
