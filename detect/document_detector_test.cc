#include "detect/document_detector.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "gtest/gtest.h"
#include "image/image.h"
#include "testing/synthetic_photo.h"

namespace rectifier {
namespace {

using testing::Corners;
using testing::PageView;
using testing::PhotoOptions;

struct PoseCase {
  std::string name;
  int width, height;
  PageView view;
};

// Largest distance between a found corner and the true one, over the
// picture's diagonal.
double CornerError(const std::array<PointF, 4>& found, const Corners& truth, int w, int h) {
  double worst = 0;
  for (int i = 0; i < 4; ++i) {
    worst = std::max(worst, std::hypot(double{found[i].x} - truth[i].x, double{found[i].y} - truth[i].y));
  }
  return worst / std::hypot(w, h);
}

PageView View(double rotation, double tilt_x, double tilt_y, double fill, double aspect = 297.0 / 210.0) {
  PageView v;
  v.rotation_deg = rotation;
  v.tilt_x_deg = tilt_x;
  v.tilt_y_deg = tilt_y;
  v.fill = fill;
  v.aspect = aspect;
  return v;
}

void PrintTo(const PoseCase& c, std::ostream* os) { *os << c.name; }

class DocumentFoundTest : public ::testing::TestWithParam<PoseCase> {};

TEST_P(DocumentFoundTest, CornersWithinTwoPercentOfDiagonal) {
  const PoseCase& c = GetParam();
  PhotoOptions o;
  o.width = c.width;
  o.height = c.height;
  o.corners = testing::ProjectPage(c.width, c.height, c.view);
  // About the resolution at which the photo shows the page, so that its print
  // is drawn as glyphs and not as solid bars.
  o.page_height = std::max(300, static_cast<int>(c.view.fill * c.height * 1.3));
  o.page_width = static_cast<int>(o.page_height / c.view.aspect + 0.5);
  o.lighting = 0.2f;
  const testing::Photo photo = testing::MakePhoto(o);
  const Image<uint8_t> gray = testing::ToGray(photo.image);
  DocumentSides sides;
  DetectDocumentEdges(gray, &sides);
  std::array<PointF, 4> corners;
  ASSERT_TRUE(QuadCorners(sides, &corners));
  const double error = CornerError(corners, photo.corners, c.width, c.height);
  EXPECT_LT(error, 0.02) << "corners " << corners[0].x << "," << corners[0].y << " "
                         << corners[1].x << "," << corners[1].y << " " << corners[2].x << ","
                         << corners[2].y << " " << corners[3].x << "," << corners[3].y;
}

INSTANTIATE_TEST_SUITE_P(
    Poses, DocumentFoundTest,
    ::testing::Values(
        PoseCase{"Upright", 640, 480, View(0, 0, 0, 0.7)},
        PoseCase{"Rotated10", 640, 480, View(10, 0, 0, 0.7)},
        PoseCase{"Rotated30", 640, 480, View(30, 0, 0, 0.6)},
        PoseCase{"RotatedMinus25", 640, 480, View(-25, 0, 0, 0.6)},
        PoseCase{"TiltedForward35", 640, 480, View(0, 35, 0, 0.7)},
        PoseCase{"TiltedSideways35", 640, 480, View(0, 0, -35, 0.7)},
        PoseCase{"TiltedAndRotated", 640, 480, View(10, 20, 12, 0.7)},
        PoseCase{"Third", 640, 480, View(5, 10, 0, 0.33)},
        PoseCase{"NearlyAll", 640, 480, View(2, 5, 0, 0.92)},
        PoseCase{"LandscapePageNearlyAll", 640, 480, View(0, 0, 0, 0.9, 210.0 / 297.0)},
        PoseCase{"Portrait", 480, 640, View(-8, 15, 5, 0.6)},
        PoseCase{"Small", 160, 120, View(7, 10, 0, 0.7)},
        PoseCase{"Large", 1600, 1200, View(12, 20, -10, 0.65)}),
    [](const ::testing::TestParamInfo<PoseCase>& info) { return info.param.name; });

}  // namespace
}  // namespace rectifier
