// Heap accounting for the benchmarks that report memory: the binary that
// links heap_count.cc has operator new and delete replaced by counting ones
// (the codec's own mallocs are not seen; they are the floor's too).
#ifndef RECTIFIER_BENCH_HEAP_COUNT_H_
#define RECTIFIER_BENCH_HEAP_COUNT_H_

#include <cstdint>

namespace rectifier {
namespace bench {

// Bytes that operator new holds now.
int64_t LiveHeapBytes();
// Starts a new peak at the bytes held now.
void StartHeapPeak();
// The most bytes held at once since StartHeapPeak.
int64_t HeapPeakBytes();

}  // namespace bench
}  // namespace rectifier

#endif  // RECTIFIER_BENCH_HEAP_COUNT_H_
