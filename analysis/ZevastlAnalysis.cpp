// The examination of a mesh of STL records. Vertices are told apart by hashing their packed
// 32-bit coordinates into an open-addressing table of record positions, edges likewise by their
// pair of vertex numbers; nothing is kept per vertex or edge but one 32-bit slot (and a byte of
// use counts per edge), so memory stays a small multiple of the records' own. The tables are
// filled by several threads at once with compare-and-swap; every answer is a count, a minimum or a
// sum over fixed chunks, so none depends on which thread came first.
#include "ZevastlAnalysis.h"

#include "AnalysisMemory.h"
#include "ZEVAParallel.h"
#include "ZEVASTLFormat.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

namespace zevastl::analysis {

namespace {

using detail::ZeroedArray;

// Work goes in chunks of this many items: large enough that a thread's start is paid back, small
// enough that a mesh of a few hundred thousand facets spreads over every core. The chunks are
// fixed by the items alone, and every result is combined chunk by chunk in their order, so the
// number of threads changes no result.
constexpr uint64_t kChunkItems = uint64_t{1} << 15;

uint64_t ChunkCount(uint64_t items) noexcept { return (items + kChunkItems - 1) / kChunkItems; }

// Slots hold a position plus one, so that the zeros of a fresh table mean empty.
constexpr uint32_t kEmpty = 0;
// Vertex numbers are corner positions (3 a facet) and must leave room for kNoVertex.
constexpr uint32_t kNoVertex = UINT32_MAX;
constexpr uint64_t kMostFacets = (uint64_t{UINT32_MAX} - 1) / 3;

// Tables are sized for their worst case at a fill of 0.7: probe runs stay within a cache line or
// two, and the largest table costs 34 bytes a facet.
uint64_t TableSize(uint64_t entries) noexcept { return std::max<uint64_t>(64, entries + entries * 3 / 7 + 1); }

// A different key in every process, so that no file can be made whose vertices all land in one
// run of slots; no answer depends on where an entry lands, only on which entries are equal.
uint64_t ProcessKey() noexcept {
  static const uint64_t key = [] {
    uint64_t value = 0x243F6A8885A308D3ull;
    try {
      std::random_device device;
      value ^= (uint64_t{device()} << 32) | device();
    } catch (...) {
      // No source of randomness: the fixed key still mixes well for any ordinary file.
    }
    return value;
  }();
  return key;
}

inline uint64_t Mix(uint64_t x) noexcept {
  static const uint64_t key = ProcessKey();
  x ^= key;
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ull;
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ull;
  x ^= x >> 32;
  return x;
}

// A slot in [0, size) from a hash, without the bias or the cost of a division.
inline uint64_t SlotOf(uint64_t hash, uint64_t size) noexcept {
  return static_cast<uint64_t>((static_cast<unsigned __int128>(hash) * size) >> 64);
}

inline uint64_t NextSlot(uint64_t slot, uint64_t size) noexcept { return slot + 1 == size ? 0 : slot + 1; }

template <class T>
inline std::atomic_ref<T> Atomic(T& value) noexcept {
  return std::atomic_ref<T>(value);
}

// One facet of the records, as the checks see it.
struct Facet {
  float normal[3];
  float v[3][3];
  uint32_t bits[3][3];  // the vertex coordinates' bit patterns, negative zero made positive

  explicit Facet(const uint8_t* record) noexcept {
    for (int k = 0; k < 3; ++k) normal[k] = std::bit_cast<float>(ZEVASTLFormat::LoadLE32(record + 4 * k));
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) {
        uint32_t word = ZEVASTLFormat::LoadLE32(record + 12 + 12 * i + 4 * k);
        if (word == 0x80000000u) word = 0;
        bits[i][k] = word;
        v[i][k] = std::bit_cast<float>(word);
      }
    }
  }
  bool VerticesFinite() const noexcept {
    for (const auto& p : v)
      for (float c : p)
        if (!std::isfinite(c)) return false;
    return true;
  }
  bool NormalFinite() const noexcept {
    return std::isfinite(normal[0]) && std::isfinite(normal[1]) && std::isfinite(normal[2]);
  }
  bool Same(int a, int b) const noexcept { return v[a][0] == v[b][0] && v[a][1] == v[b][1] && v[a][2] == v[b][2]; }
  bool TwoEqualVertices() const noexcept { return Same(0, 1) || Same(1, 2) || Same(2, 0); }
  // Takes part in vertices-and-edges work: finite, three distinct vertices.
  bool TakesPart() const noexcept { return VerticesFinite() && !TwoEqualVertices(); }
};

inline void CornerBits(const uint8_t* records, uint64_t corner, uint32_t out[3]) noexcept {
  const uint8_t* p = records + (corner / 3) * ZEVASTLFormat::kRecordSize + 12 + 12 * (corner % 3);
  for (int k = 0; k < 3; ++k) {
    const uint32_t word = ZEVASTLFormat::LoadLE32(p + 4 * k);
    out[k] = word == 0x80000000u ? 0 : word;
  }
}

inline uint64_t VertexHash(const uint32_t b[3]) noexcept {
  return Mix(((uint64_t{b[0]} << 32) | b[1]) ^ (uint64_t{b[2]} * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull));
}

struct Vec {
  double x, y, z;
};
inline Vec Sub(const float a[3], const float b[3]) noexcept {
  return {double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]};
}
inline Vec Sub(const float a[3], const double b[3]) noexcept { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec Cross(const Vec& a, const Vec& b) noexcept {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Sums millions of terms without the error of plain addition growing with their number.
class CompensatedSum {
 public:
  void Add(double term) noexcept {
    const double total = sum_ + term;
    compensation_ += std::fabs(sum_) >= std::fabs(term) ? (sum_ - total) + term : (term - total) + sum_;
    sum_ = total;
  }
  double Value() const noexcept { return sum_ + compensation_; }

 private:
  double sum_ = 0.0;
  double compensation_ = 0.0;
};

// The lowest distinct facet indices seen, at most kExamplesPerKind.
class Lowest {
 public:
  void Offer(uint64_t facet) noexcept {
    if (size_ == kExamplesPerKind && facet >= items_[size_ - 1]) return;
    size_t at = 0;
    while (at < size_ && items_[at] < facet) ++at;
    if (at < size_ && items_[at] == facet) return;
    if (size_ < kExamplesPerKind) ++size_;
    for (size_t i = size_ - 1; i > at; --i) items_[i] = items_[i - 1];
    items_[at] = facet;
  }
  void Merge(const Lowest& other) noexcept {
    for (size_t i = 0; i < other.size_; ++i) Offer(other.items_[i]);
  }
  std::vector<uint64_t> Items() const { return std::vector<uint64_t>(items_, items_ + size_); }

 private:
  uint64_t items_[kExamplesPerKind] = {};
  size_t size_ = 0;
};

// Raises the caller's progress value as chunks of the phases finish.
class Progress {
 public:
  Progress(std::atomic<uint32_t>* permille, uint64_t units) : permille_(permille), units_(std::max<uint64_t>(units, 1)) {}
  void Done(uint64_t units) noexcept {
    if (!permille_) return;
    const uint64_t done = done_.fetch_add(units, std::memory_order_relaxed) + units;
    permille_->store(static_cast<uint32_t>(std::min<uint64_t>(1000, done * 1000 / units_)), std::memory_order_relaxed);
  }

 private:
  std::atomic<uint32_t>* permille_;
  uint64_t units_;
  std::atomic<uint64_t> done_{0};
};

// What one pass over the records finds facet by facet.
struct LocalChunk {
  uint64_t degenerate = 0, nonfinite = 0, zeroNormals = 0, flipped = 0;
  uint64_t taking = 0;   // facets with three distinct finite vertices
  uint64_t finite = 0;   // facets with finite vertices
  bool hasBounds = false;
  float minimum[3] = {}, maximum[3] = {};
  CompensatedSum area;
  Lowest degenerateFacets, nonfiniteFacets, flippedFacets;
};

// The facet's own checks and measures. Says whether its vertices are finite and whether two of
// them are equal.
inline void ExamineFacet(const Facet& facet, uint64_t f, LocalChunk& out, bool& finite, bool& equal) noexcept {
  finite = facet.VerticesFinite();
  equal = facet.TwoEqualVertices();
  const Vec n = finite ? Cross(Sub(facet.v[1], facet.v[0]), Sub(facet.v[2], facet.v[0])) : Vec{NAN, NAN, NAN};
  const bool zeroArea = finite && n.x == 0 && n.y == 0 && n.z == 0;
  if (equal || zeroArea) {
    ++out.degenerate;
    out.degenerateFacets.Offer(f);
  }
  if (!finite || !facet.NormalFinite()) {
    ++out.nonfinite;
    out.nonfiniteFacets.Offer(f);
  }
  const bool zeroNormal = facet.normal[0] == 0 && facet.normal[1] == 0 && facet.normal[2] == 0;
  if (zeroNormal) {
    ++out.zeroNormals;
  } else if (facet.normal[0] * n.x + facet.normal[1] * n.y + facet.normal[2] * n.z < 0) {
    ++out.flipped;
    out.flippedFacets.Offer(f);
  }
  if (!finite) return;
  ++out.finite;
  if (!equal) ++out.taking;
  for (const auto& p : facet.v) {
    for (int k = 0; k < 3; ++k) {
      out.minimum[k] = out.hasBounds ? std::min(out.minimum[k], p[k]) : p[k];
      out.maximum[k] = out.hasBounds ? std::max(out.maximum[k], p[k]) : p[k];
    }
    out.hasBounds = true;
  }
  out.area.Add(0.5 * std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z));
}

struct LocalResult {
  LocalChunk total;
  double area = 0.0;
};

LocalResult Combine(const std::vector<LocalChunk>& chunks) {
  LocalResult result;
  LocalChunk& t = result.total;
  CompensatedSum area;
  for (const LocalChunk& c : chunks) {
    t.degenerate += c.degenerate;
    t.nonfinite += c.nonfinite;
    t.zeroNormals += c.zeroNormals;
    t.flipped += c.flipped;
    t.taking += c.taking;
    t.finite += c.finite;
    if (c.hasBounds) {
      for (int k = 0; k < 3; ++k) {
        t.minimum[k] = t.hasBounds ? std::min(t.minimum[k], c.minimum[k]) : c.minimum[k];
        t.maximum[k] = t.hasBounds ? std::max(t.maximum[k], c.maximum[k]) : c.maximum[k];
      }
      t.hasBounds = true;
    }
    area.Add(c.area.Value());
    t.degenerateFacets.Merge(c.degenerateFacets);
    t.nonfiniteFacets.Merge(c.nonfiniteFacets);
    t.flippedFacets.Merge(c.flippedFacets);
  }
  result.area = area.Value();
  return result;
}

struct FirstPassResult {
  LocalResult local;
  uint64_t vertices = 0;  // distinct vertices of the numbered facets
};

// One pass over the records: each facet's own checks and measures, and a vertex number for every
// corner of the facets with finite vertices (all of them, or only those with three distinct
// vertices): the position of the first corner with the same coordinates that reached the table.
// Other corners get kNoVertex. A slot holds the corner plus one in its low half and 32 other bits
// of the hash in its high half, so that a probe that meets another vertex rarely reads its record.
FirstPassResult FirstPass(const uint8_t* records, uint64_t count, bool numberEqualVertices, unsigned threads,
                          Progress& progress, const ZeroedArray<uint64_t>& table, uint64_t size,
                          ZeroedArray<uint32_t>& ids) {
  std::vector<LocalChunk> chunks(ChunkCount(count));
  std::vector<uint64_t> distinct(ChunkCount(count), 0);
  ZEVAParallelChunks(count, kChunkItems, threads, [&](uint64_t chunk, uint64_t begin, uint64_t end) {
    LocalChunk local;
    uint64_t fresh = 0;
    constexpr uint64_t kBatch = 8;
    uint64_t hashes[3 * kBatch];
    uint32_t bits[3 * kBatch][3];
    bool take[kBatch];
    for (uint64_t first = begin; first < end; first += kBatch) {
      const uint64_t last = std::min(end, first + kBatch);
      // Hash a few facets' corners and ask for their slots before probing any, so that the cache
      // misses of several probes overlap.
      for (uint64_t f = first; f < last; ++f) {
        const uint64_t i = f - first;
        const Facet facet(records + f * ZEVASTLFormat::kRecordSize);
        bool finite, equal;
        ExamineFacet(facet, f, local, finite, equal);
        take[i] = finite && (numberEqualVertices || !equal);
        if (!take[i]) continue;
        for (uint64_t k = 0; k < 3; ++k) {
          std::memcpy(bits[3 * i + k], facet.bits[k], sizeof bits[0]);
          hashes[3 * i + k] = VertexHash(bits[3 * i + k]);
          __builtin_prefetch(&table[SlotOf(hashes[3 * i + k], size)]);
        }
      }
      for (uint64_t f = first; f < last; ++f) {
        const uint64_t i = f - first;
        if (!take[i]) {
          for (uint64_t k = 0; k < 3; ++k) ids[3 * f + k] = kNoVertex;
          continue;
        }
        for (uint64_t k = 0; k < 3; ++k) {
          const uint64_t corner = 3 * f + k;
          const uint32_t* mine = bits[3 * i + k];
          const uint64_t tag = hashes[3 * i + k] << 32;
          const uint64_t entry = tag | (corner + 1);
          uint64_t slot = SlotOf(hashes[3 * i + k], size);
          for (;;) {
            uint64_t held = Atomic(table[slot]).load(std::memory_order_acquire);
            if (held == kEmpty) {
              if (Atomic(table[slot]).compare_exchange_strong(held, entry, std::memory_order_acq_rel)) {
                ids[corner] = static_cast<uint32_t>(corner);
                ++fresh;
                break;
              }
            }
            if ((held >> 32) == (tag >> 32)) {
              const uint32_t theirCorner = static_cast<uint32_t>(held) - 1;
              uint32_t theirs[3];
              CornerBits(records, theirCorner, theirs);
              if (theirs[0] == mine[0] && theirs[1] == mine[1] && theirs[2] == mine[2]) {
                ids[corner] = theirCorner;
                break;
              }
            }
            slot = NextSlot(slot, size);
          }
        }
      }
    }
    chunks[chunk] = local;
    distinct[chunk] = fresh;
    progress.Done(end - begin);
  });
  FirstPassResult result;
  result.local = Combine(chunks);
  for (uint64_t d : distinct) result.vertices += d;
  return result;
}

// Zeros the first size slots of a table, on several threads.
void ClearTable(const ZeroedArray<uint64_t>& table, uint64_t size, unsigned threads) {
  ZEVAParallelChunks(size, kChunkItems, threads, [&](uint64_t, uint64_t begin, uint64_t end) {
    std::memset(table.data() + begin, 0, (end - begin) * sizeof(uint64_t));
  });
}

// An edge slot: the lowest corner of the edge plus one in bits 0-31, the use counts in bits 32-35
// (two bits for each direction, each stopping at 3) and 24 more bits of the edge's hash in bits
// 40-63, so that a probe that meets another edge rarely reads its vertex numbers.
constexpr uint64_t kCornerMask = 0xFFFFFFFFull;
constexpr int kUsesShift = 32;
constexpr int kTagShift = 40;
inline unsigned Forward(uint64_t slot) noexcept { return (slot >> kUsesShift) & 3; }
inline unsigned Backward(uint64_t slot) noexcept { return (slot >> (kUsesShift + 2)) & 3; }
inline uint64_t WithUse(uint64_t slot, bool backward) noexcept {
  const int shift = kUsesShift + (backward ? 2 : 0);
  return ((slot >> shift) & 3) == 3 ? slot : slot + (uint64_t{1} << shift);
}

// Two equal vertices have the same number.
inline bool HasEqualVertices(const ZeroedArray<uint32_t>& ids, uint64_t f) noexcept {
  return ids[3 * f] == ids[3 * f + 1] || ids[3 * f + 1] == ids[3 * f + 2] || ids[3 * f + 2] == ids[3 * f];
}

// A union-find forest over facets that several threads join at once: roots link to the smaller
// root, so no cycle can form, and finds halve their paths as they go.
class Parts {
 public:
  explicit Parts(uint64_t facets) : parent_(facets) {}
  void Reset(uint64_t begin, uint64_t end) noexcept {
    for (uint64_t f = begin; f < end; ++f) parent_[f] = static_cast<uint32_t>(f);
  }
  uint32_t Find(uint32_t x) noexcept {
    for (;;) {
      uint32_t p = Atomic(parent_[x]).load(std::memory_order_relaxed);
      if (p == x) return x;
      const uint32_t grand = Atomic(parent_[p]).load(std::memory_order_relaxed);
      if (grand != p) Atomic(parent_[x]).compare_exchange_weak(p, grand, std::memory_order_relaxed);
      x = grand;
    }
  }
  void Join(uint32_t a, uint32_t b) noexcept {
    for (;;) {
      a = Find(a);
      b = Find(b);
      if (a == b) return;
      if (a < b) std::swap(a, b);
      uint32_t expected = a;
      if (Atomic(parent_[a]).compare_exchange_strong(expected, b, std::memory_order_relaxed)) return;
    }
  }
  bool IsRoot(uint32_t x) noexcept { return Atomic(parent_[x]).load(std::memory_order_relaxed) == x; }
  void Release() noexcept { parent_.Release(); }

 private:
  ZeroedArray<uint32_t> parent_;
};

struct EdgeResult {
  uint64_t boundary = 0, nonmanifold = 0, inconsistent = 0, parts = 0;
  bool stopped = false;  // an examination that only asked whether the mesh is closed stopped early
  Lowest boundaryFacets, nonmanifoldFacets, inconsistentFacets;
};

// Counts the uses of every edge of the facets that take part. With parts, also joins the facets
// that share an edge and keeps the lowest corner of each edge for the examples; without, stops as
// soon as an edge is used twice in one direction or three times, the question then being only
// whether the mesh is closed.
EdgeResult ExamineEdges(uint64_t count, const ZeroedArray<uint32_t>& ids, bool full, unsigned threads,
                        Progress& progress, const ZeroedArray<uint64_t>& table, uint64_t size) {
  Parts parts(full ? count : 0);
  if (full) {
    ZEVAParallelChunks(count, kChunkItems, threads,
                       [&](uint64_t, uint64_t begin, uint64_t end) { parts.Reset(begin, end); });
  }
  std::atomic<bool> stop{false};
  auto ends = [&](uint32_t corner, uint32_t& low, uint32_t& high) {
    const uint32_t a = ids[corner];
    const uint32_t b = ids[corner % 3 == 2 ? corner - 2 : corner + 1];
    low = std::min(a, b);
    high = std::max(a, b);
    return a > b;
  };
  ZEVAParallelChunks(count, kChunkItems, threads, [&](uint64_t, uint64_t begin, uint64_t end) {
    constexpr uint64_t kBatch = 8;
    uint64_t hashes[3 * kBatch];
    for (uint64_t first = begin; first < end; first += kBatch) {
      if (stop.load(std::memory_order_relaxed)) return;
      const uint64_t last = std::min(end, first + kBatch);
      for (uint64_t f = first; f < last; ++f) {
        if (ids[3 * f] == kNoVertex || HasEqualVertices(ids, f)) continue;
        for (uint32_t e = 0; e < 3; ++e) {
          uint32_t low, high;
          ends(static_cast<uint32_t>(3 * f + e), low, high);
          hashes[3 * (f - first) + e] = Mix((uint64_t{low} << 32) | high);
          __builtin_prefetch(&table[SlotOf(hashes[3 * (f - first) + e], size)]);
        }
      }
      for (uint64_t f = first; f < last; ++f) {
        if (ids[3 * f] == kNoVertex || HasEqualVertices(ids, f)) continue;
        for (uint32_t e = 0; e < 3; ++e) {
          const uint32_t corner = static_cast<uint32_t>(3 * f + e);
          uint32_t low, high;
          const bool backward = ends(corner, low, high);
          const uint64_t hash = hashes[3 * (f - first) + e];
          const uint64_t tag = hash >> kTagShift << kTagShift;
          uint64_t slot = SlotOf(hash, size);
          for (;;) {
            uint64_t held = Atomic(table[slot]).load(std::memory_order_acquire);
            if (held == kEmpty &&
                Atomic(table[slot]).compare_exchange_strong(held, WithUse(tag | (corner + 1), backward),
                                                            std::memory_order_acq_rel))
              break;
            uint32_t theirLow, theirHigh;
            if ((held >> kTagShift) == (tag >> kTagShift) &&
                (ends(static_cast<uint32_t>(held & kCornerMask) - 1, theirLow, theirHigh), theirLow == low) &&
                theirHigh == high) {
              // One compare-and-swap counts the use and keeps the lowest corner of the edge, so
              // examples do not depend on timing.
              uint64_t now;
              do {
                now = WithUse(held, backward);
                if (full && corner + 1 < (held & kCornerMask)) now = (now & ~kCornerMask) | (corner + 1);
              } while (!Atomic(table[slot]).compare_exchange_weak(held, now, std::memory_order_acq_rel));
              if (full) {
                parts.Join(static_cast<uint32_t>(f), static_cast<uint32_t>((held & kCornerMask) - 1) / 3);
              } else if (Forward(now) >= 2 || Backward(now) >= 2 || Forward(now) + Backward(now) >= 3) {
                // Twice in one direction, or three uses: not closed, whatever follows.
                stop.store(true, std::memory_order_relaxed);
              }
              break;
            }
            slot = NextSlot(slot, size);
          }
        }
      }
    }
    progress.Done(end - begin);
  });
  EdgeResult result;
  if (!full && stop.load()) {
    result.stopped = true;
    return result;
  }
  std::vector<EdgeResult> partial(ChunkCount(size));
  ZEVAParallelChunks(size, kChunkItems, threads, [&](uint64_t chunk, uint64_t begin, uint64_t end) {
    EdgeResult& r = partial[chunk];
    for (uint64_t slot = begin; slot < end; ++slot) {
      const uint64_t held = table[slot];
      if (held == kEmpty) continue;
      const unsigned forward = Forward(held), backward = Backward(held);
      const uint64_t facet = ((held & kCornerMask) - 1) / 3;
      if (forward + backward == 1) {
        ++r.boundary;
        r.boundaryFacets.Offer(facet);
      } else if (forward + backward >= 3) {
        ++r.nonmanifold;
        r.nonmanifoldFacets.Offer(facet);
      } else if (forward == 2 || backward == 2) {
        ++r.inconsistent;
        r.inconsistentFacets.Offer(facet);
      }
    }
  });
  for (const EdgeResult& r : partial) {
    result.boundary += r.boundary;
    result.nonmanifold += r.nonmanifold;
    result.inconsistent += r.inconsistent;
    result.boundaryFacets.Merge(r.boundaryFacets);
    result.nonmanifoldFacets.Merge(r.nonmanifoldFacets);
    result.inconsistentFacets.Merge(r.inconsistentFacets);
  }
  if (full) {
    std::vector<uint64_t> roots(ChunkCount(count), 0);
    ZEVAParallelChunks(count, kChunkItems, threads, [&](uint64_t chunk, uint64_t begin, uint64_t end) {
      uint64_t n = 0;
      for (uint64_t f = begin; f < end; ++f)
        if (ids[3 * f] != kNoVertex && !HasEqualVertices(ids, f) && parts.IsRoot(static_cast<uint32_t>(f))) ++n;
      roots[chunk] = n;
    });
    for (uint64_t n : roots) result.parts += n;
  }
  return result;
}

struct DuplicateResult {
  uint64_t duplicates = 0;
  Lowest facets;
};

// Facets with the same three vertices as another, in any order. Each slot keeps the lowest facet
// of its vertices; every facet that meets a slot puts the higher of itself and the slot's facet
// aside as a duplicate, so each facet beyond the first is counted exactly once.
DuplicateResult FindDuplicates(uint64_t count, const ZeroedArray<uint32_t>& ids, unsigned threads,
                               Progress& progress, const ZeroedArray<uint64_t>& table, uint64_t size) {
  auto sorted = [&](uint64_t f, uint32_t out[3]) {
    out[0] = ids[3 * f];
    out[1] = ids[3 * f + 1];
    out[2] = ids[3 * f + 2];
    if (out[0] > out[1]) std::swap(out[0], out[1]);
    if (out[1] > out[2]) std::swap(out[1], out[2]);
    if (out[0] > out[1]) std::swap(out[0], out[1]);
  };
  std::vector<DuplicateResult> partial(ChunkCount(count));
  ZEVAParallelChunks(count, kChunkItems, threads, [&](uint64_t chunk, uint64_t begin, uint64_t end) {
    DuplicateResult& r = partial[chunk];
    for (uint64_t f = begin; f < end; ++f) {
      if (ids[3 * f] == kNoVertex) continue;
      uint32_t mine[3];
      sorted(f, mine);
      const uint64_t hash = Mix(((uint64_t{mine[0]} << 32) | mine[1]) ^ (uint64_t{mine[2]} * 0x9E3779B97F4A7C15ull));
      const uint64_t tag = hash << 32;
      const uint64_t entry = tag | (f + 1);
      uint64_t slot = SlotOf(hash, size);
      for (;;) {
        uint64_t held = Atomic(table[slot]).load(std::memory_order_acquire);
        if (held == kEmpty && Atomic(table[slot]).compare_exchange_strong(held, entry, std::memory_order_acq_rel))
          break;
        uint32_t theirs[3];
        if ((held >> 32) == (tag >> 32) && (sorted((held & kCornerMask) - 1, theirs), theirs[0] == mine[0]) &&
            theirs[1] == mine[1] && theirs[2] == mine[2]) {
          uint64_t duplicate;
          for (;;) {
            if (entry > held) {
              duplicate = f;
              break;
            }
            if (Atomic(table[slot]).compare_exchange_weak(held, entry, std::memory_order_acq_rel)) {
              duplicate = (held & kCornerMask) - 1;
              break;
            }
          }
          ++r.duplicates;
          r.facets.Offer(duplicate);
          break;
        }
        slot = NextSlot(slot, size);
      }
    }
    progress.Done(end - begin);
  });
  DuplicateResult result;
  for (const DuplicateResult& r : partial) {
    result.duplicates += r.duplicates;
    result.facets.Merge(r.facets);
  }
  return result;
}

// The signed volume of the facets that take part, from tetrahedra on the middle of the box, which
// keeps the sum exact enough for a mesh far from the origin.
double Volume(const uint8_t* records, uint64_t count, const Measures& m, unsigned threads) {
  const double middle[3] = {(m.minimum[0] + m.maximum[0]) / 2, (m.minimum[1] + m.maximum[1]) / 2,
                            (m.minimum[2] + m.maximum[2]) / 2};
  std::vector<CompensatedSum> partial(ChunkCount(count));
  ZEVAParallelChunks(count, kChunkItems, threads, [&](uint64_t chunk, uint64_t begin, uint64_t end) {
    CompensatedSum sum;
    for (uint64_t f = begin; f < end; ++f) {
      const Facet facet(records + f * ZEVASTLFormat::kRecordSize);
      if (!facet.TakesPart()) continue;
      const Vec a = Sub(facet.v[0], middle);
      const Vec c = Cross(Sub(facet.v[1], middle), Sub(facet.v[2], middle));
      sum.Add((a.x * c.x + a.y * c.y + a.z * c.z) / 6.0);
    }
    partial[chunk] = sum;
  });
  CompensatedSum total;
  for (const CompensatedSum& s : partial) total.Add(s.Value());
  return total.Value();
}

Measures MeasuresFrom(const LocalResult& local, uint64_t count) {
  Measures m;
  m.facets = count;
  m.hasBounds = local.total.hasBounds;
  for (int k = 0; k < 3; ++k) {
    m.minimum[k] = local.total.minimum[k];
    m.maximum[k] = local.total.maximum[k];
  }
  m.area = local.area;
  return m;
}

void CheckSize(uint64_t count) {
  if (count > kMostFacets) throw std::length_error("too many facets to examine");
}

}  // namespace

const char* ProblemName(Problem kind) noexcept {
  switch (kind) {
    case Problem::DegenerateFacet: return "degenerate_facet";
    case Problem::NonfiniteFacet: return "nonfinite_facet";
    case Problem::FlippedNormal: return "flipped_normal";
    case Problem::DuplicateFacet: return "duplicate_facet";
    case Problem::BoundaryEdge: return "boundary_edge";
    case Problem::NonmanifoldEdge: return "nonmanifold_edge";
    case Problem::InconsistentEdge: return "inconsistent_edge";
  }
  return "unknown";
}

uint64_t CheckReport::Count(Problem kind) const noexcept {
  switch (kind) {
    case Problem::DegenerateFacet: return degenerateFacets;
    case Problem::NonfiniteFacet: return nonfiniteFacets;
    case Problem::FlippedNormal: return flippedNormals;
    case Problem::DuplicateFacet: return duplicateFacets;
    case Problem::BoundaryEdge: return boundaryEdges;
    case Problem::NonmanifoldEdge: return nonmanifoldEdges;
    case Problem::InconsistentEdge: return inconsistentEdges;
  }
  return 0;
}

uint64_t CheckReport::Problems(bool readComplete) const noexcept {
  uint64_t sum = 0;
  for (size_t k = 0; k < kProblemKinds; ++k) sum += Count(static_cast<Problem>(k));
  return sum + (insideOut ? 1 : 0) + (readComplete ? 0 : 1);
}

Measures Examine(const uint8_t* records, uint64_t count, const Options& options) {
  CheckSize(count);
  Progress progress(options.permille, 2 * count);
  const uint64_t size = TableSize(3 * count);
  ZeroedArray<uint32_t> ids(3 * count);
  ZeroedArray<uint64_t> table(count ? size : 0);
  const FirstPassResult first = FirstPass(records, count, false, options.threads, progress, table, size, ids);
  Measures m = MeasuresFrom(first.local, count);
  const uint64_t taking = first.local.total.taking;
  // A closed surface of F facets has 3F/2 edges, and by Euler's formula at most F/2 + 2 vertices
  // for each of its (at most F/2) pieces: more vertices than 3F/2 and it cannot be closed, which
  // spares a soup of unshared facets the whole edge table.
  if (taking > 0 && first.vertices <= taking + taking / 2 && taking % 2 == 0) {
    const uint64_t edgeSize = TableSize(3 * taking);
    ClearTable(table, edgeSize, options.threads);
    const EdgeResult edges = ExamineEdges(count, ids, false, options.threads, progress, table, edgeSize);
    m.closed = !edges.stopped && edges.boundary == 0 && edges.nonmanifold == 0 && edges.inconsistent == 0;
  }
  ids.Release();
  table.Release();
  if (m.closed) m.volume = Volume(records, count, m, options.threads);
  if (options.permille) options.permille->store(1000, std::memory_order_relaxed);
  return m;
}

CheckReport Check(const uint8_t* records, uint64_t count, const Options& options) {
  CheckSize(count);
  Progress progress(options.permille, 3 * count);
  // One table serves the vertices, then the edges, then the facets: each needs at most as many
  // slots as the one before.
  const uint64_t size = TableSize(3 * count);
  ZeroedArray<uint32_t> ids(3 * count);
  ZeroedArray<uint64_t> table(count ? size : 0);
  const FirstPassResult first = FirstPass(records, count, true, options.threads, progress, table, size, ids);
  const LocalChunk& t = first.local.total;
  CheckReport report;
  report.measures = MeasuresFrom(first.local, count);
  report.degenerateFacets = t.degenerate;
  report.nonfiniteFacets = t.nonfinite;
  report.zeroNormals = t.zeroNormals;
  report.flippedNormals = t.flipped;
  report.examples[size_t(Problem::DegenerateFacet)] = t.degenerateFacets.Items();
  report.examples[size_t(Problem::NonfiniteFacet)] = t.nonfiniteFacets.Items();
  report.examples[size_t(Problem::FlippedNormal)] = t.flippedFacets.Items();
  if (t.taking > 0) {
    const uint64_t edgeSize = TableSize(3 * t.taking);
    ClearTable(table, edgeSize, options.threads);
    const EdgeResult edges = ExamineEdges(count, ids, true, options.threads, progress, table, edgeSize);
    report.boundaryEdges = edges.boundary;
    report.nonmanifoldEdges = edges.nonmanifold;
    report.inconsistentEdges = edges.inconsistent;
    report.parts = edges.parts;
    report.examples[size_t(Problem::BoundaryEdge)] = edges.boundaryFacets.Items();
    report.examples[size_t(Problem::NonmanifoldEdge)] = edges.nonmanifoldFacets.Items();
    report.examples[size_t(Problem::InconsistentEdge)] = edges.inconsistentFacets.Items();
    report.measures.closed = edges.boundary == 0 && edges.nonmanifold == 0 && edges.inconsistent == 0;
  }
  if (t.finite > 0) {
    const uint64_t facetSize = TableSize(t.finite);
    ClearTable(table, facetSize, options.threads);
    const DuplicateResult duplicates = FindDuplicates(count, ids, options.threads, progress, table, facetSize);
    report.duplicateFacets = duplicates.duplicates;
    report.examples[size_t(Problem::DuplicateFacet)] = duplicates.facets.Items();
  }
  ids.Release();
  table.Release();
  if (report.measures.closed) {
    report.measures.volume = Volume(records, count, report.measures, options.threads);
    report.insideOut = report.measures.volume < 0;
  }
  if (options.permille) options.permille->store(1000, std::memory_order_relaxed);
  return report;
}

ColorCounts CountColors(const uint8_t* records, uint64_t count, ZEVASTLColorFormat format) noexcept {
  ColorCounts counts;
  if (count == 0 || format == ZEVASTLColorFormatUndetermined) return counts;
  auto colorOf = [&](uint64_t f) {
    return ZEVASTLFormat::DecodeAttribute(
        ZEVASTLFormat::LoadLE16(records + f * ZEVASTLFormat::kRecordSize + ZEVASTLFormat::kAttributeOffset), format);
  };
  const ZEVARGBColor first = colorOf(0);
  for (uint64_t f = 0; f < count; ++f) {
    const ZEVARGBColor color = colorOf(f);
    if (color.IsValid()) ++counts.coloredFacets;
    if (color != first) counts.differentColors = true;
  }
  return counts;
}

}  // namespace zevastl::analysis
