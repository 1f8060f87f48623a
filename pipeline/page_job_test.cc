/*
 * Runs the page job on synthetic photos stored as JPEGs in a temporary directory and checks its
 * result against the same page made by separate calls: read, warp, enhance, encode. Most
 * comparisons are byte for byte, so the expected page starts from the JPEG read back, not from the
 * pixels it was written from, which lossy coding changes. The fixture makes one directory and one
 * 320 x 240 photo before its first test and removes them after its last; tests add their own files
 * there under other names. The remaining tests cover detection, cancellation, refused pages and
 * corners at the limits of float.
 */
#include "pipeline/page_job.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "image/jpeg_io.h"
#include "image/orientation.h"
#include "pipeline/page_rectification.h"
#include "rectify/quad_rectifier.h"
#include "testing/synthetic_photo.h"

namespace rectifier {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();

// What the page job must give for `page`: its enhancement by `method`, made
// whole, then encoded at quality 85; *applied is the method applied.
std::vector<uint8_t> WholePageJpeg(const Image<RgbPixel>& page, EnhancementMethod method, int dpi,
                                   EnhancementMethod* applied) {
  Image<RgbPixel> rgb;
  Image<uint8_t> gray;
  *applied = ApplyEnhancement(page, method, &rgb, &gray);
  // The flag follows the method applied, not the one asked for, since AUTO may settle on either
  // kind of result and only the matching image holds pixels.
  const bool is_gray = IsGrayResult(*applied);
  std::vector<uint8_t> jpeg;
  // The stride is in bytes: a page 100 pixels wide has rows of 100 bytes in gray and 300 in RGB.
  const absl::Status s = EncodeJpeg(is_gray ? gray.data : &rgb.data[0].r, page.width, page.height,
                                    is_gray ? page.width : 3 * page.width, is_gray, 85, dpi, &jpeg);
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and so compiles only
  // in a void function. After a failure the caller still compares what was returned.
  EXPECT_TRUE(s.ok()) << s;
  return jpeg;
}

class PageJobTest : public ::testing::Test {
 protected:
  // Runs once for the suite. The order matters: Path() reads dir_, so the directory must exist and
  // be recorded before the photo is written into it.
  static void SetUpTestSuite() {
    // A writable array, because mkdtemp replaces the six X's in place with the name it chose.
    char pattern[] = "/tmp/page_job_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = new std::string(pattern);
    photo_ = new test_support::Photo(test_support::MakeDefaultPhoto(320, 240, 3));
    ASSERT_TRUE(WriteJpegRgb(photo_->image, Path("photo.jpg").c_str(), 95));
  }
  // The directory is removed before dir_ is deleted, as the command is built from its string.
  static void TearDownTestSuite() {
    std::system(("rm -rf " + *dir_).c_str());
    delete dir_;
    delete photo_;
  }
  static std::string Path(const std::string& name) { return *dir_ + "/" + name; }
  // The page's corners as the generator placed them, in the frame of the photo made in
  // SetUpTestSuite. The 320 x 240 here must change together with the size there, or every outline
  // is scaled wrongly.
  static PageOutline TrueOutline() {
    const test_support::Corners& c = photo_->corners;
    return {{{{c[0].x, c[0].y}, {c[1].x, c[1].y}, {c[2].x, c[2].y}, {c[3].x, c[3].y}}}, 320, 240};
  }

  static std::string* dir_;
  static test_support::Photo* photo_;
};

// False only when the file cannot be opened, in which case *bytes keeps its old content; otherwise
// the old content is replaced.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bytes->clear();
  uint8_t buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
  std::fclose(f);
  return true;
}

std::string* PageJobTest::dir_ = nullptr;
test_support::Photo* PageJobTest::photo_ = nullptr;

// The job gives the page that its steps give one by one, to the bit.
TEST_F(PageJobTest, GivenOutlineGivesThePageOfTheSteps) {
  // At scale 2 the photo is decoded at 160 x 120 while the outline stays in its 320 x 240 frame,
  // so both the job and RectifyFromVertices have to bring the corners down to the decoded pixels
  // in the same way.
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    Image<RgbPixel> photo;
    ASSERT_TRUE(ReadJpegRgb(Path("photo.jpg").c_str(), static_cast<int16_t>(scale), &photo));
    Image<RgbPixel> expected;
    RectifyFromVertices(TrueOutline(), photo, &expected);
    PageJobOptions job;
    job.scale = scale;
    job.outline = TrueOutline();
    PageJobResult result;
    ASSERT_TRUE(RunPageJob(Path("photo.jpg"), job, &result).ok());
    ASSERT_EQ(result.rgb.width, expected.width);
    ASSERT_EQ(result.rgb.height, expected.height);
    // size() counts pixels, hence the factor of 3 bytes; the comparison relies on rows lying one
    // after the other without padding. The dimensions are asserted first so that neither buffer is
    // read past its end.
    EXPECT_EQ(std::memcmp(result.rgb.data, expected.data, 3 * static_cast<size_t>(expected.size())),
              0);
    EXPECT_EQ(result.page_width, expected.width);
    EXPECT_EQ(result.applied, EnhancementMethod::kNone);
  }
}

TEST_F(PageJobTest, DetectionFindsThePageOrSaysThereIsNone) {
  PageJobOptions job;
  job.source = PageSource::kDetect;
  // A black-and-white result lands in result.gray, which is why rgb is expected to be empty below.
  job.method = EnhancementMethod::kOptimizeForBw;
  PageJobResult result;
  ASSERT_TRUE(RunPageJob(Path("photo.jpg"), job, &result).ok());
  EXPECT_TRUE(result.detection.found);
  EXPECT_EQ(result.applied, EnhancementMethod::kOptimizeForBw);
  EXPECT_GT(result.gray.width, 0);
  EXPECT_TRUE(result.rgb.empty());
  for (int i = 0; i < 4; ++i) {
    // Detection is an estimate, so each coordinate may be off by 4 pixels. Comparing by index also
    // checks the order of the vertices: a correct outline starting from another corner fails. The
    // page is read at scale 1, so both sides are in the same pixels.
    EXPECT_NEAR(result.outline.vertices[i].x, photo_->corners[i].x, 4) << i;
    EXPECT_NEAR(result.outline.vertices[i].y, photo_->corners[i].y, 4) << i;
  }
  // A photo of nothing: no page, unless the whole photo will do.
  Image<RgbPixel> blank(320, 240);
  // Every byte is 128, a flat gray with no edge that could pass for the side of a page.
  std::memset(blank.data, 128, 3 * static_cast<size_t>(blank.size()));
  ASSERT_TRUE(WriteJpegRgb(blank, Path("blank.jpg").c_str(), 90));
  EXPECT_TRUE(absl::IsNotFound(RunPageJob(Path("blank.jpg"), job, &result)));
  EXPECT_TRUE(result.no_page);
  // A missing photo is NotFound as well, but not for want of a page.
  EXPECT_TRUE(absl::IsNotFound(RunPageJob(Path("missing.jpg"), job, &result)));
  // The same result object held no_page true from the run before, so this also shows that a new
  // run clears what an earlier one left.
  EXPECT_FALSE(result.no_page);
  job.whole_photo_fallback = true;
  ASSERT_TRUE(RunPageJob(Path("blank.jpg"), job, &result).ok());
  EXPECT_TRUE(result.whole_photo);
  EXPECT_EQ(result.gray.width, 320);
}

// The accurate detector sees a 1600 x 1200 photo at half size; fitted again
// on the page's read at full size its corners land nearer the page, in the
// photo's frame.
TEST_F(PageJobTest, RefitBringsTheAccurateCornersToThePage) {
  const test_support::Photo big = test_support::MakeDefaultPhoto(1600, 1200, 5);
  ASSERT_TRUE(WriteJpegRgb(big.image, Path("big.jpg").c_str(), 95));
  // The distance in pixels between the worst of the four corners and its true place. One bad
  // corner is enough to fail, where an average could hide it.
  const auto worst = [&](const PageOutline& o) {
    double w = 0;
    for (int i = 0; i < 4; ++i) {
      w = std::max<double>(
          w, std::hypot(o.vertices[i].x - big.corners[i].x, o.vertices[i].y - big.corners[i].y));
    }
    return w;
  };
  PageJobOptions job;
  job.source = PageSource::kDetect;
  job.detector = Detector::kAccurate;
  job.method = EnhancementMethod::kOptimizeForBw;
  PageJobResult coarse, refit;
  ASSERT_TRUE(RunPageJob(Path("big.jpg"), job, &coarse).ok());
  job.refit_outline = true;
  ASSERT_TRUE(RunPageJob(Path("big.jpg"), job, &refit).ok());
  // Guards the premise: refitting applies only when the page's read is larger than the
  // detection's. If detection had run at full size, the comparisons below would prove nothing
  // about it.
  ASSERT_EQ(refit.detection.scale, 2);
  // Within one pixel of the photo, that is half a pixel of the half-size image the detector saw.
  EXPECT_LT(worst(refit.outline), 1.0);
  EXPECT_LT(worst(refit.outline), worst(coarse.outline));
  // The whole photo decoded (an overlay keeps it) refits alike.
  job.keep_photo = true;
  PageJobResult kept;
  ASSERT_TRUE(RunPageJob(Path("big.jpg"), job, &kept).ok());
  // Exact equality of doubles is meant: keeping the photo changes how much is decoded, and that
  // must not move the corners at all.
  EXPECT_EQ(worst(kept.outline), worst(refit.outline));
}

// A quarter turn is made as the warp stores the page, with the reported
// outline relabelled: the page comes out exactly as the unturned page turned
// afterwards, for every method, from a given or a detected outline, and for
// the whole photo.
TEST_F(PageJobTest, TurnsGiveThePageTurnedAfterwards) {
  // The EXIF orientation that turns an image clockwise by the index in quarter turns: 1 leaves it,
  // 6 turns it by 90 degrees, 3 by 180 and 8 by 270.
  static constexpr int kTurnOrientation[4] = {1, 6, 3, 8};
  const EnhancementMethod methods[] = {EnhancementMethod::kNone, EnhancementMethod::kOptimizeForColor,
                                       EnhancementMethod::kOptimizeForBw,
                                       EnhancementMethod::kOptimizeForColorDrawing};
  for (PageSource source : {PageSource::kOutline, PageSource::kDetect, PageSource::kWholePhoto}) {
    for (EnhancementMethod method : methods) {
      PageJobOptions job;
      job.source = source;
      job.outline = TrueOutline();
      job.method = method;
      // One unturned run for each source and method serves as the reference for its three turns.
      PageJobResult plain;
      ASSERT_TRUE(RunPageJob(Path("photo.jpg"), job, &plain).ok());
      for (int turns = 1; turns < 4; ++turns) {
        SCOPED_TRACE(testing::Message() << "source " << static_cast<int>(source) << ", method "
                                        << static_cast<int>(method) << ", turns " << turns);
        job.quarter_turns = turns;
        PageJobResult turned;
        ASSERT_TRUE(RunPageJob(Path("photo.jpg"), job, &turned).ok());
        EXPECT_EQ(turned.applied, plain.applied);
        if (IsGrayResult(plain.applied)) {
          Image<uint8_t> expected;
          OrientUpright<uint8_t>(plain.gray, kTurnOrientation[turns], &expected);
          ASSERT_EQ(turned.gray.width, expected.width);
          ASSERT_EQ(turned.gray.height, expected.height);
          EXPECT_EQ(std::memcmp(turned.gray.data, expected.data, expected.size()), 0);
        } else {
          Image<RgbPixel> expected;
          OrientUpright<RgbPixel>(plain.rgb, kTurnOrientation[turns], &expected);
          ASSERT_EQ(turned.rgb.width, expected.width);
          ASSERT_EQ(turned.rgb.height, expected.height);
          EXPECT_EQ(std::memcmp(turned.rgb.data, expected.data, 3 * expected.size()), 0);
        }
        // The vertices run clockwise from the top left, so after one clockwise turn the old top
        // left is the new top right: vertex 0 of the plain outline is found at index 1. The whole
        // photo is left out because there the photo is turned and no outline is relabelled.
        if (source != PageSource::kWholePhoto) {
          EXPECT_TRUE(std::memcmp(&turned.outline.vertices[turns % 4], &plain.outline.vertices[0],
                                  sizeof(Point2f)) == 0);
        }
      }
    }
  }
}

// A page of text photographed turned comes out upright with upright_by_text,
// and turned further by quarter_turns.
TEST_F(PageJobTest, UprightByTextTurnsThePageToReadingWay) {
  static constexpr int kTurnOrientation[4] = {1, 6, 3, 8};
  Image<RgbPixel> upright;
  ASSERT_TRUE(ReadJpegRgb(RECTIFIER_TEXT_PAGE, 1, &upright));
  for (int turn = 0; turn < 4; ++turn) {
    for (int extra : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "photo turned " << turn << ", then " << extra);
      Image<RgbPixel> photo;
      OrientUpright<RgbPixel>(upright, kTurnOrientation[turn], &photo);
      const std::string path = Path("text_" + std::to_string(turn) + ".jpg");
      ASSERT_TRUE(WriteJpegRgb(photo, path.c_str(), 95));
      PageJobOptions job;
      // The outline is the entire frame, so the page has the photo's own size and the dimensions
      // checked below depend on the turns alone.
      job.outline = WholeFrameOutline(photo.width, photo.height);
      job.upright_by_text = true;
      job.quarter_turns = extra;
      PageJobResult result;
      ASSERT_TRUE(RunPageJob(path, job, &result).ok());
      // The text turns undo the photo's: a photo turned once clockwise needs 3 more, and the
      // modulo keeps an unturned one at 0 instead of 4. The extra turn is not counted in
      // text_turns, so the value is the same for both extras.
      EXPECT_EQ(result.text_turns, (4 - turn) % 4);
      EXPECT_TRUE(result.text_orientation.flip_decided);
      // Whichever way the photo was turned, the text brings the page back to its upright shape.
      // Only the extra quarter turn then swaps width and height.
      const bool across = extra == 0;
      EXPECT_EQ(result.rgb.width, across ? upright.width : upright.height);
      EXPECT_EQ(result.rgb.height, across ? upright.height : upright.width);
    }
  }
}

TEST_F(PageJobTest, TheSinkWritesAFileOrNothing) {
  PageJobOptions job;
  job.outline = TrueOutline();
  job.sink.jpeg_path = Path("page.jpg");
  PageJobResult result;
  ASSERT_TRUE(RunPageJob(Path("photo.jpg"), job, &result).ok());
  Image<RgbPixel> page;
  ASSERT_TRUE(ReadJpegRgb(Path("page.jpg").c_str(), 1, &page));
  EXPECT_EQ(page.width, result.page_width);
  // A page that went to a file is not kept in memory as well.
  EXPECT_TRUE(result.rgb.empty());
  job.sink.jpeg_path = Path("missing/page.jpg");
  EXPECT_FALSE(RunPageJob(Path("photo.jpg"), job, &result).ok());
  // The failed job must not create the absent directory on its way to the file either.
  EXPECT_NE(access(Path("missing").c_str(), F_OK), 0);
}

// Into a JPEG the page goes a band at a time, and into the caller's pixels
// the black-and-white one, turned or not: the bytes of the whole page's
// steps all the same.
TEST_F(PageJobTest, PagesGoingByBandsAreTheWholePagesSteps) {
  Image<RgbPixel> photo;
  ASSERT_TRUE(ReadJpegRgb(Path("photo.jpg").c_str(), 1, &photo));
  for (int turns = 0; turns < 4; ++turns) {
    Image<RgbPixel> page;
    RectifyFromVertices(TrueOutline(), photo, &page, nullptr, turns);
    // Keeps the test meaningful: a page of very few rows would say little about work done in
    // bands.
    ASSERT_GT(page.height, 40);
    // Goes through the table of methods, so a method added there is compared here without a change
    // to the test.
    for (const EnhancementMethodNames& m : kEnhancementMethods) {
      SCOPED_TRACE(testing::Message() << m.tool_name << ", " << turns << " turns");
      Image<RgbPixel> rgb;
      Image<uint8_t> gray;
      const EnhancementMethod applied = ApplyEnhancement(page, m.method, &rgb, &gray);
      const bool is_gray = IsGrayResult(applied);
      std::vector<uint8_t> expected;
      ASSERT_TRUE(EncodeJpeg(is_gray ? gray.data : &rgb.data[0].r, page.width, page.height,
                             is_gray ? page.width : 3 * page.width, is_gray, 85, 0, &expected)
                      .ok());
      PageJobOptions job;
      job.outline = TrueOutline();
      job.quarter_turns = turns;
      job.method = m.method;
      job.sink.jpeg_path = Path("bands.jpg");
      job.sink.quality = 85;
      PageJobResult result;
      ASSERT_TRUE(RunPageJob(Path("photo.jpg"), job, &result).ok());
      EXPECT_EQ(result.applied, applied);
      EXPECT_EQ(result.page_width, page.width);
      std::vector<uint8_t> file;
      ASSERT_TRUE(ReadFileBytes(Path("bands.jpg"), &file));
      EXPECT_EQ(file, expected);
      // The path is still set, so this run gives both the file and the bytes in memory.
      job.sink.keep_jpeg = true;
      ASSERT_TRUE(RunPageJob(Path("photo.jpg"), job, &result).ok());
      EXPECT_EQ(result.jpeg, expected);
      // A fresh sink has neither path nor keep_jpeg, so the page comes back as pixels and is
      // compared with the enhanced image from before encoding.
      job.sink = PageSink();
      ASSERT_TRUE(RunPageJob(Path("photo.jpg"), job, &result).ok());
      if (is_gray) {
        ASSERT_EQ(result.gray.size(), gray.size());
        EXPECT_EQ(std::memcmp(result.gray.data, gray.data, gray.size()), 0);
      } else {
        ASSERT_EQ(result.rgb.size(), rgb.size());
        EXPECT_EQ(std::memcmp(result.rgb.data, rgb.data, 3 * static_cast<size_t>(rgb.size())),
                  0);
      }
    }
  }
}

// The whole photo's black-and-white page goes to the JPEG a row at a time:
// the bytes of the whole page's steps.
TEST_F(PageJobTest, WholePhotosGoingByRowsAreTheWholePagesSteps) {
  Image<RgbPixel> photo;
  ASSERT_TRUE(ReadJpegRgb(Path("photo.jpg").c_str(), 1, &photo));
  for (const EnhancementMethod method :
       {EnhancementMethod::kOptimizeForBw, EnhancementMethod::kAuto}) {
    SCOPED_TRACE(EnhancementMethodName(method));
    EnhancementMethod applied;
    // The photo itself is the page here, with no warp. The density is written into the JPEG's
    // header, so it must be 300 on both sides for the bytes to agree.
    const std::vector<uint8_t> expected = WholePageJpeg(photo, method, 300, &applied);
    PageJobOptions job;
    job.source = PageSource::kWholePhoto;
    job.method = method;
    job.sink.jpeg_path = Path("whole.jpg");
    job.sink.quality = 85;
    job.sink.keep_jpeg = true;
    job.sink.dots_per_inch = [](int32_t, int32_t) { return 300; };
    PageJobResult result;
    ASSERT_TRUE(RunPageJob(Path("photo.jpg"), job, &result).ok());
    EXPECT_EQ(result.applied, applied);
    EXPECT_EQ(result.jpeg, expected);
    std::vector<uint8_t> file;
    ASSERT_TRUE(ReadFileBytes(Path("whole.jpg"), &file));
    EXPECT_EQ(file, expected);
  }
}

// A photo whose page is large enough for the job's polls to fall inside its
// passes, and for AUTO and colour drawings to go by bands.
struct LargePhoto {
  std::string path;
  PageOutline outline;
};

// The synthetic photo is built once in a process and never freed; the JPEG is written only when it
// is not there yet, so tests that pass the same path share one file. It aborts when writing fails,
// since a function returning a value cannot use ASSERT. The 2800 x 2100 frame has to match the
// size generated.
LargePhoto Large(const std::string& path) {
  static const test_support::Photo* photo =
      new test_support::Photo(test_support::MakeDefaultPhoto(2800, 2100, 5));
  if (access(path.c_str(), F_OK) != 0 && !WriteJpegRgb(photo->image, path.c_str(), 90)) {
    std::abort();
  }
  const test_support::Corners& c = photo->corners;
  return {path,
          {{{{c[0].x, c[0].y}, {c[1].x, c[1].y}, {c[2].x, c[2].y}, {c[3].x, c[3].y}}}, 2800, 2100}};
}

// AUTO and the colour drawing by bands, on a page large enough for them, and
// turned: the bytes of the whole page's steps.
TEST_F(PageJobTest, LargeDrawingsGoingByBandsAreTheWholePagesSteps) {
  const LargePhoto large = Large(Path("large.jpg"));
  Image<RgbPixel> photo;
  ASSERT_TRUE(ReadJpegRgb(large.path.c_str(), 1, &photo));
  for (const int turns : {0, 1}) {
    Image<RgbPixel> page;
    RectifyFromVertices(large.outline, photo, &page, nullptr, turns);
    // Small pages are made whole for these two methods, which would leave the bands untested. The
    // page must therefore exceed 4,194,304 bytes of RGB, about 1.4 million pixels. The product is
    // widened to 64 bits before multiplying.
    ASSERT_GT(3 * int64_t{page.width} * page.height, int64_t{4} << 20);
    for (const EnhancementMethod method :
         {EnhancementMethod::kAuto, EnhancementMethod::kOptimizeForColorDrawing}) {
      SCOPED_TRACE(testing::Message() << EnhancementMethodName(method) << ", " << turns);
      EnhancementMethod applied;
      const std::vector<uint8_t> expected = WholePageJpeg(page, method, 0, &applied);
      PageJobOptions job;
      job.outline = large.outline;
      job.quarter_turns = turns;
      job.method = method;
      // Without a path the JPEG is made in memory only.
      job.sink.keep_jpeg = true;
      job.sink.quality = 85;
      PageJobResult result;
      ASSERT_TRUE(RunPageJob(large.path, job, &result).ok());
      EXPECT_EQ(result.applied, applied);
      EXPECT_EQ(result.jpeg, expected);
    }
  }
}

// A request ends the job with no file, not even a temporary one, whichever
// of its polls it comes at: in the read, the colour's counting pass or the
// page's way into the encoder.
TEST_F(PageJobTest, CancellingWhileThePageGoesLeavesNoFile) {
  const LargePhoto large = Large(Path("large.jpg"));
  struct Polls {
    int count = 0;
    int stop_at = 0;  // 0: never
  };
  // Captures nothing, so that it converts to a plain function pointer; the counter travels through
  // the void pointer. It says yes at exactly one poll and no again afterwards, so a job that
  // ignored the answer would run on to success and fail the test. The count is raised before it is
  // compared, so stop_at 0 never matches.
  const auto requested = [](void* p) {
    auto* polls = static_cast<Polls*>(p);
    return ++polls->count == polls->stop_at;
  };
  // A directory of its own for the output, so that its being empty can be checked with rmdir.
  ASSERT_EQ(std::system(("mkdir -p " + Path("cancelled")).c_str()), 0);
  for (const EnhancementMethod method :
       {EnhancementMethod::kOptimizeForBw, EnhancementMethod::kOptimizeForColor,
        EnhancementMethod::kOptimizeForColorDrawing}) {
    SCOPED_TRACE(EnhancementMethodName(method));
    Polls polls;
    const Cancellation cancel{requested, &polls};
    PageJobOptions job;
    job.outline = large.outline;
    job.method = method;
    job.read.cancel = &cancel;
    job.sink.jpeg_path = Path("cancelled/page.jpg");
    PageJobResult result;
    ASSERT_TRUE(RunPageJob(large.path, job, &result).ok());
    // Fails if the uncancelled run left no page, and empties the directory for the checks below.
    ASSERT_EQ(std::system(("rm " + Path("cancelled/page.jpg")).c_str()), 0);
    // The first run only counts: it tells how many times a full job polls, and the stops are
    // placed from that number.
    const int all = polls.count;
    // With more than 4 polls the stops are distinct: for 5 they are 1, 2, 4 and 5. The last one
    // asks that even a request at the final poll, with the page all but done, leaves nothing.
    ASSERT_GT(all, 4);
    for (const int stop_at : {1, all / 2, all - 1, all}) {
      SCOPED_TRACE(stop_at);
      // Assigned in place, because cancel holds the address of this object.
      polls = Polls{0, stop_at};
      EXPECT_TRUE(absl::IsCancelled(RunPageJob(large.path, job, &result)));
      // rmdir refuses a directory that holds anything, so it catches a temporary file under
      // whatever name. The directory is then made again for the next stop.
      EXPECT_EQ(std::system(("rmdir " + Path("cancelled")).c_str()), 0) << "left behind";
      ASSERT_EQ(std::system(("mkdir -p " + Path("cancelled")).c_str()), 0);
    }
  }
}

TEST_F(PageJobTest, PageFitsStopsBeforeTheWarp) {
  PageJobOptions job;
  job.outline = TrueOutline();
  // No page has a side of -1, so a callback that was never called shows in the checks below.
  int32_t asked_width = -1, asked_height = -1;
  job.page_fits = [&](int32_t w, int32_t h) {
    asked_width = w;
    asked_height = h;
    return false;
  };
  PageJobResult result;
  // Stopping at page_fits is a success; the caller has to look at result.page_fits to learn that
  // there is no page.
  ASSERT_TRUE(RunPageJob(Path("photo.jpg"), job, &result).ok());
  EXPECT_FALSE(result.page_fits);
  EXPECT_GT(asked_width, 0);
  EXPECT_EQ(result.page_width, asked_width);
  EXPECT_EQ(result.page_height, asked_height);
  EXPECT_TRUE(result.rgb.empty());
}

TEST_F(PageJobTest, UnreadablePhotoFailsOrGivesAnEmptyPage) {
  PageJobOptions job;
  job.outline = TrueOutline();
  PageJobResult result;
  EXPECT_FALSE(RunPageJob(Path("nothing.jpg"), job, &result).ok());
  job.empty_page_on_failure = true;
  ASSERT_TRUE(RunPageJob(Path("nothing.jpg"), job, &result).ok());
  EXPECT_EQ(result.page_width, 0);
  EXPECT_TRUE(result.rgb.empty());
  // A request to stop is a failure all the same.
  const Cancellation stop{[](void*) { return true; }, nullptr};
  // This photo is readable and empty_page_on_failure is still set, so the status shows that a
  // cancellation is not turned into an empty page.
  job.read.cancel = &stop;
  EXPECT_TRUE(absl::IsCancelled(RunPageJob(Path("photo.jpg"), job, &result)));
}

// Corners no photo has: every size and byte count stays within its type
// (this runs under UBSan without recovery), and the job either makes the page
// or says why not.
TEST_F(PageJobTest, ExtremeCornersEndInAPageOrAReason) {
  const float kDenormal = std::numeric_limits<float>::denorm_min();
  // The large corners overflow float once squared (1e30 becomes 1e60, the limit being about
  // 3.4e38) and the denormal ones underflow to 0. The references stretch the scaling instead: in a
  // frame of 2147483647, 320 units come to about 0.00005 pixels of this photo, while in a frame of
  // 1 the corner at 1e6 lies 320 million pixels out.
  const struct {
    const char* what;
    std::array<Point2f, 4> vertices;
    int32_t ref_width, ref_height;
  } cases[] = {
      {"1e30", {{{0, 0}, {1e30f, 0}, {1e30f, 1e30f}, {0, 1e30f}}}, 320, 240},
      {"-1e30", {{{-1e30f, -1e30f}, {0, -1e30f}, {0, 0}, {-1e30f, 0}}}, 320, 240},
      {"1e30 wide, 1 high", {{{0, 0}, {1e30f, 0}, {1e30f, 1}, {0, 1}}}, 320, 240},
      {"largest floats",
       {{{-3.4e38f, -3.4e38f}, {3.4e38f, -3.4e38f}, {3.4e38f, 3.4e38f}, {-3.4e38f, 3.4e38f}}},
       320,
       240},
      {"denormals", {{{0, 0}, {kDenormal, 0}, {kDenormal, kDenormal}, {0, kDenormal}}}, 320, 240},
      {"NaN", {{{kNan, 0}, {320, 0}, {320, 240}, {0, 240}}}, 320, 240},
      {"infinity", {{{0, 0}, {kInf, 0}, {320, 240}, {0, 240}}}, 320, 240},
      {"huge reference", {{{0, 0}, {320, 0}, {320, 240}, {0, 240}}}, kIntMax, kIntMax},
      {"tiny reference", {{{0, 0}, {1e6f, 0}, {1e6f, 1e6f}, {0, 1e6f}}}, 1, 1},
      {"negative reference", {{{0, 0}, {320, 0}, {320, 240}, {0, 240}}}, -320, 240},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PageJobOptions job;
    job.outline = {c.vertices, c.ref_width, c.ref_height};
    // As the tool runs it: a limit on the page, and a reason for each failure.
    job.max_page_bytes = kDefaultDecodeLimitBytes;
    PageJobResult result;
    const absl::Status s = RunPageJob(Path("photo.jpg"), job, &result);
    // Only two refusals are allowed: corners that give no page, and a page that is too large. Any
    // other code would mean the failure came from somewhere else.
    EXPECT_TRUE(s.ok() || absl::IsInvalidArgument(s) || absl::IsResourceExhausted(s)) << s;
    if (s.ok()) {
      EXPECT_TRUE(FitsInBytes(result.page_width, result.page_height, 3, job.max_page_bytes));
    }
    // As the natives run it: no limit, a page too large to hold throws.
    job.max_page_bytes = 0;
    job.empty_page_on_failure = true;
    try {
      EXPECT_TRUE(RunPageJob(Path("photo.jpg"), job, &result).ok());
    } catch (const std::bad_alloc&) {
    }
  }
}

TEST(FitsInBytesTest, NeverOverflows) {
  // The cases sit on both sides of each limit: 10 x 10 x 3 is exactly 300 bytes, and 16384 x 16384
  // x 3 is 805306368, where one more row is too much. With the largest int64_t as the limit, 4 x
  // 2147483647 x 2147483647 exceeds 64 signed bits; a product that wrapped would come out negative
  // and seem to fit. A negative side is refused, and a size with a zero side fits even in 0 bytes.
  const struct {
    int64_t width, height, element, max;
    bool fits;
  } cases[] = {
      {0, 0, 3, 0, true},
      {10, 10, 3, 300, true},
      {10, 10, 3, 299, false},
      {kIntMax, kIntMax, 3, kDefaultDecodeLimitBytes, false},
      {kIntMax, kIntMax, 4, std::numeric_limits<int64_t>::max(), false},
      {kIntMax, 1, 4, std::numeric_limits<int64_t>::max(), true},
      {16384, 16384, 3, kDefaultDecodeLimitBytes, true},
      {16384, 16385, 3, kDefaultDecodeLimitBytes, false},
      {-1, 10, 3, 1000, false},
      {10, 0, 3, 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FitsInBytes(c.width, c.height, c.element, c.max), c.fits)
        << c.width << " x " << c.height << " x " << c.element << " <= " << c.max;
  }
}

}  // namespace
}  // namespace rectifier
