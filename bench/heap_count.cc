/*
 * Replaces the global operator new and delete so that a benchmark can read how many heap bytes are
 * live and what their peak was. Each block gets extra room in front that stores the requested
 * size, which the matching delete reads back to lower the count. Two atomics shared by all threads
 * hold the live bytes and the peak. Plain and aligned blocks are laid out differently, so each
 * must be released by the delete of its own kind.
 */
#include "bench/heap_count.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Counts the sizes asked for, without the room in front. Both counters are constant-initialised,
// so allocations made by static constructors before main are counted correctly.
std::atomic<int64_t> g_live_bytes{0};
std::atomic<int64_t> g_peak_bytes{0};
// Room in front of each block for its size, kept at the default alignment.
constexpr size_t kHeader = alignof(std::max_align_t);

// The caller gets the address just past the header: with a kHeader of 16, a request for 100 bytes
// takes 116 from malloc and returns block + 16.
void* CountedAlloc(size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  std::memcpy(block, &size, sizeof(size));
  const int64_t live =
      g_live_bytes.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
  int64_t peak = g_peak_bytes.load();
  // A failed exchange reloads `peak`, so the loop ends either when this value is stored or when
  // another thread has already set one at least as high.
  while (live > peak && !g_peak_bytes.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void CountedFree(void* p) {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - kHeader;
  size_t size;
  std::memcpy(&size, block, sizeof(size));
  g_live_bytes.fetch_sub(static_cast<int64_t>(size));
  std::free(block);
}

// Over-aligned blocks (the large image buffers) keep their size just in
// front of the block, in a whole alignment's worth of room.
void* CountedAlignedAlloc(size_t size, std::align_val_t alignment) {
  // At least kHeader, so that a small alignment still leaves room for the size in front.
  const size_t align = std::max(static_cast<size_t>(alignment), kHeader);
  // One alignment's worth in front plus the size, rounded up because aligned_alloc expects a
  // multiple of the alignment. For 100 bytes at 64 this is 227 / 64 * 64 = 192.
  const size_t total = (size + align + align - 1) / align * align;
  void* block = std::aligned_alloc(align, total);
  if (block == nullptr) throw std::bad_alloc();
  char* p = static_cast<char*>(block) + align;
  std::memcpy(p - sizeof(size), &size, sizeof(size));
  const int64_t live =
      g_live_bytes.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
  int64_t peak = g_peak_bytes.load();
  while (live > peak && !g_peak_bytes.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void CountedAlignedFree(void* p, std::align_val_t alignment) {
  if (p == nullptr) return;
  // Must match the computation in CountedAlignedAlloc, or free would get an address that is not
  // the start of the block.
  const size_t align = std::max(static_cast<size_t>(alignment), kHeader);
  size_t size;
  std::memcpy(&size, static_cast<char*>(p) - sizeof(size), sizeof(size));
  g_live_bytes.fetch_sub(static_cast<int64_t>(size));
  std::free(static_cast<char*>(p) - align);
}

}  // namespace

void* operator new(size_t size) { return CountedAlloc(size); }
void* operator new[](size_t size) { return CountedAlloc(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  // This form must report failure as a null pointer, so the exception from CountedAlloc stops
  // here.
  try {
    return CountedAlloc(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void* operator new(size_t size, std::align_val_t a) { return CountedAlignedAlloc(size, a); }
void* operator new[](size_t size, std::align_val_t a) { return CountedAlignedAlloc(size, a); }
void operator delete(void* p, std::align_val_t a) noexcept { CountedAlignedFree(p, a); }
void operator delete[](void* p, std::align_val_t a) noexcept { CountedAlignedFree(p, a); }
void operator delete(void* p, size_t, std::align_val_t a) noexcept { CountedAlignedFree(p, a); }
void operator delete[](void* p, size_t, std::align_val_t a) noexcept { CountedAlignedFree(p, a); }

namespace rectifier {
namespace bench {

int64_t LiveHeapBytes() { return g_live_bytes.load(); }

// Frees never lower the peak, so it has to be reset before each measurement. If 500 bytes are live
// here and HeapPeakBytes later returns 800, the code in between held up to 300 more.
void StartHeapPeak() { g_peak_bytes.store(g_live_bytes.load()); }

int64_t HeapPeakBytes() { return g_peak_bytes.load(); }

}  // namespace bench
}  // namespace rectifier
