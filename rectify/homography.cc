/*
 * Builds projective matrices by way of the unit square: the destination's square mapping is
 * inverted and joined to the source's. Failure travels as a matrix that is not 3 x 3: SquareToQuad
 * never sizes its result when there is no mapping, so the fresh images in QuadToQuadHomography
 * stay empty and its size checks end the work.
 */
#include "rectify/homography.h"

#include <algorithm>

namespace rectifier {
namespace {

void SquareToQuad(const Quad& q, Image<float>* result) {
  SquareToQuad(q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, q[3].x, q[3].y, result);
}

bool Is3x3(const Image<float>& m) {
  return m.width == kMatrixSize && m.height == kMatrixSize;
}

}  // namespace

void SetMatrix3x3(const std::array<float, 9>& values, Image<float>* matrix) {
  matrix->Allocate(kMatrixSize, kMatrixSize);
  std::copy(values.begin(), values.end(), matrix->data);
}

bool GetMatrix3x3(const Image<float>& matrix, Matrix3x3* elements) {
  if (!Is3x3(matrix)) return false;
  const float* m = matrix.data;
  *elements = {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]};
  return true;
}

void SquareToQuad(float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                  float y3, Image<float>* result) {
  const float sx = x0 - x1 + x2 - x3;
  const float sy = y0 - y1 + y2 - y3;
  // Both sums are 0 when the diagonals share a midpoint. Corners (0, 0), (4, 0), (5, 3), (1, 3)
  // give sx = 0 - 4 + 5 - 1 = 0 and sy = 0, hence rows {4, 0, 0}, {1, 3, 0}, {0, 0, 1}.
  if (sx == 0.0f && sy == 0.0f) {
    SetMatrix3x3({x1 - x0, y1 - y0, 0.0f,  //
                  x2 - x1, y2 - y1, 0.0f,  //
                  x0, y0, 1.0f},
                 result);
    return;
  }
  const float dx1 = x1 - x2;
  const float dx2 = x3 - x2;
  const float dy1 = y1 - y2;
  const float dy2 = y3 - y2;
  const float det = dx1 * dy2 - dy1 * dx2;
  // The cross product of the edges from corner 2 to corners 1 and 3, and the divisor below.
  if (det == 0.0f) {
    std::fill(result->data, result->data + result->size(), 0.0f);
    return;
  }
  // Cramer's rule for g * dx1 + h * dx2 = sx and g * dy1 + h * dy2 = sy, the condition that (1, 1)
  // lands on corner 2.
  const float g = (sx * dy2 - dx2 * sy) / det;
  const float h = (dx1 * sy - dy1 * sx) / det;
  SetMatrix3x3({x1 - x0 + g * x1, y1 - y0 + g * y1, g,  //
                x3 - x0 + h * x3, y3 - y0 + h * y3, h,  //
                x0, y0, 1.0f},
               result);
}

void QuadToQuadHomography(const Quad& source, const Quad& destination,
                          Image<float>* result) {
  *result = Image<float>();
  Image<float> md;
  SquareToQuad(destination, &md);
  Matrix3x3 m;
  if (!GetMatrix3x3(md, &m)) return;
  // The adjugate: the inverse without the division by the determinant.
  const float adj[9] = {
      m.m11 * m.m22 - m.m12 * m.m21, m.m02 * m.m21 - m.m01 * m.m22, m.m01 * m.m12 - m.m02 * m.m11,
      m.m12 * m.m20 - m.m10 * m.m22, m.m00 * m.m22 - m.m02 * m.m20, m.m10 * m.m02 - m.m12 * m.m00,
      m.m10 * m.m21 - m.m11 * m.m20, m.m20 * m.m01 - m.m21 * m.m00, m.m00 * m.m11 - m.m01 * m.m10,
  };
  Image<float> ms;
  SquareToQuad(source, &ms);
  if (!Is3x3(ms)) return;
  std::array<float, 9> product;
  // With row vectors the left factor acts first: destination to square, then square to source. The
  // omitted determinant only scales the product.
  for (int r = 0; r < kMatrixSize; ++r) {
    for (int c = 0; c < kMatrixSize; ++c) {
      product[3 * r + c] = adj[3 * r] * ms.data[c] + adj[3 * r + 1] * ms.data[3 + c] +
                           adj[3 * r + 2] * ms.data[6 + c];
    }
  }
  SetMatrix3x3(product, result);
}

}  // namespace rectifier
