#include "image/jpeg_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace rectifier {
namespace {

class JpegIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/jpeg_io_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  std::string Path(const char* name) const { return dir_ + "/" + name; }

  std::string dir_;
};

Image<RgbPixel> Gradient(int w, int h) {
  Image<RgbPixel> image(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      image.At(x, y) = {static_cast<uint8_t>(x * 255 / (w > 1 ? w - 1 : 1)),
                        static_cast<uint8_t>(y * 255 / (h > 1 ? h - 1 : 1)), 128};
    }
  }
  return image;
}

std::vector<char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

int FilesIn(const std::string& dir) {
  std::string cmd = "ls -A " + dir + " | wc -l";
  FILE* p = popen(cmd.c_str(), "r");
  int n = -1;
  if (p != nullptr) {
    if (std::fscanf(p, "%d", &n) != 1) n = -1;
    pclose(p);
  }
  return n;
}

// SOF0 component count of a baseline JPEG.
int ComponentCount(const std::vector<char>& bytes) {
  for (size_t i = 0; i + 9 < bytes.size(); ++i) {
    if (static_cast<uint8_t>(bytes[i]) == 0xFF && static_cast<uint8_t>(bytes[i + 1]) == 0xC0) {
      return static_cast<uint8_t>(bytes[i + 9]);
    }
  }
  return -1;
}

TEST_F(JpegIoTest, RoundTripKeepsSizeAndApproximateColours) {
  const Image<RgbPixel> original = Gradient(64, 48);
  ASSERT_TRUE(WriteJpegRgb(original, Path("rgb.jpg").c_str(), 95));
  EXPECT_EQ(ComponentCount(ReadBytes(Path("rgb.jpg"))), 3);

  Image<RgbPixel> rgb;
  ASSERT_TRUE(ReadJpegRgb(Path("rgb.jpg").c_str(), 1, &rgb));
  ASSERT_EQ(rgb.width, 64);
  ASSERT_EQ(rgb.height, 48);
  int worst = 0;
  for (int i = 0; i < 64 * 48; ++i) {
    worst = std::max({worst, std::abs(rgb.data[i].r - original.data[i].r),
                      std::abs(rgb.data[i].g - original.data[i].g),
                      std::abs(rgb.data[i].b - original.data[i].b)});
  }
  EXPECT_LE(worst, 12);

  Image<uint8_t> gray(64, 48);
  for (int i = 0; i < 64 * 48; ++i) gray.data[i] = static_cast<uint8_t>(i % 251);
  ASSERT_TRUE(WriteJpegGray(gray, Path("gray.jpg").c_str(), 90));
  EXPECT_EQ(ComponentCount(ReadBytes(Path("gray.jpg"))), 1);
  Image<uint8_t> back;
  ASSERT_TRUE(ReadJpegGray(Path("gray.jpg").c_str(), 1, &back));
  EXPECT_EQ(back.width, 64);
  EXPECT_EQ(back.height, 48);
}

TEST_F(JpegIoTest, GrayAsRgbAndColourAsGray) {
  Image<uint8_t> gray(16, 16);
  for (int i = 0; i < 256; ++i) gray.data[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(WriteJpegGray(gray, Path("g.jpg").c_str(), 90));
  Image<RgbPixel> rgb;
  ASSERT_TRUE(ReadJpegRgb(Path("g.jpg").c_str(), 1, &rgb));
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(rgb.data[i].r, rgb.data[i].g);
    EXPECT_EQ(rgb.data[i].g, rgb.data[i].b);
  }

  Image<RgbPixel> green(16, 16);
  for (int i = 0; i < 256; ++i) green.data[i] = {0, 200, 0};
  ASSERT_TRUE(WriteJpegRgb(green, Path("c.jpg").c_str(), 95));
  Image<uint8_t> luma;
  ASSERT_TRUE(ReadJpegGray(Path("c.jpg").c_str(), 1, &luma));
  EXPECT_NEAR(luma.data[100], 0.587 * 200, 3);
}

TEST_F(JpegIoTest, ScaledDecodingRoundsUp) {
  const Image<RgbPixel> original = Gradient(1001, 750);
  ASSERT_TRUE(WriteJpegRgb(original, Path("big.jpg").c_str(), 80));
  const struct {
    int16_t denom;
    int width;
    int height;
  } cases[] = {{1, 1001, 750}, {2, 501, 375}, {4, 251, 188}, {8, 126, 94}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.denom);
    Image<uint8_t> gray;
    ASSERT_TRUE(ReadJpegGray(Path("big.jpg").c_str(), c.denom, &gray));
    EXPECT_EQ(gray.width, c.width);
    EXPECT_EQ(gray.height, c.height);
    Image<RgbPixel> rgb;
    ASSERT_TRUE(ReadJpegRgb(Path("big.jpg").c_str(), c.denom, &rgb));
    EXPECT_EQ(rgb.width, c.width);
    EXPECT_EQ(rgb.height, c.height);
  }
}

TEST_F(JpegIoTest, SizeFromTheHeaderAlone) {
  ASSERT_TRUE(WriteJpegRgb(Gradient(37, 21), Path("s.jpg").c_str(), 80));
  int32_t w = 0, h = 0;
  EXPECT_TRUE(ReadJpegSize(Path("s.jpg").c_str(), &w, &h));
  EXPECT_EQ(w, 37);
  EXPECT_EQ(h, 21);
  WriteBytes(Path("junk.jpg"), std::vector<char>{'x', 'y'});
  EXPECT_FALSE(ReadJpegSize(Path("junk.jpg").c_str(), &w, &h));
  EXPECT_FALSE(ReadJpegSize(Path("none.jpg").c_str(), &w, &h));
}

TEST_F(JpegIoTest, NoTargetFails) {
  ASSERT_TRUE(WriteJpegRgb(Gradient(8, 8), Path("a.jpg").c_str(), 80));
  EXPECT_FALSE(ReadJpeg(Path("a.jpg").c_str(), 1, nullptr, nullptr));
}

// Every failing read leaves the target exactly as it was.
TEST_F(JpegIoTest, FailedReadsLeaveTargetUntouched) {
  ASSERT_TRUE(WriteJpegRgb(Gradient(300, 200), Path("good.jpg").c_str(), 80));
  const std::vector<char> good = ReadBytes(Path("good.jpg"));

  WriteBytes(Path("empty.jpg"), {});
  WriteBytes(Path("text.jpg"), std::vector<char>{'h', 'e', 'l', 'l', 'o', '\n'});
  WriteBytes(Path("header_cut.jpg"), std::vector<char>(good.begin(), good.begin() + 40));
  std::vector<char> png = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n', 0, 0, 0, 13};
  WriteBytes(Path("png.jpg"), png);
  // A valid header followed by garbage: fails late, after the size is known.
  std::vector<char> late(good.begin(), good.begin() + good.size() / 3);
  for (int i = 0; i < 64; ++i) late.push_back(static_cast<char>(0xFF));
  late.push_back(static_cast<char>(0xC0));  // a second frame header mid-scan
  late.insert(late.end(), good.begin() + 2, good.begin() + 200);
  WriteBytes(Path("late.jpg"), late);

  const char* names[] = {"missing.jpg", "empty.jpg", "text.jpg", "header_cut.jpg", "png.jpg"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    Image<RgbPixel> rgb(5, 4);
    rgb.data[0] = {1, 2, 3};
    RgbPixel* before = rgb.data;
    EXPECT_FALSE(ReadJpegRgb(Path(name).c_str(), 1, &rgb));
    EXPECT_EQ(rgb.width, 5);
    EXPECT_EQ(rgb.height, 4);
    EXPECT_EQ(rgb.data, before);
    EXPECT_EQ(rgb.data[0].r, 1);

    Image<uint8_t> gray(2, 2);
    EXPECT_FALSE(ReadJpegGray(Path(name).c_str(), 2, &gray));
    EXPECT_EQ(gray.width, 2);
  }

  // Fails inside the scan, after the target's size was known.
  Image<RgbPixel> rgb(5, 4);
  RgbPixel* before = rgb.data;
  EXPECT_FALSE(ReadJpegRgb(Path("late.jpg").c_str(), 1, &rgb));
  EXPECT_EQ(rgb.data, before);
  EXPECT_EQ(rgb.width, 5);
}

// A stream that ends early inside the image data is a warning, not a failure.
TEST_F(JpegIoTest, TruncatedDataStillDecodes) {
  ASSERT_TRUE(WriteJpegRgb(Gradient(320, 240), Path("full.jpg").c_str(), 90));
  const std::vector<char> bytes = ReadBytes(Path("full.jpg"));
  WriteBytes(Path("cut.jpg"), std::vector<char>(bytes.begin(), bytes.begin() + bytes.size() * 2 / 3));
  Image<RgbPixel> rgb;
  ASSERT_TRUE(ReadJpegRgb(Path("cut.jpg").c_str(), 1, &rgb));
  EXPECT_EQ(rgb.width, 320);
  EXPECT_EQ(rgb.height, 240);
}

// A header that claims 60000 x 60000 pixels: too large for an Image.
TEST_F(JpegIoTest, HugeHeaderRaisesBadAllocAndReleasesEverything) {
  ASSERT_TRUE(WriteJpegGray(Image<uint8_t>(16, 16), Path("small.jpg").c_str(), 80));
  std::vector<char> bytes = ReadBytes(Path("small.jpg"));
  bool patched = false;
  for (size_t i = 0; i + 8 < bytes.size(); ++i) {
    if (static_cast<uint8_t>(bytes[i]) == 0xFF && static_cast<uint8_t>(bytes[i + 1]) == 0xC0) {
      bytes[i + 5] = static_cast<char>(60000 >> 8);
      bytes[i + 6] = static_cast<char>(60000 & 0xFF);
      bytes[i + 7] = static_cast<char>(60000 >> 8);
      bytes[i + 8] = static_cast<char>(60000 & 0xFF);
      patched = true;
      break;
    }
  }
  ASSERT_TRUE(patched);
  WriteBytes(Path("huge.jpg"), bytes);
  Image<uint8_t> gray(3, 3);
  uint8_t* before = gray.data;
  EXPECT_THROW(ReadJpegGray(Path("huge.jpg").c_str(), 1, &gray), std::bad_alloc);
  EXPECT_EQ(gray.width, 3);
  EXPECT_EQ(gray.data, before);
  // Nothing was left locked or half-initialised.
  EXPECT_TRUE(ReadJpegGray(Path("small.jpg").c_str(), 1, &gray));
  EXPECT_EQ(gray.width, 16);
}

// A window of a larger image, rows with a stride, is the same file as a copy
// of the window.
TEST_F(JpegIoTest, WindowsAreWrittenLikeTheirCopies) {
  const Image<RgbPixel> rgb = Gradient(53, 41);
  const ImageView<RgbPixel> rgb_window = rgb.View().Window(7, 5, 29, 17);
  Image<RgbPixel> rgb_copy;
  CopyView(rgb_window, &rgb_copy);
  ASSERT_TRUE(WriteJpegRgb(rgb_window, Path("rgb_window.jpg").c_str(), 90));
  ASSERT_TRUE(WriteJpegRgb(rgb_copy, Path("rgb_copy.jpg").c_str(), 90));
  EXPECT_EQ(ReadBytes(Path("rgb_window.jpg")), ReadBytes(Path("rgb_copy.jpg")));

  Image<uint8_t> gray(53, 41);
  for (int i = 0; i < gray.size(); ++i) gray.data[i] = static_cast<uint8_t>(i * 7);
  const ImageView<uint8_t> gray_window = gray.View().Window(3, 11, 31, 19);
  Image<uint8_t> gray_copy;
  CopyView(gray_window, &gray_copy);
  ASSERT_TRUE(WriteJpegGray(gray_window, Path("gray_window.jpg").c_str(), 90));
  ASSERT_TRUE(WriteJpegGray(gray_copy, Path("gray_copy.jpg").c_str(), 90));
  EXPECT_EQ(ReadBytes(Path("gray_window.jpg")), ReadBytes(Path("gray_copy.jpg")));
}

TEST_F(JpegIoTest, WriteIntoMissingDirectoryCreatesNothing) {
  EXPECT_FALSE(WriteJpegRgb(Gradient(8, 8), Path("no/such/dir/out.jpg").c_str(), 80));
  EXPECT_FALSE(Exists(Path("no")));
  EXPECT_EQ(FilesIn(dir_), 0);
}

TEST_F(JpegIoTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  ASSERT_TRUE(WriteJpegRgb(Gradient(8, 8), Path("keep.jpg").c_str(), 80));
  const std::vector<char> old = ReadBytes(Path("keep.jpg"));
  Image<RgbPixel> empty;
  empty.Allocate(0, 0);
  EXPECT_FALSE(WriteJpegRgb(empty, Path("keep.jpg").c_str(), 80));  // zero size: codec error
  EXPECT_FALSE(WriteJpegGray(Image<uint8_t>(0, 5), Path("keep.jpg").c_str(), 80));
  EXPECT_EQ(ReadBytes(Path("keep.jpg")), old);
  EXPECT_EQ(FilesIn(dir_), 1);
}

TEST_F(JpegIoTest, WriteReplacesAndKeepsPermissionsOfANewFile) {
  ASSERT_TRUE(WriteJpegRgb(Gradient(8, 8), Path("out.jpg").c_str(), 80));
  ASSERT_TRUE(WriteJpegRgb(Gradient(16, 4), Path("out.jpg").c_str(), 80));
  Image<RgbPixel> back;
  ASSERT_TRUE(ReadJpegRgb(Path("out.jpg").c_str(), 1, &back));
  EXPECT_EQ(back.width, 16);
  struct stat st;
  ASSERT_EQ(stat(Path("out.jpg").c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  EXPECT_EQ(FilesIn(dir_), 1);
}

TEST_F(JpegIoTest, ReadThenWriteInPlace) {
  ASSERT_TRUE(WriteJpegRgb(Gradient(40, 30), Path("same.jpg").c_str(), 80));
  Image<RgbPixel> image;
  ASSERT_TRUE(ReadJpegRgb(Path("same.jpg").c_str(), 1, &image));
  ASSERT_TRUE(WriteJpegRgb(image, Path("same.jpg").c_str(), 60));
  ASSERT_TRUE(ReadJpegRgb(Path("same.jpg").c_str(), 1, &image));
  EXPECT_EQ(image.width, 40);
}

TEST_F(JpegIoTest, OnePixelImages) {
  Image<RgbPixel> one(1, 1);
  one.data[0] = {10, 200, 30};
  ASSERT_TRUE(WriteJpegRgb(one, Path("one.jpg").c_str(), 100));
  Image<RgbPixel> back;
  ASSERT_TRUE(ReadJpegRgb(Path("one.jpg").c_str(), 8, &back));
  EXPECT_EQ(back.width, 1);
  EXPECT_EQ(back.height, 1);
}

}  // namespace
}  // namespace rectifier
