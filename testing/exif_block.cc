/*
 * Builds an EXIF payload in memory and splices it into JPEG bytes or a JPEG file. MakeExifBlock
 * collects tag entries, has PutIfd append each directory to one growing buffer, then goes back to
 * fill in offsets that were unknown when their slots were written. Buffer indices double as TIFF
 * offsets, which is why the "Exif" header is put in front only at the end. WithApp1 wraps a
 * payload as a segment, and AddExifToFile applies that to a file on disk.
 */
#include "testing/exif_block.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace rectifier {
namespace test_support {
namespace {

enum Type : uint16_t { kShort = 3, kLong = 4, kRational = 5 };

// A directory entry with a single value: the type decides whether value or num/den is written.
struct Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t value;        // SHORT / LONG
  uint32_t num = 0, den = 1;  // RATIONAL
};

// Low byte first, higher bits dropped: 0x8769 becomes 69 87.
void Put16(std::vector<uint8_t>* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// An IFD at the end of *tiff (entries sorted by the caller), its rationals
// after it; `next` is the offset of the following IFD. Returns the offset of
// the slot that holds `pointer_tag`'s value, for a sub-IFD patched later.
size_t PutIfd(std::vector<uint8_t>* tiff, const std::vector<Entry>& entries, uint16_t pointer_tag) {
  const size_t start = tiff->size();
  // Rationals start after the 2-byte count, 12 bytes per entry and the 4-byte next offset: one
  // entry at start 38 puts the first at 56.
  const size_t extra = start + 2 + 12 * entries.size() + 4;
  size_t rational_at = extra;
  size_t pointer_slot = 0;
  Put16(tiff, static_cast<uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    Put16(tiff, e.tag);
    Put16(tiff, e.type);
    Put32(tiff, 1);
    if (e.tag == pointer_tag) pointer_slot = tiff->size();
    if (e.type == kRational) {
      // Eight bytes do not fit the 4-byte value slot, so it holds an offset. The loop after the
      // entries must write the rationals in this same order.
      Put32(tiff, static_cast<uint32_t>(rational_at));
      rational_at += 8;
    } else if (e.type == kShort) {
      Put16(tiff, e.value);
      Put16(tiff, 0);
    } else {
      Put32(tiff, e.value);
    }
  }
  Put32(tiff, 0);  // no next IFD
  for (const Entry& e : entries) {
    if (e.type != kRational) continue;
    Put32(tiff, e.num);
    Put32(tiff, e.den);
  }
  return pointer_slot;
}

}  // namespace

std::vector<uint8_t> MakeExifBlock(const ExifFields& f) {
  std::vector<Entry> ifd0, exif;
  if (f.orientation != 0) ifd0.push_back({0x0112, kShort, static_cast<uint32_t>(f.orientation)});
  ifd0.push_back({0x8769, kLong, 0});  // the EXIF sub-IFD, patched below
  if (f.focal_length_mm > 0) {
    exif.push_back({0x920A, kRational, 0,
                    static_cast<uint32_t>(std::lround(f.focal_length_mm * 1000)), 1000});
  }
  if (f.focal_plane_x_per_mm > 0) {
    // 200 pixels per mm becomes 200000/100, or 2000 per centimetre.
    const auto per_cm = static_cast<uint32_t>(std::lround(f.focal_plane_x_per_mm * 10 * 100));
    exif.push_back({0xA20E, kRational, 0, per_cm, 100});
    exif.push_back({0xA20F, kRational, 0, per_cm, 100});
    exif.push_back({0xA210, kShort, 3});
  }
  if (f.pixel_x_dimension > 0) {
    exif.push_back({0xA002, kLong, static_cast<uint32_t>(f.pixel_x_dimension)});
    exif.push_back({0xA003, kLong, static_cast<uint32_t>(f.pixel_y_dimension)});
  }
  if (f.focal_length_35mm > 0) {
    exif.push_back({0xA405, kShort, static_cast<uint32_t>(f.focal_length_35mm)});
  }
  // IFD entries are sorted by tag.
  std::sort(exif.begin(), exif.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });

  std::vector<uint8_t> tiff = {'I', 'I', 42, 0};
  Put32(&tiff, 8);
  const size_t slot = PutIfd(&tiff, ifd0, 0x8769);
  const auto exif_at = static_cast<uint32_t>(tiff.size());
  PutIfd(&tiff, exif, 0);
  // Both directories are placed now. With an orientation tag the slot is 30 and exif_at 38,
  // written as 26 00 00 00 in hex.
  for (int i = 0; i < 4; ++i) tiff[slot + i] = static_cast<uint8_t>(exif_at >> (8 * i));
  if (f.ifd1) {
    const auto ifd1_at = static_cast<uint32_t>(tiff.size());
    PutIfd(&tiff, {{0x0103, kShort, 6}, {0x0128, kShort, 2}}, 0);
    const size_t next_slot = 8 + 2 + 12 * ifd0.size();  // IFD0's next-IFD offset
    for (int i = 0; i < 4; ++i) tiff[next_slot + i] = static_cast<uint8_t>(ifd1_at >> (8 * i));
  }

  static constexpr uint8_t kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  std::vector<uint8_t> block;
  block.reserve(sizeof(kHeader) + tiff.size());
  block.insert(block.end(), kHeader, kHeader + sizeof(kHeader));
  block.insert(block.end(), tiff.begin(), tiff.end());
  return block;
}

std::vector<uint8_t> WithApp1(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& payload) {
  // The segment length is 16 bits and counts its own two bytes, so 65533 bytes of payload is the
  // most that fits.
  if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8 || payload.size() > 65533) return jpeg;
  const size_t length = payload.size() + 2;
  // JPEG lengths are high byte first, unlike the TIFF data here: 100 payload bytes give 00 66.
  const uint8_t marker[4] = {0xFF, 0xE1, static_cast<uint8_t>(length >> 8),
                             static_cast<uint8_t>(length)};
  std::vector<uint8_t> out;
  out.reserve(jpeg.size() + 4 + payload.size());
  out.insert(out.end(), jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), marker, marker + 4);
  out.insert(out.end(), payload.begin(), payload.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

bool AddExifToFile(const std::string& path, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> bytes;
  {
    // The inner scope closes the input before the same path is opened for truncation.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::vector<uint8_t> out = WithApp1(bytes, payload);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  // True also when WithApp1 returned the bytes unchanged: they are written back as read.
  return static_cast<bool>(file);
}

}  // namespace test_support
}  // namespace rectifier
