#include "image/exif.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/exif_block.h"
#include "util/portable_math.h"

namespace rectifier {
namespace {

using test_support::ExifFields;
using test_support::MakeExifBlock;

using util::kPi;

TEST(ExifTest, ReadsOrientationAndFocalLengths) {
  ExifFields f;
  f.orientation = 6;
  f.focal_length_mm = 4.25;
  f.focal_length_35mm = 26;
  f.focal_plane_x_per_mm = 1250;
  f.pixel_x_dimension = 4000;
  f.pixel_y_dimension = 3000;
  const std::vector<uint8_t> block = MakeExifBlock(f);
  ExifInfo info;
  std::string problem;
  ASSERT_TRUE(ParseExif(block.data(), block.size(), &info, &problem)) << problem;
  EXPECT_TRUE(info.present);
  EXPECT_EQ(info.orientation, 6);
  EXPECT_DOUBLE_EQ(info.focal_length_mm, 4.25);
  EXPECT_DOUBLE_EQ(info.focal_length_35mm, 26);
  EXPECT_DOUBLE_EQ(info.focal_plane_x_per_mm, 1250);
  EXPECT_EQ(info.pixel_x_dimension, 4000);
  // The focal plane wins: 4.25 mm at 1250 pixels a millimetre.
  EXPECT_NEAR(ExifFieldOfView(info, 4000, 3000), 2 * std::atan(2500 / 5312.5), 1e-12);
  // A phone's main camera: 26 mm equivalent is about 79.5 degrees diagonal.
  info.focal_plane_x_per_mm = 0;
  EXPECT_NEAR(ExifFieldOfView(info, 4000, 3000) * 180 / kPi, 79.5, 0.1);
}

TEST(ExifTest, FieldOfViewFromTheFocalPlaneScalesWithTheRaster) {
  ExifInfo info;
  info.focal_length_mm = 4;
  info.focal_plane_x_per_mm = 1000;  // a 4000-pixel-wide sensor image: f = 4000 pixels
  info.pixel_x_dimension = 4000;
  const double expected = 2 * std::atan(5000.0 / 8000.0);
  EXPECT_NEAR(ExifFieldOfView(info, 4000, 3000), expected, 1e-12);
  // A half-size copy of the same photo subtends the same angle.
  EXPECT_NEAR(ExifFieldOfView(info, 2000, 1500), expected, 1e-12);
  EXPECT_EQ(ExifFieldOfView(ExifInfo{}, 4000, 3000), 0);
  info.focal_plane_x_per_mm = 1;  // a 4 mm lens on a 4 m wide sensor: implausible
  EXPECT_EQ(ExifFieldOfView(info, 4000, 3000), 0);
}

// Little-endian helpers to damage a block in place.
void Set16(std::vector<uint8_t>* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Set32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  Set16(b, at, v & 0xFFFF);
  Set16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// Blocks damaged in the ways hostile or broken files are: each is refused as a
// whole, with a reason, leaving the caller's info as it was; the orientation 6
// it held is never taken.
TEST(ExifTest, MalformedBlocksAreRefusedWhole) {
  ExifFields f;
  f.orientation = 6;
  f.focal_length_mm = 4.25;
  f.focal_length_35mm = 26;
  f.ifd1 = true;
  const std::vector<uint8_t> good = MakeExifBlock(f);
  // Layout: 6 header bytes, TIFF header at 6, IFD0 at 6 + 8: its count, then
  // the orientation entry at 16 (tag, type, count at 20, value at 24), the
  // EXIF pointer entry, the next-IFD offset; the EXIF IFD and its rationals;
  // IFD1 (two entries), whose next-IFD offset ends the block.
  constexpr size_t kIfd0 = 6 + 8;
  constexpr size_t kOrientation = kIfd0 + 2;
  constexpr size_t kIfd0Next = kIfd0 + 2 + 2 * 12;
  const size_t ifd1 = good.size() - (2 + 2 * 12 + 4);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> b = good;
    Set16(&b, kOrientation + 2, 4);  // orientation as a LONG
    cases.push_back({"orientation of the wrong type", b});
  }
  {
    std::vector<uint8_t> b = good;
    Set32(&b, kOrientation + 4, 0xFFFFFFFF);  // a count no block can hold
    cases.push_back({"huge count", b});
  }
  {
    std::vector<uint8_t> b = good;
    Set32(&b, kOrientation + 4, 2);
    cases.push_back({"two orientations", b});
  }
  {
    std::vector<uint8_t> b = good;
    Set16(&b, kOrientation + 8, 9);
    cases.push_back({"orientation 9", b});
  }
  {
    std::vector<uint8_t> b = good;
    Set16(&b, kIfd0, 0xFFFF);  // more entries than bytes
    cases.push_back({"huge entry count", b});
  }
  {
    std::vector<uint8_t> b = good;
    Set32(&b, 6 + 4, 0xFFFFFFF0);  // IFD0 far past the end
    cases.push_back({"IFD0 past the end", b});
  }
  {
    std::vector<uint8_t> b = good;
    b[6] = 'X';  // neither II nor MM
    cases.push_back({"bad byte order", b});
  }
  {
    std::vector<uint8_t> b = good;
    Set16(&b, 6 + 2, 43);
    cases.push_back({"not 42", b});
  }
  {
    std::vector<uint8_t> b = good;
    Set32(&b, kIfd0Next, static_cast<uint32_t>(good.size()));
    cases.push_back({"IFD1 past the end", b});
  }
  {
    std::vector<uint8_t> b = good;
    Set32(&b, good.size() - 4, 0x7FFFFFFF);
    cases.push_back({"IFD1's next IFD past the end", b});
  }
  {
    std::vector<uint8_t> b = good;
    Set16(&b, ifd1, 3);  // a third entry, over the next-IFD offset and past the end
    cases.push_back({"IFD1 longer than the block", b});
  }
  {
    // A thumbnail of 100 bytes at IFD1's own offset: past the end.
    std::vector<uint8_t> b = good;
    Set16(&b, ifd1 + 2, 0x0201);
    Set16(&b, ifd1 + 4, 4);
    Set32(&b, ifd1 + 10, static_cast<uint32_t>(ifd1 - 6));
    Set16(&b, ifd1 + 14, 0x0202);
    Set16(&b, ifd1 + 16, 4);
    Set32(&b, ifd1 + 22, 100);
    cases.push_back({"thumbnail past the end", b});
  }
  {
    // The EXIF IFD named again from itself.
    std::vector<uint8_t> b = good;
    const size_t exif_ifd = 6 + (b[kIfd0 + 2 + 12 + 8] | b[kIfd0 + 2 + 12 + 9] << 8);
    Set16(&b, exif_ifd + 2, 0x8769);
    Set16(&b, exif_ifd + 4, 4);
    Set32(&b, exif_ifd + 10, static_cast<uint32_t>(exif_ifd - 6));
    cases.push_back({"EXIF IFD within itself", b});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExifInfo info;
    info.orientation = 3;
    std::string problem;
    EXPECT_FALSE(ParseExif(c.bytes.data(), c.bytes.size(), &info, &problem));
    EXPECT_FALSE(problem.empty());
    EXPECT_EQ(info.orientation, 3);
    EXPECT_FALSE(info.present);
  }
  ExifInfo info;
  std::string problem;
  ASSERT_TRUE(ParseExif(good.data(), good.size(), &info, &problem)) << problem;
  EXPECT_EQ(info.orientation, 6);
}

// A block cut anywhere, down to its last byte (IFD1's next-IFD offset), is
// refused: every length from the EXIF header and two bytes to the whole
// block but one.
TEST(ExifTest, BlocksCutAnywhereAreRefused) {
  ExifFields f;
  f.orientation = 6;
  f.focal_length_mm = 4.25;
  f.focal_length_35mm = 26;
  f.focal_plane_x_per_mm = 1250;
  f.pixel_x_dimension = 4000;
  f.pixel_y_dimension = 3000;
  f.ifd1 = true;
  const std::vector<uint8_t> intel = MakeExifBlock(f);
  for (size_t length = 8; length < intel.size(); ++length) {
    SCOPED_TRACE(length);
    ExifInfo info;
    std::string problem;
    EXPECT_FALSE(ParseExif(intel.data(), length, &info, &problem));
    EXPECT_FALSE(problem.empty());
    EXPECT_EQ(info.orientation, 1);
  }
  ExifInfo info;
  std::string problem;
  ASSERT_TRUE(ParseExif(intel.data(), intel.size(), &info, &problem)) << problem;
  EXPECT_EQ(info.orientation, 6);
}

// Offsets that point back into the structure must end, whatever they yield.
TEST(ExifTest, LoopingOffsetsEnd) {
  ExifFields f;
  f.orientation = 8;
  f.focal_length_35mm = 28;
  std::vector<uint8_t> b = MakeExifBlock(f);
  const size_t ifd0 = 6 + 8;
  const size_t entries = b[ifd0];
  Set32(&b, ifd0 + 2 + 12 * entries, 8);  // IFD0's next IFD is IFD0
  // The EXIF pointer (the last IFD0 entry) pointing at IFD0 itself.
  std::vector<uint8_t> self = MakeExifBlock(f);
  Set32(&self, ifd0 + 2 + 12 * (entries - 1) + 8, 8);
  for (const auto* bytes : {&b, &self}) {
    ExifInfo info;
    std::string problem;
    const bool ok = ParseExif(bytes->data(), bytes->size(), &info, &problem);
    if (ok) {
      EXPECT_EQ(info.orientation, 8);
    } else {
      EXPECT_FALSE(problem.empty());
    }
  }
}

}  // namespace
}  // namespace rectifier
