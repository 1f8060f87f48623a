// A 12-megapixel test photo as a JPEG file, made once per benchmark run.
#ifndef RECTIFIER_BENCH_BENCH_PHOTO_H_
#define RECTIFIER_BENCH_BENCH_PHOTO_H_

#include <string>

namespace rectifier {
namespace bench {

// Path of a 4000 x 3000 synthetic document photo, written at quality 90 into
// the temporary directory on first use.
const std::string& TwelveMegapixelJpeg();

}  // namespace bench
}  // namespace rectifier

#endif  // RECTIFIER_BENCH_BENCH_PHOTO_H_
