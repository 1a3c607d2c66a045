// The rasterizer, looked at pixel by pixel: camera, fill rule, shading, colours, threads, sizes.
#include "Rasterizer.h"

#include "RenderTestMesh.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using zevastl::Rasterizer;
using zevastl::RenderMesh;
using zevastl::RenderSettings;
using zevastl::RenderStats;
using zevastl::RenderView;
using zevastl::test::Model;
using zevastl::test::Triangle;

// The unit cube as twelve facets wound outwards; top holds the colour of the two facets at z = 1.
Model Cube(uint32_t side = 0xC8C8C8, uint32_t top = 0xC8C8C8, bool insideOut = false) {
  const std::array<std::array<Triangle, 2>, 6> faces = {{
      {{{0, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 0, 0, 1, 1, 0, 1, 0, 0}}},  // z = 0
      {{{0, 0, 1, 1, 0, 1, 1, 1, 1}, {0, 0, 1, 1, 1, 1, 0, 1, 1}}},  // z = 1
      {{{0, 0, 0, 1, 0, 0, 1, 0, 1}, {0, 0, 0, 1, 0, 1, 0, 0, 1}}},  // y = 0
      {{{0, 1, 0, 0, 1, 1, 1, 1, 1}, {0, 1, 0, 1, 1, 1, 1, 1, 0}}},  // y = 1
      {{{0, 0, 0, 0, 0, 1, 0, 1, 1}, {0, 0, 0, 0, 1, 1, 0, 1, 0}}},  // x = 0
      {{{1, 0, 0, 1, 1, 0, 1, 1, 1}, {1, 0, 0, 1, 1, 1, 1, 0, 1}}},  // x = 1
  }};
  Model model;
  for (size_t f = 0; f < faces.size(); ++f) {
    for (Triangle t : faces[f]) {
      if (insideOut) {
        for (int k = 0; k < 3; ++k) std::swap(t[3 + k], t[6 + k]);
      }
      model.Add(t, f == 1 ? top : side);
    }
  }
  return model;
}

// A closed sphere of many facets, far from the origin, so that the image needs every part of the
// pipeline: several chunks of facets, several tiles, tiny facets between samples.
Model Sphere(int around, int along) {
  Model model;
  const double pi = std::acos(-1.0);
  auto point = [&](int i, int j) {
    const double u = 2 * pi * i / around, v = pi * j / along;
    return std::array<float, 3>{static_cast<float>(1000 + 3 * std::cos(u) * std::sin(v)),
                                static_cast<float>(-500 + 2 * std::sin(u) * std::sin(v)),
                                static_cast<float>(7 + std::cos(v))};
  };
  for (int i = 0; i < around; ++i) {
    for (int j = 0; j < along; ++j) {
      const auto a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1), d = point(i, j + 1);
      const uint32_t color = static_cast<uint32_t>((i * 37 + j * 11) & 0xFF) << 16 | 0x4080;
      model.Add({a[0], a[1], a[2], d[0], d[1], d[2], c[0], c[1], c[2]}, color);
      model.Add({a[0], a[1], a[2], c[0], c[1], c[2], b[0], b[1], b[2]}, color);
    }
  }
  return model;
}

struct Image {
  uint32_t width, height, channels;
  std::vector<uint8_t> pixels;
  RenderStats stats;

  const uint8_t* At(uint32_t x, uint32_t y) const { return pixels.data() + (size_t{y} * width + x) * channels; }
  uint32_t Rgb(uint32_t x, uint32_t y) const {
    const uint8_t* p = At(x, y);
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  uint8_t Alpha(uint32_t x, uint32_t y) const { return At(x, y)[3]; }
};

Image Draw(const RenderMesh& mesh, RenderSettings settings) {
  Image image{settings.width, settings.height, Rasterizer::Channels(settings), {}, {}};
  image.pixels = Rasterizer::RenderImage(mesh, settings, &image.stats);
  EXPECT_EQ(image.pixels.size(), size_t{settings.width} * settings.height * image.channels);
  return image;
}

RenderSettings Settings(uint32_t width, uint32_t height, RenderView view = RenderView::Iso) {
  RenderSettings settings;
  settings.width = width;
  settings.height = height;
  settings.view = view;
  return settings;
}

int Brightness(uint32_t rgb) { return int(rgb >> 16) + int((rgb >> 8) & 0xFF) + int(rgb & 0xFF); }

TEST(RasterizerTest, CubeFromTopIsOneEvenSquareCentredWithTheMargin) {
  const Model cube = Cube();
  // 200 pixels: the box fills 90 %, from pixel 10 to 189, and its sides fall on pixel borders.
  const Image image = Draw(cube.Mesh(), Settings(200, 200, RenderView::Top));
  const uint32_t face = image.Rgb(100, 100);
  EXPECT_NE(face, 0xFFFFFFu);
  for (uint32_t y = 0; y < 200; ++y) {
    for (uint32_t x = 0; x < 200; ++x) {
      const bool inside = x >= 10 && x < 190 && y >= 10 && y < 190;
      ASSERT_EQ(image.Rgb(x, y), inside ? face : 0xFFFFFFu) << "pixel " << x << ", " << y;
    }
  }
  EXPECT_EQ(image.stats.skipped, 0u);
}

TEST(RasterizerTest, ModelIsFittedWhateverItsUnitsAndPosition) {
  // The same cube, tiny and far away, gives the same image.
  const Model cube = Cube();
  Model moved;
  for (size_t i = 0; i < cube.Count(); ++i) {
    Triangle t;
    std::memcpy(t.data(), cube.records.data() + 50 * i + 12, sizeof t);
    // Powers of two keep every coordinate exact, so the box is still a cube.
    for (size_t k = 0; k < 9; ++k) t[k] = t[k] / 1024.0f + (k % 3 == 0 ? 4096.0f : -256.0f);
    moved.Add(t);
  }
  for (RenderView view : {RenderView::Top, RenderView::Iso}) {
    SCOPED_TRACE(static_cast<int>(view));
    EXPECT_EQ(Draw(moved.Mesh(), Settings(64, 48, view)).pixels, Draw(cube.Mesh(), Settings(64, 48, view)).pixels);
  }
}

TEST(RasterizerTest, NeedleSeenEndOnKeepsItsNearEnd) {
  // Squares a ten-millionth wide along a needle as long as floats go, the farther of the two near
  // ones first: fitting the squares into the image must not make their depths overflow alike.
  Model needle;
  for (float z : {0.0f, 2.9e38f, 3e38f}) {
    const uint32_t color = z == 3e38f ? 0xF80000 : 0x0000F8;
    needle.Add({0, 0, z, 1e-7f, 0, z, 1e-7f, 1e-7f, z}, color);
    needle.Add({0, 0, z, 1e-7f, 1e-7f, z, 0, 1e-7f, z}, color);
  }
  const Image image = Draw(needle.Mesh(), Settings(16, 16, RenderView::Top));
  EXPECT_EQ(image.Rgb(8, 8) & 0xFFFF, 0u);
  EXPECT_GT(image.Rgb(8, 8) >> 16, 150u);
}

TEST(RasterizerTest, RedTopShowsFromTopNotFromBottom) {
  const Model cube = Cube(0xC8C8C8, 0xF80000);
  const Image top = Draw(cube.Mesh(), Settings(64, 64, RenderView::Top));
  const Image bottom = Draw(cube.Mesh(), Settings(64, 64, RenderView::Bottom));
  const uint32_t seenFromTop = top.Rgb(32, 32), seenFromBottom = bottom.Rgb(32, 32);
  EXPECT_GT(seenFromTop >> 16, 150u);
  EXPECT_EQ(seenFromTop & 0xFFFF, 0u);
  EXPECT_EQ(seenFromBottom >> 16, (seenFromBottom >> 8) & 0xFF);
  EXPECT_EQ(seenFromBottom >> 16, seenFromBottom & 0xFF);
  // Without per-facet colours everything takes the base colour.
  RenderMesh plain = cube.Mesh(false);
  plain.baseColor = 0x00F800;
  const uint32_t base = Draw(plain, Settings(64, 64, RenderView::Top)).Rgb(32, 32);
  EXPECT_EQ(base & 0xFF00FF, 0u);
  EXPECT_GT((base >> 8) & 0xFF, 150u);
}

// A triangle in one of the planes through the origin, with its right angle at the origin; each
// view must show it in the corner where that view's axes put it.
struct ViewCase {
  RenderView view;
  Triangle triangle;
  bool unmirrored;  // the right angle at the lower left, otherwise at the lower right
};

TEST(RasterizerTest, EachViewLooksFromItsSide) {
  const ViewCase cases[] = {
      {.view = RenderView::Front, .triangle = {0, 0, 0, 1, 0, 0, 0, 0, 1}, .unmirrored = true},  // x to the right, z up
      {.view = RenderView::Back, .triangle = {0, 0, 0, 1, 0, 0, 0, 0, 1}, .unmirrored = false},  // x to the left
      {.view = RenderView::Left, .triangle = {0, 0, 0, 0, 1, 0, 0, 0, 1}, .unmirrored = false},  // y to the left
      {.view = RenderView::Right, .triangle = {0, 0, 0, 0, 1, 0, 0, 0, 1}, .unmirrored = true},  // y to the right
      {.view = RenderView::Top, .triangle = {0, 0, 0, 1, 0, 0, 0, 1, 0}, .unmirrored = true},  // x to the right, y up
      {.view = RenderView::Bottom, .triangle = {0, 0, 0, 1, 0, 0, 0, 1, 0}, .unmirrored = false},  // x to the left, y up
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.view));
    Model model;
    model.Add(c.triangle);
    RenderSettings settings = Settings(40, 40, c.view);
    settings.transparent = true;
    const Image image = Draw(model.Mesh(), settings);
    // Left and right of the middle, a little below it, and near the top.
    EXPECT_EQ(image.Alpha(7, 23), c.unmirrored ? 255 : 0);
    EXPECT_EQ(image.Alpha(32, 23), c.unmirrored ? 0 : 255);
    EXPECT_EQ(image.Alpha(20, 4), 0);
    EXPECT_EQ(image.stats.drawn, 1u);
  }
}

TEST(RasterizerTest, IsoShowsTopFrontAndRightSides) {
  // From (+1, -1, +1) with z up: the top in the upper middle, the y = 0 side lower left, the
  // x = 1 side lower right, each lit differently.
  Model cube;
  const Model grey = Cube();
  const uint32_t colors[6] = {0x101010, 0xF80000, 0x00F800, 0x101010, 0x101010, 0x0000F8};
  for (size_t i = 0; i < grey.Count(); ++i) {
    Triangle t;
    std::memcpy(t.data(), grey.records.data() + 50 * i + 12, sizeof t);
    cube.Add(t, colors[i / 2]);
  }
  const Image image = Draw(cube.Mesh(), Settings(100, 100));
  const uint32_t top = image.Rgb(50, 25), front = image.Rgb(30, 65), right = image.Rgb(70, 65);
  EXPECT_EQ(top & 0xFFFF, 0u);
  EXPECT_GT(top >> 16, 0u);
  EXPECT_EQ(front & 0xFF00FF, 0u);
  EXPECT_GT(front >> 8, 0u);
  EXPECT_EQ(right & 0xFFFF00, 0u);
  EXPECT_GT(right, 0u);
  // The three sides meet at the image's middle and the box's outline spans 90 % of its height.
  EXPECT_EQ(image.Rgb(50, 4), 0xFFFFFFu);
  EXPECT_NE(image.Rgb(50, 6), 0xFFFFFFu);
  EXPECT_NE(image.Rgb(50, 93), 0xFFFFFFu);
  EXPECT_EQ(image.Rgb(50, 95), 0xFFFFFFu);
}

TEST(RasterizerTest, InsideOutCubeIsDarker) {
  const Image outwards = Draw(Cube().Mesh(), Settings(64, 64));
  const Image inwards = Draw(Cube(0xC8C8C8, 0xC8C8C8, true).Mesh(), Settings(64, 64));
  // Every pixel of the model, the same three sides seen from behind their winding, is darker.
  int compared = 0;
  for (uint32_t y = 0; y < 64; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      if (outwards.Rgb(x, y) == 0xFFFFFFu) continue;
      ASSERT_LT(Brightness(inwards.Rgb(x, y)), Brightness(outwards.Rgb(x, y))) << "pixel " << x << ", " << y;
      ++compared;
    }
  }
  EXPECT_GT(compared, 64 * 64 / 2);
}

TEST(RasterizerTest, BothSidesOfAFacetAreLitTheBackDarker) {
  Model front, back;
  front.Add({0, 0, 0, 1, 0, 0, 0, 1, 0});
  back.Add({0, 0, 0, 0, 1, 0, 1, 0, 0});
  const uint32_t lit = Draw(front.Mesh(), Settings(8, 8, RenderView::Top)).Rgb(2, 5);
  const uint32_t behind = Draw(back.Mesh(), Settings(8, 8, RenderView::Top)).Rgb(2, 5);
  EXPECT_GT(Brightness(behind), 0);
  EXPECT_LT(Brightness(behind), Brightness(lit));
  EXPECT_GT(Brightness(behind) * 2, Brightness(lit));  // darker, not black
}

TEST(RasterizerTest, FacetsSharingEdgesLeaveNoGapAndNoSeam) {
  // A square cut into a fan of eight facets around its middle, seen from the top: every pixel
  // inside is fully covered, by exactly one colour, whatever the edges' slopes.
  Model fan;
  const float corners[8][2] = {{0, 0}, {0.5f, 0}, {1, 0}, {1, 0.5f}, {1, 1}, {0.5f, 1}, {0, 1}, {0, 0.5f}};
  for (int i = 0; i < 8; ++i) {
    const float* a = corners[i];
    const float* b = corners[(i + 1) % 8];
    fan.Add({0.5f, 0.5f, 0, a[0], a[1], 0, b[0], b[1], 0}, 0x808080);
  }
  for (uint32_t side : {37u, 64u, 101u}) {
    SCOPED_TRACE(side);
    RenderSettings settings = Settings(side, side, RenderView::Top);
    settings.transparent = true;
    const Image image = Draw(fan.Mesh(), settings);
    const uint32_t first = side / 20 + 1, last = side - side / 20 - 2;
    for (uint32_t y = first; y <= last; ++y)
      for (uint32_t x = first; x <= last; ++x) {
        ASSERT_EQ(image.Alpha(x, y), 255) << "pixel " << x << ", " << y;
        ASSERT_EQ(image.Rgb(x, y), image.Rgb(first, first)) << "pixel " << x << ", " << y;
      }
  }
}

TEST(RasterizerTest, SampleOnASharedEdgeGoesToTheFacetRightOfOrBelowIt) {
  // 40 pixels from the top: the unit square spans samples 4 to 76, so an edge at 36.5 / 72 of it
  // runs through the centres of sample column (or row) 40, the first of pixel 20. The facet that
  // does not own those samples comes first, so that drawing them twice, or never, shows.
  const float e = 36.5f / 72.0f;
  for (bool vertical : {true, false}) {
    SCOPED_TRACE(vertical ? "vertical edge" : "level edge");
    Model model;
    if (vertical) {
      model.Add({0, 0.5f, 0, e, 0, 0, e, 1, 0}, 0xF80000);  // left of the edge
      model.Add({e, 0, 0, 1, 0.5f, 0, e, 1, 0}, 0x0000F8);  // right of it: the owner
    } else {
      const float level = 1 - e;  // y grows upwards, rows downwards
      model.Add({0, level, 0, 1, level, 0, 0.5f, 1, 0}, 0xF80000);  // above the edge
      model.Add({0, level, 0, 0.5f, 0, 0, 1, level, 0}, 0x0000F8);  // below it: the owner
    }
    const Image image = Draw(model.Mesh(), Settings(40, 40, RenderView::Top));
    const uint32_t owner = image.Rgb(20, 20);
    const uint32_t other = vertical ? image.Rgb(19, 20) : image.Rgb(20, 19);
    EXPECT_EQ(owner & 0xFFFF00, 0u) << std::hex << owner;
    EXPECT_GT(owner & 0xFF, 150u);
    EXPECT_EQ(other & 0x00FFFF, 0u) << std::hex << other;
    EXPECT_GT(other >> 16, 150u);
  }
}

TEST(RasterizerTest, NearerFacetHidesFartherOneInAnyOrder) {
  const Triangle low{0, 0, 0, 1, 0, 0, 0, 1, 0}, high{0, 0, 1, 1, 0, 1, 0, 1, 1};
  for (bool highFirst : {false, true}) {
    SCOPED_TRACE(highFirst);
    Model model;
    model.Add(highFirst ? high : low, highFirst ? 0xF80000 : 0x0000F8);
    model.Add(highFirst ? low : high, highFirst ? 0x0000F8 : 0xF80000);
    const uint32_t seen = Draw(model.Mesh(), Settings(16, 16, RenderView::Top)).Rgb(4, 11);
    EXPECT_EQ(seen & 0xFFFF, 0u);
    EXPECT_NE(seen, 0u);
  }
}

TEST(RasterizerTest, TransparentBackgroundHasAlphaZeroAroundAndFullInside) {
  RenderSettings settings = Settings(50, 30);
  settings.transparent = true;
  const Image image = Draw(Cube(0xF80000).Mesh(), settings);
  EXPECT_EQ(image.channels, 4u);
  for (auto [x, y] : {std::pair{0u, 0u}, {49u, 0u}, {0u, 29u}, {49u, 29u}}) EXPECT_EQ(image.Alpha(x, y), 0);
  EXPECT_EQ(image.Alpha(25, 15), 255);
  // Edge pixels are partly covered, and their colour is the model's, not mixed with black.
  bool partial = false;
  for (uint32_t y = 0; y < 30; ++y)
    for (uint32_t x = 0; x < 50; ++x)
      if (image.Alpha(x, y) > 0 && image.Alpha(x, y) < 255) {
        partial = true;
        EXPECT_GT(image.Rgb(x, y) >> 16, 60u);
      }
  EXPECT_TRUE(partial);
}

TEST(RasterizerTest, BackgroundColourFillsWhatIsNotDrawn) {
  RenderSettings settings = Settings(20, 20, RenderView::Top);
  settings.background = 0x123456;
  const Image image = Draw(Cube().Mesh(), settings);
  EXPECT_EQ(image.channels, 3u);
  EXPECT_EQ(image.Rgb(0, 0), 0x123456u);
  EXPECT_EQ(image.Rgb(19, 19), 0x123456u);
  EXPECT_NE(image.Rgb(10, 10), 0x123456u);
}

TEST(RasterizerTest, SameBytesForAnyNumberOfThreads) {
  const Model sphere = Sphere(300, 250);  // 150,000 facets
  for (bool transparent : {false, true}) {
    SCOPED_TRACE(transparent);
    RenderSettings settings = Settings(300, 200);
    settings.transparent = transparent;
    settings.threads = 1;
    const Image one = Draw(sphere.Mesh(), settings);
    EXPECT_GT(one.stats.drawn, 10000u);
    for (unsigned threads : {2u, 4u, 7u}) {
      SCOPED_TRACE(threads);
      settings.threads = threads;
      const Image many = Draw(sphere.Mesh(), settings);
      EXPECT_EQ(many.pixels, one.pixels);
      EXPECT_EQ(many.stats.drawn, one.stats.drawn);
    }
  }
}

// Meshes whose facets hide one another in every way: for the test that leaving out what cannot
// show changes no pixel.
Model Twins() {
  // One large triangle again and again, the same on the grid, then with its vertices turned and
  // in another colour (the same samples, depths rounded otherwise), then mirrored (seen from behind).
  Model model;
  for (int i = 0; i < 40; ++i) model.Add({0, 0, 0, 1, 0, 0, 0, 1, 0.5f}, 0x808080);
  for (int i = 0; i < 5; ++i) model.Add({1, 0, 0, 0, 1, 0.5f, 0, 0, 0}, 0xF80000);
  model.Add({0, 0, 0, 0, 1, 0.5f, 1, 0, 0}, 0x0000F8);
  return model;
}

Model Layers(bool nearestFirst) {
  // Squares stacked along the view, in alternating colours, nearest first or last, with a
  // smaller one at the depth of the top one.
  Model model;
  for (int i = 0; i < 12; ++i) {
    const float z = static_cast<float>(nearestFirst ? 11 - i : i) / 11.0f;
    const uint32_t color = i % 2 ? 0xF80000 : 0x00F800;
    model.Add({0, 0, z, 1, 0, z, 1, 1, z}, color);
    model.Add({0, 0, z, 1, 1, z, 0, 1, z}, color);
  }
  model.Add({0.25f, 0.25f, 1, 0.75f, 0.25f, 1, 0.75f, 0.75f, 1}, 0x0000F8);
  return model;
}

Model Tangle() {
  // Large triangles at random, far and near in no order.
  Model model;
  uint32_t state = 7;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  };
  for (int i = 0; i < 400; ++i) {
    Triangle t;
    for (float& c : t) c = next();
    model.Add(t, static_cast<uint32_t>(i) * 0x10305u & 0xFFFFFF);
  }
  return model;
}

TEST(RasterizerTest, LeavingOutWhatCannotShowAndListingInGroupsChangeNoPixel) {
  struct Mesh {
    const char* name;
    Model model;
    bool leavesOut;  // whether something is hidden enough to be left out
  };
  const Mesh meshes[] = {{"cube", Cube(0xC8C8C8, 0xF80000), true},       {"inside-out cube", Cube(0xC8C8C8, 0xC8C8C8, true), true},
                         {"sphere", Sphere(200, 150), true},            {"twins", Twins(), true},
                         {"layers nearest first", Layers(true), true},  {"layers nearest last", Layers(false), false},
                         {"tangle", Tangle(), true}};
  struct Variant {
    const char* name;
    bool skipHidden;
    uint64_t listBudget;
    unsigned threads;
  };
  const Variant variants[] = {{"skipping", true, uint64_t{64} << 20, 1},
                              {"skipping, in groups of tiles", true, 64, 1},
                              {"in groups of tiles", false, 64, 1},
                              {"skipping, in groups, on threads", true, 4096, 3},
                              {"skipping, on threads", true, uint64_t{64} << 20, 4}};
  for (const Mesh& mesh : meshes) {
    for (const RenderView view : {RenderView::Iso, RenderView::Top, RenderView::Bottom}) {
      for (const bool transparent : {false, true}) {
        for (const auto& [width, height] : {std::pair{517u, 389u}, {130u, 70u}}) {
          SCOPED_TRACE(std::string(mesh.name) + ", view " + std::to_string(static_cast<int>(view)) +
                       (transparent ? ", transparent, " : ", ") + std::to_string(width) + "x" + std::to_string(height));
          RenderSettings everything = Settings(width, height, view);
          everything.transparent = transparent;
          everything.skipHidden = false;
          everything.listBudget = UINT64_MAX;
          const Image reference = Draw(mesh.model.Mesh(), everything);
          EXPECT_EQ(reference.stats.twins + reference.stats.hiddenInTiles, 0u);
          for (const Variant& variant : variants) {
            SCOPED_TRACE(variant.name);
            RenderSettings settings = everything;
            settings.skipHidden = variant.skipHidden;
            settings.listBudget = variant.listBudget;
            settings.threads = variant.threads;
            const Image image = Draw(mesh.model.Mesh(), settings);
            ASSERT_EQ(image.pixels, reference.pixels);
            EXPECT_EQ(image.stats.drawn, reference.stats.drawn);
            if (!variant.skipHidden) {
              EXPECT_EQ(image.stats.twins + image.stats.hiddenInTiles, 0u);
            }
          }
        }
      }
    }
    // At the largest size every mesh that hides something much has tiles covered whole.
    RenderSettings large = Settings(2000, 2000);
    const Image image = Draw(mesh.model.Mesh(), large);
    EXPECT_EQ(image.stats.twins + image.stats.hiddenInTiles > 0, mesh.leavesOut) << mesh.name;
  }
}

TEST(RasterizerTest, FacetsWithCoordinatesThatAreNotNumbersAreSkipped) {
  const Model cube = Cube();
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  Model spoiled;
  spoiled.Add({nan, 0, 0, 1, 0, 0, 0, 1, 0});
  spoiled.records.insert(spoiled.records.end(), cube.records.begin(), cube.records.end());
  spoiled.colors.insert(spoiled.colors.end(), cube.colors.begin(), cube.colors.end());
  spoiled.Add({0, 0, 0, 1e6f, 0, 0, 0, 0, -inf});
  spoiled.Add({0, inf, 0, 1, 0, 0, 0, 1, 0});
  const Image image = Draw(spoiled.Mesh(), Settings(32, 32));
  EXPECT_EQ(image.stats.skipped, 3u);
  EXPECT_EQ(image.stats.drawn, Draw(cube.Mesh(), Settings(32, 32)).stats.drawn);
  EXPECT_EQ(image.pixels, Draw(cube.Mesh(), Settings(32, 32)).pixels);
}

TEST(RasterizerTest, NothingToDrawGivesTheBackground) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<Triangle> triangles;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one point", {{2, 3, 4, 2, 3, 4, 2, 3, 4}, {2, 3, 4, 2, 3, 4, 2, 3, 4}}},
      {"one line", {{0, 0, 0, 1, 1, 1, 2, 2, 2}, {0, 0, 0, 2, 2, 2, 0, 0, 0}}},
      {"only not numbers", {{nan, nan, nan, 0, 0, 0, 1, 1, 1}}},
      {"edge-on from the top", {{0, 0, 0, 1, 0, 0, 0, 0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model model;
    for (const Triangle& t : c.triangles) model.Add(t);
    const Image image = Draw(model.Mesh(), Settings(9, 7, RenderView::Top));
    EXPECT_EQ(image.stats.drawn, 0u);
    for (uint32_t y = 0; y < 7; ++y)
      for (uint32_t x = 0; x < 9; ++x) ASSERT_EQ(image.Rgb(x, y), 0xFFFFFFu);
  }
}

TEST(RasterizerTest, OnePixelImageShowsTheModel) {
  // The four samples of the one pixel lie inside the 90 % the cube's top fills.
  const Image tiny = Draw(Cube(0xC8C8C8, 0xF80000).Mesh(), Settings(1, 1, RenderView::Top));
  EXPECT_EQ(tiny.Rgb(0, 0), Draw(Cube(0xC8C8C8, 0xF80000).Mesh(), Settings(50, 50, RenderView::Top)).Rgb(25, 25));
}

TEST(RasterizerTest, LargestImageComesInBandsFromTheTop) {
  const Model cube = Cube(0xC8C8C8, 0xF80000);
  RenderSettings settings = Settings(Rasterizer::kMaxSide, Rasterizer::kMaxSide, RenderView::Top);
  settings.threads = 4;
  uint32_t nextRow = 0;
  uint32_t corner = 0, middle = 0;
  const size_t rowBytes = size_t{Rasterizer::kMaxSide} * 3;
  Rasterizer::Render(cube.Mesh(), settings, [&](uint32_t firstRow, uint32_t rows, const uint8_t* pixels) {
    EXPECT_EQ(firstRow, nextRow);
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t y = firstRow + r;
      if (y == 0) corner = uint32_t{pixels[0]} << 16 | uint32_t{pixels[1]} << 8 | pixels[2];
      if (y == Rasterizer::kMaxSide / 2) {
        const uint8_t* p = pixels + r * rowBytes + rowBytes / 2;
        middle = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
      }
    }
    nextRow = firstRow + rows;
    return true;
  });
  EXPECT_EQ(nextRow, Rasterizer::kMaxSide);
  EXPECT_EQ(corner, 0xFFFFFFu);
  EXPECT_EQ(middle, Draw(cube.Mesh(), Settings(50, 50, RenderView::Top)).Rgb(25, 25));
}

TEST(RasterizerTest, SinkCanStopTheDrawing) {
  int bands = 0;
  Rasterizer::Render(Cube().Mesh(), Settings(100, 4000), [&](uint32_t, uint32_t, const uint8_t*) {
    ++bands;
    return false;
  });
  EXPECT_EQ(bands, 1);
}

TEST(RasterizerTest, SidesOutsideTheRangeAreRefused) {
  const Model cube = Cube();
  for (auto [width, height] : {std::pair{0u, 10u}, {10u, 0u}, {Rasterizer::kMaxSide + 1, 10u}, {10u, 100000u}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    EXPECT_THROW(Rasterizer::RenderImage(cube.Mesh(), Settings(width, height)), std::invalid_argument);
  }
}

TEST(RasterizerTest, ViewsAreNamed) {
  EXPECT_EQ(zevastl::ParseRenderView("iso"), RenderView::Iso);
  EXPECT_EQ(zevastl::ParseRenderView("bottom"), RenderView::Bottom);
  EXPECT_EQ(zevastl::ParseRenderView("Top"), std::nullopt);
  EXPECT_EQ(zevastl::ParseRenderView(""), std::nullopt);
}

}  // namespace
