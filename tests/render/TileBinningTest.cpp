// The tile binning on its own: which tiles a facet is entered in, in what order, and which facets
// are left out.
#include "TileBinning.h"

#include "RenderTestMesh.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using zevastl::RenderView;
using zevastl::render::BinFacets;
using zevastl::render::ListGroup;
using zevastl::render::TileGroup;
using zevastl::render::Camera;
using zevastl::render::kSplatFlag;
using zevastl::render::kTilePixels;
using zevastl::render::TileBins;
using zevastl::render::TileGrid;
using zevastl::test::Model;

// A 256 x 256 image (4 x 4 tiles, 512 x 512 samples) looking from the top at the square
// [0, 230.4] x [0, 230.4], which the margin makes 460.8 samples wide: two samples to a unit. A
// point (x, y) lands on sample (2 x + 25.6, 486.4 - 2 y), pixel (x + 12.8, 243.2 - y).
struct Scene {
  Model model;
  TileGrid grid{4 * kTilePixels, 4 * kTilePixels};
  Camera camera{RenderView::Top, grid.samplesX, grid.samplesY};

  Scene() {
    zevastl::render::Bounds box;
    box.Add({0, 0, 0});
    box.Add({230.4, 230.4, 1});
    box.finite = 1;
    camera.Fit(box);
  }
  TileBins Bin(uint64_t budget = UINT64_MAX, bool skipHidden = true) {
    TileBins bins;
    BinFacets(model.Mesh(), camera, grid, 0, model.Count(), bins, budget, skipHidden);
    return bins;
  }
  // The tiles whose entries name the triangle or splat entry.
  static std::set<size_t> TilesOf(const TileBins& bins, uint32_t entry) {
    std::set<size_t> tiles;
    for (size_t tile = 0; tile + 1 < bins.tileStart.size(); ++tile)
      for (uint64_t i = bins.tileStart[tile]; i < bins.tileStart[tile + 1]; ++i)
        if (bins.tileEntries[i] == entry) tiles.insert(tile);
    return tiles;
  }
};

TEST(TileBinningTest, FacetIsEnteredInEveryTileItsBoxTouchesAndNoOther) {
  Scene scene;
  // In the upper left corner of the image (y up in the model is up in the image), across the
  // first tile border both ways.
  scene.model.Add({20, 236, 0, 100, 236, 0, 20, 156, 0});
  const TileBins bins = scene.Bin();
  ASSERT_EQ(bins.triangles.size(), 1u);
  EXPECT_EQ(bins.drawn, 1u);
  EXPECT_EQ(bins.tileStart.size(), scene.grid.Tiles() + 1);
  EXPECT_EQ(Scene::TilesOf(bins, 0), (std::set<size_t>{0, 1, 4, 5}));
  EXPECT_EQ(bins.tileEntries.size(), 4u);
}

TEST(TileBinningTest, EntriesOfATileKeepTheRecordOrder) {
  Scene scene;
  for (int i = 0; i < 5; ++i) {
    const float x = 10.0f + 8.0f * static_cast<float>(i);
    scene.model.Add({x, 200, 0, x + 30, 200, 0, x, 170, static_cast<float>(i) / 10});
  }
  const TileBins bins = scene.Bin();
  ASSERT_EQ(bins.triangles.size(), 5u);
  const size_t tile = 0;
  ASSERT_EQ(bins.EntriesOf(tile), 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(bins.tileEntries[bins.tileStart[tile] + i], i);
}

TEST(TileBinningTest, FacetsOfAFewSamplesBecomeSamplesAndTheRestAreLeftOut) {
  Scene scene;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Around the centre of sample (200, 311), its box one or two samples a side: samples.
  scene.model.Add({87.15f, 87.15f, 0, 87.95f, 87.15f, 0, 87.15f, 87.95f, 0});
  scene.model.Add({nan, 0, 0, 10, 0, 0, 0, 10, 0});                           // not finite
  scene.model.Add({10, 10, 0, 20, 20, 0, 30, 30, 0});                         // no area
  scene.model.Add({50.30f, 50.30f, 0, 50.35f, 50.30f, 0, 50.30f, 50.35f, 0});  // between sample centres
  const TileBins bins = scene.Bin();
  EXPECT_TRUE(bins.triangles.empty());
  ASSERT_FALSE(bins.splats.empty());
  EXPECT_LE(bins.splats.size(), 4u);
  EXPECT_EQ(bins.drawn, 1u);
  for (uint32_t s = 0; s < bins.splats.size(); ++s) {
    EXPECT_EQ(Scene::TilesOf(bins, kSplatFlag | s), (std::set<size_t>{scene.grid.TileOf(200, 311)}));
    EXPECT_GE(bins.splats[s].x, 200);
    EXPECT_LE(bins.splats[s].x, 201);
    EXPECT_GE(bins.splats[s].y, 310);
    EXPECT_LE(bins.splats[s].y, 311);
  }
  EXPECT_EQ(bins.tileEntries.size(), bins.splats.size());
}

TEST(TileBinningTest, ListsBeyondTheBudgetAreMadeByGroupsOfTilesAlike) {
  Scene scene;
  // Facets of every size, across tiles and inside one, and small ones that become samples.
  uint32_t state = 11;
  auto next = [&](float most) {
    state = state * 1664525u + 1013904223u;
    return most * static_cast<float>(state >> 8) / 16777216.0f;
  };
  for (int i = 0; i < 300; ++i) {
    const float size = i % 3 == 0 ? 1.0f : i % 3 == 1 ? 20.0f : 200.0f;
    const float x = next(230), y = next(230);
    scene.model.Add({x, y, next(1), x + next(size), y, next(1), x, y + next(size), next(1)});
  }
  const TileBins listed = scene.Bin();
  ASSERT_TRUE(listed.listed);
  ASSERT_FALSE(listed.splats.empty());
  const TileBins walked = scene.Bin(listed.tileEntries.size() - 1);
  ASSERT_FALSE(walked.listed);
  EXPECT_TRUE(walked.tileEntries.empty());
  EXPECT_EQ(walked.tileStart, listed.tileStart);
  EXPECT_EQ(walked.drawn, listed.drawn);
  const size_t tiles = scene.grid.Tiles();
  for (const auto& [first, last] : {std::pair<size_t, size_t>{0, tiles}, {0, 1}, {3, 9}, {5, 6}, {tiles - 1, tiles}}) {
    SCOPED_TRACE(std::to_string(first) + " to " + std::to_string(last));
    TileGroup group;
    ListGroup(walked, scene.grid, first, last, group);
    for (size_t tile = first; tile < last; ++tile) {
      const std::vector<uint32_t> expected(listed.tileEntries.begin() + static_cast<ptrdiff_t>(listed.tileStart[tile]),
                                           listed.tileEntries.begin() + static_cast<ptrdiff_t>(listed.tileStart[tile + 1]));
      const std::vector<uint32_t> made(group.entries.begin() + static_cast<ptrdiff_t>(group.start[tile - first]),
                                       group.entries.begin() + static_cast<ptrdiff_t>(group.start[tile - first + 1]));
      ASSERT_EQ(made, expected) << "tile " << tile;
    }
  }
}

TEST(TileBinningTest, TriangleTheSameOnTheGridAsAnEarlierOneIsLeftOut) {
  Scene scene;
  for (int i = 0; i < 3; ++i) scene.model.Add({20, 200, 0.5f, 150, 200, 0.5f, 20, 60, 0.5f}, 0x808080);
  scene.model.Add({20, 200, 0.5f, 150, 200, 0.5f, 20, 60, 0.5f}, 0xF80000);  // another colour: never seen
  scene.model.Add({150, 200, 0.5f, 20, 60, 0.5f, 20, 200, 0.5f});             // turned: its depths round apart
  scene.model.Add({20, 200, 0.5f, 150, 200, 0.5f, 20, 60, 0.25f});            // tilted
  const TileBins bins = scene.Bin();
  EXPECT_EQ(bins.drawn, 6u);
  EXPECT_EQ(bins.twins, 3u);
  EXPECT_EQ(bins.triangles.size(), 3u);
  const TileBins all = scene.Bin(UINT64_MAX, false);
  EXPECT_EQ(all.twins, 0u);
  EXPECT_EQ(all.triangles.size(), 6u);
}

}  // namespace
