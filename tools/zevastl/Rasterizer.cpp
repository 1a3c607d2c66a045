// Draws facet records with edge functions over a grid of samples, one tile of the image at a
// time; tiles may run on several threads, and each pixel's result depends only on the facets in
// file order, so the image does not depend on how many threads drew it.
#include "Rasterizer.h"

#include "ZEVASTLFormat.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace zevastl {

namespace {

// Vertex positions are snapped to 1/256 of a sample, so edge functions are exact integers and
// the fill rule can decide a sample on a shared edge once, for one of the two facets.
constexpr int kSubBits = 8;
constexpr int64_t kSubOne = int64_t{1} << kSubBits;
constexpr int64_t kSubHalf = kSubOne / 2;
constexpr uint32_t kSamplesPerSide = 2;             // 2 x 2 samples per pixel
constexpr uint32_t kTilePixels = 64;                // a tile is 64 x 64 pixels
constexpr uint32_t kTileSamples = kTilePixels * kSamplesPerSide;
constexpr size_t kBandBytes = size_t{16} << 20;     // the image is handed out in bands of about this size
constexpr uint64_t kFacetsPerChunk = 32768;         // fewer facets than this are not worth a thread
// A chunk's facets, and the up to four samples of each small one, are counted in 31 bits.
constexpr uint64_t kMostFacetsPerChunk = uint64_t{1} << 28;
constexpr uint32_t kTilesPerWorker = 8;             // a thread costs about as much as drawing this many tiles
constexpr uint64_t kEntriesPerWorker = 65536;       // or as drawing this many small facets
constexpr int32_t kSplatSamples = 4;                // facets whose box holds this few samples are tested at once
constexpr uint32_t kSplatFlag = 0x80000000u;        // marks a tile entry that is a sample, not a triangle
constexpr double kMargin = 0.05;
constexpr double kAmbient = 0.35;
constexpr double kDiffuse = 0.65;
constexpr double kBackFactor = 0.6;
constexpr uint32_t kCovered = 0xFF000000u;          // marks a sample a facet was drawn on

struct Vector {
  double x, y, z;
};

constexpr double Dot(const Vector& a, const Vector& b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vector Cross(const Vector& a, const Vector& b) noexcept {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
constexpr Vector Minus(const Vector& a, const Vector& b) noexcept { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector Normalized(const Vector& v) noexcept {
  const double length = std::sqrt(Dot(v, v));
  return {v.x / length, v.y / length, v.z / length};
}

// The camera's axes: right and up span the image, toward points from the model to the camera.
struct Basis {
  Vector right, up, toward;
};

Basis BasisFor(RenderView view) {
  Vector toward{}, up{0, 0, 1};
  switch (view) {
    case RenderView::Iso: toward = {1, -1, 1}; break;
    case RenderView::Front: toward = {0, -1, 0}; break;
    case RenderView::Back: toward = {0, 1, 0}; break;
    case RenderView::Left: toward = {-1, 0, 0}; break;
    case RenderView::Right: toward = {1, 0, 0}; break;
    case RenderView::Top: toward = {0, 0, 1}, up = {0, 1, 0}; break;
    case RenderView::Bottom: toward = {0, 0, -1}, up = {0, 1, 0}; break;
  }
  toward = Normalized(toward);
  const double along = Dot(up, toward);
  up = Normalized({up.x - along * toward.x, up.y - along * toward.y, up.z - along * toward.z});
  return {Cross(up, toward), up, toward};
}

// Vertex v (0 to 2) of record i.
inline Vector LoadVertex(const uint8_t* record, int v) noexcept {
  const uint8_t* p = record + 4 * (3 + 3 * v);
  return {std::bit_cast<float>(ZEVASTLFormat::LoadLE32(p)), std::bit_cast<float>(ZEVASTLFormat::LoadLE32(p + 4)),
          std::bit_cast<float>(ZEVASTLFormat::LoadLE32(p + 8))};
}

inline bool IsFinite(const Vector& v) noexcept {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Runs body(worker, item) for items [0, items) on up to threads threads (worker 0 is the caller).
// A thread that cannot be started leaves its share to the others; the first exception thrown by
// a body is thrown again here once every thread has stopped.
template <class Body>
void ParallelFor(unsigned threads, size_t items, Body&& body) {
  const size_t workers = std::min<size_t>(std::max(threads, 1u), items);
  if (workers <= 1) {
    for (size_t i = 0; i < items; ++i) body(0u, i);
    return;
  }
  std::atomic<size_t> next{0};
  std::mutex errorLock;
  std::exception_ptr error;
  auto work = [&](unsigned worker) {
    try {
      for (size_t i; (i = next.fetch_add(1)) < items;) body(worker, i);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(errorLock);
      if (!error) error = std::current_exception();
      next.store(items);
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(workers - 1);
  for (unsigned w = 1; w < workers; ++w) {
    try {
      pool.emplace_back(work, w);
    } catch (const std::system_error&) {
      break;
    }
  }
  work(0);
  for (std::thread& thread : pool) thread.join();
  if (error) std::rethrow_exception(error);
}

// A facet ready to draw: vertices in fixed point on the sample grid, ordered so that the edge
// functions are positive inside, the samples its box covers, its depth plane and its colour.
// Kept small: a large model has millions of them.
struct Triangle {
  int32_t x[3], y[3];
  int16_t minX, maxX, minY, maxY;  // sample indices, inclusive, inside the image
  float depth, depthDx, depthDy;   // depth at vertex 0 and its change per fixed-point unit
  uint32_t color;
};
static_assert(Rasterizer::kMaxSide * kSamplesPerSide - 1 <= INT16_MAX, "sample indices fit a Triangle");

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

// The facets of one contiguous range of records that reach samples, and for each tile its
// entries (triangles, or samples of small facets marked with kSplatFlag) in record order.
struct Chunk {
  std::vector<Triangle> triangles;
  std::vector<Splat> splats;
  std::vector<uint32_t> order;       // every entry once, in record order
  std::vector<uint64_t> tileStart;   // tiles + 1 offsets into tileEntries
  std::vector<uint32_t> tileEntries;
  uint64_t drawn = 0;
};

struct Bounds {
  Vector minimum{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                 std::numeric_limits<double>::infinity()};
  Vector maximum{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                 -std::numeric_limits<double>::infinity()};
  uint64_t finite = 0;
  uint64_t skipped = 0;

  void Add(const Vector& v) noexcept {
    minimum = {std::min(minimum.x, v.x), std::min(minimum.y, v.y), std::min(minimum.z, v.z)};
    maximum = {std::max(maximum.x, v.x), std::max(maximum.y, v.y), std::max(maximum.z, v.z)};
  }
  void Merge(const Bounds& other) noexcept {
    if (other.finite) {
      Add(other.minimum);
      Add(other.maximum);
    }
    finite += other.finite;
    skipped += other.skipped;
  }
};

class Renderer {
 public:
  Renderer(const RenderMesh& mesh, const RenderSettings& settings)
      : mesh_(mesh),
        settings_(settings),
        basis_(BasisFor(settings.view)),
        samplesX_(settings.width * kSamplesPerSide),
        samplesY_(settings.height * kSamplesPerSide),
        tilesX_((settings.width + kTilePixels - 1) / kTilePixels),
        tilesY_((settings.height + kTilePixels - 1) / kTilePixels),
        channels_(Rasterizer::Channels(settings)) {
    // The light sits above and a little to the left of the camera, so that the sides of a box
    // seen from any view differ in brightness.
    const Vector& r = basis_.right;
    const Vector& u = basis_.up;
    const Vector& t = basis_.toward;
    light_ = Normalized({t.x + 0.5 * u.x - 0.25 * r.x, t.y + 0.5 * u.y - 0.25 * r.y, t.z + 0.5 * u.z - 0.25 * r.z});
  }

  RenderStats Run(const Rasterizer::RowSink& sink) {
    const uint64_t chunks = std::max(std::clamp<uint64_t>((mesh_.count + kFacetsPerChunk - 1) / kFacetsPerChunk, 1,
                                                          std::max(settings_.threads, 1u)),
                                     (mesh_.count + kMostFacetsPerChunk - 1) / kMostFacetsPerChunk);
    std::vector<Bounds> partial(chunks);
    ParallelFor(settings_.threads, chunks, [&](unsigned, size_t c) {
      partial[c] = Measure(ChunkBegin(c, chunks), ChunkBegin(c + 1, chunks));
    });
    Bounds bounds;
    for (const Bounds& b : partial) bounds.Merge(b);
    FitCamera(bounds);

    std::vector<Chunk> prepared(chunks);
    ParallelFor(settings_.threads, chunks, [&](unsigned, size_t c) {
      Prepare(ChunkBegin(c, chunks), ChunkBegin(c + 1, chunks), prepared[c]);
    });

    RenderStats stats;
    stats.skipped = bounds.skipped;
    for (const Chunk& chunk : prepared) stats.drawn += chunk.drawn;

    // Bands of whole tile rows, so that a band's tiles never share a pixel.
    const size_t rowBytes = size_t{settings_.width} * channels_;
    const uint32_t bandTiles = static_cast<uint32_t>(std::max<size_t>(1, kBandBytes / (rowBytes * kTilePixels)));
    std::vector<uint8_t> band(rowBytes * std::min<size_t>(settings_.height, size_t{bandTiles} * kTilePixels));
    // No more workers, each with its tile of samples, than a band has tiles.
    const unsigned workers = static_cast<unsigned>(
        std::clamp<size_t>(size_t{std::min(bandTiles, tilesY_)} * tilesX_, 1, std::max(settings_.threads, 1u)));
    std::vector<std::vector<uint32_t>> colorTiles(workers, std::vector<uint32_t>(kTileSamples * kTileSamples));
    std::vector<std::vector<float>> depthTiles(workers, std::vector<float>(kTileSamples * kTileSamples));
    for (uint32_t firstTileRow = 0; firstTileRow < tilesY_; firstTileRow += bandTiles) {
      const uint32_t tileRows = std::min(bandTiles, tilesY_ - firstTileRow);
      const uint32_t firstRow = firstTileRow * kTilePixels;
      const uint32_t rows = std::min(settings_.height - firstRow, tileRows * kTilePixels);
      ParallelFor(BandWorkers(prepared, firstTileRow, tileRows, workers), size_t{tileRows} * tilesX_,
                  [&](unsigned worker, size_t item) {
        const uint32_t tx = static_cast<uint32_t>(item % tilesX_);
        const uint32_t ty = firstTileRow + static_cast<uint32_t>(item / tilesX_);
        uint8_t* tileTop = band.data() + size_t{ty * kTilePixels - firstRow} * rowBytes;
        if (!TouchesTile(prepared, tx, ty)) return FillBackground(tx, ty, tileTop);
        DrawTile(prepared, tx, ty, colorTiles[worker].data(), depthTiles[worker].data());
        Resolve(tx, ty, colorTiles[worker].data(), tileTop);
      });
      if (!sink(firstRow, rows, band.data())) break;
    }
    return stats;
  }

 private:
  // Threads cost more than they save on little work: one per few tiles that facets touch and per
  // many entries, never more than most. The image does not depend on the number.
  unsigned BandWorkers(const std::vector<Chunk>& chunks, uint32_t firstTileRow, uint32_t tileRows,
                       unsigned most) const noexcept {
    uint64_t touched = 0, entries = 0;
    for (size_t tile = size_t{firstTileRow} * tilesX_; tile < size_t{firstTileRow + tileRows} * tilesX_; ++tile) {
      uint64_t here = 0;
      for (const Chunk& chunk : chunks) here += chunk.tileStart[tile + 1] - chunk.tileStart[tile];
      touched += here > 0;
      entries += here;
    }
    return static_cast<unsigned>(std::clamp<uint64_t>(touched / kTilesPerWorker + entries / kEntriesPerWorker, 1, most));
  }

  uint64_t ChunkBegin(uint64_t c, uint64_t chunks) const noexcept {
    // Exact for any count below 2^64 / chunks, which a count of 50-byte records in memory is.
    return mesh_.count / chunks * c + mesh_.count % chunks * c / chunks;
  }

  const uint8_t* Record(uint64_t i) const noexcept { return mesh_.records + i * ZEVASTLFormat::kRecordSize; }

  Bounds Measure(uint64_t begin, uint64_t end) const {
    Bounds bounds;
    for (uint64_t i = begin; i < end; ++i) {
      const uint8_t* record = Record(i);
      const Vector v[3] = {LoadVertex(record, 0), LoadVertex(record, 1), LoadVertex(record, 2)};
      if (!IsFinite(v[0]) || !IsFinite(v[1]) || !IsFinite(v[2])) {
        ++bounds.skipped;
        continue;
      }
      ++bounds.finite;
      for (const Vector& p : v) bounds.Add(p);
    }
    return bounds;
  }

  // Puts the middle of the box at the middle of the image and scales the box's outline, as the
  // view sees it, to fill the image but for the margin.
  void FitCamera(const Bounds& bounds) {
    if (bounds.finite == 0) return;
    center_ = {(bounds.minimum.x + bounds.maximum.x) / 2, (bounds.minimum.y + bounds.maximum.y) / 2,
               (bounds.minimum.z + bounds.maximum.z) / 2};
    const Vector half = Minus(bounds.maximum, center_);
    // The outline of a box centred on the origin is symmetric: its half-width is the largest
    // projection of a corner, which is the sum of the half-sides' projections in absolute value.
    auto outline = [&](const Vector& axis) {
      return std::fabs(half.x * axis.x) + std::fabs(half.y * axis.y) + std::fabs(half.z * axis.z);
    };
    const double halfX = outline(basis_.right);
    const double halfY = outline(basis_.up);
    // Depth runs from -1 to 1 over the box whatever the scale of the image: a needle seen end on
    // must not carry its length times a huge scale into float depths.
    const double halfDepth = outline(basis_.toward);
    depthScale_ = halfDepth > 0 && std::isfinite(halfDepth) ? 1.0 / halfDepth : 1.0;
    const double usable = 1.0 - 2.0 * kMargin;
    const double scaleX = halfX > 0 ? usable * samplesX_ / (2 * halfX) : std::numeric_limits<double>::infinity();
    const double scaleY = halfY > 0 ? usable * samplesY_ / (2 * halfY) : std::numeric_limits<double>::infinity();
    scale_ = std::min(scaleX, scaleY);
    if (!std::isfinite(scale_) || scale_ <= 0) scale_ = 1.0;  // a point: nothing has an area anyway
  }

  // Rounds to the nearest fixed-point value inside [0, limit] samples.
  static int32_t ToFixed(double samples, uint32_t limit) noexcept {
    const double fixed = std::clamp(samples * kSubOne, 0.0, static_cast<double>(int64_t{limit} * kSubOne));
    return static_cast<int32_t>(fixed + 0.5);
  }

  // The first sample index whose centre is at or after fixed point value v, and the last at or
  // before it.
  static int32_t FirstSampleFrom(int64_t v) noexcept {
    return static_cast<int32_t>((v - kSubHalf + kSubOne - 1) >> kSubBits);
  }
  static int32_t LastSampleTo(int64_t v) noexcept { return static_cast<int32_t>((v - kSubHalf) >> kSubBits); }

  uint32_t Shade(uint32_t rgb, double intensity) const noexcept {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const double channel = std::clamp(((rgb >> shift) & 0xFF) * intensity, 0.0, 255.0);
      out |= static_cast<uint32_t>(channel + 0.5) << shift;
    }
    return out;
  }

  size_t TileOf(int32_t sx, int32_t sy) const noexcept {
    return size_t{static_cast<uint32_t>(sy) / kTileSamples} * tilesX_ + static_cast<uint32_t>(sx) / kTileSamples;
  }

  // Calls visit(tile index) for each tile the triangle's samples touch.
  template <class Visit>
  void ForEachTile(const Triangle& t, Visit&& visit) const {
    const uint32_t left = static_cast<uint32_t>(t.minX) / kTileSamples;
    const uint32_t right = static_cast<uint32_t>(t.maxX) / kTileSamples;
    const uint32_t top = static_cast<uint32_t>(t.minY) / kTileSamples;
    const uint32_t bottom = static_cast<uint32_t>(t.maxY) / kTileSamples;
    for (uint32_t ty = top; ty <= bottom; ++ty)
      for (uint32_t tx = left; tx <= right; ++tx) visit(size_t{ty} * tilesX_ + tx);
  }

  void Prepare(uint64_t begin, uint64_t end, Chunk& chunk) const {
    const uint32_t tiles = tilesX_ * tilesY_;
    chunk.tileStart.assign(size_t{tiles} + 1, 0);
    for (uint64_t i = begin; i < end; ++i) {
      const uint8_t* record = Record(i);
      const Vector v[3] = {LoadVertex(record, 0), LoadVertex(record, 1), LoadVertex(record, 2)};
      if (!IsFinite(v[0]) || !IsFinite(v[1]) || !IsFinite(v[2])) continue;
      Triangle t;
      double depth[3];
      for (int k = 0; k < 3; ++k) {
        const Vector p = Minus(v[k], center_);
        t.x[k] = ToFixed(samplesX_ / 2.0 + Dot(p, basis_.right) * scale_, samplesX_);
        t.y[k] = ToFixed(samplesY_ / 2.0 - Dot(p, basis_.up) * scale_, samplesY_);
        depth[k] = Dot(p, basis_.toward) * depthScale_;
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
      const int32_t lastX = std::min(LastSampleTo(maxX), static_cast<int32_t>(samplesX_) - 1);
      const int32_t firstY = std::max(FirstSampleFrom(minY), 0);
      const int32_t lastY = std::min(LastSampleTo(maxY), static_cast<int32_t>(samplesY_) - 1);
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

      const Vector normal = Cross(Minus(v[1], v[0]), Minus(v[2], v[0]));
      const double length = std::sqrt(Dot(normal, normal));
      const double facing = length > 0 && std::isfinite(length) ? std::fabs(Dot(normal, light_)) / length : 0.0;
      const double intensity = (kAmbient + kDiffuse * facing) * (front ? 1.0 : kBackFactor);
      t.color = Shade(mesh_.colors ? mesh_.colors[i] : mesh_.baseColor, intensity) | kCovered;

      if ((lastX - firstX + 1) * (lastY - firstY + 1) <= kSplatSamples) {
        // The same test and depth as DrawTriangle's, once per sample.
        const Edges edges(t);
        bool reached = false;
        for (int32_t sy = firstY; sy <= lastY; ++sy) {
          const int64_t py = int64_t{sy} * kSubOne + kSubHalf;
          for (int32_t sx = firstX; sx <= lastX; ++sx) {
            const int64_t px = int64_t{sx} * kSubOne + kSubHalf;
            if ((edges.At(t, 0, px, py) | edges.At(t, 1, px, py) | edges.At(t, 2, px, py)) < 0) continue;
            const float z = static_cast<float>(double{t.depth} + double{t.depthDy} * static_cast<double>(py - t.y[0]) +
                                               double{t.depthDx} * static_cast<double>(px - t.x[0]));
            chunk.order.push_back(kSplatFlag | static_cast<uint32_t>(chunk.splats.size()));
            chunk.splats.push_back({static_cast<uint16_t>(sx), static_cast<uint16_t>(sy), z, t.color});
            ++chunk.tileStart[TileOf(sx, sy) + 1];
            reached = true;
          }
        }
        chunk.drawn += reached;
        continue;
      }
      chunk.order.push_back(static_cast<uint32_t>(chunk.triangles.size()));
      chunk.triangles.push_back(t);
      ++chunk.drawn;
      ForEachTile(t, [&](size_t tile) { ++chunk.tileStart[tile + 1]; });
    }
    for (uint32_t tile = 0; tile < tiles; ++tile) chunk.tileStart[tile + 1] += chunk.tileStart[tile];
    chunk.tileEntries.resize(chunk.tileStart[tiles]);
    std::vector<uint64_t> fill(chunk.tileStart.begin(), chunk.tileStart.end() - 1);
    for (const uint32_t entry : chunk.order) {
      if (entry & kSplatFlag) {
        const Splat& splat = chunk.splats[entry & ~kSplatFlag];
        chunk.tileEntries[fill[TileOf(splat.x, splat.y)]++] = entry;
      } else {
        ForEachTile(chunk.triangles[entry], [&](size_t tile) { chunk.tileEntries[fill[tile]++] = entry; });
      }
    }
    chunk.order = std::vector<uint32_t>();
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

  // Draws one triangle's samples inside the tile whose first sample is (x0, y0).
  static void DrawTriangle(const Triangle& t, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t* color,
                           float* depth) {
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
      // for a sample whichever thread draws the tile.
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
      for (int64_t i = first; i <= last; ++i) {
        const float z = static_cast<float>(rowDepth + depthStep * static_cast<double>(i));
        if (z > depthRow[i]) {
          depthRow[i] = z;
          colorRow[i] = t.color;
        }
      }
    }
  }

  bool TouchesTile(const std::vector<Chunk>& chunks, uint32_t tx, uint32_t ty) const noexcept {
    const size_t tile = size_t{ty} * tilesX_ + tx;
    return std::any_of(chunks.begin(), chunks.end(),
                       [&](const Chunk& chunk) { return chunk.tileStart[tile] < chunk.tileStart[tile + 1]; });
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

  void DrawTile(const std::vector<Chunk>& chunks, uint32_t tx, uint32_t ty, uint32_t* color, float* depth) const {
    // Samples start as the background without the covered mark (black for a transparent one),
    // so that the average needs no question which were drawn.
    std::fill_n(color, kTileSamples * kTileSamples, settings_.transparent ? 0u : settings_.background & 0xFFFFFFu);
    std::fill_n(depth, kTileSamples * kTileSamples, -std::numeric_limits<float>::infinity());
    const int32_t x0 = static_cast<int32_t>(tx * kTileSamples), y0 = static_cast<int32_t>(ty * kTileSamples);
    const int32_t x1 = std::min(x0 + static_cast<int32_t>(kTileSamples), static_cast<int32_t>(samplesX_));
    const int32_t y1 = std::min(y0 + static_cast<int32_t>(kTileSamples), static_cast<int32_t>(samplesY_));
    const size_t tile = size_t{ty} * tilesX_ + tx;
    for (const Chunk& chunk : chunks) {
      for (uint64_t i = chunk.tileStart[tile]; i < chunk.tileStart[tile + 1]; ++i) {
        const uint32_t entry = chunk.tileEntries[i];
        if (!(entry & kSplatFlag)) {
          DrawTriangle(chunk.triangles[entry], x0, y0, x1, y1, color, depth);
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
  const Basis basis_;
  const uint32_t samplesX_, samplesY_;
  const uint32_t tilesX_, tilesY_;
  const unsigned channels_;
  Vector light_{};
  Vector center_{0, 0, 0};
  double scale_ = 1.0;
  double depthScale_ = 1.0;
};

}  // namespace

std::optional<RenderView> ParseRenderView(std::string_view name) {
  static constexpr std::pair<std::string_view, RenderView> kViews[] = {
      {"iso", RenderView::Iso},     {"front", RenderView::Front}, {"back", RenderView::Back},
      {"left", RenderView::Left},   {"right", RenderView::Right}, {"top", RenderView::Top},
      {"bottom", RenderView::Bottom},
  };
  for (const auto& [text, view] : kViews)
    if (text == name) return view;
  return std::nullopt;
}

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
