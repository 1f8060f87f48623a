// A 12-megapixel test photo as a JPEG file, made once per benchmark run.
#ifndef RECTIFIER_BENCH_BENCH_PHOTO_H_
#define RECTIFIER_BENCH_BENCH_PHOTO_H_

#include <string>

#include "benchmark/benchmark.h"

namespace rectifier {
namespace bench {

// Path of a 4000 x 3000 synthetic document photo, written at quality 90 into
// the temporary directory on first use.
const std::string& TwelveMegapixelJpeg();

// Seconds that libjpeg-turbo takes to decode that photo as RGB at full size
// (the best of a few runs): the yardstick that makes figures comparable
// across machines.
double DecodeSeconds();

// Adds "MP/s" (megapixels per second of `pixels` per iteration) and
// "x_decode" (time per iteration over DecodeSeconds()) to the state's
// counters; `seconds` is the loop's measured wall time.
void ReportThroughput(benchmark::State& state, double pixels, double seconds);

}  // namespace bench
}  // namespace rectifier

#endif  // RECTIFIER_BENCH_BENCH_PHOTO_H_
