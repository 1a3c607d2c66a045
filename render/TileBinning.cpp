// Facets into fixed point, their depth planes and colours, and each into the tiles it reaches.
#include "TileBinning.h"

#include <algorithm>
#include <utility>

namespace zevastl::render {

namespace {

constexpr int32_t kSplatSamples = 4;  // facets whose box holds this few samples are tested at once

// Rounds to the nearest fixed-point value inside [0, limit] samples.
int32_t ToFixed(double samples, uint32_t limit) noexcept {
  const double fixed = std::clamp(samples * kSubOne, 0.0, static_cast<double>(int64_t{limit} * kSubOne));
  return static_cast<int32_t>(fixed + 0.5);
}

// The first sample index whose centre is at or after fixed point value v, and the last at or
// before it.
int32_t FirstSampleFrom(int64_t v) noexcept { return static_cast<int32_t>((v - kSubHalf + kSubOne - 1) >> kSubBits); }
int32_t LastSampleTo(int64_t v) noexcept { return static_cast<int32_t>((v - kSubHalf) >> kSubBits); }

}  // namespace

void BinFacets(const RenderMesh& mesh, const Camera& camera, const TileGrid& grid, uint64_t begin, uint64_t end,
               TileBins& bins) {
  const size_t tiles = grid.Tiles();
  bins.tileStart.assign(tiles + 1, 0);
  std::vector<uint32_t> order;  // every entry once, in record order
  for (uint64_t i = begin; i < end; ++i) {
    const uint8_t* record = RecordOf(mesh, i);
    const Vector v[3] = {LoadVertex(record, 0), LoadVertex(record, 1), LoadVertex(record, 2)};
    if (!IsFinite(v[0]) || !IsFinite(v[1]) || !IsFinite(v[2])) continue;
    Triangle t;
    double depth[3];
    for (int k = 0; k < 3; ++k) {
      const Projected p = camera.Project(v[k]);
      t.x[k] = ToFixed(p.x, grid.samplesX);
      t.y[k] = ToFixed(p.y, grid.samplesY);
      depth[k] = p.depth;
    }
    const int64_t area = (int64_t{t.x[1]} - t.x[0]) * (int64_t{t.y[2]} - t.y[0]) -
                         (int64_t{t.y[1]} - t.y[0]) * (int64_t{t.x[2]} - t.x[0]);
    if (area == 0) continue;
    // With y growing downwards, a facet whose winding turns counter-clockwise as the camera
    // sees it, that is one facing the camera, has a negative area here.
    const bool front = area < 0;
    if (front) {
      std::swap(t.x[1], t.x[2]);
      std::swap(t.y[1], t.y[2]);
      std::swap(depth[1], depth[2]);
    }
    const int32_t minX = std::min({t.x[0], t.x[1], t.x[2]}), maxX = std::max({t.x[0], t.x[1], t.x[2]});
    const int32_t minY = std::min({t.y[0], t.y[1], t.y[2]}), maxY = std::max({t.y[0], t.y[1], t.y[2]});
    const int32_t firstX = std::max(FirstSampleFrom(minX), 0);
    const int32_t lastX = std::min(LastSampleTo(maxX), static_cast<int32_t>(grid.samplesX) - 1);
    const int32_t firstY = std::max(FirstSampleFrom(minY), 0);
    const int32_t lastY = std::min(LastSampleTo(maxY), static_cast<int32_t>(grid.samplesY) - 1);
    if (firstX > lastX || firstY > lastY) continue;  // smaller than a sample, and between samples
    t.minX = static_cast<int16_t>(firstX);
    t.maxX = static_cast<int16_t>(lastX);
    t.minY = static_cast<int16_t>(firstY);
    t.maxY = static_cast<int16_t>(lastY);

    const double area2 = static_cast<double>(front ? -area : area);
    const double dx1 = t.x[1] - t.x[0], dy1 = t.y[1] - t.y[0], dx2 = t.x[2] - t.x[0], dy2 = t.y[2] - t.y[0];
    const double dz1 = depth[1] - depth[0], dz2 = depth[2] - depth[0];
    t.depth = static_cast<float>(depth[0]);
    t.depthDx = static_cast<float>((dz1 * dy2 - dz2 * dy1) / area2);
    t.depthDy = static_cast<float>((dz2 * dx1 - dz1 * dx2) / area2);
    t.color = camera.Shade(mesh.colors ? mesh.colors[i] : mesh.baseColor, v, front) | kCovered;

    if ((lastX - firstX + 1) * (lastY - firstY + 1) <= kSplatSamples) {
      // The same test and depth as the rasterizer's for a triangle, once per sample.
      const Edges edges(t);
      bool reached = false;
      for (int32_t sy = firstY; sy <= lastY; ++sy) {
        const int64_t py = int64_t{sy} * kSubOne + kSubHalf;
        for (int32_t sx = firstX; sx <= lastX; ++sx) {
          const int64_t px = int64_t{sx} * kSubOne + kSubHalf;
          if ((edges.At(t, 0, px, py) | edges.At(t, 1, px, py) | edges.At(t, 2, px, py)) < 0) continue;
          const float z = static_cast<float>(double{t.depth} + double{t.depthDy} * static_cast<double>(py - t.y[0]) +
                                             double{t.depthDx} * static_cast<double>(px - t.x[0]));
          order.push_back(kSplatFlag | static_cast<uint32_t>(bins.splats.size()));
          bins.splats.push_back({static_cast<uint16_t>(sx), static_cast<uint16_t>(sy), z, t.color});
          ++bins.tileStart[grid.TileOf(sx, sy) + 1];
          reached = true;
        }
      }
      bins.drawn += reached;
      continue;
    }
    order.push_back(static_cast<uint32_t>(bins.triangles.size()));
    bins.triangles.push_back(t);
    ++bins.drawn;
    grid.ForEachTile(t, [&](size_t tile) { ++bins.tileStart[tile + 1]; });
  }
  for (size_t tile = 0; tile < tiles; ++tile) bins.tileStart[tile + 1] += bins.tileStart[tile];
  bins.tileEntries.resize(bins.tileStart[tiles]);
  std::vector<uint64_t> fill(bins.tileStart.begin(), bins.tileStart.end() - 1);
  for (const uint32_t entry : order) {
    if (entry & kSplatFlag) {
      const Splat& splat = bins.splats[entry & ~kSplatFlag];
      bins.tileEntries[fill[grid.TileOf(splat.x, splat.y)]++] = entry;
    } else {
      grid.ForEachTile(bins.triangles[entry], [&](size_t tile) { bins.tileEntries[fill[tile]++] = entry; });
    }
  }
}

}  // namespace zevastl::render
