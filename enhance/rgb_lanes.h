// Packed RGB bytes in vector lanes, for the hand-written loops of the gray
// conversion and the colour drawing: the vectoriser does not split
// interleaved channels. Internal to enhance/.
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

#if defined(RECTIFIER_RGB_SSE2)
// Sixteen bytes as four vectors of floats, in memory order.
inline void BytesToFloats(const uint8_t* p, __m128* f) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i lo = _mm_unpacklo_epi8(bytes, zero);
  const __m128i hi = _mm_unpackhi_epi8(bytes, zero);
  f[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero));
  f[1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero));
  f[2] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero));
  f[3] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero));
}

// The twelve values of four pixels (a: r0 g0 b0 r1, b: g1 b1 r2 g2,
// c: b2 r3 g3 b3) regrouped by channel.
inline void SplitFour(__m128 a, __m128 b, __m128 c, __m128* red, __m128* green, __m128* blue) {
  *red = _mm_shuffle_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 3, 0)),
                        _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 1, 0));
  *green = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)),
                          _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
  *blue = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)),
                         _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
}
#endif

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
