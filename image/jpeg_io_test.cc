#include "image/jpeg_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "absl/status/status.h"
#include "testing/exif_block.h"
#include "testing/hostile_jpeg.h"

#include "gtest/gtest.h"

namespace rectifier {
namespace {

// Gives each test a fresh directory, which is what lets FilesIn(dir_) be compared with an exact
// count: whatever is in there was put there by the running test.
class JpegIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable array,
    // and dir_ can only be taken from it after the call.
    char pattern[] = "/tmp/jpeg_io_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  // Returns a temporary string: Path(...).c_str() is valid to the end of the full expression, so
  // it can be passed straight to a call but must not be kept in a pointer.
  std::string Path(const char* name) const { return dir_ + "/" + name; }

  std::string dir_;
};

// Red rises from 0 to 255 across the columns, green down the rows, and blue stays at 128. The
// divisor is the last index, so the far edge reaches 255 exactly: with w = 64, x = 32 gives 32 *
// 255 / 63 = 129 and x = 63 gives 255. A width or height of 1 divides by 1 instead of 0. The slow
// change suits JPEG, which keeps errors after a round trip small.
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

// A file that cannot be opened gives an empty vector, not an error, so tests first assert the
// write whose bytes they want.
std::vector<char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Creates or truncates the file. The stream closes on return, so the bytes are on disk for the
// read that follows.
void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Counts directory entries, including names that begin with a dot, so a leftover temporary file is
// counted whatever it is called. Returns -1 when the command cannot be run or its output parsed,
// which matches no expected count.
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
  // Offsets from the 0xFF of the marker: 2 marker bytes, 2 of length, 1 of precision, 2 of height,
  // 2 of width, then the component count at i + 9. Progressive files use the marker 0xC2 and
  // therefore give -1.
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
  // Quality 95 still loses something to quantisation and to the colour conversion, so the worst
  // channel error is bounded instead of required to be zero.
  EXPECT_LE(worst, 12);

  Image<uint8_t> gray(64, 48);
  // For gray, only the component count and the size are checked below; the pattern just gives the
  // encoder something other than a flat picture.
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
  // 16 x 16 pixels hold each of the 256 gray levels once.
  for (int i = 0; i < 256; ++i) gray.data[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(WriteJpegGray(gray, Path("g.jpg").c_str(), 90));
  Image<RgbPixel> rgb;
  ASSERT_TRUE(ReadJpegRgb(Path("g.jpg").c_str(), 1, &rgb));
  // Exact equality holds despite the lossy coding: a gray file has a single channel, and decoding
  // to RGB repeats its value three times.
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(rgb.data[i].r, rgb.data[i].g);
    EXPECT_EQ(rgb.data[i].g, rgb.data[i].b);
  }

  Image<RgbPixel> green(16, 16);
  for (int i = 0; i < 256; ++i) green.data[i] = {0, 200, 0};
  ASSERT_TRUE(WriteJpegRgb(green, Path("c.jpg").c_str(), 95));
  Image<uint8_t> luma;
  ASSERT_TRUE(ReadJpegGray(Path("c.jpg").c_str(), 1, &luma));
  // Gray decoding yields the luma, 0.299 R + 0.587 G + 0.114 B, which for (0, 200, 0) is 117.4.
  // The picture is uniform, so one pixel stands for the rest, and the margin of 3 covers the
  // coding loss.
  EXPECT_NEAR(luma.data[100], 0.587 * 200, 3);
}

// Neither side divides evenly by 8, so rounding down or to nearest would be caught: 1001 / 8 =
// 125.1 gives 126, 1001 / 4 = 250.25 gives 251, and 750 / 4 = 187.5 gives 188. Callers that size
// buffers for a scaled read depend on this.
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
  EXPECT_TRUE(ReadJpegFileInfo(Path("s.jpg").c_str(), &w, &h, nullptr, nullptr).ok());
  EXPECT_EQ(w, 37);
  EXPECT_EQ(h, 21);
  WriteBytes(Path("junk.jpg"), std::vector<char>{'x', 'y'});
  EXPECT_FALSE(ReadJpegFileInfo(Path("junk.jpg").c_str(), &w, &h, nullptr, nullptr).ok());
  EXPECT_FALSE(ReadJpegFileInfo(Path("none.jpg").c_str(), &w, &h, nullptr, nullptr).ok());
}

// The file is a valid JPEG, so the missing target is the only possible cause of the failure.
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
  // Forty bytes end before the frame header, since a single quantisation table already takes more
  // than that. The size is therefore never learned.
  WriteBytes(Path("header_cut.jpg"), std::vector<char>(good.begin(), good.begin() + 40));
  std::vector<char> png = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n', 0, 0, 0, 13};
  WriteBytes(Path("png.jpg"), png);
  // A valid header followed by garbage: fails late, after the size is known.
  std::vector<char> late(good.begin(), good.begin() + good.size() / 3);
  // JPEG allows repeated 0xFF bytes as fill before a marker, so this run and the 0xC0 after it
  // read as one frame header marker. libjpeg treats a second frame header as a fatal error, unlike
  // mere corrupt data, which it only warns about.
  for (int i = 0; i < 64; ++i) late.push_back(static_cast<char>(0xFF));
  late.push_back(static_cast<char>(0xC0));  // a second frame header mid-scan
  late.insert(late.end(), good.begin() + 2, good.begin() + 200);
  WriteBytes(Path("late.jpg"), late);

  const char* names[] = {"missing.jpg", "empty.jpg", "text.jpg", "header_cut.jpg", "png.jpg"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    Image<RgbPixel> rgb(5, 4);
    rgb.data[0] = {1, 2, 3};
    // The saved pointer shows that the target was not reallocated, and the known first pixel that
    // it was not written to; checking the size alone would miss both.
    RgbPixel* before = rgb.data;
    EXPECT_FALSE(ReadJpegRgb(Path(name).c_str(), 1, &rgb));
    EXPECT_EQ(rgb.width, 5);
    EXPECT_EQ(rgb.height, 4);
    EXPECT_EQ(rgb.data, before);
    EXPECT_EQ(rgb.data[0].r, 1);

    Image<uint8_t> gray(2, 2);
    // Read at 1/2, so the guarantee is tested for the gray target and for scaled decoding
    // together.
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
  // The headers are a small share of this file, so a cut at two thirds falls in the image data.
  // The read below passes no warnings list, which covers damaged input for callers who did not ask
  // for one.
  WriteBytes(Path("cut.jpg"), std::vector<char>(bytes.begin(), bytes.begin() + bytes.size() * 2 / 3));
  Image<RgbPixel> rgb;
  ASSERT_TRUE(ReadJpegRgb(Path("cut.jpg").c_str(), 1, &rgb));
  EXPECT_EQ(rgb.width, 320);
  EXPECT_EQ(rgb.height, 240);
}

// Each failure says why, in words a user can act on, and each damaged but
// decodable file says what was wrong with it.
TEST_F(JpegIoTest, ReadsNameTheirReason) {
  ASSERT_TRUE(WriteJpegRgb(Gradient(320, 240), Path("good.jpg").c_str(), 90));
  const std::vector<char> good = ReadBytes(Path("good.jpg"));
  WriteBytes(Path("empty.jpg"), {});
  WriteBytes(Path("text.jpg"), std::vector<char>{'h', 'e', 'l', 'l', 'o', '\n'});
  WriteBytes(Path("header_cut.jpg"), std::vector<char>(good.begin(), good.begin() + 40));
  WriteBytes(Path("data_cut.jpg"),
             std::vector<char>(good.begin(), good.begin() + good.size() / 2));
  ASSERT_EQ(mkdir(Path("dir.jpg").c_str(), 0755), 0);

  struct Case {
    std::string path;
    absl::StatusCode code;  // kOk: read with a warning
    std::string reason;     // the status message, or the warning's start
  };
  const Case cases[] = {
      {Path("missing.jpg"), absl::StatusCode::kNotFound, "No such file or directory"},
      {Path("good.jpg/x.jpg"), absl::StatusCode::kNotFound, "Not a directory"},
      {Path("dir.jpg"), absl::StatusCode::kFailedPrecondition, "Is a directory"},
      {Path("empty.jpg"), absl::StatusCode::kInvalidArgument, "empty file"},
      {Path("text.jpg"), absl::StatusCode::kInvalidArgument, "not a JPEG file"},
      {Path("header_cut.jpg"), absl::StatusCode::kInvalidArgument,
       "truncated header (the file ends before its image data)"},
      {Path("data_cut.jpg"), absl::StatusCode::kOk, "premature end of data at row "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> warnings;
    JpegReadOptions options;
    options.warnings = &warnings;
    Image<RgbPixel> rgb;
    const absl::Status status = ReadJpegFile(c.path.c_str(), 1, options, &rgb, nullptr);
    EXPECT_EQ(status.code(), c.code) << status;
    if (c.code == absl::StatusCode::kOk) {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0].rfind(c.reason, 0), 0u) << warnings[0];
      EXPECT_NE(warnings[0].find(" of 240"), std::string::npos) << warnings[0];
      EXPECT_EQ(rgb.height, 240);
    } else {
      EXPECT_EQ(status.message(), c.reason);
      EXPECT_TRUE(warnings.empty());
    }
    int32_t w = 0, h = 0;
    if (c.code != absl::StatusCode::kOk) {
      EXPECT_EQ(ReadJpegFileInfo(c.path.c_str(), &w, &h, nullptr, nullptr).message(), c.reason);
    }
  }
  std::vector<std::string> warnings;
  JpegReadOptions options;
  options.warnings = &warnings;
  Image<uint8_t> gray;
  ASSERT_TRUE(ReadJpegFile(Path("good.jpg").c_str(), 2, options, nullptr, &gray).ok());
  EXPECT_TRUE(warnings.empty());
}

// `bytes` with the frame header (SOF0 or SOF2) claiming w x h.
bool PatchFrameSize(std::vector<char>* bytes, int w, int h) {
  // Overwrites the big-endian height at i + 5 and width at i + 7 of the first frame header, and
  // nothing else: the compressed data remains that of the small picture. Both values must fit in
  // 16 bits; 65500 is stored as 0xFF 0xDC. Callers assert the result, so a file without such a
  // header cannot pass as patched.
  for (size_t i = 0; i + 8 < bytes->size(); ++i) {
    const auto marker = static_cast<uint8_t>((*bytes)[i + 1]);
    if (static_cast<uint8_t>((*bytes)[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
      (*bytes)[i + 5] = static_cast<char>(h >> 8);
      (*bytes)[i + 6] = static_cast<char>(h & 0xFF);
      (*bytes)[i + 7] = static_cast<char>(w >> 8);
      (*bytes)[i + 8] = static_cast<char>(w & 0xFF);
      return true;
    }
  }
  return false;
}

// A small progressive colour JPEG, which the library's writers do not make.
std::vector<char> ProgressiveJpeg(int w, int h) {
  const Image<RgbPixel> image = Gradient(w, h);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // The error manager has to be in place before jpeg_create_compress, which already reports its
  // own errors through it.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;  // NOLINT(runtime/int): the codec's type
  // Starting from a null buffer and size 0, libjpeg allocates the output with malloc and enlarges
  // it as needed. The caller owns that memory, and jpeg_destroy_compress does not release it.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The order matters: jpeg_set_defaults chooses the file's colour space and sampling from
  // in_color_space, and jpeg_simple_progression builds its scan script from those. For RGB input
  // the defaults are YCbCr with 4:2:0 chroma.
  jpeg_set_defaults(&cinfo);
  jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg's row type is not const although the encoder only reads from it, hence the cast.
    // jpeg_write_scanlines advances next_scanline, which drives the loop.
    JSAMPROW row = reinterpret_cast<JSAMPROW>(
        const_cast<RgbPixel*>(image.Row(static_cast<int32_t>(cinfo.next_scanline))));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // Copied only after jpeg_finish_compress, which writes out the remaining data and sets the final
  // buffer and size.
  std::vector<char> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

TEST_F(JpegIoTest, LimitsAndWritesNameTheirReason) {
  ASSERT_TRUE(WriteJpegRgb(Gradient(2000, 1500), Path("photo.jpg").c_str(), 80));
  JpegReadOptions small_limit;
  small_limit.max_decode_bytes = 1000000;
  Image<RgbPixel> rgb;
  const absl::Status over = ReadJpegFile(Path("photo.jpg").c_str(), 1, small_limit, &rgb, nullptr);
  EXPECT_EQ(over.code(), absl::StatusCode::kResourceExhausted);
  EXPECT_EQ(over.message(), "picture of 2000 x 1500 needs 9 MB to decode, over the limit of 1 MB");

  ASSERT_TRUE(WriteJpegGray(Image<uint8_t>(16, 16), Path("small.jpg").c_str(), 80));
  std::vector<char> bytes = ReadBytes(Path("small.jpg"));
  ASSERT_TRUE(PatchFrameSize(&bytes, 65500, 65500));
  WriteBytes(Path("huge.jpg"), bytes);
  Image<uint8_t> gray;
  const absl::Status huge = ReadJpegFile(Path("huge.jpg").c_str(), 1, {}, nullptr, &gray);
  EXPECT_EQ(huge.code(), absl::StatusCode::kResourceExhausted);
  EXPECT_EQ(huge.message(), "picture of 65500 x 65500 is over the limit of 1000 megapixels");

  const Image<RgbPixel> image = Gradient(8, 8);
  const absl::Status missing_dir = WriteJpegFile(image, Path("no/such/dir.jpg").c_str(), 80);
  EXPECT_EQ(missing_dir.code(), absl::StatusCode::kNotFound);
  EXPECT_EQ(missing_dir.message(), "cannot write: No such file or directory");
  const absl::Status under_file = WriteJpegFile(image, Path("small.jpg/x.jpg").c_str(), 80);
  EXPECT_EQ(under_file.message(), "cannot write: Not a directory");
  EXPECT_TRUE(WriteJpegFile(image, Path("ok.jpg").c_str(), 80).ok());
}

// The EXIF block comes with the read that asks for it, from the same pass
// over the file; a malformed one is a warning, and the pixels never change.
TEST_F(JpegIoTest, ExifComesWithTheRead) {
  ASSERT_TRUE(WriteJpegRgb(Gradient(64, 48), Path("plain.jpg").c_str(), 90));
  test_support::ExifFields fields;
  fields.orientation = 6;
  fields.focal_length_35mm = 26;
  const std::vector<uint8_t> block = test_support::MakeExifBlock(fields);
  const auto plain = ReadBytes(Path("plain.jpg"));
  const std::vector<uint8_t> plain_bytes(plain.begin(), plain.end());
  const std::vector<uint8_t> tagged = test_support::WithApp1(plain_bytes, block);
  WriteBytes(Path("tagged.jpg"), std::vector<char>(tagged.begin(), tagged.end()));
  // Seventeen bytes are enough for the block to be recognised as EXIF but not for it to be parsed,
  // so it must end in a warning rather than be passed over in silence.
  const std::vector<uint8_t> cut(block.begin(), block.begin() + 17);
  const std::vector<uint8_t> broken = test_support::WithApp1(plain_bytes, cut);
  WriteBytes(Path("broken.jpg"), std::vector<char>(broken.begin(), broken.end()));

  Image<RgbPixel> expected;
  ASSERT_TRUE(ReadJpegRgb(Path("plain.jpg").c_str(), 1, &expected));
  struct Case {
    const char* file;
    int orientation;
    bool warned;
  };
  for (const Case& c : {Case{"plain.jpg", 1, false}, Case{"tagged.jpg", 6, false},
                        Case{"broken.jpg", 1, true}}) {
    SCOPED_TRACE(c.file);
    ExifInfo exif;
    // 5 is not the expected value of any case, so the plain and broken files pass only if the
    // reader really resets the struct to its defaults.
    exif.orientation = 5;
    std::vector<std::string> warnings;
    JpegReadOptions options;
    options.exif = &exif;
    options.warnings = &warnings;
    Image<RgbPixel> rgb;
    ASSERT_TRUE(ReadJpegFile(Path(c.file).c_str(), 1, options, &rgb, nullptr).ok());
    EXPECT_EQ(exif.orientation, c.orientation);
    // Among these three cases an orientation other than 1 occurs exactly where a valid block is
    // present, so it doubles as the expected flag.
    EXPECT_EQ(exif.present, c.orientation != 1);
    ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_EQ(warnings[0].rfind("malformed EXIF block ignored: ", 0), 0u);
    }
    ASSERT_EQ(rgb.size(), expected.size());
    // Byte equality with the untagged file shows that the orientation is reported but not applied:
    // the picture tagged 6 is still 64 x 48 and unrotated. The factor 3 relies on RgbPixel being
    // three packed bytes.
    EXPECT_EQ(std::memcmp(rgb.data, expected.data, 3 * rgb.size()), 0);

    int32_t w = 0, h = 0;
    ExifInfo header_exif;
    // The warnings argument is null here, so broken.jpg also checks that a malformed block is
    // tolerated when nobody collects the warning.
    ASSERT_TRUE(ReadJpegFileInfo(Path(c.file).c_str(), &w, &h, &header_exif, nullptr).ok());
    EXPECT_EQ(header_exif.orientation, c.orientation);
    EXPECT_EQ(w, 64);
  }
}

// Through the reader, a phone's block cut at every length from 8 bytes to the
// whole block but one: each is ignored with a warning, orientation 1, and
// the whole one is read.
TEST_F(JpegIoTest, ExifBlocksCutAnywhereAreIgnored) {
  ASSERT_TRUE(WriteJpegRgb(Gradient(64, 48), Path("plain.jpg").c_str(), 90));
  const auto plain = ReadBytes(Path("plain.jpg"));
  const std::vector<uint8_t> plain_bytes(plain.begin(), plain.end());
  test_support::ExifFields fields;
  fields.orientation = 6;
  fields.focal_length_mm = 4.25;
  fields.focal_length_35mm = 26;
  fields.ifd1 = true;
  const std::vector<uint8_t> block = test_support::MakeExifBlock(fields);
  for (size_t length = 8; length <= block.size(); ++length) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> cut(block.begin(), block.begin() + length);
    ASSERT_TRUE(test_support::WriteFileBytes(Path("cut.jpg"),
                                             test_support::WithApp1(plain_bytes, cut)));
    const bool whole = length == block.size();
    ExifInfo exif;
    std::vector<std::string> warnings;
    JpegReadOptions options;
    options.exif = &exif;
    options.warnings = &warnings;
    Image<RgbPixel> rgb;
    ASSERT_TRUE(ReadJpegFile(Path("cut.jpg").c_str(), 8, options, &rgb, nullptr).ok());
    EXPECT_EQ(exif.orientation, whole ? 6 : 1);
    ASSERT_EQ(warnings.size(), whole ? 0u : 1u);
    if (!whole) {
      EXPECT_EQ(warnings[0].rfind("malformed EXIF block ignored: ", 0), 0u);
    }
    int32_t w = 0, h = 0;
    ExifInfo header_exif;
    std::vector<std::string> header_warnings;
    ASSERT_TRUE(
        ReadJpegFileInfo(Path("cut.jpg").c_str(), &w, &h, &header_exif, &header_warnings).ok());
    EXPECT_EQ(header_exif.orientation, whole ? 6 : 1);
    EXPECT_EQ(header_warnings, warnings);
  }
}

// A decode of a region gives its pixels exactly as the full decode does, for
// colour (4:2:0, with its fancy upsampling across the region's edges), gray,
// progressive files and every scale; pixels outside it are not promised.
TEST_F(JpegIoTest, RegionsDecodeAsTheWholeDoes) {
  const Image<RgbPixel> picture = Gradient(301, 203);
  ASSERT_TRUE(WriteJpegRgb(picture, Path("colour.jpg").c_str(), 90));
  Image<uint8_t> gray_picture(301, 203);
  // The value wraps at 256 (i = 36 gives 252, i = 37 gives 3), which puts sharp jumps into the
  // picture, so a pixel taken from the wrong place is likely to differ.
  for (int i = 0; i < gray_picture.size(); ++i) gray_picture.data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(WriteJpegGray(gray_picture, Path("gray.jpg").c_str(), 90));
  WriteBytes(Path("progressive.jpg"), ProgressiveJpeg(301, 203));
  // Rectangles are half-open. They cover a corner inside the first block, edges off the block
  // grid, a single row, the last 2 x 2 pixels, one reaching outside the picture on all sides, and
  // one of zero width. 301 x 203 is no multiple of 8, so the last blocks are partial. The
  // coordinates are not scaled: at 1/8 the picture is 38 x 26 and several rectangles lie wholly
  // outside it, yet the read must still succeed.
  const PixelRect regions[] = {{0, 0, 5, 5},       {37, 21, 190, 150}, {1, 1, 300, 202},
                               {150, 0, 301, 203}, {0, 100, 301, 101}, {299, 201, 301, 203},
                               {-50, -9, 80, 999}, {60, 60, 60, 90}};
  for (const char* file : {"colour.jpg", "gray.jpg", "progressive.jpg"}) {
    for (int16_t scale : {1, 2, 4, 8}) {
      Image<RgbPixel> full;
      ASSERT_TRUE(ReadJpegRgb(Path(file).c_str(), scale, &full));
      for (const PixelRect& r : regions) {
        SCOPED_TRACE(::testing::Message() << file << " 1/" << scale << " [" << r.x0 << ", " << r.y0
                                          << ", " << r.x1 << ", " << r.y1 << ")");
        JpegReadOptions options;
        // Starts at 0 so that the comparison with full.width also proves the callback was called.
        int32_t told_width = 0;
        options.region = [&](int32_t w, int32_t h) {
          told_width = w;
          (void)h;
          return r;
        };
        Image<RgbPixel> part;
        ASSERT_TRUE(ReadJpegFile(Path(file).c_str(), scale, options, &part, nullptr).ok());
        EXPECT_EQ(told_width, full.width);
        ASSERT_EQ(part.width, full.width);
        ASSERT_EQ(part.height, full.height);
        // Clips the rectangle as the reader is documented to do, because pixels outside it are
        // unset and must not be compared. An empty result makes the loops run zero times.
        const int x0 = std::max(r.x0, 0), y0 = std::max(r.y0, 0);
        const int x1 = std::min(r.x1, full.width), y1 = std::min(r.y1, full.height);
        int differing = 0;
        for (int y = y0; y < y1; ++y) {
          for (int x = x0; x < x1; ++x) {
            const RgbPixel a = part.At(x, y), b = full.At(x, y);
            differing += a.r != b.r || a.g != b.g || a.b != b.b;
          }
        }
        EXPECT_EQ(differing, 0);
      }
    }
  }
}

// Headers that claim pictures no phone could hold are refused before anything
// is allocated; the limit can be moved, and then Image's own bound is what
// refuses (std::bad_alloc), with the codec released either way.
TEST_F(JpegIoTest, HugeHeadersAreRefusedBeforeDecoding) {
  ASSERT_TRUE(WriteJpegGray(Image<uint8_t>(16, 16), Path("small.jpg").c_str(), 80));
  std::vector<char> baseline = ReadBytes(Path("small.jpg"));
  ASSERT_TRUE(PatchFrameSize(&baseline, 30000, 30000));
  // Padding after the picture makes the file long enough to hold the claim.
  baseline.resize(baseline.size() + 30000 * 30000 / 256);
  WriteBytes(Path("huge.jpg"), baseline);
  std::vector<char> progressive = ProgressiveJpeg(16, 16);
  ASSERT_TRUE(PatchFrameSize(&progressive, 30000, 30000));
  progressive.resize(progressive.size() + 30000 * 30000 / 256);
  WriteBytes(Path("huge_progressive.jpg"), progressive);

  struct Case {
    const char* file;
    int16_t scale;
  };
  // The progressive file at 1/8 would still need its full-size coefficients.
  for (const Case& c : {Case{"huge.jpg", 1}, Case{"huge_progressive.jpg", 8},
                        Case{"huge_progressive.jpg", 1}}) {
    SCOPED_TRACE(c.file);
    Image<uint8_t> gray(3, 3);
    uint8_t* before = gray.data;
    EXPECT_FALSE(ReadJpegGray(Path(c.file).c_str(), c.scale, &gray));
    EXPECT_EQ(gray.width, 3);
    EXPECT_EQ(gray.data, before);
    Image<RgbPixel> rgb;
    EXPECT_FALSE(ReadJpegRgb(Path(c.file).c_str(), c.scale, &rgb));
  }

  JpegReadOptions unlimited;
  unlimited.max_decode_bytes = int64_t{1} << 40;
  Image<RgbPixel> rgb(3, 3);
  EXPECT_THROW(ReadJpeg(Path("huge.jpg").c_str(), 1, unlimited, &rgb, nullptr), std::bad_alloc);
  EXPECT_EQ(rgb.width, 3);
  // Nothing was left locked or half-initialised.
  Image<uint8_t> gray;
  EXPECT_TRUE(ReadJpegGray(Path("small.jpg").c_str(), 1, &gray));
  EXPECT_EQ(gray.width, 16);
}

// Small real pictures whose headers claim huge ones, in every coding: each is
// refused, at every scale, in gray and colour, for its size beyond any camera's,
// for its bytes that cannot hold the claimed picture (Huffman coding: from the
// header alone; arithmetic coding: where its data ends), or for the decoding
// limit; the target is left as it was. The header reader refuses all but the
// arithmetic ones, whose data it does not read.
TEST_F(JpegIoTest, ClaimsTheirBytesCannotHoldAreRefused) {
  const int claims[][2] = {
      {16384, 16384}, {16383, 16385}, {30000, 30000}, {65500, 65500}, {39483, 65481}};
  for (const auto& claim : claims) {
    for (test_support::JpegCoding coding : test_support::kAllJpegCodings) {
      for (bool gray_file : {true, false}) {
        const std::vector<uint8_t> jpeg =
            test_support::ClaimingJpeg(claim[0], claim[1], gray_file, coding);
        ASSERT_TRUE(test_support::WriteFileBytes(Path("claim.jpg"), jpeg));
        const std::string size = std::to_string(claim[0]) + " x " + std::to_string(claim[1]);
        const bool gigapixel = int64_t{claim[0]} * claim[1] > kMaxJpegPixels;
        const bool arithmetic = coding == test_support::JpegCoding::kArithmetic ||
                                coding == test_support::JpegCoding::kArithmeticProgressive;
        const std::string unfit =
            "file of " + std::to_string(jpeg.size()) + " bytes cannot hold a " + size + " picture";
        for (int16_t scale : {1, 8}) {
          for (bool rgb_target : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << size << " " << test_support::JpegCodingName(coding)
                         << (gray_file ? " gray" : " colour") << " 1/" << scale
                         << (rgb_target ? " as RGB" : " as gray"));
            Image<RgbPixel> rgb(2, 2);
            Image<uint8_t> gray(2, 2);
            const RgbPixel* rgb_before = rgb.data;
            const uint8_t* gray_before = gray.data;
            std::vector<std::string> warnings;
            JpegReadOptions options;
            options.warnings = &warnings;
            const absl::Status status =
                ReadJpegFile(Path("claim.jpg").c_str(), scale, options,
                             rgb_target ? &rgb : nullptr, rgb_target ? nullptr : &gray);
            ASSERT_FALSE(status.ok());
            const std::string reason(status.message());
            if (gigapixel) {
              EXPECT_EQ(reason, "picture of " + size + " is over the limit of 1000 megapixels");
            } else if (!arithmetic) {
              EXPECT_EQ(reason, unfit);
            } else if (reason != unfit) {
              // The limit, counted here or by the codec's own allocations.
              EXPECT_EQ(reason.rfind("picture of " + size + " needs ", 0), 0u) << reason;
            }
            EXPECT_TRUE(warnings.empty());
            EXPECT_EQ(rgb.data, rgb_before);
            EXPECT_EQ(gray.data, gray_before);
            EXPECT_EQ(rgb.width, 2);
            EXPECT_EQ(gray.width, 2);
          }
        }
        int32_t w = 0, h = 0;
        const absl::Status info = ReadJpegFileInfo(Path("claim.jpg").c_str(), &w, &h, nullptr,
                                                   nullptr);
        EXPECT_EQ(info.ok(), arithmetic && !gigapixel) << info;
      }
    }
  }
}

// The least that Huffman coding can take: a flat picture with tables made for
// it, two bits a block when sequential, one when progressive. Neither it nor
// noise in any coding is refused, nor warned of, at any scale.
TEST_F(JpegIoTest, TheBytesBoundNeverRefusesARealPicture) {
  Image<RgbPixel> flat(2048, 2048);
  std::fill(flat.data, flat.data + flat.size(), RgbPixel{200, 190, 180});
  Image<RgbPixel> noise(640, 480);
  uint32_t state = 3;
  for (int i = 0; i < noise.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    noise.data[i] = {static_cast<uint8_t>(state >> 24), static_cast<uint8_t>(state >> 16),
                     static_cast<uint8_t>(state >> 8)};
  }
  struct Case {
    const Image<RgbPixel>* picture;
    test_support::JpegCoding coding;
  };
  std::vector<Case> cases = {{&flat, test_support::JpegCoding::kBaseline},
                             {&flat, test_support::JpegCoding::kProgressive}};
  for (test_support::JpegCoding coding : test_support::kAllJpegCodings) {
    cases.push_back({&noise, coding});
  }
  for (const Case& c : cases) {
    for (bool gray_file : {true, false}) {
      const std::vector<uint8_t> jpeg =
          test_support::EncodeJpeg(*c.picture, gray_file, c.coding, 75, /*optimize=*/true);
      ASSERT_TRUE(test_support::WriteFileBytes(Path("real.jpg"), jpeg));
      for (int16_t scale : {1, 8}) {
        SCOPED_TRACE(::testing::Message() << c.picture->width << " "
                                          << test_support::JpegCodingName(c.coding)
                                          << (gray_file ? " gray" : " colour") << " 1/" << scale);
        std::vector<std::string> warnings;
        JpegReadOptions options;
        options.warnings = &warnings;
        Image<RgbPixel> rgb;
        ASSERT_TRUE(ReadJpegFile(Path("real.jpg").c_str(), scale, options, &rgb, nullptr).ok());
        EXPECT_EQ(rgb.width, (c.picture->width + scale - 1) / scale);
        EXPECT_TRUE(warnings.empty()) << warnings[0];
      }
    }
  }
}

// An arithmetic-coded scan whose data ends early, in a file long enough for
// the picture its header claims (noise coded at 256 x 256, claiming 1024 x
// 1024): the read succeeds with the warning of a premature end, and the rows
// that the data never reached are mid-gray instead of made up from nothing,
// in whole decodes and regions, at every scale. A file cut short warns once.
TEST_F(JpegIoTest, ArithmeticDataEndingEarlyEndsTheDecode) {
  Image<RgbPixel> noise(256, 256);
  uint32_t state = 5;
  for (int i = 0; i < noise.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const auto n = static_cast<uint8_t>(state >> 24);
    noise.data[i] = {n, static_cast<uint8_t>(n / 2), static_cast<uint8_t>(255 - n)};
  }
  for (test_support::JpegCoding coding : {test_support::JpegCoding::kArithmetic,
                                          test_support::JpegCoding::kArithmeticProgressive}) {
    const bool progressive = coding == test_support::JpegCoding::kArithmeticProgressive;
    for (bool gray_file : {true, false}) {
      std::vector<uint8_t> jpeg = test_support::EncodeJpeg(noise, gray_file, coding, 90);
      const std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
      ASSERT_TRUE(test_support::SetFrameSize(&jpeg, 1024, 1024));
      ASSERT_TRUE(test_support::WriteFileBytes(Path("claims.jpg"), jpeg));
      ASSERT_TRUE(test_support::WriteFileBytes(Path("cut.jpg"), cut));
      struct Case {
        const char* file;
        int16_t scale;
        bool region;
      };
      std::vector<Case> cases = {
          {"claims.jpg", 1, false}, {"claims.jpg", 8, false}, {"claims.jpg", 2, true}};
      // A progressive file cut short keeps what its earlier scans hold.
      if (!progressive) cases.push_back({"cut.jpg", 1, false});
      for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.file << " " << test_support::JpegCodingName(coding)
                                          << (gray_file ? " gray" : " colour") << " 1/"
                                          << c.scale << (c.region ? " region" : ""));
        std::vector<std::string> warnings;
        JpegReadOptions options;
        options.warnings = &warnings;
        // Rows from a quarter down to the bottom, all columns.
        if (c.region) {
          options.region = [](int32_t w, int32_t h) { return PixelRect{0, h / 4, w, h}; };
        }
        Image<uint8_t> gray;
        ASSERT_TRUE(ReadJpegFile(Path(c.file).c_str(), c.scale, options, nullptr, &gray).ok());
        ASSERT_FALSE(warnings.empty());
        const std::string& warning = warnings[0];
        if (progressive) {
          EXPECT_EQ(warning, "premature end of data in scan 1");
        } else {
          EXPECT_EQ(warning.rfind("premature end of data at row ", 0), 0u) << warning;
          EXPECT_EQ(warnings.size(), 1u) << warnings[1];
        }
        // The first row from which every row is mid-gray.
        const int32_t first_row = c.region ? gray.height / 4 : 0;
        int32_t gray_from = gray.height;
        while (gray_from > first_row &&
               std::all_of(gray.Row(gray_from - 1), gray.Row(gray_from - 1) + gray.width,
                           [](uint8_t v) { return v == 128; })) {
          --gray_from;
        }
        EXPECT_LT(gray_from, gray.height * 3 / 4);
        int row = -1, of = -1;
        if (!progressive && std::sscanf(warning.c_str(), "premature end of data at row %d of %d",
                                        &row, &of) == 2) {
          EXPECT_EQ(of, gray.height);
          // The codec's own warning of a cut file comes as its data ends,
          // within the iMCU row (16 rows) that the decode then stops after.
          const int slack = std::string(c.file) == "cut.jpg" ? 16 : 0;
          EXPECT_LE(gray_from, std::max(row, first_row) + slack);
        }
      }
    }
  }
}

// A progressive file whose first scan codes AC coefficients, before any DC
// scan, could claim a huge picture in a few bytes of end-of-band runs.
TEST_F(JpegIoTest, AcBeforeDcIsRefused) {
  Image<RgbPixel> picture(64, 64);
  std::fill(picture.data, picture.data + picture.size(), RgbPixel{90, 90, 90});
  std::vector<uint8_t> jpeg =
      test_support::EncodeJpeg(picture, true, test_support::JpegCoding::kProgressive, 80);
  // The first scan header, of the DC scan: its spectral band made 1 ... 63.
  size_t sos = 2;
  while (sos + 10 < jpeg.size() && !(jpeg[sos] == 0xFF && jpeg[sos + 1] == 0xDA)) {
    sos += 2 + (static_cast<size_t>(jpeg[sos + 2]) << 8 | jpeg[sos + 3]);
  }
  ASSERT_LT(sos + 10, jpeg.size());
  ASSERT_EQ(jpeg[sos + 4], 1);  // one component
  jpeg[sos + 7] = 1;
  jpeg[sos + 8] = 63;
  ASSERT_TRUE(test_support::WriteFileBytes(Path("ac_first.jpg"), jpeg));
  Image<uint8_t> gray;
  const absl::Status status = ReadJpegFile(Path("ac_first.jpg").c_str(), 1, {}, nullptr, &gray);
  EXPECT_EQ(status.message(),
            "progressive file whose first scan codes AC coefficients before their DC scan");
}

// A read that is asked to stop does, progressive files too (whose scans are
// all read before the first row comes out), leaving the target untouched.
TEST_F(JpegIoTest, CancelledReadsStop) {
  ASSERT_TRUE(WriteJpegRgb(Gradient(1200, 900), Path("baseline.jpg").c_str(), 80));
  WriteBytes(Path("progressive.jpg"), ProgressiveJpeg(1200, 900));
  int polls = 0;
  Cancellation cancel;
  cancel.context = &polls;
  cancel.requested = [](void* context) {
    ++*static_cast<int*>(context);
    return true;
  };
  for (const char* file : {"baseline.jpg", "progressive.jpg"}) {
    SCOPED_TRACE(file);
    polls = 0;
    JpegReadOptions options;
    options.cancel = &cancel;
    Image<RgbPixel> rgb(2, 2);
    const RgbPixel* before = rgb.data;
    const absl::Status status = ReadJpegFile(Path(file).c_str(), 1, options, &rgb, nullptr);
    EXPECT_EQ(status.code(), absl::StatusCode::kCancelled);
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(rgb.data, before);
  }
}

// The limit counts what the read would hold: the decoded picture (1 or 3
// bytes a pixel), or a progressive file's coefficients (2 bytes a sample).
TEST_F(JpegIoTest, DecodingLimitCountsWhatTheReadHolds) {
  ASSERT_TRUE(WriteJpegRgb(Gradient(40, 30), Path("baseline.jpg").c_str(), 80));
  WriteBytes(Path("progressive.jpg"), ProgressiveJpeg(40, 30));
  struct Case {
    const char* file;
    bool rgb;
    int16_t scale;
    int64_t limit;
    bool ok;
  };
  // The limits come in pairs around the exact need, which is allowed, while one byte less is
  // refused. Gray needs 40 * 30 = 1200 bytes, RGB 3600, and RGB at 1/2 only 900. The progressive
  // file needs 2 * (1536 + 768) = 4608 bytes of coefficients; its 5 x 4 output at 1/8 is not added
  // on top, or the passing case would fail.
  const Case cases[] = {
      {"baseline.jpg", false, 1, 40 * 30, true},
      {"baseline.jpg", false, 1, 40 * 30 - 1, false},
      {"baseline.jpg", true, 1, 3 * 40 * 30, true},
      {"baseline.jpg", true, 1, 3 * 40 * 30 - 1, false},
      {"baseline.jpg", true, 2, 3 * 20 * 15, true},
      // 4:2:0: luma in whole 2 x 2 units of blocks, 48 x 32 samples, and two
      // 24 x 16 chroma planes, 2 bytes a sample, even at 1/8.
      {"progressive.jpg", true, 8, 2 * (48 * 32 + 2 * 24 * 16), true},
      {"progressive.jpg", true, 8, 2 * (48 * 32 + 2 * 24 * 16) - 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.rgb ? " rgb /" : " gray /") + std::to_string(c.scale) +
                 " limit " + std::to_string(c.limit));
    JpegReadOptions options;
    options.max_decode_bytes = c.limit;
    Image<RgbPixel> rgb;
    Image<uint8_t> gray;
    EXPECT_EQ(ReadJpeg(Path(c.file).c_str(), c.scale, options, c.rgb ? &rgb : nullptr,
                       c.rgb ? nullptr : &gray),
              c.ok);
  }
}

// A window of a larger image, rows with a stride, is the same file as a copy
// of the window.
TEST_F(JpegIoTest, WindowsAreWrittenLikeTheirCopies) {
  const Image<RgbPixel> rgb = Gradient(53, 41);
  // A view does not own pixels, so the image behind it has to outlive each use of the window.
  const ImageView<RgbPixel> rgb_window = rgb.View().Window(7, 5, 29, 17);
  Image<RgbPixel> rgb_copy;
  CopyView(rgb_window, &rgb_copy);
  ASSERT_TRUE(WriteJpegRgb(rgb_window, Path("rgb_window.jpg").c_str(), 90));
  ASSERT_TRUE(WriteJpegRgb(rgb_copy, Path("rgb_copy.jpg").c_str(), 90));
  // Files can be compared byte for byte because the same pixels at the same quality encode
  // identically. A writer that ignored the stride would take pixels from outside the window.
  EXPECT_EQ(ReadBytes(Path("rgb_window.jpg")), ReadBytes(Path("rgb_copy.jpg")));

  Image<uint8_t> gray(53, 41);
  // One row down adds 53 * 7 = 371, which is 115 modulo 256, so neighbouring rows differ and a
  // wrong stride would change the file.
  for (int i = 0; i < gray.size(); ++i) gray.data[i] = static_cast<uint8_t>(i * 7);
  const ImageView<uint8_t> gray_window = gray.View().Window(3, 11, 31, 19);
  Image<uint8_t> gray_copy;
  CopyView(gray_window, &gray_copy);
  ASSERT_TRUE(WriteJpegGray(gray_window, Path("gray_window.jpg").c_str(), 90));
  ASSERT_TRUE(WriteJpegGray(gray_copy, Path("gray_copy.jpg").c_str(), 90));
  EXPECT_EQ(ReadBytes(Path("gray_window.jpg")), ReadBytes(Path("gray_copy.jpg")));
}

// The writer does not create parent directories, and the failure must not leave a temporary file
// anywhere in the test's directory either.
TEST_F(JpegIoTest, WriteIntoMissingDirectoryCreatesNothing) {
  EXPECT_FALSE(WriteJpegRgb(Gradient(8, 8), Path("no/such/dir/out.jpg").c_str(), 80));
  EXPECT_FALSE(Exists(Path("no")));
  EXPECT_EQ(FilesIn(dir_), 0);
}

TEST_F(JpegIoTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  ASSERT_TRUE(WriteJpegRgb(Gradient(8, 8), Path("keep.jpg").c_str(), 80));
  const std::vector<char> old = ReadBytes(Path("keep.jpg"));
  Image<RgbPixel> empty;
  // The zero-sized pictures make the write fail while a good file already exists at the path. The
  // gray case below has only its width at zero, so one empty dimension is enough.
  empty.Allocate(0, 0);
  EXPECT_FALSE(WriteJpegRgb(empty, Path("keep.jpg").c_str(), 80));  // zero size: codec error
  EXPECT_FALSE(WriteJpegGray(Image<uint8_t>(0, 5), Path("keep.jpg").c_str(), 80));
  EXPECT_EQ(ReadBytes(Path("keep.jpg")), old);
  // The one file left is keep.jpg itself, so both failed writes removed whatever they had created.
  EXPECT_EQ(FilesIn(dir_), 1);
}

// A request seen while the rows are written stops the write part way: the
// old file stays and no temporary is left.
TEST_F(JpegIoTest, CancelledWriteKeepsTheOldFileAndLeavesNoTemporary) {
  ASSERT_TRUE(WriteJpegRgb(Gradient(8, 8), Path("keep.jpg").c_str(), 80));
  const std::vector<char> old = ReadBytes(Path("keep.jpg"));
  int polls = 0;
  Cancellation cancel;
  cancel.context = &polls;
  cancel.requested = [](void* context) { return ++*static_cast<int*>(context) >= 2; };
  // Three polls' worth of rows: the second poll comes half way.
  const Image<RgbPixel> image = Gradient(2048, 3 * kCancelPollPixels / 2048);
  const absl::Status s =
      WriteJpegFile(ImageView<RgbPixel>(image), Path("keep.jpg").c_str(), 80, 0, &cancel);
  EXPECT_TRUE(absl::IsCancelled(s)) << s;
  EXPECT_EQ(polls, 2);
  EXPECT_EQ(ReadBytes(Path("keep.jpg")), old);
  EXPECT_EQ(FilesIn(dir_), 1);
  // Without a request the same write completes.
  polls = -100;
  EXPECT_TRUE(WriteJpegFile(ImageView<RgbPixel>(image), Path("keep.jpg").c_str(), 80, 0,
                            &cancel).ok());
}

// Stopped once the encoded bytes have outgrown the first buffer: everything
// the encode held goes, and the caller's vector is left as it was.
TEST_F(JpegIoTest, CancelledEncodeIntoMemoryReleasesEverything) {
  Image<RgbPixel> noise(2048, 3 * kCancelPollPixels / 2048);
  uint32_t v = 1;
  for (int32_t y = 0; y < noise.height; ++y) {
    for (int32_t x = 0; x < noise.width; ++x) {
      v = v * 1664525u + 1013904223u;
      noise.Row(y)[x] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                         static_cast<uint8_t>(v >> 8)};
    }
  }
  int polls = 0;
  Cancellation cancel;
  cancel.context = &polls;
  cancel.requested = [](void* context) { return ++*static_cast<int*>(context) >= 2; };
  std::vector<uint8_t> jpeg = {1, 2, 3};
  const absl::Status s = EncodeJpeg(&noise.data[0].r, noise.width, noise.height,
                                    3 * int64_t{noise.width}, false, 90, 0, &jpeg, &cancel);
  EXPECT_TRUE(absl::IsCancelled(s)) << s;
  EXPECT_EQ(jpeg, (std::vector<uint8_t>{1, 2, 3}));
  // Not stopped, the bytes are the file writer's.
  polls = -100;
  ASSERT_TRUE(EncodeJpeg(&noise.data[0].r, noise.width, noise.height, 3 * int64_t{noise.width},
                         false, 90, 0, &jpeg, &cancel).ok());
  ASSERT_TRUE(WriteJpegRgb(noise, Path("noise.jpg").c_str(), 90));
  const std::vector<char> file = ReadBytes(Path("noise.jpg"));
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.end()), jpeg);
}

TEST_F(JpegIoTest, WriteReplacesAndKeepsPermissionsOfANewFile) {
  ASSERT_TRUE(WriteJpegRgb(Gradient(8, 8), Path("out.jpg").c_str(), 80));
  // A different shape from the first picture, so the width read back tells which of the two writes
  // is on disk.
  ASSERT_TRUE(WriteJpegRgb(Gradient(16, 4), Path("out.jpg").c_str(), 80));
  Image<RgbPixel> back;
  ASSERT_TRUE(ReadJpegRgb(Path("out.jpg").c_str(), 1, &back));
  EXPECT_EQ(back.width, 16);
  struct stat st;
  ASSERT_EQ(stat(Path("out.jpg").c_str(), &st), 0);
  // umask can only be read by setting it, so it is set to 0 and restored at once. The output
  // should have the mode of an ordinarily created file, for example 0644 under a umask of 022; a
  // temporary file created with owner-only access would otherwise keep that mode through the
  // rename.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  EXPECT_EQ(FilesIn(dir_), 1);
}

// The decoded picture lives in memory, so its source file can be replaced and then read again into
// the same Image, which already holds pixels.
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
  // At 1/8 a one-pixel picture must round up to 1 x 1 and not vanish to zero size.
  ASSERT_TRUE(ReadJpegRgb(Path("one.jpg").c_str(), 8, &back));
  EXPECT_EQ(back.width, 1);
  EXPECT_EQ(back.height, 1);
}

// The JFIF header's density: dots per inch when asked, else 1 x 1 without a
// unit, so that files written without asking keep their bytes.
TEST_F(JpegIoTest, DensityInTheJfifHeader) {
  struct Case {
    bool gray;
    int dots_per_inch;
    uint8_t unit;
    int density;
  };
  for (const Case& c : {Case{false, 0, 0, 1}, Case{true, 0, 0, 1}, Case{false, 300, 1, 300},
                        Case{true, 72, 1, 72}, Case{false, 70000, 1, 65535}}) {
    SCOPED_TRACE(testing::Message() << c.gray << " " << c.dots_per_inch);
    const std::string path = Path("dense.jpg");
    if (c.gray) {
      Image<uint8_t> image(8, 8);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) image.At(x, y) = 100;
      }
      ASSERT_TRUE(WriteJpegFile(ImageView<uint8_t>(image), path.c_str(), 90, c.dots_per_inch).ok());
    } else {
      ASSERT_TRUE(WriteJpegFile(Gradient(8, 8), path.c_str(), 90, c.dots_per_inch).ok());
    }
    const std::vector<char> bytes = ReadBytes(path);
    // SOI, APP0 of 16 bytes, "JFIF\0", version 1.1, unit, X and Y density.
    ASSERT_GE(bytes.size(), 18u);
    ASSERT_EQ(std::string(bytes.data() + 6, 5), std::string("JFIF\0", 5));
    EXPECT_EQ(static_cast<uint8_t>(bytes[13]), c.unit);
    EXPECT_EQ((static_cast<uint8_t>(bytes[14]) << 8) | static_cast<uint8_t>(bytes[15]), c.density);
    EXPECT_EQ((static_cast<uint8_t>(bytes[16]) << 8) | static_cast<uint8_t>(bytes[17]), c.density);
  }
}

// The encoder into memory gives the file writer's bytes.
TEST_F(JpegIoTest, EncodeIntoMemoryIsTheFilesBytes) {
  const Image<RgbPixel> rgb = Gradient(37, 21);
  for (bool gray : {false, true}) {
    for (int dpi : {0, 300}) {
      SCOPED_TRACE(testing::Message() << gray << " " << dpi);
      Image<uint8_t> luma(37, 21);
      for (int y = 0; y < 21; ++y) {
        for (int x = 0; x < 37; ++x) luma.At(x, y) = rgb.At(x, y).g;
      }
      const std::string path = Path("file.jpg");
      const uint8_t* pixels = gray ? luma.data : &rgb.data[0].r;
      const int64_t stride = gray ? 37 : 3 * 37;
      ASSERT_TRUE(WriteJpegFile(pixels, 37, 21, stride, gray, path.c_str(), 85, dpi).ok());
      std::vector<uint8_t> memory;
      ASSERT_TRUE(EncodeJpeg(pixels, 37, 21, stride, gray, 85, dpi, &memory).ok());
      const std::vector<char> file = ReadBytes(path);
      ASSERT_EQ(memory.size(), file.size());
      EXPECT_EQ(std::memcmp(memory.data(), file.data(), file.size()), 0);
    }
  }
}

// Rows handed over one at a time from one buffer, which the next row
// overwrites: each asked for once, in order, and the same bytes as the whole
// picture's. A source that stops leaves the old file and no temporary.
TEST_F(JpegIoTest, RowsFromASourceAreThePicturesAndAStopLeavesNothing) {
  const Image<RgbPixel> rgb = Gradient(37, 21);
  std::vector<RgbPixel> row(37);
  int32_t next = 0;
  const JpegRowSource rows = [&](int32_t y) -> const uint8_t* {
    EXPECT_EQ(y, next++);
    std::memcpy(row.data(), rgb.Row(y), sizeof(RgbPixel) * 37);
    return &row[0].r;
  };
  const std::string path = Path("rows.jpg");
  ASSERT_TRUE(WriteJpegFileRows(rows, 37, 21, false, path.c_str(), 85, 300).ok());
  EXPECT_EQ(next, 21);
  std::vector<uint8_t> whole;
  ASSERT_TRUE(EncodeJpeg(&rgb.data[0].r, 37, 21, 3 * 37, false, 85, 300, &whole).ok());
  const std::vector<char> file = ReadBytes(path);
  ASSERT_EQ(file.size(), whole.size());
  EXPECT_EQ(std::memcmp(file.data(), whole.data(), whole.size()), 0);

  const JpegRowSource stops = [&](int32_t y) -> const uint8_t* {
    return y < 10 ? &rgb.Row(y)[0].r : nullptr;
  };
  const absl::Status s = WriteJpegFileRows(stops, 37, 21, false, path.c_str(), 85);
  EXPECT_TRUE(absl::IsAborted(s)) << s;
  EXPECT_EQ(ReadBytes(path), file);
  EXPECT_EQ(FilesIn(dir_), 1);
  std::vector<uint8_t> memory = {1, 2, 3};
  EXPECT_TRUE(absl::IsAborted(EncodeJpegRows(stops, 37, 21, false, 85, 0, &memory)));
  EXPECT_EQ(memory, (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace rectifier
