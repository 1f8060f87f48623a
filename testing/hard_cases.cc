/*
 * Turns a case or scene and a seed into the options for one synthetic photo. HardCaseOptions and
 * NoPageOptions share a pattern: seed a Draws, fill in a common pose, desk, lighting and noise,
 * let a switch overwrite what defines the case, and project the page's corners last, from the
 * final pose. Draws is a running generator, so a value depends on how many were taken before it:
 * an added or reordered draw changes what the same seed gives from there on.
 */
#include "testing/hard_cases.h"

#include <algorithm>
#include <cmath>

namespace rectifier {
namespace test_support {
namespace {

// splitmix64: the same draws on every platform.
struct Draws {
  // The state steps by a constant and Next scrambles a copy of it, so any starting state works,
  // zero included.
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Dropping 11 bits leaves 53, which a double holds exactly; 0x1.0p-53 scales them into [0, 1).
  double Uniform(double lo, double hi) { return lo + (hi - lo) * (Next() >> 11) * 0x1.0p-53; }
  double Sign() { return (Next() & 1) ? 1.0 : -1.0; }
  // n must be above zero. Results run from 0 to n - 1, so Below(3) == 0 holds about one time in
  // three.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
};

// Clamped before the half is added: 255.5 still truncates to 255.
uint8_t Level(double v) { return static_cast<uint8_t>(std::min(255.0, std::max(0.0, v)) + 0.5); }

double Luma(RgbPixel c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

// Whether one corner of the page is in the w x h frame, and the two sides at
// the opposite corner are wholly outside it.
bool CornerInFrame(const Corners& c, int w, int h) {
  const auto inside = [&](double x, double y) { return x >= 0 && x <= w && y >= 0 && y <= h; };
  int in = -1;
  for (int k = 0; k < 4; ++k) {
    if (!inside(c[k].x, c[k].y)) continue;
    if (in >= 0) return false;
    in = k;
  }
  if (in < 0) return false;
  // Corners go round the page, so two steps on is the opposite one and one or three steps from
  // there its neighbours: in = 1 gives far = 3 and others 0 and 2.
  const int far = (in + 2) % 4;
  for (const int other : {(far + 1) % 4, (far + 3) % 4}) {
    // Each side is tested at 65 evenly spaced points, ends included. Testing the corners alone
    // would not do, as a side can cross the frame between two outside corners.
    for (int i = 0; i <= 64; ++i) {
      const double t = i / 64.0;
      if (inside(c[far].x + t * (c[other].x - c[far].x), c[far].y + t * (c[other].y - c[far].y))) return false;
    }
  }
  return true;
}

}  // namespace

const char* HardCaseName(HardCase c) {
  switch (c) {
    case HardCase::kOrdinary: return "ordinary";
    case HardCase::kLowContrast: return "low_contrast";
    case HardCase::kColourOnly: return "colour_only";
    case HardCase::kRotated: return "rotated";
    case HardCase::kPerspective: return "perspective";
    case HardCase::kCutOff: return "cut_off";
    case HardCase::kClutter: return "clutter";
    case HardCase::kTray: return "tray";
    case HardCase::kStack: return "stack";
    case HardCase::kFolded: return "folded";
    case HardCase::kLined: return "lined";
    case HardCase::kTrifold: return "trifold";
    case HardCase::kSeat: return "seat";
    case HardCase::kTopSheet: return "top_sheet";
    case HardCase::kFrameCorner: return "frame_corner";
  }
  return "?";
}

PhotoOptions HardCaseOptions(HardCase c, uint32_t seed, int width, int height) {
  // Case in the high half, seed in the low, so no two pairs share a starting state.
  Draws d{(static_cast<uint64_t>(c) << 32) ^ seed};
  PageView view;
  // About one page in four has Letter proportions, the others A4.
  view.aspect = d.Below(4) == 0 ? 11.0 / 8.5 : 297.0 / 210.0;
  view.rotation_deg = d.Uniform(-10, 10);
  view.tilt_x_deg = d.Uniform(-20, 20);
  view.tilt_y_deg = d.Uniform(-10, 10);
  view.fill = d.Uniform(0.6, 0.8);
  view.offset_x = d.Uniform(-0.05, 0.05);
  view.offset_y = d.Uniform(-0.04, 0.04);
  PhotoOptions o;
  o.width = width;
  o.height = height;
  o.seed = 1000 + seed * 7 + static_cast<uint32_t>(c) * 100003;
  // Braced values are evaluated left to right, so the channels take their draws in a fixed order.
  o.desk = {Level(d.Uniform(40, 140)), Level(d.Uniform(40, 120)), Level(d.Uniform(30, 110))};
  o.textured_desk = d.Below(2) == 0;
  o.lighting = static_cast<float>(d.Uniform(0, 0.4));
  o.noise = static_cast<float>(d.Uniform(2, 5));
  o.blur = d.Below(3) == 0 ? 1.0f : 0.0f;
  switch (c) {
    case HardCase::kOrdinary:
      break;
    case HardCase::kLowContrast: {
      // One gray shared by the channels, with small offsets, keeps the desk nearly neutral, each
      // channel between 177 and 221.
      const double g = d.Uniform(185, 215);
      o.desk = {Level(g + d.Uniform(-6, 6)), Level(g + d.Uniform(-6, 6)), Level(g + d.Uniform(-8, 4))};
      o.lighting = static_cast<float>(d.Uniform(0, 0.25));
      break;
    }
    case HardCase::kColourOnly: {
      // A saturated light colour, shifted to the page's luma.
      static constexpr RgbPixel kHues[] = {
          {150, 240, 255}, {255, 190, 215}, {185, 250, 160}, {170, 210, 255}, {255, 240, 120}};
      RgbPixel hue = kHues[d.Below(5)];
      // {255, 240, 120} has luma 230.8, so its shift is 0.7 plus up to 2 either way. Equal shifts
      // keep the differences between channels, until Level clamps.
      const double shift = 231.5 - Luma(hue) + d.Uniform(-2, 2);
      o.desk = {Level(hue.r + shift), Level(hue.g + shift), Level(hue.b + shift)};
      o.textured_desk = false;
      o.lighting = static_cast<float>(d.Uniform(0, 0.2));
      break;
    }
    case HardCase::kRotated:
      view.rotation_deg = d.Sign() * d.Uniform(20, 45);
      view.fill = d.Uniform(0.55, 0.7);
      break;
    case HardCase::kPerspective:
      view.tilt_x_deg = d.Sign() * d.Uniform(30, 45);
      view.tilt_y_deg = d.Sign() * d.Uniform(15, 30);
      view.fill = d.Uniform(0.6, 0.75);
      break;
    case HardCase::kCutOff:
      view.fill = d.Uniform(0.75, 0.95);
      // Only one axis gets the large shift; the other keeps its small common offset.
      if (d.Below(2) == 0) {
        view.offset_x = d.Sign() * d.Uniform(0.22, 0.38);
      } else {
        view.offset_y = d.Sign() * d.Uniform(0.2, 0.32);
      }
      break;
    case HardCase::kClutter:
      o.clutter = 3 + d.Below(3);
      view.fill = d.Uniform(0.5, 0.65);
      break;
    case HardCase::kTray:
      // Edges below 0 and above 1 lie outside the page, which spans 0 to 1 in both directions. The
      // tray's ranges end below the desk's in each channel, so it is the darker of the two.
      o.tray_u0 = static_cast<float>(-d.Uniform(0.08, 0.3));
      o.tray_v0 = static_cast<float>(-d.Uniform(0.05, 0.2));
      o.tray_u1 = static_cast<float>(1 + d.Uniform(0.08, 0.3));
      o.tray_v1 = static_cast<float>(1 + d.Uniform(0.05, 0.2));
      o.tray = {Level(d.Uniform(25, 70)), Level(d.Uniform(25, 70)), Level(d.Uniform(25, 80))};
      o.desk = {Level(d.Uniform(120, 190)), Level(d.Uniform(110, 180)), Level(d.Uniform(90, 170))};
      view.fill = d.Uniform(0.45, 0.6);
      break;
    case HardCase::kStack:
      o.stacked_sheets = 1 + d.Below(3);
      o.pens = d.Below(3);
      o.cable = d.Below(2) == 0;
      view.fill = d.Uniform(0.55, 0.7);
      break;
    case HardCase::kFolded:
      o.fold = static_cast<float>(d.Uniform(0.3, 0.7));
      break;
    case HardCase::kLined:
      o.desk_lines = d.Below(2) == 0 ? PhotoOptions::DeskLines::kSlats
                                      : PhotoOptions::DeskLines::kTiles;
      o.lines_period = static_cast<float>(d.Uniform(16, 44));
      // Often nearly parallel to the page's sides, the harder way.
      o.lines_angle_deg = static_cast<float>(view.rotation_deg + d.Uniform(-8, 8));
      break;
    case HardCase::kTrifold:
      // Ranges around one and two thirds that do not meet, so fold stays below fold2.
      o.fold = static_cast<float>(d.Uniform(0.3, 0.36));
      o.fold2 = static_cast<float>(d.Uniform(0.64, 0.7));
      o.fold_bulge = static_cast<float>(d.Uniform(0.01, 0.03));
      break;
    case HardCase::kSeat: {
      // Narrower margins than kTray's, at most 0.15 of the page a side, and a slight turn.
      o.tray_u0 = static_cast<float>(-d.Uniform(0.04, 0.15));
      o.tray_v0 = static_cast<float>(-d.Uniform(0.03, 0.12));
      o.tray_u1 = static_cast<float>(1 + d.Uniform(0.04, 0.15));
      o.tray_v1 = static_cast<float>(1 + d.Uniform(0.03, 0.12));
      o.tray_turn_deg = static_cast<float>(d.Uniform(-8, 8));
      const double g = d.Uniform(60, 110);
      o.tray = {Level(g + d.Uniform(-10, 10)), Level(g + d.Uniform(-10, 10)), Level(g + d.Uniform(-10, 15))};
      o.desk = {Level(d.Uniform(130, 200)), Level(d.Uniform(120, 190)), Level(d.Uniform(100, 180))};
      view.fill = d.Uniform(0.5, 0.62);
      break;
    }
    case HardCase::kTopSheet:
      o.stacked_sheets = 3 + d.Below(3);
      o.stack_spread = static_cast<float>(d.Uniform(1.5, 2.2));
      view.fill = d.Uniform(0.45, 0.58);
      break;
    case HardCase::kFrameCorner: {
      // Pushed towards a corner of the frame until only the page's corner
      // nearest the middle is in the frame, and the two sides at the
      // opposite one are outside it: then the frame's corner is on the page
      // and two of the visible quad's sides are the frame's borders.
      const double sx = d.Sign(), sy = d.Sign();
      // The signs are drawn once, so the tries all push towards the same corner. After 64 failures
      // the last pose drawn stands.
      for (int attempt = 0; attempt < 64; ++attempt) {
        view.fill = d.Uniform(0.85, 1.1);
        view.offset_x = sx * d.Uniform(0.25, 0.45);
        view.offset_y = sy * d.Uniform(0.2, 0.4);
        if (CornerInFrame(ProjectPage(width, height, view), width, height)) break;
      }
      break;
    }
  }
  // Only now, because the cases change view.
  o.corners = ProjectPage(width, height, view);
  // A height of 480 gives a width of 320, and a page height of 453 for A4; below a height of 96
  // the width stays at 64.
  o.page_width = std::max(64, height * 2 / 3);
  o.page_height = static_cast<int>(o.page_width * view.aspect + 0.5);
  return o;
}

const char* NoPageSceneName(NoPageScene s) {
  switch (s) {
    case NoPageScene::kDesk: return "desk";
    case NoPageScene::kLined: return "lined";
    case NoPageScene::kClutter: return "clutter";
    case NoPageScene::kFabric: return "fabric";
    case NoPageScene::kWall: return "wall";
    case NoPageScene::kNoise: return "noise";
    case NoPageScene::kEmptyTray: return "empty_tray";
  }
  return "?";
}

PhotoOptions NoPageOptions(NoPageScene s, uint32_t seed, int width, int height) {
  // The constant keeps these states apart from the hard cases', and the scene sits above the
  // seed's low 24 bits: seeds below 2^24 never give two scenes the same state.
  Draws d{(uint64_t{0x4E50} << 32) ^ (static_cast<uint64_t>(s) << 24) ^ seed};
  PageView view;
  // A pose is drawn though no page is: the corners computed from it still place a tray.
  view.rotation_deg = d.Uniform(-30, 30);
  view.tilt_x_deg = d.Uniform(-25, 25);
  view.tilt_y_deg = d.Uniform(-15, 15);
  view.fill = d.Uniform(0.5, 0.8);
  PhotoOptions o;
  o.width = width;
  o.height = height;
  o.page = false;
  o.seed = 7000 + seed * 13 + static_cast<uint32_t>(s) * 100019;
  // A shared gray from dark to light; with the offsets each channel stays between 0 and 245.
  const double g = d.Uniform(35, 215);
  o.desk = {Level(g + d.Uniform(-30, 30)), Level(g + d.Uniform(-30, 30)), Level(g + d.Uniform(-35, 25))};
  o.textured_desk = d.Below(2) == 0;
  o.lighting = static_cast<float>(d.Uniform(0, 0.5));
  o.noise = static_cast<float>(d.Uniform(2, 5));
  o.blur = d.Below(3) == 0 ? 1.0f : 0.0f;
  switch (s) {
    case NoPageScene::kDesk:
      break;
    case NoPageScene::kLined:
      o.desk_lines = d.Below(2) == 0 ? PhotoOptions::DeskLines::kSlats
                                      : PhotoOptions::DeskLines::kTiles;
      o.lines_period = static_cast<float>(d.Uniform(16, 60));
      // Independent of the pose, unlike HardCase::kLined, where the lines follow the page's
      // rotation.
      o.lines_angle_deg = static_cast<float>(d.Uniform(-30, 30));
      break;
    case NoPageScene::kClutter:
      o.clutter = 3 + d.Below(3);
      o.pens = d.Below(3);
      o.cable = d.Below(2) == 0;
      break;
    case NoPageScene::kFabric:
      o.fabric = true;
      break;
    case NoPageScene::kWall:
      o.textured_desk = false;
      o.desk = {Level(d.Uniform(170, 240)), Level(d.Uniform(165, 235)), Level(d.Uniform(150, 230))};
      o.lighting = static_cast<float>(d.Uniform(0, 0.9));
      o.noise = static_cast<float>(d.Uniform(0, 3));
      o.blur = 2.0f;
      break;
    case NoPageScene::kNoise:
      o.desk = {Level(d.Uniform(20, 70)), Level(d.Uniform(20, 70)), Level(d.Uniform(20, 70))};
      o.noise = static_cast<float>(d.Uniform(15, 40));
      break;
    case NoPageScene::kEmptyTray:
      // The same ranges as HardCase::kTray, so the tray has the size and colours it would have
      // under a page.
      o.tray_u0 = static_cast<float>(-d.Uniform(0.08, 0.3));
      o.tray_v0 = static_cast<float>(-d.Uniform(0.05, 0.2));
      o.tray_u1 = static_cast<float>(1 + d.Uniform(0.08, 0.3));
      o.tray_v1 = static_cast<float>(1 + d.Uniform(0.05, 0.2));
      o.tray = {Level(d.Uniform(25, 70)), Level(d.Uniform(25, 70)), Level(d.Uniform(25, 80))};
      o.desk = {Level(d.Uniform(120, 190)), Level(d.Uniform(110, 180)), Level(d.Uniform(90, 170))};
      view.fill = d.Uniform(0.45, 0.6);
      break;
  }
  // Must follow the switch, since kEmptyTray changes view.fill.
  o.corners = ProjectPage(width, height, view);
  o.page_width = std::max(64, height * 2 / 3);
  o.page_height = static_cast<int>(o.page_width * view.aspect + 0.5);
  return o;
}

}  // namespace test_support
}  // namespace rectifier
