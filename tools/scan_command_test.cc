#include "tools/scan_command.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "gtest/gtest.h"
#include "image/jpeg_io.h"
#include "testing/page_compare.h"
#include "testing/phone_photo.h"
#include "testing/synthetic_photo.h"
#include "util/portable_math.h"

namespace rectifier {
namespace tools {
namespace {

using util::kPi;

class ScanOneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/scan_command_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

struct Scene {
  test_support::Photo photo;
  Image<RgbPixel> flat;
};

// An upright A4 page, turned a little and tilted forward.
Scene MakeScene(int width, int height, test_support::PageView view) {
  test_support::PhotoOptions options;
  options.width = width;
  options.height = height;
  options.corners = test_support::ProjectPage(width, height, view);
  options.page_height = 560;
  options.page_width = static_cast<int>(560 / view.aspect + 0.5);
  options.seed = 5;
  Scene scene{test_support::MakePhoto(options), {}};
  scene.flat = test_support::MakeFlatPage(options.page_width, options.page_height, options.seed);
  return scene;
}

// A phone photo stored in each of the eight ways comes out of the scan
// upright, as the flat page; kept raw, the turned ones do not.
TEST_F(ScanOneTest, EveryOrientationGivesTheUprightPage) {
  test_support::PageView view;
  view.rotation_deg = 6;
  view.tilt_x_deg = 20;
  view.fill = 0.75;
  const Scene scene = MakeScene(900, 1200, view);  // a portrait shot
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    const std::string in = Path("photo_" + std::to_string(o) + ".jpg");
    ASSERT_TRUE(test_support::WritePhoneJpeg(scene.photo.image, in, 95, {o, 0}));
    for (const char* orientation : {"exif", "raw"}) {
      SCOPED_TRACE(orientation);
      ScanSettings settings;
      settings.method = "none";
      settings.orientation = orientation;
      const std::string out = Path(std::string("page_") + orientation + ".jpg");
      const Outcome outcome = ScanOne(settings, {in, out});
      ASSERT_EQ(outcome.exit_code, 0) << outcome.reason;
      Image<RgbPixel> page;
      ASSERT_TRUE(ReadJpegRgb(out.c_str(), 1, &page));
      const bool upright = std::string(orientation) == "exif" || o == 1;
      if (upright) {
        EXPECT_GT(page.height, page.width);
        EXPECT_LT(test_support::MeanBlockDifference(page, scene.flat), 12);
        EXPECT_EQ(outcome.report["photo"]["width"], 900);
        EXPECT_EQ(outcome.report["orientation"], std::string(orientation) == "exif" ? o : 1);
      } else if (o == 3) {
        EXPECT_GT(test_support::MeanBlockDifference(page, scene.flat), 20);
      }
    }
  }
}

// Where a pair of the page's sides is parallel in the photo, the camera's own
// field of view gives the page's proportions; the fixed one does not.
TEST_F(ScanOneTest, TheStatedFocalLengthGivesTheProportions) {
  test_support::PageView view;
  view.tilt_x_deg = 35;  // top and bottom stay parallel
  view.fill = 0.7;
  view.field_of_view = 82 * kPi / 180;
  const Scene scene = MakeScene(1200, 900, view);
  const std::string in = Path("wide.jpg");
  ASSERT_TRUE(test_support::WritePhoneJpeg(scene.photo.image, in, 95, {6, view.field_of_view}));
  const double truth = 297.0 / 210.0;
  double error[2];
  for (int i = 0; i < 2; ++i) {
    ScanSettings settings;
    settings.method = "none";
    settings.focal = i == 0 ? "exif" : "fixed";
    const Outcome outcome = ScanOne(settings, {in, Path("page.jpg")});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.reason;
    const double w = outcome.report["page"]["width"], h = outcome.report["page"]["height"];
    error[i] = std::fabs(h / w / truth - 1);
  }
  EXPECT_LT(error[0], 0.01);
  EXPECT_GT(error[1], 0.02);
}

}  // namespace
}  // namespace tools
}  // namespace rectifier
