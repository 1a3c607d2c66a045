// The camera on its own: the box it is fitted to, where the views look from, depth and lighting.
#include "RenderCamera.h"

#include "RenderTestMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using zevastl::RenderView;
using zevastl::render::Bounds;
using zevastl::render::Camera;
using zevastl::render::MeasureFacets;
using zevastl::render::Projected;
using zevastl::render::Vector;
using zevastl::test::Model;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Bounds Box(const Vector& minimum, const Vector& maximum) {
  Bounds bounds;
  bounds.Add(minimum);
  bounds.Add(maximum);
  bounds.finite = 1;
  return bounds;
}

TEST(RenderCameraTest, FittedBoxFillsTheTighterSideButForTheMargin) {
  // From the top, a 4 x 1 x 2 box on a 200 x 100 grid: x is the tighter side, 5 % of 200 each way.
  Camera camera(RenderView::Top, 200, 100);
  camera.Fit(Box({10, -3, 7}, {14, -2, 9}));
  const Projected low = camera.Project({10, -3, 9});
  const Projected high = camera.Project({14, -2, 9});
  EXPECT_NEAR(low.x, 10, 1e-9);
  EXPECT_NEAR(high.x, 190, 1e-9);
  // y grows downwards; the box is centred on the grid.
  EXPECT_NEAR(low.y, 50 + 22.5, 1e-9);
  EXPECT_NEAR(high.y, 50 - 22.5, 1e-9);
  // Depth runs from -1 to 1 over the box, nearer the camera larger.
  EXPECT_NEAR(low.depth, 1, 1e-12);
  EXPECT_NEAR(camera.Project({10, -3, 7}).depth, -1, 1e-12);
}

TEST(RenderCameraTest, EachViewLooksFromItsSide) {
  struct Case {
    RenderView view;
    Vector nearer;  // a step toward the camera
    Vector right;   // a step to the image's right
    Vector up;      // a step to the image's top
  };
  const Case cases[] = {
      {.view = RenderView::Front, .nearer = {0, -1, 0}, .right = {1, 0, 0}, .up = {0, 0, 1}},
      {.view = RenderView::Back, .nearer = {0, 1, 0}, .right = {-1, 0, 0}, .up = {0, 0, 1}},
      {.view = RenderView::Left, .nearer = {-1, 0, 0}, .right = {0, -1, 0}, .up = {0, 0, 1}},
      {.view = RenderView::Right, .nearer = {1, 0, 0}, .right = {0, 1, 0}, .up = {0, 0, 1}},
      {.view = RenderView::Top, .nearer = {0, 0, 1}, .right = {1, 0, 0}, .up = {0, 1, 0}},
      {.view = RenderView::Bottom, .nearer = {0, 0, -1}, .right = {-1, 0, 0}, .up = {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.view));
    Camera camera(c.view, 64, 64);
    camera.Fit(Box({-1, -1, -1}, {1, 1, 1}));
    const Projected middle = camera.Project({0, 0, 0});
    EXPECT_GT(camera.Project(c.nearer).depth, middle.depth);
    EXPECT_GT(camera.Project(c.right).x, middle.x + 1);
    EXPECT_NEAR(camera.Project(c.right).y, middle.y, 1e-9);
    EXPECT_LT(camera.Project(c.up).y, middle.y - 1);
    EXPECT_NEAR(camera.Project(c.up).x, middle.x, 1e-9);
  }
}

TEST(RenderCameraTest, NothingFiniteLeavesTheCameraAsItWas) {
  Camera fitted(RenderView::Iso, 64, 64), untouched(RenderView::Iso, 64, 64);
  fitted.Fit(Bounds{});
  const Projected a = fitted.Project({3, 4, 5}), b = untouched.Project({3, 4, 5});
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.depth, b.depth);
}

TEST(RenderCameraTest, BackSideIsDarkerAndColourKeepsItsHue) {
  const Camera camera(RenderView::Front, 64, 64);
  const Vector facing[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};  // seen from the front, lit by the light
  const uint32_t front = camera.Shade(0xC86420, facing, true);
  const uint32_t back = camera.Shade(0xC86420, facing, false);
  for (int shift = 0; shift <= 16; shift += 8) {
    SCOPED_TRACE(shift);
    EXPECT_LT((back >> shift) & 0xFF, (front >> shift) & 0xFF);
  }
  EXPECT_GT(front >> 16, (front >> 8) & 0xFF);
  EXPECT_GT((front >> 8) & 0xFF, front & 0xFF);
  EXPECT_EQ(camera.Shade(0x000000, facing, true), 0u);
  // A facet edge on to the light gets the ambient light alone, less than one facing it.
  const Vector degenerate[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  EXPECT_LT(camera.Shade(0xFFFFFF, degenerate, true) & 0xFF, camera.Shade(0xFFFFFF, facing, true) & 0xFF);
}

TEST(RenderCameraTest, BoundsOfRangesMergeIntoTheBoundsOfAll) {
  Model model;
  model.Add({0, 0, 0, 1, 0, 0, 0, 1, 0});
  model.Add({-5, 2, 3, 1, 8, 0, 0, 1, -4});
  model.Add({static_cast<float>(kNaN), 0, 0, 1, 0, 0, 0, 1, 0});
  model.Add({2, 2, 2, 3, 3, 3, 9, 2, 2});
  const zevastl::RenderMesh mesh = model.Mesh();
  const Bounds all = MeasureFacets(mesh, 0, 4);
  EXPECT_EQ(all.finite, 3u);
  EXPECT_EQ(all.skipped, 1u);
  EXPECT_EQ(all.minimum.x, -5);
  EXPECT_EQ(all.minimum.z, -4);
  EXPECT_EQ(all.maximum.x, 9);
  EXPECT_EQ(all.maximum.y, 8);
  for (uint64_t split = 0; split <= 4; ++split) {
    SCOPED_TRACE(split);
    Bounds merged = MeasureFacets(mesh, 0, split);
    merged.Merge(MeasureFacets(mesh, split, 4));
    EXPECT_EQ((std::array{merged.finite, merged.skipped}), (std::array{all.finite, all.skipped}));
    EXPECT_EQ((std::array{merged.minimum.x, merged.minimum.y, merged.minimum.z}),
              (std::array{all.minimum.x, all.minimum.y, all.minimum.z}));
    EXPECT_EQ((std::array{merged.maximum.x, merged.maximum.y, merged.maximum.z}),
              (std::array{all.maximum.x, all.maximum.y, all.maximum.z}));
  }
}

}  // namespace
