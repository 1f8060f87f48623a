// Generated preview sequences: a scene seen frame after frame by a hand-held
// camera, with the page's true corners in every frame, for the outline
// tracker's tests and measurements.
#ifndef RECTIFIER_TESTING_FRAME_SEQUENCE_H_
#define RECTIFIER_TESTING_FRAME_SEQUENCE_H_

#include <cstdint>
#include <vector>

#include "image/image.h"
#include "testing/synthetic_photo.h"

namespace rectifier {
namespace test_support {

enum class SequenceKind {
  kStill,        // held still: sub-pixel shake and sensor noise only
  kFlicker,      // still, under lighting that flickers by a few per cent
  kSlide,        // the page slid across the desk, then left still
  kLiftOut,      // the page lifted out of the top of the view
  kBreathing,    // still while the focus hunts: sharp, blurred, sharp
  kMotionBlur,   // the camera swept fast: every frame smeared
  kBlurred,      // still, but out of focus (Gaussian sigma 2 to 3 pixels)
  kNoPage,       // the desk alone
};
inline constexpr int kSequenceKindCount = 8;

// "still", "flicker", "slide", ...
const char* SequenceKindName(SequenceKind kind);

struct SequenceFrame {
  double time_seconds = 0;
  Image<RgbPixel> image;
  Corners corners{};      // the page's, in this frame (meaningless without it)
  bool page = true;       // the page is in view
  bool moving = false;    // the page moves against the camera in this frame
  float blur_sigma = 0;   // the focus blur of this frame (0: sharp)
};

struct SequenceOptions {
  SequenceKind kind = SequenceKind::kStill;
  uint32_t seed = 1;
  int frames = 24;
  double fps = 30;
  int width = 640;
  int height = 480;
  float noise = 2.0f;  // sensor noise amplitude, gray levels, new every frame
};

// The frames of sequence `options`, in time order.
std::vector<SequenceFrame> MakeFrameSequence(const SequenceOptions& options);

}  // namespace test_support
}  // namespace rectifier

#endif  // RECTIFIER_TESTING_FRAME_SEQUENCE_H_
