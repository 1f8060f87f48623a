#include "testing/hostile_jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace rectifier {
namespace test_support {
namespace {

struct Encoder {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  jmp_buf jump;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;  // NOLINT(runtime/int): the codec's type
  bool created = false;
  std::vector<uint8_t> row;  // here, not in the frame that calls setjmp

  ~Encoder() {
    if (created) jpeg_destroy_compress(&cinfo);
    std::free(buffer);
  }
};

[[noreturn]] void JumpBack(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<Encoder*>(cinfo->client_data)->jump, 1);
}

void Silent(j_common_ptr /*cinfo*/, int /*level*/) {}

}  // namespace

const char* JpegCodingName(JpegCoding coding) {
  switch (coding) {
    case JpegCoding::kBaseline: return "baseline";
    case JpegCoding::kProgressive: return "progressive";
    case JpegCoding::kArithmetic: return "arithmetic";
    case JpegCoding::kArithmeticProgressive: return "arithmetic-progressive";
  }
  return "?";
}

std::vector<uint8_t> EncodeJpeg(ImageView<RgbPixel> picture, bool gray, JpegCoding coding,
                                int quality, bool optimize) {
  auto e = std::make_unique<Encoder>();
  e->cinfo.err = jpeg_std_error(&e->err);
  e->err.error_exit = JumpBack;
  e->err.emit_message = Silent;
  e->cinfo.client_data = e.get();
  if (setjmp(e->jump)) return {};
  jpeg_create_compress(&e->cinfo);
  e->created = true;
  jpeg_mem_dest(&e->cinfo, &e->buffer, &e->size);
  e->cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  e->cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  e->cinfo.input_components = 3;
  e->cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&e->cinfo);
  if (gray) jpeg_set_colorspace(&e->cinfo, JCS_GRAYSCALE);
  jpeg_set_quality(&e->cinfo, quality, TRUE);
  if (coding == JpegCoding::kProgressive || coding == JpegCoding::kArithmeticProgressive) {
    jpeg_simple_progression(&e->cinfo);
  }
  if (coding == JpegCoding::kArithmetic || coding == JpegCoding::kArithmeticProgressive) {
    e->cinfo.arith_code = TRUE;
  }
  // Arithmetic coding adapts to the picture by itself.
  e->cinfo.optimize_coding = optimize && !e->cinfo.arith_code ? TRUE : FALSE;
  jpeg_start_compress(&e->cinfo, TRUE);
  e->row.resize(static_cast<size_t>(picture.width) * 3);
  while (e->cinfo.next_scanline < e->cinfo.image_height) {
    std::memcpy(e->row.data(), picture.Row(static_cast<int32_t>(e->cinfo.next_scanline)),
                e->row.size());
    JSAMPROW rows[1] = {e->row.data()};
    jpeg_write_scanlines(&e->cinfo, rows, 1);
  }
  jpeg_finish_compress(&e->cinfo);
  return std::vector<uint8_t>(e->buffer, e->buffer + e->size);
}

bool SetFrameSize(std::vector<uint8_t>* jpeg, int width, int height) {
  std::vector<uint8_t>& b = *jpeg;
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
  size_t at = 2;
  while (at + 4 <= b.size() && b[at] == 0xFF) {
    const uint8_t marker = b[at + 1];
    const size_t length = static_cast<size_t>(b[at + 2]) << 8 | b[at + 3];
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                     marker != 0xCC;
    if (sof) {
      if (at + 9 > b.size()) return false;
      b[at + 5] = static_cast<uint8_t>(height >> 8);
      b[at + 6] = static_cast<uint8_t>(height);
      b[at + 7] = static_cast<uint8_t>(width >> 8);
      b[at + 8] = static_cast<uint8_t>(width);
      return true;
    }
    if (marker == 0xDA) return false;  // the scan came before any frame header
    at += 2 + length;
  }
  return false;
}

std::vector<uint8_t> ClaimingJpeg(int width, int height, bool gray, JpegCoding coding) {
  // Noise: a context model trained on it keeps decoding plausible values from
  // the zeros that arithmetic decoding reads past the data, the costliest case.
  constexpr int kSide = 32;
  Image<RgbPixel> picture(kSide, kSide);
  uint32_t state = 1;
  for (int i = 0; i < kSide * kSide; ++i) {
    state = state * 1664525u + 1013904223u;
    const auto n = static_cast<uint8_t>(state >> 24);
    picture.data[i] = {n, static_cast<uint8_t>(n / 2), static_cast<uint8_t>(255 - n)};
  }
  std::vector<uint8_t> jpeg = EncodeJpeg(picture, gray, coding, 90);
  if (!SetFrameSize(&jpeg, width, height)) return {};
  return jpeg;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace test_support
}  // namespace rectifier
