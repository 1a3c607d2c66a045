// Facets into fixed point, their depth planes and colours, and each into the tiles it reaches.
#include "TileBinning.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <utility>

namespace zevastl::render {

namespace {

constexpr int32_t kSplatSamples = 4;  // facets whose box holds this few samples are tested at once
constexpr int64_t kTwinSamples = 256;  // triangles whose box holds this many are looked up for twins

// Rounds to the nearest fixed-point value inside [0, limit] samples.
int32_t ToFixed(double samples, uint32_t limit) noexcept {
  const double fixed = std::clamp(samples * kSubOne, 0.0, static_cast<double>(int64_t{limit} * kSubOne));
  return static_cast<int32_t>(fixed + 0.5);
}

// The first sample index whose centre is at or after fixed point value v, and the last at or
// before it.
int32_t FirstSampleFrom(int64_t v) noexcept { return static_cast<int32_t>((v - kSubHalf + kSubOne - 1) >> kSubBits); }
int32_t LastSampleTo(int64_t v) noexcept { return static_cast<int32_t>((v - kSubHalf) >> kSubBits); }

// What decides where and how deep a triangle draws: its vertices on the grid and its depth plane.
bool SameOnTheGrid(const Triangle& a, const Triangle& b) noexcept {
  return std::memcmp(a.x, b.x, sizeof a.x) == 0 && std::memcmp(a.y, b.y, sizeof a.y) == 0 &&
         std::bit_cast<uint32_t>(a.depth) == std::bit_cast<uint32_t>(b.depth) &&
         std::bit_cast<uint32_t>(a.depthDx) == std::bit_cast<uint32_t>(b.depthDx) &&
         std::bit_cast<uint32_t>(a.depthDy) == std::bit_cast<uint32_t>(b.depthDy);
}

// The triangles binned so far, found by what SameOnTheGrid compares. The hash is keyed per
// process and a probe gives up after a few slots, so that no file can make the search slow:
// a triangle whose twin is not found is drawn, which changes only the time, never the image.
class SeenTriangles {
 public:
  explicit SeenTriangles(const std::vector<Triangle>& triangles) : triangles_(triangles), slots_(kFirstSlots, 0) {}

  // True when an earlier triangle is the same as t; otherwise t is remembered as triangle index.
  bool Seen(const Triangle& t, uint32_t index) {
    if (2 * (count_ + 1) > slots_.size()) Grow();
    const uint64_t hash = Hash(t);
    const uint64_t tag = hash & kTagBits;
    const size_t mask = slots_.size() - 1;
    for (size_t step = 0; step < kProbe; ++step) {
      uint64_t& slot = slots_[(hash + step) & mask];
      if (slot == 0) {
        slot = tag | (uint64_t{index} + 1);
        ++count_;
        return false;
      }
      if ((slot & kTagBits) == tag && SameOnTheGrid(triangles_[(slot & ~kTagBits) - 1], t)) return true;
    }
    return false;
  }

 private:
  static constexpr size_t kFirstSlots = 1024;
  static constexpr size_t kProbe = 32;
  static constexpr uint64_t kTagBits = 0xFFFFFFFF00000000ull;

  static uint64_t Key() {
    static const uint64_t key = [] {
      std::random_device random;
      return uint64_t{random()} << 32 | random();
    }();
    return key;
  }
  static uint64_t Hash(const Triangle& t) noexcept {
    const uint32_t words[9] = {static_cast<uint32_t>(t.x[0]), static_cast<uint32_t>(t.x[1]),
                               static_cast<uint32_t>(t.x[2]), static_cast<uint32_t>(t.y[0]),
                               static_cast<uint32_t>(t.y[1]), static_cast<uint32_t>(t.y[2]),
                               std::bit_cast<uint32_t>(t.depth), std::bit_cast<uint32_t>(t.depthDx),
                               std::bit_cast<uint32_t>(t.depthDy)};
    uint64_t h = Key();
    for (const uint32_t w : words) {
      h = (h ^ w) * 0x9E3779B97F4A7C15ull;
      h ^= h >> 29;
    }
    // The finalizer of MurmurHash3, so that the low bits, which pick the slot, depend on all.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
  }
  void Grow() {
    std::vector<uint64_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    count_ = 0;
    const size_t mask = slots_.size() - 1;
    for (const uint64_t entry : old) {
      if (entry == 0) continue;
      const uint64_t hash = Hash(triangles_[(entry & ~kTagBits) - 1]);
      for (size_t step = 0; step < kProbe; ++step) {
        uint64_t& slot = slots_[(hash + step) & mask];
        if (slot != 0) continue;
        slot = entry;
        ++count_;
        break;
      }
    }
  }

  const std::vector<Triangle>& triangles_;
  // The hash's upper half, to compare triangles only when it matches, and the triangle's index + 1;
  // 0 for an empty slot.
  std::vector<uint64_t> slots_;
  size_t count_ = 0;
};

}  // namespace

void BinFacets(const RenderMesh& mesh, const Camera& camera, const TileGrid& grid, uint64_t begin, uint64_t end,
               TileBins& bins, uint64_t budget, bool skipHidden) {
  const size_t tiles = grid.Tiles();
  bins.tileStart.assign(tiles + 1, 0);
  std::vector<uint32_t> order;  // every entry once, in record order
  SeenTriangles seen(bins.triangles);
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
    ++bins.drawn;
    // Only triangles of many samples are looked up: copies of a small one cost little to draw.
    if (skipHidden && int64_t{lastX - firstX + 1} * (lastY - firstY + 1) >= kTwinSamples &&
        seen.Seen(t, static_cast<uint32_t>(bins.triangles.size()))) {
      ++bins.twins;
      continue;
    }
    order.push_back(static_cast<uint32_t>(bins.triangles.size()));
    bins.triangles.push_back(t);
    grid.ForEachTile(t, [&](size_t tile) { ++bins.tileStart[tile + 1]; });
  }
  for (size_t tile = 0; tile < tiles; ++tile) bins.tileStart[tile + 1] += bins.tileStart[tile];
  bins.listed = bins.tileStart[tiles] <= budget;
  if (!bins.listed) {
    bins.order = std::move(order);
    return;
  }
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

void ListGroup(const TileBins& bins, const TileGrid& grid, size_t firstTile, size_t lastTile, TileGroup& group) {
  group.firstTile = firstTile;
  group.start.resize(lastTile - firstTile + 1);
  for (size_t tile = firstTile; tile <= lastTile; ++tile)
    group.start[tile - firstTile] = bins.tileStart[tile] - bins.tileStart[firstTile];
  group.entries.resize(group.start.back());
  std::vector<uint64_t> fill(group.start.begin(), group.start.end() - 1);
  const uint32_t firstRow = static_cast<uint32_t>(firstTile / grid.tilesX);
  const uint32_t lastRow = static_cast<uint32_t>((lastTile - 1) / grid.tilesX);
  for (const uint32_t entry : bins.order) {
    if (entry & kSplatFlag) {
      const Splat& splat = bins.splats[entry & ~kSplatFlag];
      const size_t tile = grid.TileOf(splat.x, splat.y);
      if (tile >= firstTile && tile < lastTile) group.entries[fill[tile - firstTile]++] = entry;
      continue;
    }
    // The tiles of the triangle's box that are in the group, row by row.
    const Triangle& t = bins.triangles[entry];
    const uint32_t top = std::max(static_cast<uint32_t>(t.minY) / kTileSamples, firstRow);
    const uint32_t bottom = std::min(static_cast<uint32_t>(t.maxY) / kTileSamples, lastRow);
    const size_t left = static_cast<uint32_t>(t.minX) / kTileSamples;
    const size_t right = static_cast<uint32_t>(t.maxX) / kTileSamples;
    for (uint32_t ty = top; ty <= bottom; ++ty) {
      const size_t row = size_t{ty} * grid.tilesX;
      const size_t from = std::max(row + left, firstTile), to = std::min(row + right + 1, lastTile);
      for (size_t tile = from; tile < to; ++tile) group.entries[fill[tile - firstTile]++] = entry;
    }
  }
}

}  // namespace zevastl::render
