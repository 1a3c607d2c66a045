// Draws the binned facets of each tile with edge functions over its grid of samples, one band of
// tile rows at a time; tiles may run on several threads, and each pixel's result depends only on
// the facets in file order, so the image does not depend on how many threads drew it.
#include "Rasterizer.h"

#include "RenderCamera.h"
#include "TileBinning.h"

#include "ZEVAParallel.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <span>
#include <stdexcept>

namespace zevastl {

namespace {

using render::Bounds;
using render::Camera;
using render::Edges;
using render::kSamplesPerSide;
using render::kSplatFlag;
using render::kSubHalf;
using render::kSubOne;
using render::kTilePixels;
using render::kTileSamples;
using render::Splat;
using render::TileBins;
using render::TileGrid;
using render::TileGroup;
using render::Triangle;

constexpr size_t kBandBytes = size_t{16} << 20;  // the image is handed out in bands of about this size
constexpr uint64_t kFacetsPerChunk = 32768;      // fewer facets than this are not worth a thread
// A chunk's facets, and the up to four samples of each small one, are counted in 31 bits.
constexpr uint64_t kMostFacetsPerChunk = uint64_t{1} << 28;
constexpr uint32_t kTilesPerWorker = 8;        // a thread costs about as much as drawing this many tiles
constexpr uint64_t kEntriesPerWorker = 65536;  // or as drawing this many small facets
// A tile keeps how far its samples may be in blocks of this many samples a side, so that a facet is
// left out of the blocks that nearer ones already cover, also where they do not cover its tile.
constexpr uint32_t kBlockSamples = 16;
constexpr uint32_t kBlocksPerSide = kTileSamples / kBlockSamples;
constexpr uint8_t kLooksPerBlock = 4;

// The samples of the tiles being drawn at the same time, one set per thread: a tile takes a free
// set and gives it back once resolved, so that no more sets exist than threads draw.
class TileScratch {
 public:
  struct Samples {
    std::vector<uint32_t> color;
    std::vector<float> depth;
  };

  explicit TileScratch(unsigned sets) : sets_(sets) {
    for (Samples& set : sets_) {
      set.color.resize(kTileSamples * kTileSamples);
      set.depth.resize(kTileSamples * kTileSamples);
      free_.push_back(&set);
    }
  }

  // Never waits: at most as many tiles are drawn at once as there are sets.
  Samples& Take() {
    const std::lock_guard<std::mutex> hold(lock_);
    Samples* set = free_.back();
    free_.pop_back();
    return *set;
  }
  void Give(Samples& set) {
    const std::lock_guard<std::mutex> hold(lock_);
    free_.push_back(&set);
  }

 private:
  std::vector<Samples> sets_;
  std::vector<Samples*> free_;
  std::mutex lock_;
};

class Renderer {
 public:
  Renderer(const RenderMesh& mesh, const RenderSettings& settings)
      : mesh_(mesh),
        settings_(settings),
        threads_(std::max(settings.threads, 1u)),
        grid_(settings.width, settings.height),
        camera_(settings.view, grid_.samplesX, grid_.samplesY),
        channels_(Rasterizer::Channels(settings)) {}

  RenderStats Run(const Rasterizer::RowSink& sink) {
    // The records go in as many chunks as threads, each of at least kFacetsPerChunk; chunks
    // are merged in record order, so their number changes nothing in the image.
    const uint64_t chunks = std::max(std::clamp<uint64_t>((mesh_.count + kFacetsPerChunk - 1) / kFacetsPerChunk, 1,
                                                          threads_),
                                     (mesh_.count + kMostFacetsPerChunk - 1) / kMostFacetsPerChunk);
    std::vector<Bounds> partial(chunks);
    ZEVAParallelChunks(chunks, 1, threads_, [&](uint64_t c, uint64_t, uint64_t) {
      partial[c] = render::MeasureFacets(mesh_, ChunkBegin(c, chunks), ChunkBegin(c + 1, chunks));
    });
    Bounds bounds;
    for (const Bounds& b : partial) bounds.Merge(b);
    camera_.Fit(bounds);

    // Each chunk keeps its tiles' lists within its share of the budget; the others are listed a
    // group of tiles at a time while drawing.
    const uint64_t budget = std::max<uint64_t>(settings_.listBudget / sizeof(uint32_t), 1);
    binned_.resize(chunks);
    ZEVAParallelChunks(chunks, 1, threads_, [&](uint64_t c, uint64_t, uint64_t) {
      render::BinFacets(mesh_, camera_, grid_, ChunkBegin(c, chunks), ChunkBegin(c + 1, chunks), binned_[c],
                        budget / chunks, settings_.skipHidden);
    });
    std::vector<size_t> walked;  // the chunks whose lists were not kept
    for (size_t c = 0; c < chunks; ++c)
      if (!binned_[c].listed) walked.push_back(c);
    groups_.resize(chunks);

    RenderStats stats;
    stats.skipped = bounds.skipped;
    for (const TileBins& bins : binned_) {
      stats.drawn += bins.drawn;
      stats.twins += bins.twins;
    }

    // Bands of whole tile rows, so that a band's tiles never share a pixel.
    const size_t rowBytes = size_t{settings_.width} * channels_;
    const uint32_t bandTiles = static_cast<uint32_t>(std::max<size_t>(1, kBandBytes / (rowBytes * kTilePixels)));
    std::vector<uint8_t> band(rowBytes * std::min<size_t>(settings_.height, size_t{bandTiles} * kTilePixels));
    // No more threads, each with its tile of samples, than a band has tiles.
    const unsigned most = static_cast<unsigned>(
        std::clamp<size_t>(size_t{std::min(bandTiles, grid_.tilesY)} * grid_.tilesX, 1, threads_));
    TileScratch scratch(most);
    std::atomic<uint64_t> hidden{0};
    for (uint32_t firstTileRow = 0; firstTileRow < grid_.tilesY; firstTileRow += bandTiles) {
      const uint32_t tileRows = std::min(bandTiles, grid_.tilesY - firstTileRow);
      const uint32_t firstRow = firstTileRow * kTilePixels;
      const uint32_t rows = std::min(settings_.height - firstRow, tileRows * kTilePixels);
      const size_t bandEnd = size_t{firstTileRow + tileRows} * grid_.tilesX;
      for (size_t first = size_t{firstTileRow} * grid_.tilesX, last = first; first < bandEnd; first = last) {
        // As many tiles as the budget holds the lists of, and at least one.
        last = bandEnd;
        if (!walked.empty()) {
          uint64_t entries = WalkedEntries(walked, first, first + 1);
          for (last = first + 1; last < bandEnd; ++last) {
            const uint64_t more = WalkedEntries(walked, last, last + 1);
            if (entries + more > budget) break;
            entries += more;
          }
          ZEVAParallelChunks(walked.size(), 1, threads_, [&](uint64_t w, uint64_t, uint64_t) {
            render::ListGroup(binned_[walked[w]], grid_, first, last, groups_[walked[w]]);
          });
        }
        ZEVAParallelChunks(last - first, 1, GroupThreads(first, last, most), [&](uint64_t item, uint64_t, uint64_t) {
          const size_t tile = first + item;
          const uint32_t tx = static_cast<uint32_t>(tile % grid_.tilesX);
          const uint32_t ty = static_cast<uint32_t>(tile / grid_.tilesX);
          uint8_t* tileTop = band.data() + size_t{ty * kTilePixels - firstRow} * rowBytes;
          if (!TouchesTile(tile)) return FillBackground(tx, ty, tileTop);
          TileScratch::Samples& samples = scratch.Take();
          hidden.fetch_add(DrawTile(tx, ty, samples.color.data(), samples.depth.data()), std::memory_order_relaxed);
          Resolve(tx, ty, samples.color.data(), tileTop);
          scratch.Give(samples);
        });
      }
      if (!sink(firstRow, rows, band.data())) break;
    }
    stats.hiddenInTiles = hidden.load();
    return stats;
  }

 private:
  // Threads cost more than they save on little work: one per few tiles that facets touch and per
  // many entries, never more than most. The image does not depend on the number.
  unsigned GroupThreads(size_t firstTile, size_t lastTile, unsigned most) const noexcept {
    uint64_t touched = 0, entries = 0;
    for (size_t tile = firstTile; tile < lastTile; ++tile) {
      uint64_t here = 0;
      for (const TileBins& chunk : binned_) here += chunk.EntriesOf(tile);
      touched += here > 0;
      entries += here;
    }
    return static_cast<unsigned>(std::clamp<uint64_t>(touched / kTilesPerWorker + entries / kEntriesPerWorker, 1, most));
  }

  uint64_t WalkedEntries(const std::vector<size_t>& walked, size_t firstTile, size_t lastTile) const noexcept {
    uint64_t entries = 0;
    for (const size_t c : walked) entries += binned_[c].EntriesOf(firstTile, lastTile);
    return entries;
  }

  // The entries of chunk c in tile, from the chunk's lists or from the group being drawn.
  std::span<const uint32_t> EntriesIn(size_t c, size_t tile) const noexcept {
    const TileBins& chunk = binned_[c];
    if (chunk.listed)
      return {chunk.tileEntries.data() + chunk.tileStart[tile], static_cast<size_t>(chunk.EntriesOf(tile))};
    const TileGroup& group = groups_[c];
    const size_t at = tile - group.firstTile;
    return {group.entries.data() + group.start[at], static_cast<size_t>(group.start[at + 1] - group.start[at])};
  }

  uint64_t ChunkBegin(uint64_t c, uint64_t chunks) const noexcept {
    // Exact for any count below 2^64 / chunks, which a count of 50-byte records in memory is.
    return mesh_.count / chunks * c + mesh_.count % chunks * c / chunks;
  }

  // Narrows [first, last] to the steps i at which the edge function e + step * i is not negative.
  static void NarrowToInside(int64_t e, int64_t step, int64_t& first, int64_t& last) noexcept {
    if (step > 0) {
      if (e < 0) first = std::max(first, (-e + step - 1) / step);
    } else if (e < 0) {
      last = -1;
    } else if (step < 0) {
      last = std::min(last, e / -step);
    }
  }

  // Draws one triangle's samples inside the tile whose first sample is (x0, y0), but for those in
  // the blocks that skip marks (when given).
  static void DrawTriangle(const Triangle& t, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t* color,
                           float* depth, const bool* skip = nullptr) {
    const int32_t left = std::max<int32_t>(t.minX, x0), right = std::min<int32_t>(t.maxX, x1 - 1);
    const int32_t top = std::max<int32_t>(t.minY, y0), bottom = std::min<int32_t>(t.maxY, y1 - 1);
    if (left > right || top > bottom) return;
    const Edges edges(t);
    const int64_t startX = int64_t{left} * kSubOne + kSubHalf;
    const int64_t step0 = -edges.dy[0] * kSubOne, step1 = -edges.dy[1] * kSubOne, step2 = -edges.dy[2] * kSubOne;
    const double depthStep = double{t.depthDx} * kSubOne;
    for (int32_t sy = top; sy <= bottom; ++sy) {
      const int64_t py = int64_t{sy} * kSubOne + kSubHalf;
      const int64_t e0 = edges.At(t, 0, startX, py);
      const int64_t e1 = edges.At(t, 1, startX, py);
      const int64_t e2 = edges.At(t, 2, startX, py);
      // Depth at the row's first sample, then a whole number of steps from it: the same value
      // for a sample whichever thread draws the tile, and whichever blocks are skipped.
      const double rowDepth = double{t.depth} + double{t.depthDy} * static_cast<double>(py - t.y[0]) +
                              double{t.depthDx} * static_cast<double>(startX - t.x[0]);
      // The samples of the row inside all three edges, found by exact integer division rather
      // than by testing each sample: the same samples, fewer steps.
      int64_t first = 0, last = right - left;
      NarrowToInside(e0, step0, first, last);
      NarrowToInside(e1, step1, first, last);
      NarrowToInside(e2, step2, first, last);
      uint32_t* colorRow = color + size_t(sy - y0) * kTileSamples + (left - x0);
      float* depthRow = depth + size_t(sy - y0) * kTileSamples + (left - x0);
      const bool* skipRow = skip ? skip + size_t(sy - y0) / kBlockSamples * kBlocksPerSide : nullptr;
      for (int64_t i = first; i <= last;) {
        int64_t end = last;
        if (skipRow) {
          // To the end of the sample's block, or past it when the block is skipped.
          const int64_t block = (left - x0 + i) / kBlockSamples;
          end = std::min(last, (block + 1) * kBlockSamples - (left - x0) - 1);
          if (skipRow[block]) {
            i = end + 1;
            continue;
          }
        }
        for (; i <= end; ++i) {
          const float z = static_cast<float>(rowDepth + depthStep * static_cast<double>(i));
          if (z > depthRow[i]) {
            depthRow[i] = z;
            colorRow[i] = t.color;
          }
        }
      }
    }
  }

  bool TouchesTile(size_t tile) const noexcept {
    return std::any_of(binned_.begin(), binned_.end(), [&](const TileBins& chunk) { return chunk.EntriesOf(tile) > 0; });
  }

  // What Resolve makes of a tile no facet touches, without drawing it.
  void FillBackground(uint32_t tx, uint32_t ty, uint8_t* rows) const {
    const uint32_t px0 = tx * kTilePixels;
    const uint32_t width = std::min(kTilePixels, settings_.width - px0);
    const uint32_t height = std::min(kTilePixels, settings_.height - ty * kTilePixels);
    const size_t rowBytes = size_t{settings_.width} * channels_;
    const uint8_t pixel[4] = {static_cast<uint8_t>(settings_.background >> 16),
                              static_cast<uint8_t>(settings_.background >> 8), static_cast<uint8_t>(settings_.background),
                              0};
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* out = rows + y * rowBytes + size_t{px0} * channels_;
      if (settings_.transparent) {
        std::fill_n(out, size_t{width} * channels_, uint8_t{0});
        continue;
      }
      for (uint32_t x = 0; x < width; ++x, out += channels_) std::copy_n(pixel, 3, out);
    }
  }

  // Draws the tile's entries; returns how many triangles it left out as hidden there.
  uint64_t DrawTile(uint32_t tx, uint32_t ty, uint32_t* color, float* depth) const {
    // Samples start as the background without the covered mark (black for a transparent one),
    // so that the average needs no question which were drawn.
    std::fill_n(color, kTileSamples * kTileSamples, settings_.transparent ? 0u : settings_.background & 0xFFFFFFu);
    std::fill_n(depth, kTileSamples * kTileSamples, -std::numeric_limits<float>::infinity());
    const int32_t x0 = static_cast<int32_t>(tx * kTileSamples), y0 = static_cast<int32_t>(ty * kTileSamples);
    const int32_t x1 = std::min(x0 + static_cast<int32_t>(kTileSamples), static_cast<int32_t>(grid_.samplesX));
    const int32_t y1 = std::min(y0 + static_cast<int32_t>(kTileSamples), static_cast<int32_t>(grid_.samplesY));
    const size_t tile = size_t{ty} * grid_.tilesX + tx;
    // No sample of the tile, or of a block of it, is farther than these: a sample's depth only
    // grows, and a triangle that covered them all left each at least as near as the triangle's
    // farthest point there. A triangle whose nearest point in a block is no nearer than that would
    // change no sample of the block (z > depth holds nowhere), and is not drawn there.
    constexpr double kNowhere = -std::numeric_limits<double>::infinity();
    double farthest = kNowhere;
    double blockFarthest[kBlocksPerSide * kBlocksPerSide];
    std::fill_n(blockFarthest, kBlocksPerSide * kBlocksPerSide, kNowhere);
    bool anyBlock = false;
    bool skip[kBlocksPerSide * kBlocksPerSide];
    uint8_t looks[kBlocksPerSide * kBlocksPerSide] = {};
    uint64_t hidden = 0;
    for (size_t c = 0; c < binned_.size(); ++c) {
      const TileBins& chunk = binned_[c];
      for (const uint32_t entry : EntriesIn(c, tile)) {
        if (!(entry & kSplatFlag)) {
          const Triangle& t = chunk.triangles[entry];
          if (!settings_.skipHidden) {
            DrawTriangle(t, x0, y0, x1, y1, color, depth);
            continue;
          }
          const int32_t left = std::max<int32_t>(t.minX, x0), right = std::min<int32_t>(t.maxX, x1 - 1);
          const int32_t top = std::max<int32_t>(t.minY, y0), bottom = std::min<int32_t>(t.maxY, y1 - 1);
          if (left > right || top > bottom) continue;
          if (farthest > kNowhere && render::DepthOver(t, left, top, right, bottom).nearest <= farthest) {
            ++hidden;
            continue;
          }
          // The blocks the triangle's box reaches.
          const int32_t firstColumn = (left - x0) / static_cast<int32_t>(kBlockSamples);
          const int32_t lastColumn = (right - x0) / static_cast<int32_t>(kBlockSamples);
          const int32_t firstRow = (top - y0) / static_cast<int32_t>(kBlockSamples);
          const int32_t lastRow = (bottom - y0) / static_cast<int32_t>(kBlockSamples);
          bool skipSome = false, drawSome = false;
          for (int32_t by = firstRow; by <= lastRow && anyBlock; ++by) {
            for (int32_t bx = firstColumn; bx <= lastColumn; ++bx) {
              const size_t b = size_t(by) * kBlocksPerSide + size_t(bx);
              const int32_t bx0 = x0 + bx * static_cast<int32_t>(kBlockSamples);
              const int32_t by0 = y0 + by * static_cast<int32_t>(kBlockSamples);
              skip[b] = blockFarthest[b] > kNowhere &&
                        render::DepthOver(t, std::max(left, bx0), std::max(top, by0),
                                          std::min(right, bx0 + static_cast<int32_t>(kBlockSamples) - 1),
                                          std::min(bottom, by0 + static_cast<int32_t>(kBlockSamples) - 1))
                                .nearest <= blockFarthest[b];
              skipSome = skipSome || skip[b];
              drawSome = drawSome || !skip[b];
            }
          }
          if (skipSome && !drawSome) {
            ++hidden;
            continue;
          }
          DrawTriangle(t, x0, y0, x1, y1, color, depth, skipSome ? skip : nullptr);
          if (render::Covers(t, x0, y0, x1 - 1, y1 - 1))
            farthest = std::max(farthest, render::DepthOver(t, x0, y0, x1 - 1, y1 - 1).farthest);
          // The blocks inside the triangle's box: those it covered whole are at least as near as
          // its farthest point there. The others, which facets before it may have covered with
          // it, are looked at sample by sample, a few times at most, for a block on the model's
          // outline is never covered.
          bool changed = false;
          for (int32_t by = firstRow; by <= lastRow; ++by) {
            const int32_t by0 = y0 + by * static_cast<int32_t>(kBlockSamples);
            const int32_t by1 = std::min(by0 + static_cast<int32_t>(kBlockSamples), y1) - 1;
            if (by0 < top || by1 > bottom) continue;
            for (int32_t bx = firstColumn; bx <= lastColumn; ++bx) {
              const int32_t bx0 = x0 + bx * static_cast<int32_t>(kBlockSamples);
              const int32_t bx1 = std::min(bx0 + static_cast<int32_t>(kBlockSamples), x1) - 1;
              if (bx0 < left || bx1 > right) continue;
              const size_t b = size_t(by) * kBlocksPerSide + size_t(bx);
              double nearAtLeast = kNowhere;
              if (render::Covers(t, bx0, by0, bx1, by1)) {
                nearAtLeast = render::DepthOver(t, bx0, by0, bx1, by1).farthest;
              } else if (blockFarthest[b] == kNowhere && looks[b] < kLooksPerBlock) {
                ++looks[b];
                nearAtLeast = std::numeric_limits<double>::infinity();
                for (int32_t sy = by0; sy <= by1; ++sy) {
                  const float* row = depth + size_t(sy - y0) * kTileSamples + size_t(bx0 - x0);
                  nearAtLeast = std::min<double>(nearAtLeast, *std::min_element(row, row + (bx1 - bx0 + 1)));
                }
              }
              if (nearAtLeast > blockFarthest[b]) {
                blockFarthest[b] = nearAtLeast;
                anyBlock = changed = true;
              }
            }
          }
          // The tile is as near as its farthest block.
          if (changed && x1 - x0 == static_cast<int32_t>(kTileSamples) && y1 - y0 == static_cast<int32_t>(kTileSamples))
            farthest = std::max(farthest, *std::min_element(blockFarthest, blockFarthest + kBlocksPerSide * kBlocksPerSide));
          continue;
        }
        const Splat& splat = chunk.splats[entry & ~kSplatFlag];
        const size_t at = size_t(splat.y - y0) * kTileSamples + size_t(splat.x - x0);
        if (splat.depth > depth[at]) {
          depth[at] = splat.depth;
          color[at] = splat.color;
        }
      }
    }
    return hidden;
  }

  // Averages each pixel's samples into the band; rows points at the band row of the tile's top.
  void Resolve(uint32_t tx, uint32_t ty, const uint32_t* color, uint8_t* rows) const {
    const uint32_t px0 = tx * kTilePixels;
    const uint32_t width = std::min(kTilePixels, settings_.width - px0);
    const uint32_t height = std::min(kTilePixels, settings_.height - ty * kTilePixels);
    const size_t rowBytes = size_t{settings_.width} * channels_;
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* out = rows + y * rowBytes + size_t{px0} * channels_;
      const uint32_t* upper = color + size_t{y} * kSamplesPerSide * kTileSamples;
      const uint32_t* lower = upper + kTileSamples;
      for (uint32_t x = 0; x < width; ++x, out += channels_) {
        const uint32_t samples[4] = {upper[2 * x], upper[2 * x + 1], lower[2 * x], lower[2 * x + 1]};
        // Red and blue are summed in one word, 16 bits apart, green in another: four samples of
        // at most 255 never carry into the next channel.
        uint32_t redBlue = 0, green = 0, covered = 0;
        for (uint32_t s : samples) {
          covered += s >> 31;
          redBlue += s & 0xFF00FF;
          green += s & 0x00FF00;
        }
        const uint32_t red = redBlue >> 16, blue = redBlue & 0xFFFF;
        green >>= 8;
        if (!settings_.transparent) {
          out[0] = static_cast<uint8_t>((red + 2) >> 2);
          out[1] = static_cast<uint8_t>((green + 2) >> 2);
          out[2] = static_cast<uint8_t>((blue + 2) >> 2);
        } else if (covered == 4 || covered == 0) {
          // Colour averaged over the covered samples only: PNG's alpha is not premultiplied.
          out[0] = static_cast<uint8_t>((red + 2) >> 2);
          out[1] = static_cast<uint8_t>((green + 2) >> 2);
          out[2] = static_cast<uint8_t>((blue + 2) >> 2);
          out[3] = covered ? 255 : 0;
        } else {
          out[0] = static_cast<uint8_t>((red + covered / 2) / covered);
          out[1] = static_cast<uint8_t>((green + covered / 2) / covered);
          out[2] = static_cast<uint8_t>((blue + covered / 2) / covered);
          out[3] = static_cast<uint8_t>((covered * 255 + 2) / 4);
        }
      }
    }
  }

  const RenderMesh& mesh_;
  const RenderSettings& settings_;
  const unsigned threads_;
  const TileGrid grid_;
  Camera camera_;
  const unsigned channels_;
  std::vector<TileBins> binned_;   // one for each chunk of records, in record order
  std::vector<TileGroup> groups_;  // for each chunk not listed, the lists of the tiles being drawn
};

}  // namespace

RenderStats Rasterizer::Render(const RenderMesh& mesh, const RenderSettings& settings, const RowSink& sink) {
  if (settings.width < 1 || settings.width > kMaxSide || settings.height < 1 || settings.height > kMaxSide)
    throw std::invalid_argument("image sides must be from 1 to 8192");
  Renderer renderer(mesh, settings);
  return renderer.Run(sink);
}

std::vector<uint8_t> Rasterizer::RenderImage(const RenderMesh& mesh, const RenderSettings& settings,
                                             RenderStats* stats) {
  std::vector<uint8_t> image;
  const size_t rowBytes = size_t{settings.width} * Channels(settings);
  const RenderStats made = Render(mesh, settings, [&](uint32_t firstRow, uint32_t rows, const uint8_t* pixels) {
    image.resize(size_t{firstRow + rows} * rowBytes);
    std::copy_n(pixels, size_t{rows} * rowBytes, image.begin() + static_cast<ptrdiff_t>(size_t{firstRow} * rowBytes));
    return true;
  });
  if (stats) *stats = made;
  return image;
}

}  // namespace zevastl
