// Packed RGB bytes in vector lanes, for the colour drawing's hand-written
// loops: the vectoriser does not split interleaved channels. Internal to
// enhance/.
#ifndef RECTIFIER_ENHANCE_RGB_LANES_H_
#define RECTIFIER_ENHANCE_RGB_LANES_H_

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#define RECTIFIER_RGB_SSE2 1
#if defined(__SSE4_1__)
#include <smmintrin.h>
#define RECTIFIER_RGB_SSE41 1
#endif
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#define RECTIFIER_RGB_NEON 1
#endif

namespace rectifier {
namespace rgb_lanes {

// Pixels per block of the hand-written loops.
inline constexpr int kBlock = 16;

#if defined(RECTIFIER_RGB_SSE41)
// Byte shuffles between 48 packed bytes (three vectors) and the sixteen
// values of each channel: lane j of channel c comes from byte 3 j + c.
struct SplitMasks {
  // [channel][source vector]: the lanes that the vector supplies, others -1.
  alignas(16) int8_t split[3][3][16];
  // [output vector]: the pixel whose value each byte repeats.
  alignas(16) int8_t triple[3][16];
};

constexpr SplitMasks MakeSplitMasks() {
  SplitMasks m{};
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 3; ++v) {
      for (int j = 0; j < 16; ++j) {
        const int byte = 3 * j + c;
        m.split[c][v][j] = static_cast<int8_t>(byte / 16 == v ? byte % 16 : -1);
      }
    }
  }
  for (int v = 0; v < 3; ++v) {
    for (int i = 0; i < 16; ++i) m.triple[v][i] = static_cast<int8_t>((16 * v + i) / 3);
  }
  return m;
}

inline constexpr SplitMasks kSplitMasks = MakeSplitMasks();

inline __m128i Mask(const int8_t* m) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m)); }

// Channel c of sixteen packed pixels held in a, b, d.
inline __m128i SplitChannel(__m128i a, __m128i b, __m128i d, int c) {
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, Mask(kSplitMasks.split[c][0])),
                                   _mm_shuffle_epi8(b, Mask(kSplitMasks.split[c][1]))),
                      _mm_shuffle_epi8(d, Mask(kSplitMasks.split[c][2])));
}

// Sixteen bytes each repeated three times, as 48 bytes in out[0 .. 2]: a
// gray value as a pixel, or a per-pixel mask as a per-byte one.
inline void Triple(__m128i x, __m128i* out) {
  for (int v = 0; v < 3; ++v) out[v] = _mm_shuffle_epi8(x, Mask(kSplitMasks.triple[v]));
}
#endif

}  // namespace rgb_lanes
}  // namespace rectifier

#endif  // RECTIFIER_ENHANCE_RGB_LANES_H_
