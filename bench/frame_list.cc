/*
 * Walks the list entry by entry, loading the raw luma and decoding the JPEG for chroma, and hands
 * both to the callback before the next entry is read.
 */
#include "bench/frame_list.h"

#include <cstdio>

#include "image/jpeg_io.h"
#include "testing/synthetic_photo.h"

namespace rectifier {
namespace bench {

bool ForEachListedFrame(const char* path, const ListedFrame& frame,
                        const std::function<void(const char* name)>& unreadable) {
  FILE* list = std::fopen(path, "r");
  if (!list) return false;
  char name[256], luma_path[4096], jpeg_path[4096];
  int w = 0, h = 0;
  // Each string width is one below its buffer's size, which leaves room for the terminating null.
  while (std::fscanf(list, "%255s %d %d %4095s %4095s", name, &w, &h, luma_path, jpeg_path) == 5) {
    Image<uint8_t> luma(w, h);
    FILE* f = std::fopen(luma_path, "rb");
    const size_t n = static_cast<size_t>(w) * h;
    const bool read = f && std::fread(luma.data, 1, n, f) == n;
    if (f) std::fclose(f);
    Image<RgbPixel> rgb;
    if (!read || !ReadJpegRgb(jpeg_path, 1, &rgb) || rgb.width != w || rgb.height != h) {
      if (unreadable) unreadable(name);
      continue;
    }
    const Image<uint8_t> vu = test_support::ToNv21Chroma(rgb);
    const ImageView<uint8_t> vu_view = vu;
    // Both planes are locals of this iteration, so the callback must copy whatever it keeps.
    frame(name, luma, &vu_view);
  }
  std::fclose(list);
  return true;
}

}  // namespace bench
}  // namespace rectifier
