#include "bench/bench_photo.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "image/jpeg_io.h"
#include "testing/synthetic_photo.h"

namespace rectifier {
namespace bench {

const std::string& TwelveMegapixelJpeg() {
  static const std::string* path = [] {
    const char* tmp = std::getenv("TMPDIR");
    auto* p = new std::string(std::string(tmp ? tmp : "/tmp") + "/rectifier_bench_" +
                              std::to_string(getpid()) + ".jpg");
    testing::Photo photo = testing::MakeDefaultPhoto(4000, 3000, 7);
    if (!WriteJpegRgb(photo.image, p->c_str(), 90)) {
      std::fprintf(stderr, "cannot write %s\n", p->c_str());
      std::exit(1);
    }
    std::atexit([] { std::remove(TwelveMegapixelJpeg().c_str()); });
    return p;
  }();
  return *path;
}

}  // namespace bench
}  // namespace rectifier
