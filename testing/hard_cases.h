// Generated photos of the scenes that defeat simple page detectors, each with
// its true corners: a family of pictures per case, drawn from a seed, for
// tests and for measuring detectors against each other.
#ifndef RECTIFIER_TESTING_HARD_CASES_H_
#define RECTIFIER_TESTING_HARD_CASES_H_

#include <cstdint>

#include "testing/synthetic_photo.h"

namespace rectifier {
namespace test_support {

enum class HardCase {
  kOrdinary,     // a dark desk, moderate pose
  kLowContrast,  // a white page on a light desk
  kColourOnly,   // a desk as bright as the page, in another colour
  kRotated,      // turned 20 to 45 degrees
  kPerspective,  // tilted 30 to 45 degrees
  kCutOff,       // partly outside the frame
  kClutter,      // keyboards, phones, boxes around it
  kTray,         // on a larger dark rectangle
  kStack,        // on other printed sheets, pens or a cable across
  kFolded,       // a crease across the page
  kLined,        // on slats or tiles
  // The failures seen on real photos:
  kTrifold,      // folded in three: two creases with paper either side
  kSeat,         // on a chair seat or tray a little larger, turned to it
  kTopSheet,     // the top sheet of a stack of offset sheets
  kFrameCorner,  // across a corner of the frame: two sides on its border
};
inline constexpr int kHardCaseCount = 15;

// A short name, lower case: "ordinary", "low_contrast", ...
const char* HardCaseName(HardCase c);

// The options of photo `seed` of case `c` in a width x height frame.
PhotoOptions HardCaseOptions(HardCase c, uint32_t seed, int width = 640, int height = 480);

inline Photo MakeHardCasePhoto(HardCase c, uint32_t seed, int width = 640, int height = 480) {
  return MakePhoto(HardCaseOptions(c, seed, width, height));
}

// Pictures without a page, for what a detector must not report found.
enum class NoPageScene {
  kDesk,       // a plain or wooden desk, dark or light
  kLined,      // slats or tiles
  kClutter,    // keyboards, phones, boxes, pens, a cable
  kFabric,     // woven cloth
  kWall,       // a plain wall, evenly or strongly unevenly lit, soft
  kNoise,      // a dim scene under strong sensor noise
  kEmptyTray,  // a tray or a chair seat with nothing on it
};
inline constexpr int kNoPageSceneCount = 7;

// "desk", "lined", ...
const char* NoPageSceneName(NoPageScene s);

// The options of picture `seed` of scene `s`; their corners place the plane
// that a tray lies in.
PhotoOptions NoPageOptions(NoPageScene s, uint32_t seed, int width = 640, int height = 480);

inline Photo MakeNoPagePhoto(NoPageScene s, uint32_t seed, int width = 640, int height = 480) {
  return MakePhoto(NoPageOptions(s, seed, width, height));
}

}  // namespace test_support
}  // namespace rectifier

#endif  // RECTIFIER_TESTING_HARD_CASES_H_
