// Many rectifications start together on several threads, half of them through
// the table-driven reference warp, so that its weight table is first used by
// several threads at once. Run under ThreadSanitizer.
#include <atomic>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "rectify/homography.h"
#include "rectify/quad_rectifier.h"
#include "rectify/warp_reference.h"
#include "testing/synthetic_photo.h"

namespace rectifier {
namespace {

constexpr int kThreads = 8;
constexpr int kRoundsPerThread = 3;

TEST(WarpConcurrencyTest, SimultaneousFirstUseGivesIdenticalPages) {
  const test_support::Photo photo = test_support::MakeDefaultPhoto(160, 120);
  const test_support::Corners& c = photo.corners;
  const PageOutline outline{
      {{{c[0].x, c[0].y}, {c[1].x, c[1].y}, {c[2].x, c[2].y}, {c[3].x, c[3].y}}},
      photo.image.width,
      photo.image.height};

  // The page's size and homography, for the reference warp; nothing here
  // touches the weight table.
  Image<RgbPixel> expected;
  RectifyFromVertices(outline, photo.image, &expected);
  ASSERT_GT(expected.size(), 0);
  Quad corners;
  ASSERT_TRUE(VerticesToCorners(outline, photo.image.width, photo.image.height, &corners));
  const float w = static_cast<float>(expected.width);
  const float h = static_cast<float>(expected.height);
  Image<float> homography;
  QuadToQuadHomography(corners, {{{w, 0.0f}, {w, h}, {0.0f, h}, {0.0f, 0.0f}}}, &homography);
  ASSERT_FALSE(homography.empty());

  std::vector<Image<RgbPixel>> pages(kThreads * kRoundsPerThread);
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Hold every thread until all exist, so the first warps overlap.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      for (int r = 0; r < kRoundsPerThread; ++r) {
        Image<RgbPixel>* page = &pages[t * kRoundsPerThread + r];
        if ((t + r) % 2 == 0) {
          RectifyFromVertices(outline, photo.image, page);
        } else {
          page->Allocate(expected.width, expected.height);
          WarpWithHomographyReference(photo.image, homography, page);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  const Image<RgbPixel>& first = expected;
  for (const Image<RgbPixel>& page : pages) {
    ASSERT_EQ(page.width, first.width);
    ASSERT_EQ(page.height, first.height);
    for (int i = 0; i < page.size(); ++i) {
      ASSERT_TRUE(page.data[i].r == first.data[i].r && page.data[i].g == first.data[i].g &&
                  page.data[i].b == first.data[i].b)
          << i;
    }
  }
}

}  // namespace
}  // namespace rectifier
