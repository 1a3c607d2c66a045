// The first pass: the facets' own checks and measures, and the vertex numbers. Each chunk tallies
// its facets alone; the tallies are combined in chunk order.
#include "AnalysisFirstPass.h"

#include "AnalysisGeometry.h"
#include "AnalysisOrdered.h"
#include "AnalysisVertexTable.h"
#include "ZEVAParallel.h"

#include "ZEVASTLFormat.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace zevastl::analysis::detail {

namespace {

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

// The vertex numbers by sorting the corners that take part by their coordinates: each corner gets
// the lowest corner of its vertex. The table's memory serves the sort meanwhile. Returns the
// number of distinct vertices.
uint64_t NumberInOrder(const uint8_t* records, uint64_t count, unsigned threads, ZeroedArray<uint64_t>& table,
                       ZeroedArray<uint32_t>& ids) {
  const uint64_t slots = table.size();
  table.Release();
  ZeroedArray<OrderedEntry> entries(3 * count);
  ZEVAParallelChunks(count, kChunkItems, threads, [&](uint64_t, uint64_t begin, uint64_t end) {
    for (uint64_t corner = 3 * begin; corner < 3 * end; ++corner) {
      if (ids[corner] == kNoVertex) {
        entries[corner] = kNoEntry;
        continue;
      }
      uint32_t b[3];
      CornerBits(records, corner, b);
      entries[corner] = MakeEntry(b[0], b[1], b[2], static_cast<uint32_t>(corner));
    }
  });
  const OrderedRuns runs(entries, 3 * count, threads);
  std::vector<uint64_t> distinct(runs.Ranges(), 0);
  ZEVAParallelChunks(runs.Ranges(), 1, threads, [&](uint64_t range, uint64_t, uint64_t) {
    uint32_t number = 0;
    runs.ForEach(range, [&](const OrderedEntry& entry, bool first) {
      if (first) {
        number = entry.Item();
        ++distinct[range];
      }
      ids[entry.Item()] = number;
    });
  });
  uint64_t vertices = 0;
  for (uint64_t d : distinct) vertices += d;
  entries.Release();
  table = ZeroedArray<uint64_t>(slots);
  return vertices;
}

}  // namespace

FirstPassResult FirstPass(const uint8_t* records, uint64_t count, bool numberEqualVertices, unsigned threads,
                          Progress& progress, const ProbeBudget& budget, ZeroedArray<uint64_t>& table, uint64_t size,
                          ZeroedArray<uint32_t>& ids, TableWork& work) {
  std::vector<LocalChunk> chunks(ChunkCount(count));
  std::vector<uint64_t> distinct(ChunkCount(count), 0);
  std::vector<uint64_t> stepped(ChunkCount(count), 0);
  std::atomic<bool> givenUp{false};
  ZEVAParallelChunks(count, kChunkItems, threads, [&](uint64_t chunk, uint64_t begin, uint64_t end) {
    const TableKey key = ProcessTableKey();
    LocalChunk local;
    uint64_t fresh = 0, steps = 0;
    const uint64_t most = budget.For(3 * (end - begin));
    // Once any chunk has given the table up, the others only do the facets' own work; the corners
    // that take part get a number other than kNoVertex, which the sort then replaces. A budget of
    // nothing gives it up at once.
    bool hashing = most > 0;
    if (!hashing) givenUp.store(true, std::memory_order_relaxed);
    constexpr uint64_t kBatch = 8;
    uint64_t hashes[3 * kBatch];
    uint32_t bits[3 * kBatch][3];
    bool take[kBatch];
    for (uint64_t first = begin; first < end; first += kBatch) {
      const uint64_t last = std::min(end, first + kBatch);
      if (hashing && givenUp.load(std::memory_order_relaxed)) hashing = false;
      // Hash a few facets' corners and ask for their slots before probing any, so that the cache
      // misses of several probes overlap.
      for (uint64_t f = first; f < last; ++f) {
        const uint64_t i = f - first;
        const Facet facet(records + f * ZEVASTLFormat::kRecordSize);
        bool finite, equal;
        ExamineFacet(facet, f, local, finite, equal);
        take[i] = finite && (numberEqualVertices || !equal);
        if (!take[i] || !hashing) continue;
        for (uint64_t k = 0; k < 3; ++k) {
          std::memcpy(bits[3 * i + k], facet.bits[k], sizeof bits[0]);
          hashes[3 * i + k] = VertexHash(key, bits[3 * i + k]);
          __builtin_prefetch(&table[SlotOf(hashes[3 * i + k], size)]);
        }
      }
      for (uint64_t f = first; f < last; ++f) {
        const uint64_t i = f - first;
        if (!take[i]) {
          for (uint64_t k = 0; k < 3; ++k) ids[3 * f + k] = kNoVertex;
          continue;
        }
        // Each corner's number from the vertex table: its own position when it is the first of
        // its vertex to get there, else that of the first corner with its coordinates.
        for (uint64_t k = 0; k < 3; ++k) {
          const uint64_t corner = 3 * f + k;
          if (!hashing) {
            ids[corner] = 0;
            continue;
          }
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
            if (++steps > most) {
              givenUp.store(true, std::memory_order_relaxed);
              hashing = false;
              ids[corner] = 0;
              break;
            }
            slot = NextSlot(slot, size);
          }
        }
      }
    }
    chunks[chunk] = local;
    distinct[chunk] = fresh;
    stepped[chunk] = steps;
    progress.Done(end - begin);
  });
  FirstPassResult result;
  result.local = Combine(chunks);
  for (uint64_t n : stepped) work.steps += n;
  if (givenUp.load()) {
    work.sorted = true;
    result.vertices = NumberInOrder(records, count, threads, table, ids);
  } else {
    for (uint64_t d : distinct) result.vertices += d;
  }
  return result;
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

}  // namespace zevastl::analysis::detail
