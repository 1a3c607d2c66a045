// The sample grid cut into tiles, and the facets of a range of records sorted into the tiles they
// reach: each in fixed point, ready to draw, in record order within every tile.
#pragma once

#include "RenderCamera.h"
#include "RenderSettings.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace zevastl::render {

// Vertex positions are snapped to 1/256 of a sample, so edge functions are exact integers and
// the fill rule can decide a sample on a shared edge once, for one of the two facets.
inline constexpr int kSubBits = 8;
inline constexpr int64_t kSubOne = int64_t{1} << kSubBits;
inline constexpr int64_t kSubHalf = kSubOne / 2;
inline constexpr uint32_t kSamplesPerSide = 2;  // 2 x 2 samples per pixel
inline constexpr uint32_t kTilePixels = 64;     // a tile is 64 x 64 pixels
inline constexpr uint32_t kTileSamples = kTilePixels * kSamplesPerSide;
inline constexpr uint32_t kSplatFlag = 0x80000000u;  // marks a tile entry that is a sample, not a triangle
inline constexpr uint32_t kCovered = 0xFF000000u;    // marks a sample a facet was drawn on

// A facet ready to draw: vertices in fixed point on the sample grid, ordered so that the edge
// functions are positive inside, the samples its box covers, its depth plane and its colour.
// Kept small: a large model has millions of them.
struct Triangle {
  int32_t x[3], y[3];
  int16_t minX, maxX, minY, maxY;  // sample indices, inclusive, inside the image
  float depth, depthDx, depthDy;   // depth at vertex 0 and its change per fixed-point unit
  uint32_t color;
};
static_assert(kRenderMaxSide * kSamplesPerSide - 1 <= INT16_MAX, "sample indices fit a Triangle");

// One sample that a small facet covers: most facets of a large model cover one sample or none,
// and are cheaper tested once than kept as triangles.
struct Splat {
  uint16_t x, y;  // sample indices
  float depth;
  uint32_t color;
};

// The edge functions of a triangle: positive inside, with the fill rule's bias.
struct Edges {
  int64_t dx[3], dy[3], bias[3];

  explicit Edges(const Triangle& t) noexcept {
    for (int k = 0; k < 3; ++k) {
      const int n = (k + 1) % 3;
      dx[k] = int64_t{t.x[n]} - t.x[k];
      dy[k] = int64_t{t.y[n]} - t.y[k];
      // Top-left rule: a sample exactly on an edge belongs to the facet only when the edge is a
      // top edge (level, the facet below it) or a left edge, so facets that share an edge never
      // both draw, nor both miss, a sample on it.
      const bool topLeft = dy[k] < 0 || (dy[k] == 0 && dx[k] > 0);
      bias[k] = topLeft ? 0 : -1;
    }
  }
  // Edge k's function at the fixed-point position (px, py).
  int64_t At(const Triangle& t, int k, int64_t px, int64_t py) const noexcept {
    return dx[k] * (py - t.y[k]) - dy[k] * (px - t.x[k]) + bias[k];
  }
};

// Whether every sample of [left, right] x [top, bottom] (sample indices, inclusive) is inside t:
// the edge functions are linear, so it is enough that the four corners are.
inline bool Covers(const Triangle& t, int32_t left, int32_t top, int32_t right, int32_t bottom) noexcept {
  if (t.minX > left || t.maxX < right || t.minY > top || t.maxY < bottom) return false;
  const Edges edges(t);
  for (const int32_t sx : {left, right})
    for (const int32_t sy : {top, bottom})
      for (int k = 0; k < 3; ++k)
        if (edges.At(t, k, int64_t{sx} * kSubOne + kSubHalf, int64_t{sy} * kSubOne + kSubHalf) < 0) return false;
  return true;
}

// Bounds on the depths the rasterizer gives t's samples in [left, right] x [top, bottom]: at
// least farthest, at most nearest. The plane's extremes over a rectangle are at its corners;
// the margin, far above the rounding of the few double operations that make a sample's depth,
// keeps the bounds true of the rounded depths too, and the rounding to float afterwards keeps
// their order.
struct DepthBounds {
  double farthest, nearest;
};
inline DepthBounds DepthOver(const Triangle& t, int32_t left, int32_t top, int32_t right, int32_t bottom) noexcept {
  double low = std::numeric_limits<double>::infinity(), high = -low, size = 0;
  for (const int32_t sx : {left, right}) {
    for (const int32_t sy : {top, bottom}) {
      const double across = double{t.depthDx} * static_cast<double>(int64_t{sx} * kSubOne + kSubHalf - t.x[0]);
      const double down = double{t.depthDy} * static_cast<double>(int64_t{sy} * kSubOne + kSubHalf - t.y[0]);
      const double depth = double{t.depth} + down + across;
      low = std::min(low, depth);
      high = std::max(high, depth);
      size = std::max(size, std::abs(double{t.depth}) + std::abs(down) + std::abs(across));
    }
  }
  const double margin = 1e-9 * size + 1e-300;
  return {low - margin, high + margin};
}

// The samples of an image of width x height pixels, in tiles of kTilePixels a side (the last row
// and column of tiles may be cut short).
struct TileGrid {
  TileGrid(uint32_t width, uint32_t height) noexcept
      : samplesX(width * kSamplesPerSide),
        samplesY(height * kSamplesPerSide),
        tilesX((width + kTilePixels - 1) / kTilePixels),
        tilesY((height + kTilePixels - 1) / kTilePixels) {}

  size_t Tiles() const noexcept { return size_t{tilesX} * tilesY; }
  size_t TileOf(int32_t sx, int32_t sy) const noexcept {
    return size_t{static_cast<uint32_t>(sy) / kTileSamples} * tilesX + static_cast<uint32_t>(sx) / kTileSamples;
  }
  // Calls visit(tile index) for each tile the triangle's samples touch.
  template <class Visit>
  void ForEachTile(const Triangle& t, Visit&& visit) const {
    const uint32_t left = static_cast<uint32_t>(t.minX) / kTileSamples;
    const uint32_t right = static_cast<uint32_t>(t.maxX) / kTileSamples;
    const uint32_t top = static_cast<uint32_t>(t.minY) / kTileSamples;
    const uint32_t bottom = static_cast<uint32_t>(t.maxY) / kTileSamples;
    for (uint32_t ty = top; ty <= bottom; ++ty)
      for (uint32_t tx = left; tx <= right; ++tx) visit(size_t{ty} * tilesX + tx);
  }

  uint32_t samplesX, samplesY;
  uint32_t tilesX, tilesY;
};

// The facets of one contiguous range of records that reach samples, and for each tile its
// entries (triangles, or samples of small facets marked with kSplatFlag) in record order.
// The entries of all tiles together grow with facets times tiles, so they are kept only when
// they fit the budget the binning was given (listed); otherwise order keeps every entry once,
// in record order, and ListGroup makes the lists of a few tiles at a time from it.
struct TileBins {
  std::vector<Triangle> triangles;
  std::vector<Splat> splats;
  std::vector<uint64_t> tileStart;  // tiles + 1 offsets into tileEntries, also when not listed
  std::vector<uint32_t> tileEntries;
  std::vector<uint32_t> order;  // when not listed
  bool listed = true;
  uint64_t drawn = 0;   // facets that reach a sample
  uint64_t twins = 0;  // facets left out as the same on the grid as an earlier one

  uint64_t EntriesOf(size_t tile) const noexcept { return tileStart[tile + 1] - tileStart[tile]; }
  uint64_t EntriesOf(size_t firstTile, size_t lastTile) const noexcept {
    return tileStart[lastTile] - tileStart[firstTile];
  }
};

// Sorts records [begin, end) of mesh, as camera sees them, into the tiles of grid, keeping the
// tiles' lists when they hold at most budget entries. Facets with a coordinate that is not
// finite, of no area on the grid, or between samples are left out; so, when skipHidden, is a
// triangle exactly the same on the grid, vertex for vertex and in depth, as an earlier one: it
// covers the same samples at the same depths, and a sample keeps the first facet of the
// greatest depth, so it could never show. Throws std::bad_alloc when memory runs out.
void BinFacets(const RenderMesh& mesh, const Camera& camera, const TileGrid& grid, uint64_t begin, uint64_t end,
               TileBins& bins, uint64_t budget = UINT64_MAX, bool skipHidden = true);

// The entries of tiles [firstTile, lastTile) (in row-major order) of bins, which were not listed,
// made by walking its entries once: the same lists, in the same order, as listed bins hold.
struct TileGroup {
  size_t firstTile = 0;
  std::vector<uint64_t> start;  // lastTile - firstTile + 1 offsets into entries
  std::vector<uint32_t> entries;
};
void ListGroup(const TileBins& bins, const TileGrid& grid, size_t firstTile, size_t lastTile, TileGroup& group);

}  // namespace zevastl::render
