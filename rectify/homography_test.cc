/*
 * Checks the mappings mainly by sending corners through a matrix with Apply and comparing where
 * they land, which leaves the matrix's common factor out of the comparison. Elements are compared
 * directly only where they are determined: in the affine form, in an identity after dividing by
 * its first element, and in the zeroed matrix of a quadrilateral without a mapping.
 */
#include "rectify/homography.h"

#include <cmath>

#include "gtest/gtest.h"

namespace rectifier {
namespace {

// Row vector times matrix, so each coordinate takes a column of m: elements 0, 3 and 6 give x.
// Dividing by w cancels any common factor; w must not be 0.
Point2f Apply(const Image<float>& m, Point2f p) {
  const float* e = m.data;
  const float x = e[0] * p.x + e[3] * p.y + e[6];
  const float y = e[1] * p.x + e[4] * p.y + e[7];
  const float w = e[2] * p.x + e[5] * p.y + e[8];
  return {x / w, y / w};
}

void SquareToQuad(const Quad& q, Image<float>* m) {
  SquareToQuad(q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, q[3].x, q[3].y, m);
}

// A 640 x 480 page in the corner array's order, starting at the top-right.
const Quad kRectangle{{{640, 0}, {640, 480}, {0, 480}, {0, 0}}};

TEST(SquareToQuadTest, UnitSquareCornersLandOnTheCorners) {
  const Quad quads[] = {
      {{{10, 20}, {300, 40}, {280, 250}, {30, 200}}},   // general
      {{{0, 0}, {4, 0}, {5, 3}, {1, 3}}},               // parallelogram
      {{{-5, -5}, {1e4f, 3}, {9000, 7000}, {2, 8000}}},  // large
  };
  const Point2f square[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (const Quad& q : quads) {
    Image<float> m;
    SquareToQuad(q, &m);
    ASSERT_EQ(m.width, 3);
    ASSERT_EQ(m.height, 3);
    for (int k = 0; k < 4; ++k) {
      const Point2f p = Apply(m, square[k]);
      // The tolerance grows with the coordinate, as float rounding does: 0.011 at 10, about 10 at
      // 10000.
      EXPECT_NEAR(p.x, q[k].x, 1e-3f * (1 + std::fabs(q[k].x))) << k;
      EXPECT_NEAR(p.y, q[k].y, 1e-3f * (1 + std::fabs(q[k].y))) << k;
    }
  }
}

// Opposite corners have equal sums, 1 + 6 = 5 + 2 and 2 + 7 = 3 + 6, so the affine branch is
// taken. Its small integers are exact in float, which allows EXPECT_EQ.
TEST(SquareToQuadTest, ParallelogramIsAffine) {
  Image<float> m;
  SquareToQuad(1, 2, 5, 3, 6, 7, 2, 6, &m);
  const float expected[9] = {4, 1, 0, 1, 4, 0, 1, 2, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m.data[i], expected[i]) << i;
}

TEST(SquareToQuadTest, CollinearCornersHaveNoMapping) {
  // Corners 1, 2, 3 on the line y = 100; not a parallelogram.
  const Quad collinear{{{50, 0}, {100, 100}, {50, 100}, {0, 100}}};
  Image<float> fresh;
  SquareToQuad(collinear, &fresh);
  EXPECT_EQ(fresh.data, nullptr);
  EXPECT_TRUE(fresh.empty());

  // A matrix that already has its size keeps it; the 7s show that the elements really are
  // overwritten.
  Image<float> held(3, 3);
  for (int i = 0; i < 9; ++i) held.data[i] = 7;
  SquareToQuad(collinear, &held);
  ASSERT_EQ(held.size(), 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(held.data[i], 0.0f);
}

TEST(QuadToQuadHomographyTest, DestinationCornersMapOntoSourceCorners) {
  const Quad sources[] = {
      {{{600, 40}, {620, 460}, {30, 420}, {50, 10}}},
      {{{500, 100}, {450, 400}, {100, 300}, {200, 50}}},
      {{{640, 0}, {640, 480}, {0, 480}, {0, 0}}},
  };
  for (const Quad& source : sources) {
    Image<float> m;
    QuadToQuadHomography(source, kRectangle, &m);
    ASSERT_EQ(m.size(), 9);
    for (int k = 0; k < 4; ++k) {
      const Point2f p = Apply(m, kRectangle[k]);
      EXPECT_NEAR(p.x, source[k].x, 0.01f) << k;
      EXPECT_NEAR(p.y, source[k].y, 0.01f) << k;
    }
  }
}

TEST(QuadToQuadHomographyTest, EqualQuadsGiveAMultipleOfTheIdentity) {
  const Quad q{{{600, 40}, {620, 460}, {30, 420}, {50, 10}}};
  Image<float> m;
  QuadToQuadHomography(q, q, &m);
  ASSERT_EQ(m.size(), 9);
  // The product carries an arbitrary factor, so it is divided out before comparing with the
  // identity.
  const float scale = m.data[0];
  ASSERT_NE(scale, 0.0f);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(m.data[3 * r + c] / scale, r == c ? 1.0f : 0.0f, 1e-5f) << r << c;
    }
  }
}

TEST(QuadToQuadHomographyTest, SourceWithoutMappingLeavesNoMatrix) {
  const Quad collinear{{{50, 0}, {100, 100}, {50, 100}, {0, 100}}};
  Image<float> m;
  // Starts from a usable matrix, so the empty result shows that the old one was dropped and cannot
  // be mistaken for an answer.
  SetMatrix3x3({1, 0, 0, 0, 1, 0, 0, 0, 1}, &m);
  QuadToQuadHomography(collinear, kRectangle, &m);
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(m.data, nullptr);
}

}  // namespace
}  // namespace rectifier
