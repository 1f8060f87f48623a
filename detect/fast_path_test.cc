// The fast detection kernels against the plain loops that define them: pairs
// for the shared harness at awkward sizes and strides, the line vote on maps
// of the analysis size, and every stage of a detection on synthetic photos.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "detect/document_detector.h"
#include "detect/edge_map.h"
#include "detect/edge_map_reference.h"
#include "detect/gradients.h"
#include "detect/gradients_reference.h"
#include "detect/line_accumulator.h"
#include "detect/line_accumulator_internal.h"
#include "detect/line_accumulator_reference.h"
#include "gtest/gtest.h"
#include "image/filters.h"
#include "image/filters_reference.h"
#include "testing/kernel_harness.h"
#include "testing/synthetic_photo.h"

namespace rectifier {
namespace {

using test_support::CaseBuffer;
using test_support::Fill;
using test_support::FirstDifference;
using test_support::KernelCase;
using test_support::KernelPair;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A second input of the same layout with other values.
KernelCase Other(const KernelCase& c) {
  KernelCase other = c;
  other.seed += 100003;
  return other;
}

// Random gradients within the Sobel range, a quarter of them on a coarse
// grid so that the suppression and the threshold meet ties; the extreme
// fills keep the full 16-bit range.
void ToSobelRange(const KernelCase& c, MutableImageView<int16_t> g) {
  if (c.fill != Fill::kRandom) return;
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      const int v = g.At(x, y) % 1021;
      g.At(x, y) = static_cast<int16_t>((x + 3 * y) % 4 == 0 ? v / 64 * 64 : v);
    }
  }
}

// Random bytes whose value is a multiple of `keep_one_in` kept, the others
// cleared; the extreme fills are kept as they are.
void Sparse(const KernelCase& c, int keep_one_in, MutableImageView<uint8_t> image) {
  if (c.fill != Fill::kRandom) return;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      uint8_t& v = image.At(x, y);
      if (v % keep_one_in != 0) v = 0;
    }
  }
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// "" when the lists are equal bit for bit.
std::string LineDifference(const EdgeLineList& fast, const EdgeLineList& reference) {
  if (fast.size() != reference.size()) {
    return std::to_string(fast.size()) + " lines vs " + std::to_string(reference.size());
  }
  for (size_t i = 0; i < fast.size(); ++i) {
    const EdgeLine& a = fast[i];
    const EdgeLine& b = reference[i];
    if (!SameBits(a.p0, b.p0) || !SameBits(a.p1, b.p1) || !SameBits(a.rho, b.rho) ||
        !SameBits(a.theta, b.theta) || !SameBits(a.sin_theta, b.sin_theta) ||
        !SameBits(a.cos_theta, b.cos_theta) || a.half != b.half || a.support != b.support) {
      return "line " + std::to_string(i);
    }
  }
  return "";
}

struct Lines {
  EdgeLineList first, second;
  size_t size() const { return first.size() + second.size(); }
};

// "" when the fast vote and the reference give the same lines; *found (when
// given) counts them, so that a caller can make sure it compared some.
std::string VoteDifference(ImageView<uint8_t> edges, float angle, SuppressionDirection step,
                           size_t* found = nullptr) {
  Lines fast, reference;
  AccumulateLines(edges, angle, step.dx, step.dy, &fast.first, &fast.second);
  AccumulateLinesReference(edges, angle, step.dx, step.dy, &reference.first, &reference.second);
  if (found != nullptr) *found = reference.size();
  std::string d = LineDifference(fast.first, reference.first);
  if (!d.empty()) return "first: " + d;
  d = LineDifference(fast.second, reference.second);
  return d.empty() ? "" : "second: " + d;
}

using SobelKernel = void (*)(ImageView<uint8_t>, Image<int16_t>*);

KernelPair SobelPair(const std::string& name, SobelKernel fast, SobelKernel reference) {
  return {name, [=](const KernelCase& c) {
            CaseBuffer<uint8_t> image(c);
            Image<int16_t> a, b;
            fast(image.view(), &a);
            reference(image.view(), &b);
            return FirstDifference(a.View(), b.View());
          }};
}

KernelPair EdgeMapPair(const std::string& name, float angle) {
  return {name, [=](const KernelCase& c) {
            CaseBuffer<int16_t> gx(c), gy(Other(c));
            ToSobelRange(c, gx.view());
            ToSobelRange(c, gy.view());
            Image<uint8_t> a, b;
            const SuppressionDirection sa = BuildEdgeMap(gx.view(), gy.view(), angle, &a);
            const SuppressionDirection sb = BuildEdgeMapReference(gx.view(), gy.view(), angle, &b);
            if (sa.dx != sb.dx || sa.dy != sb.dy) return std::string("step");
            return FirstDifference(a.View(), b.View());
          }};
}

// Gradients within +-limit for the orientation histogram: random ones, a
// quarter of them on a grid of 1/16 of the range (ties of |gx| and |gy|, zero
// components), and the extreme fills clamped to the limit.
void ToOrientationRange(const KernelCase& c, int limit, MutableImageView<int16_t> g) {
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      int16_t& v = g.At(x, y);
      if (c.fill != Fill::kRandom) {
        v = static_cast<int16_t>(v < 0 ? -limit : limit);
        continue;
      }
      const int grid = std::max(1, limit / 16);
      const int r = v % (limit + 1);
      v = static_cast<int16_t>((x + 3 * y) % 4 == 0 ? r / grid * grid : r);
    }
  }
}

// Each bin bit for bit: the angle alone would hide most wrong sums. Limits
// around the voting magnitude, the Sobel range and the largest exact range.
KernelPair OrientationPair(int limit) {
  return {"OrientationHistogramWithin" + std::to_string(limit), [=](const KernelCase& c) {
            CaseBuffer<int16_t> gx(c), gy(Other(c));
            ToOrientationRange(c, limit, gx.view());
            ToOrientationRange(Other(c), limit, gy.view());
            OrientationBins a, b;
            OrientationHistogram(gx.view(), gy.view(), &a);
            OrientationHistogramReference(gx.view(), gy.view(), &b);
            for (int i = 0; i < static_cast<int>(a.size()); ++i) {
              if (!SameBits(a[i], b[i])) return "bin " + std::to_string(i);
            }
            return std::string();
          }};
}

// The one-pass gradients and histogram against the three reference loops.
KernelPair GradientsPair() {
  return {"ComputeGradients", [](const KernelCase& c) {
            CaseBuffer<uint8_t> image(c);
            Image<int16_t> gx, gy, reference_x, reference_y;
            OrientationBins bins, reference_bins;
            ComputeGradients(image.view(), &gx, &gy, &bins);
            ComputeSobelXReference(image.view(), &reference_x);
            ComputeSobelYReference(image.view(), &reference_y);
            OrientationHistogramReference(reference_x, reference_y, &reference_bins);
            std::string d = FirstDifference(gx.View(), reference_x.View());
            if (!d.empty()) return "gx " + d;
            d = FirstDifference(gy.View(), reference_y.View());
            if (!d.empty()) return "gy " + d;
            for (int i = 0; i < static_cast<int>(bins.size()); ++i) {
              if (!SameBits(bins[i], reference_bins[i])) return "bin " + std::to_string(i);
            }
            return std::string();
          }};
}

using NeighbourKernel = void (*)(ImageView<uint8_t>, int, int, Image<uint8_t>*);

// Every step, from the view into an image and in place.
KernelPair NeighbourPair(const std::string& name, NeighbourKernel fast,
                         NeighbourKernel reference) {
  return {name, [=](const KernelCase& c) {
            CaseBuffer<uint8_t> buffer(c);
            MutableImageView<uint8_t> image = buffer.view();
            for (int y = 0; y < image.height; ++y) {
              for (int x = 0; x < image.width; ++x) image.At(x, y) /= 64;  // plateaus
            }
            for (int dy = -1; dy <= 1; ++dy) {
              for (int dx = -1; dx <= 1; ++dx) {
                const std::string step = " step " + std::to_string(dx) + "," + std::to_string(dy);
                Image<uint8_t> a, b, in_place;
                fast(image, dx, dy, &a);
                reference(image, dx, dy, &b);
                std::string d = FirstDifference(a.View(), b.View());
                if (!d.empty()) return d + step;
                CopyView<uint8_t>(image, &in_place);
                fast(in_place, dx, dy, &in_place);
                d = FirstDifference(in_place.View(), b.View());
                if (!d.empty()) return "in place: " + d + step;
              }
            }
            return std::string();
          }};
}

KernelPair TopCountPair() {
  return {"TopCountThreshold", [](const KernelCase& c) {
            CaseBuffer<uint8_t> buffer(c);
            Sparse(c, 3, buffer.view());
            const int w = c.width, size = c.width * c.height;
            for (int n : {-1, 0, 1, 2, 3, 4, 5, w, 2 * w, 3 * w, size - 1, size, size + 1}) {
              const int a = TopCountThreshold(buffer.view(), n);
              const int b = TopCountThresholdReference(buffer.view(), n);
              if (a != b) {
                return "n = " + std::to_string(n) + ": " + std::to_string(a) + " vs " +
                       std::to_string(b);
              }
            }
            return std::string();
          }};
}

KernelPair LocalMaximaPair(int width, int height) {
  return {"LocalMaxima" + std::to_string(width) + "x" + std::to_string(height),
          [=](const KernelCase& c) {
            CaseBuffer<uint8_t> buffer(c);
            MutableImageView<uint8_t> image = buffer.view();
            Sparse(c, 2, image);
            for (int y = 0; y < image.height; ++y) {
              for (int x = 0; x < image.width; ++x) image.At(x, y) /= 64;  // plateaus tie
            }
            Image<uint8_t> a, b;
            LocalMaxima(image, width, height, &a);
            LocalMaximaReference(image, width, height, &b);
            return FirstDifference(a.View(), b.View());
          }};
}

// The line fit's lookup of the thickened edges against the map that two
// passes of DilateAlong make, for steps of one and two pixels.
KernelPair ThickenedEdgesPair() {
  return {"ThickenedEdges", [](const KernelCase& c) {
            CaseBuffer<uint8_t> edges(c);
            Sparse(c, 7, edges.view());
            const ImageView<uint8_t> map = edges.view();
            for (int dy = -2; dy <= 2; ++dy) {
              for (int dx = -2; dx <= 2; ++dx) {
                Image<uint8_t> once, twice, looked_up(map.width, map.height);
                DilateAlongReference(map, dx, dy, &once);
                DilateAlongReference(once, dx, dy, &twice);
                for (int y = 0; y < map.height; ++y) {
                  for (int x = 0; x < map.width; ++x) {
                    const bool set = line_vote::ThickenedEdgeAt(map, dx, dy, x, y);
                    looked_up.At(x, y) = set == (twice.At(x, y) != 0) ? twice.At(x, y) : 1;
                  }
                }
                const std::string d = FirstDifference(looked_up.View(), twice.View());
                if (!d.empty()) {
                  return d + " step " + std::to_string(dx) + "," + std::to_string(dy);
                }
              }
            }
            return std::string();
          }};
}

// Edge maps of random, empty, full and alternating pixels; any nonzero value
// is an edge.
KernelPair LineVotePair(const std::string& name, float angle, SuppressionDirection step) {
  return {name, [=](const KernelCase& c) {
            CaseBuffer<uint8_t> edges(c);
            Sparse(c, 5, edges.view());
            return VoteDifference(edges.view(), angle, step);
          }};
}

std::vector<KernelPair> DetectKernelPairs() {
  return {
      SobelPair("SobelX", ComputeSobelX, ComputeSobelXReference),
      SobelPair("SobelY", ComputeSobelY, ComputeSobelYReference),
      GradientsPair(),
      OrientationPair(40),
      OrientationPair(1020),
      OrientationPair(23170),
      EdgeMapPair("EdgeMapAt0", 0.0f),
      EdgeMapPair("EdgeMapAt0_3", 0.3f),
      EdgeMapPair("EdgeMapAtMinus0_7", -0.7f),
      EdgeMapPair("EdgeMapAtEighthTurn", 0.7853982f),
      EdgeMapPair("EdgeMapAtMinusQuarterTurn", -1.5707964f),
      EdgeMapPair("EdgeMapAtMinusThreeEighthsTurn", -2.3561945f),
      EdgeMapPair("EdgeMapAtNaN", kNaN),
      NeighbourPair("SuppressNonMaxima", SuppressNonMaxima, SuppressNonMaximaReference),
      NeighbourPair("DilateAlong", DilateAlong, DilateAlongReference),
      ThickenedEdgesPair(),
      TopCountPair(),
      LocalMaximaPair(15, 10),
      LocalMaximaPair(1, 1),
      LocalMaximaPair(0, 0),
      LocalMaximaPair(4, 3),
      LocalMaximaPair(600, 600),
      LineVotePair("LineVoteAt0_2", 0.2f, {0, 1}),
      LineVotePair("LineVoteAtMinus1_37", -1.3707964f, {-1, 0}),
      LineVotePair("LineVoteAt0_7", 0.7f, {1, 1}),
  };
}

RECTIFIER_KERNEL_PAIRS(Detect, DetectKernelPairs());

// The count row's lanes read a table for whole counts below the saturation:
// every other value, at every position of a lane group, is CellCount's.
TEST(FastPathTest, CountRowIsCellCountOfEachCell) {
  const float kOffTable[] = {-1.0f, 0.5f, 299.5f, 300.0f, 1e9f, kNaN,
                             std::numeric_limits<float>::infinity(), -0.0f};
  for (int length = 1; length <= 13; ++length) {
    for (float odd : kOffTable) {
      for (int at = 0; at < length; ++at) {
        std::vector<MomentCell> cells(length);
        for (int j = 0; j < length; ++j) cells[j].n = static_cast<float>((j * 37 + length) % 300);
        cells[at].n = odd;
        std::vector<uint8_t> counts(length);
        line_vote::CountRow(cells.data(), length, counts.data());
        for (int j = 0; j < length; ++j) {
          ASSERT_EQ(counts[j], CellCount(cells[j].n))
              << "cell " << j << " of " << length << ", n " << cells[j].n;
        }
      }
    }
  }
}

// The peak search runs on halves of the vote table, 256 offsets wide.
TEST(FastPathTest, LocalMaximaOnHalfTables) {
  struct Window {
    int width, height;
  };
  uint32_t seed = 1;
  for (int h : {1, 2, 3, 11, 31}) {
    KernelCase c;
    c.width = kHalfBins;
    c.height = h;
    c.seed = seed++;
    CaseBuffer<uint8_t> buffer(c);
    MutableImageView<uint8_t> image = buffer.view();
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < c.width; ++x) image.At(x, y) /= 64;
    }
    for (const Window win : {Window{15, 10}, {1, 1}, {0, 0}, {4, 3}, {600, 600}}) {
      Image<uint8_t> fast, reference;
      LocalMaxima(image, win.width, win.height, &fast);
      LocalMaximaReference(image, win.width, win.height, &reference);
      EXPECT_EQ(FirstDifference(fast.View(), reference.View()), "")
          << kHalfBins << " x " << h << ", window " << win.width << " x " << win.height;
    }
  }
}

// Both maps at once against the reference of each, on gradients of the
// analysis size, where sampled rows guess a floor for the strengths: dense
// noise, weak noise with a few strong lines (most runs below the floor), a
// few strong gradients on the rows the guess samples (every 16th from the
// 8th) only, so that the guess is too high and the maps are made again, and
// padded rows.
TEST(FastPathTest, EdgeMapsOnAnalysisSizedGradients) {
  enum class Kind { kDense, kWeakWithLines, kStrongSampledRows };
  uint32_t seed = 1;
  for (const int padding : {0, 5}) {
    for (const Kind kind : {Kind::kDense, Kind::kWeakWithLines, Kind::kStrongSampledRows}) {
      KernelCase c;
      c.width = 409;
      c.height = 307;
      c.stride_padding = padding;
      c.seed = seed++;
      CaseBuffer<int16_t> gx(c), gy(Other(c));
      for (MutableImageView<int16_t> g : {gx.view(), gy.view()}) {
        for (int y = 0; y < c.height; ++y) {
          for (int x = 0; x < c.width; ++x) {
            int16_t& v = g.At(x, y);
            switch (kind) {
              case Kind::kDense: v = static_cast<int16_t>(v % 1021); break;
              case Kind::kWeakWithLines:
                v = (x % 97 == 13 || y % 71 == 5) ? static_cast<int16_t>(v % 1021)
                                                  : static_cast<int16_t>(v % 40);
                break;
              case Kind::kStrongSampledRows:
                v = static_cast<int16_t>(y % 16 == 8 && x < 8 ? 1000 : v % 40);
                break;
            }
          }
        }
      }
      for (const auto& angles : {std::array<float, 2>{0.0f, -1.5707964f},
                                 {0.3f, 0.3f - 1.5707964f}, {-0.7f, kNaN}}) {
        std::array<Image<uint8_t>, 2> fast;
        std::array<SuppressionDirection, 2> steps;
        BuildEdgeMaps(gx.view(), gy.view(), angles.data(), 2, fast.data(), steps.data());
        for (int m = 0; m < 2; ++m) {
          Image<uint8_t> reference;
          const SuppressionDirection step =
              BuildEdgeMapReference(gx.view(), gy.view(), angles[m], &reference);
          EXPECT_EQ(steps[m].dx, step.dx);
          EXPECT_EQ(steps[m].dy, step.dy);
          EXPECT_EQ(FirstDifference(fast[m].View(), reference.View()), "")
              << "kind " << static_cast<int>(kind) << " padding " << padding << " angle "
              << angles[m];
        }
      }
    }
  }
}

// The threshold on maps of the analysis size, where a sample guesses a floor
// for the counts: dense, sparse, flat, ramped and two-valued maps, quotas on
// both sides of the guess's limits and beyond the size.
TEST(FastPathTest, TopCountOnAnalysisSizedMaps) {
  enum class Kind { kRandom, kSparse, kFlat, kRamp, kTwoValues };
  uint32_t seed = 1;
  for (const int padding : {0, 7}) {
    for (const Kind kind : {Kind::kRandom, Kind::kSparse, Kind::kFlat, Kind::kRamp,
                            Kind::kTwoValues}) {
      KernelCase c;
      c.width = 409;
      c.height = 307;
      c.stride_padding = padding;
      c.seed = seed++;
      CaseBuffer<uint8_t> buffer(c);
      MutableImageView<uint8_t> image = buffer.view();
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
          uint8_t& v = image.At(x, y);
          switch (kind) {
            case Kind::kRandom: break;
            case Kind::kSparse: v = v % 100 == 0 ? v : 0; break;
            case Kind::kFlat: v = 7; break;
            case Kind::kRamp: v = static_cast<uint8_t>((x + y) % 256); break;
            // One pixel in 16 high, where the sample looks: its floor is
            // too high for the larger quotas.
            case Kind::kTwoValues: v = (x % 4 == 2 && y % 4 == 2) ? 200 : 3; break;
          }
        }
      }
      const int size = c.width * c.height;
      for (const int n : {1, 5, 63, 64, 65, 1255, 5000, size / 2, size - 1, size, size + 1}) {
        EXPECT_EQ(TopCountThreshold(image, n), TopCountThresholdReference(image, n))
            << "kind " << static_cast<int>(kind) << " padding " << padding << " n = " << n;
      }
    }
  }
}

// Maps of the analysis size, sparse as real edge maps are, so that the vote
// skips long empty stretches; one wider than the table drops votes, and one
// has padded rows. Dense ones (every or every third pixel an edge, as on
// flat frames) are voted by runs, whose cells outgrow the exact range of
// floats; a single row or column has runs of one pixel or one run.
TEST(FastPathTest, LineVoteOnAnalysisSizedMaps) {
  struct Case {
    int w, h, stride_padding;
    int keep_one_in;
  };
  uint32_t seed = 1;
  for (const Case m : {Case{409, 307, 0, 100}, {307, 409, 0, 50}, {600, 40, 0, 100},
                       {409, 307, 13, 100}, {409, 307, 0, 1}, {307, 409, 5, 1},
                       {409, 307, 0, 3}, {63, 17, 0, 1}, {1, 300, 0, 1}, {300, 1, 0, 1}}) {
    KernelCase c;
    c.width = m.w;
    c.height = m.h;
    c.stride_padding = m.stride_padding;
    c.seed = seed++;
    CaseBuffer<uint8_t> edges(c);
    Sparse(c, m.keep_one_in, edges.view());
    for (const auto& [angle, step] :
         {std::pair<float, SuppressionDirection>{0.2f, {0, 1}}, {-1.3707964f, {-1, 0}},
          {0.7f, {1, 1}}, {0.0f, {0, 1}}, {1.5707964f, {1, 0}}, {-0.7853982f, {1, -1}}}) {
      size_t found = 0;
      EXPECT_EQ(VoteDifference(edges.view(), angle, step, &found), "")
          << m.w << " x " << m.h << " angle " << angle;
      EXPECT_GT(found, 0u);
    }
  }
}

// Every stage of a detection against the reference of that stage, fed with
// the detection's own previous result.
TEST(FastPathTest, StagesOnSyntheticPhotos) {
  struct Case {
    int w, h;
    uint32_t seed;
  };
  for (const Case c : {Case{640, 480, 7}, {640, 480, 2}, {480, 640, 3}, {409, 307, 4},
                       {333, 517, 5}}) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << " seed " << c.seed);
    const Image<uint8_t> photo =
        test_support::ToGray(test_support::MakeDefaultPhoto(c.w, c.h, c.seed).image);
    DetectionStages s;
    ASSERT_TRUE(DetectDocumentEdgesStages(photo, &s));

    const float scale = static_cast<float>(kAnalysisDiagonal) /
                        static_cast<float>(std::sqrt(static_cast<double>(c.w * c.w + c.h * c.h)));
    Image<uint8_t> analysis;
    ResizeNearest(photo, scale, scale, &analysis);
    GaussianSmooth5Reference(analysis, &analysis);
    EXPECT_EQ(FirstDifference(s.analysis.View(), analysis.View()), "") << "analysis";

    Image<int16_t> gx, gy;
    ComputeSobelXReference(s.analysis, &gx);
    ComputeSobelYReference(s.analysis, &gy);
    EXPECT_EQ(FirstDifference(s.gx.View(), gx.View()), "") << "gx";
    EXPECT_EQ(FirstDifference(s.gy.View(), gy.View()), "") << "gy";
    OrientationBins fast_bins, reference_bins;
    OrientationHistogram(s.gx, s.gy, &fast_bins);
    OrientationHistogramReference(s.gx, s.gy, &reference_bins);
    for (size_t i = 0; i < fast_bins.size(); ++i) {
      EXPECT_TRUE(SameBits(fast_bins[i], reference_bins[i])) << "orientation bin " << i;
    }

    for (int o = 0; o < 2; ++o) {
      Image<uint8_t> edges;
      const SuppressionDirection step = BuildEdgeMapReference(s.gx, s.gy, s.angles[o], &edges);
      EXPECT_EQ(step.dx, s.steps[o].dx);
      EXPECT_EQ(step.dy, s.steps[o].dy);
      EXPECT_EQ(FirstDifference(s.edges[o].View(), edges.View()), "") << "edges " << o;

      Lines reference;
      AccumulateLinesReference(s.edges[o], s.angles[o], step.dx, step.dy, &reference.first,
                               &reference.second);
      EXPECT_GT(reference.size(), 0u);
      EXPECT_EQ(LineDifference(s.candidates[o], reference.first), "") << "family " << o;
      EXPECT_EQ(LineDifference(s.candidates[o + 2], reference.second), "") << "family " << o;
    }
  }
}

}  // namespace
}  // namespace rectifier
