// Projective mappings between quadrilaterals, as 3 x 3 float matrices.
//
// A matrix is an Image<float> of 3 x 3 elements, row-major, applied to row
// vectors: [x' y' w'] = [x y 1] * M, the mapped point being (x'/w', y'/w').
// Matrices are defined up to a common factor and never normalised. All the
// arithmetic is single precision.
#ifndef RECTIFIER_RECTIFY_HOMOGRAPHY_H_
#define RECTIFIER_RECTIFY_HOMOGRAPHY_H_

#include <array>

#include "image/image.h"
#include "rectify/quad.h"

namespace rectifier {

inline constexpr int kMatrixSize = 3;

// Sizes `matrix` to 3 x 3 (freeing what it held) and stores `values`,
// row-major.
void SetMatrix3x3(const std::array<float, 9>& values, Image<float>* matrix);

// The elements of a 3 x 3 matrix by name: mRC is row R, column C.
struct Matrix3x3 {
  float m00, m01, m02;
  float m10, m11, m12;
  float m20, m21, m22;
};

// The elements of `matrix`; false, leaving `elements` as it was, when the
// matrix is not 3 x 3.
bool GetMatrix3x3(const Image<float>& matrix, Matrix3x3* elements);

// The mapping of the unit square's corners (0, 0), (1, 0), (1, 1), (0, 1) onto
// the corners 0, 1, 2, 3 of a quadrilateral. An exact parallelogram takes the
// affine form. When corners 1, 2 and 3 are collinear (and it is not a
// parallelogram) there is no mapping: the elements `result` already holds are
// set to 0 and it is not resized, so an empty result stays empty.
void SquareToQuad(float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                  float y3, Image<float>* result);

// The mapping of `destination` onto `source`, destination corner k to source
// corner k. When either quadrilateral has no square mapping, `result` is left
// empty (0 x 0): there is no homography to warp with.
void QuadToQuadHomography(const Quad& source, const Quad& destination,
                          Image<float>* result);

}  // namespace rectifier

#endif  // RECTIFIER_RECTIFY_HOMOGRAPHY_H_
