/*
 * Renders a run of preview frames in which one fixed scene is seen through a shaking camera,
 * together with the true corners and state of each frame. BaseScene picks the scene once from the
 * seed; MakeFrameSequence then derives a shift, turn, gain and blur per frame from the kind of
 * sequence, moves the corners, renders the photo and degrades it. The draws here are hashes of the
 * seed and an index, not a running generator, so a frame's values do not depend on which draws
 * came before.
 */
#include "testing/frame_sequence.h"

#include "testing/hard_cases.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace rectifier {
namespace test_support {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Hashes a pair of numbers to 32 bits. Unsigned overflow wraps by definition, so the same pair
// gives the same result everywhere.
uint32_t Mix(uint32_t a, uint32_t b) {
  uint32_t h = a * 0x9e3779b1u ^ (b + 0x7f4a7c15u + (a << 6) + (a >> 2));
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

// Uniform in [lo, hi), the k-th draw of `seed`.
double Uniform(uint32_t seed, uint32_t k, double lo, double hi) {
  // Dropping 8 bits leaves 24, and 16777216 is 2^24, so the factor lies in [0, 1).
  return lo + (hi - lo) * (Mix(seed, k) >> 8) * (1.0 / 16777216.0);
}

uint8_t Clamp(double v) { return static_cast<uint8_t>(std::min(255.0, std::max(0.0, v + 0.5))); }

// The scene of a sequence: a page lying still on a desk, the camera above;
// every other one a scene of the hard cases (faint, turned, on a tray, a
// stack, a lined desk...), where detectors waver between candidates.
PhotoOptions BaseScene(const SequenceOptions& s) {
  // Odd seeds take a hard case and even ones the plain desk: seed 7 gives case 3, kRotated, and
  // seed 8 a desk.
  if (s.seed % 2 == 1) {
    PhotoOptions o = HardCaseOptions(static_cast<HardCase>((s.seed / 2) % kHardCaseCount), s.seed,
                                     s.width, s.height);
    o.noise = 0;  // added per frame below
    o.blur = 0;
    if (s.kind == SequenceKind::kNoPage) {
      // Sheets under the page would still be pages.
      o.page = false;
      o.stacked_sheets = 0;
    }
    return o;
  }
  PageView view;
  view.rotation_deg = Uniform(s.seed, 1, -25, 25);
  view.tilt_x_deg = Uniform(s.seed, 2, -25, 25);
  view.tilt_y_deg = Uniform(s.seed, 3, -15, 15);
  view.fill = Uniform(s.seed, 4, 0.55, 0.8);
  view.offset_x = Uniform(s.seed, 5, -0.05, 0.05);
  view.offset_y = Uniform(s.seed, 6, -0.05, 0.05);
  PhotoOptions o;
  o.width = s.width;
  o.height = s.height;
  o.corners = ProjectPage(s.width, s.height, view);
  o.seed = s.seed;
  static constexpr RgbPixel kDesks[] = {
      {92, 64, 44}, {60, 62, 70}, {150, 120, 90}, {40, 40, 40}, {120, 130, 125}};
  o.desk = kDesks[Mix(s.seed, 7) % 5];
  o.textured_desk = Mix(s.seed, 8) % 2 == 0;
  o.lighting = static_cast<float>(Uniform(s.seed, 9, 0, 0.35));
  o.noise = 0;  // added per frame below
  o.page = s.kind != SequenceKind::kNoPage;
  return o;
}

// `c` turned by `angle` radians about the frame's centre and moved by (dx, dy).
Corners Move(const Corners& c, int width, int height, double dx, double dy, double angle) {
  // Turning about the centre keeps the displacement small: 0.0004 radians at a corner of a 640 x
  // 480 frame, 400 pixels out, moves it 0.16 pixels.
  const double cx = width / 2.0, cy = height / 2.0;
  const double co = std::cos(angle), si = std::sin(angle);
  Corners out;
  for (int i = 0; i < 4; ++i) {
    const double x = c[i].x - cx, y = c[i].y - cy;
    out[i] = {static_cast<float>(cx + co * x - si * y + dx),
              static_cast<float>(cy + si * x + co * y + dy)};
  }
  return out;
}

// A separable blur: rows go into tmp, then columns of tmp go back into the image. tmp holds
// doubles, so rounding happens once, at the end. Pixels past a border repeat the border's.
void GaussianBlur(float sigma, Image<RgbPixel>* image) {
  if (sigma <= 0) return;
  const int r = static_cast<int>(std::ceil(3 * sigma));
  std::vector<double> k(2 * r + 1);
  double sum = 0;
  // Cut off at three sigma, the weights do not sum to 1; dividing by the sum keeps flat areas at
  // their level. Sigma 2.5 gives r = 8 and 17 weights.
  for (int i = -r; i <= r; ++i) sum += k[i + r] = std::exp(-0.5 * i * i / (sigma * sigma));
  for (double& v : k) v /= sum;
  const int w = image->width, h = image->height;
  std::vector<double> tmp(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double acc[3] = {0, 0, 0};
      for (int i = -r; i <= r; ++i) {
        const RgbPixel& p = image->At(std::min(w - 1, std::max(0, x + i)), y);
        acc[0] += k[i + r] * p.r;
        acc[1] += k[i + r] * p.g;
        acc[2] += k[i + r] * p.b;
      }
      for (int c = 0; c < 3; ++c) tmp[(static_cast<size_t>(y) * w + x) * 3 + c] = acc[c];
    }
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double acc[3] = {0, 0, 0};
      for (int i = -r; i <= r; ++i) {
        const size_t at = (static_cast<size_t>(std::min(h - 1, std::max(0, y + i))) * w + x) * 3;
        for (int c = 0; c < 3; ++c) acc[c] += k[i + r] * tmp[at + c];
      }
      image->At(x, y) = {Clamp(acc[0]), Clamp(acc[1]), Clamp(acc[2])};
    }
  }
}

// The whole frame smeared along (dx, dy) pixels, as a camera sweep does.
void MotionBlur(double dx, double dy, Image<RgbPixel>* image) {
  // At least two taps, since f divides by taps - 1. A 6.4 pixel smear takes 8 taps, under one
  // pixel apart.
  const int taps = std::max(2, static_cast<int>(std::ceil(std::hypot(dx, dy))) + 1);
  Image<RgbPixel> src;
  // The averages read src, because image is overwritten as the loop runs.
  CopyView<RgbPixel>(*image, &src);
  const int w = image->width, h = image->height;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double acc[3] = {0, 0, 0};
      for (int t = 0; t < taps; ++t) {
        // Runs from -0.5 to 0.5, so the smear is centred and the true corners stay in its middle.
        const double f = static_cast<double>(t) / (taps - 1) - 0.5;
        const int sx = std::min(w - 1, std::max(0, static_cast<int>(std::lround(x + f * dx))));
        const int sy = std::min(h - 1, std::max(0, static_cast<int>(std::lround(y + f * dy))));
        const RgbPixel& p = src.At(sx, sy);
        acc[0] += p.r;
        acc[1] += p.g;
        acc[2] += p.b;
      }
      image->At(x, y) = {Clamp(acc[0] / taps), Clamp(acc[1] / taps), Clamp(acc[2] / taps)};
    }
  }
}

void AddNoiseAndGain(float noise, double gain, uint32_t seed, Image<RgbPixel>* image) {
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const uint32_t k = static_cast<uint32_t>(y) * 65599u + static_cast<uint32_t>(x);
      // One value in [-noise, noise) for all three channels, so the noise is gray. It is added
      // after the gain and is not scaled by it.
      const double n = noise * (2 * ((Mix(seed, k) >> 8) * (1.0 / 16777216.0)) - 1);
      RgbPixel& p = image->At(x, y);
      p = {Clamp(p.r * gain + n), Clamp(p.g * gain + n), Clamp(p.b * gain + n)};
    }
  }
}

bool AnyInside(const Corners& c, int width, int height) {
  // The page is in view while any part of its outline is: its bounding box
  // meets the frame.
  float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
  for (const Point& p : c) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  // Strict, so a box that only touches a border counts as out of view.
  return x1 > 0 && y1 > 0 && x0 < width && y0 < height;
}

}  // namespace

const char* SequenceKindName(SequenceKind kind) {
  switch (kind) {
    case SequenceKind::kStill: return "still";
    case SequenceKind::kFlicker: return "flicker";
    case SequenceKind::kSlide: return "slide";
    case SequenceKind::kLiftOut: return "lift_out";
    case SequenceKind::kBreathing: return "breathing";
    case SequenceKind::kMotionBlur: return "motion_blur";
    case SequenceKind::kBlurred: return "blurred";
    case SequenceKind::kNoPage: return "no_page";
  }
  return "unknown";
}

std::vector<SequenceFrame> MakeFrameSequence(const SequenceOptions& s) {
  const PhotoOptions base = BaseScene(s);
  const double phase_x = Uniform(s.seed, 10, 0, 2 * kPi);
  const double phase_y = Uniform(s.seed, 11, 0, 2 * kPi);
  const double slide_angle = Uniform(s.seed, 12, 0, 2 * kPi);
  const float blur = static_cast<float>(Uniform(s.seed, 13, 2.0, 3.0));
  const double sweep_angle = Uniform(s.seed, 14, 0, 2 * kPi);
  std::vector<SequenceFrame> frames(s.frames);
  for (int i = 0; i < s.frames; ++i) {
    SequenceFrame& f = frames[i];
    // The sway is a function of time and the tremor of the frame index, so another fps samples the
    // same sway at other points.
    const double t = i / s.fps;
    f.time_seconds = t;
    // A hand's shake: a slow sub-pixel sway and a little tremor.
    double dx = 0.3 * std::sin(2 * kPi * 1.3 * t + phase_x) + Uniform(s.seed, 100 + 2 * i, -0.1, 0.1);
    double dy = 0.3 * std::sin(2 * kPi * 0.9 * t + phase_y) + Uniform(s.seed, 101 + 2 * i, -0.1, 0.1);
    double angle = 0.0004 * std::sin(2 * kPi * 0.7 * t + phase_x);
    double gain = 1;
    double smear_x = 0, smear_y = 0;
    switch (s.kind) {
      case SequenceKind::kSlide: {
        // Across a quarter of the frame's width in the first two thirds.
        const int moving_frames = 2 * s.frames / 3;
        const double speed = 0.25 * s.width / (moving_frames / s.fps);  // pixels per second
        // Time stops at the end of the slide, so the page then rests. With 24 frames at 30 fps and
        // width 640, 16 frames cover 160 pixels at 300 a second, from -80 to +80 along the slide;
        // the vertical part is halved.
        const double tt = std::min(t, moving_frames / s.fps);
        dx += std::cos(slide_angle) * speed * (tt - moving_frames / s.fps / 2);
        dy += std::sin(slide_angle) * speed * (tt - moving_frames / s.fps / 2) * 0.5;
        f.moving = i < moving_frames;
        break;
      }
      case SequenceKind::kLiftOut: {
        const int start = s.frames / 4;
        if (i >= start) {
          dy -= 1.4 * s.height * (i - start) / s.fps;
          f.moving = true;
        }
        break;
      }
      case SequenceKind::kBreathing: {
        const double u = (i - s.frames / 4.0) / (s.frames / 2.0);
        // With 24 frames the blur is zero up to frame 6, peaks at 2.5 on frame 12 and is gone from
        // frame 18.
        if (u > 0 && u < 1) f.blur_sigma = static_cast<float>(2.5 * std::sin(kPi * u));
        break;
      }
      case SequenceKind::kMotionBlur: {
        // A sweep of about 0.6 frame widths a second, smearing each frame by
        // what moves during half the frame time.
        const double speed = 0.6 * s.width;
        // Centred on the middle of the sequence, so the page passes through its base position
        // halfway.
        dx += std::cos(sweep_angle) * speed * (t - s.frames / s.fps / 2);
        dy += std::sin(sweep_angle) * speed * (t - s.frames / s.fps / 2);
        smear_x = std::cos(sweep_angle) * speed * 0.5 / s.fps;
        smear_y = std::sin(sweep_angle) * speed * 0.5 / s.fps;
        f.moving = true;
        break;
      }
      case SequenceKind::kBlurred:
        f.blur_sigma = blur;
        break;
      case SequenceKind::kFlicker:
        gain = Uniform(s.seed, 500 + i, 0.92, 1.08);
        break;
      case SequenceKind::kStill:
      case SequenceKind::kNoPage:
        break;
    }
    PhotoOptions o = base;
    o.corners = Move(base.corners, s.width, s.height, dx, dy, angle);
    f.corners = o.corners;
    // Out of view, the page is not drawn, but corners still holds where it would be.
    f.page = base.page && AnyInside(o.corners, s.width, s.height);
    o.page = f.page;
    f.image = MakePhoto(o).image;
    // Blur comes before noise, since blurring afterwards would smooth the sensor noise away. The
    // noise seed changes with i, so the pattern differs from frame to frame.
    if (smear_x != 0 || smear_y != 0) MotionBlur(smear_x, smear_y, &f.image);
    GaussianBlur(f.blur_sigma, &f.image);
    AddNoiseAndGain(s.noise, gain, Mix(s.seed, 1000 + i), &f.image);
  }
  return frames;
}

}  // namespace test_support
}  // namespace rectifier
