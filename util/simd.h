// The instruction sets that the hand-written kernels use, decided once for the
// whole build, and which kernels have a body for each. A kernel file tests
// only its own HAS_<KERNEL>_<SET> macros below, never the compiler's.
//
// No detection at run time: every ABI the library ships for fixes its
// baseline. x86-64 builds assume Android's x86_64 baseline (SSE4.2 and
// POPCNT, from the top CMakeLists); 32-bit x86 has SSSE3. ARM64 and ARMv7
// have NEON, but ARMv7's has no vector division and its vector floats flush
// subnormals to zero, so kernels whose lanes divide, or could meet a
// subnormal the scalar unit keeps, have NEON bodies on ARM64 only. The NEON
// bodies store lanes in memory order, which only little-endian Arm keeps.
//
// Every body gives its portable loop's results to the bit (the
// fast-versus-reference tests check it at awkward sizes). The build option
// RECTIFIER_SIMD=OFF defines RECTIFIER_PORTABLE, which leaves every kernel on
// its portable loop, so that those loops are tested on x86-64 too.
#ifndef RECTIFIER_UTIL_SIMD_H_
#define RECTIFIER_UTIL_SIMD_H_

#if !defined(RECTIFIER_PORTABLE)
#if defined(__SSE2__)
#define RECTIFIER_SSE2 1
#include <emmintrin.h>
#endif
#if defined(__SSSE3__)
#define RECTIFIER_SSSE3 1
#include <tmmintrin.h>
#endif
// SSE4.1 bodies may also use SSSE3 and POPCNT.
#if defined(__SSE4_1__) && defined(__SSSE3__) && defined(__POPCNT__)
#define RECTIFIER_SSE41 1
#include <nmmintrin.h>
#include <smmintrin.h>
#endif
#if defined(__ARM_NEON) && !defined(__ARM_BIG_ENDIAN)
#define RECTIFIER_NEON 1
#include <arm_neon.h>
// ARM64's NEON: vector division and square root, full table lookups,
// across-lane sums, subnormals kept.
#if defined(__aarch64__)
#define RECTIFIER_NEON_A64 1
#endif
#endif
#endif  // !RECTIFIER_PORTABLE

// image/filters
#if defined(RECTIFIER_SSE2)
#define HAS_GAUSSIAN5_SSE2 1  // both passes of the 5-tap Gaussian
#endif
#if defined(RECTIFIER_NEON)
#define HAS_GAUSSIAN5_NEON 1
#endif
#if defined(RECTIFIER_SSSE3)
#define HAS_RESIZE_GRAY_SSSE3 1  // nearest-neighbour resize of gray rows
#endif
#if defined(RECTIFIER_NEON)
#define HAS_RESIZE_GRAY_NEON 1
#endif

// detect/gradients: packing the voting pixels and their orientation votes
// (float division in lanes).
#if defined(RECTIFIER_SSE41)
#define HAS_GRADIENT_VOTES_SSE41 1
#endif
#if defined(RECTIFIER_NEON_A64)
#define HAS_GRADIENT_VOTES_NEON 1
#endif

// detect/edge_map: strength rows and the histogram counts above a floor.
#if defined(RECTIFIER_SSE41)
#define HAS_EDGE_MAP_SSE41 1
#endif
#if defined(RECTIFIER_NEON)
#define HAS_EDGE_MAP_NEON 1
#endif

// detect/line_accumulator: the line vote of every angle for a pixel.
#if defined(RECTIFIER_SSE2)
#define HAS_LINE_VOTE_SSE2 1
#endif
#if defined(RECTIFIER_NEON)
#define HAS_LINE_VOTE_NEON 1
#endif

// enhance/optimize_for_bw
#if defined(RECTIFIER_SSSE3)
#define HAS_GRAY_ROW_SSSE3 1  // packed RGB to gray
#endif
#if defined(RECTIFIER_NEON)
#define HAS_GRAY_ROW_NEON 1
#endif
#if defined(RECTIFIER_SSE41)
#define HAS_BOX_MEANS_SSE41 1  // the narrow local means of a row
#endif
#if defined(RECTIFIER_NEON)
#define HAS_BOX_MEANS_NEON 1
#endif
#if defined(RECTIFIER_SSE2)
#define HAS_BW_ROWS_SSE2 1  // normalising and finishing a black-and-white row
#endif
#if defined(RECTIFIER_NEON)
#define HAS_BW_ROWS_NEON 1
#endif

// enhance/optimize_for_color
#if defined(RECTIFIER_SSE2)
#define HAS_COLOR_STRETCH_SSE2 1  // the per-channel stretch of packed bytes
#define HAS_COLOR_WINDOWS_SSE2 1  // counting only the values near the cuts
#endif
#if defined(RECTIFIER_NEON)
#define HAS_COLOR_STRETCH_NEON 1
#define HAS_COLOR_WINDOWS_NEON 1
#endif

// enhance/optimize_for_color_drawing
#if defined(RECTIFIER_SSE2)
#define HAS_BYTE_SUM_SSE2 1
#endif
#if defined(RECTIFIER_NEON)
#define HAS_BYTE_SUM_NEON 1
#endif
#if defined(RECTIFIER_SSE41)
#define HAS_COLOR_DRAWING_SSE41 1  // luminance, spread, both passes on 16 pixels
#endif
#if defined(RECTIFIER_NEON)
#define HAS_COLOR_DRAWING_NEON 1
#endif

// rectify/warp: the fixed-point source positions of a chunk (float
// division in lanes), and the bilinear blend of its pixels.
#if defined(RECTIFIER_SSE41)
#define HAS_WARP_POSITIONS_SSE41 1
#define HAS_WARP_BLEND_SSE41 1
#endif
#if defined(RECTIFIER_NEON_A64)
#define HAS_WARP_POSITIONS_NEON 1
#endif
#if defined(RECTIFIER_NEON)
#define HAS_WARP_BLEND_NEON 1
#endif

#endif  // RECTIFIER_UTIL_SIMD_H_
