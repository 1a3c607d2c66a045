// The edge pass: every edge of the facets that take part counted in the edge table by direction,
// then the table read chunk by chunk for the edges used wrongly, and the parts counted.
#include "AnalysisEdges.h"

#include "AnalysisOrdered.h"
#include "AnalysisParts.h"
#include "AnalysisTable.h"
#include "AnalysisVertexTable.h"
#include "ZEVAParallel.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace zevastl::analysis::detail {

namespace {

// An edge slot: the lowest corner of the edge plus one in bits 0-31, the use counts in bits 32-35
// (two bits for each direction, each stopping at 3) and 24 more bits of the edge's hash in bits
// 40-63, so that a probe that meets another edge rarely reads its vertex numbers.
constexpr uint64_t kCornerMask = kPositionMask;
constexpr int kUsesShift = 32;
constexpr int kTagShift = 40;
inline unsigned Forward(uint64_t slot) noexcept { return (slot >> kUsesShift) & 3; }
inline unsigned Backward(uint64_t slot) noexcept { return (slot >> (kUsesShift + 2)) & 3; }
inline uint64_t WithUse(uint64_t slot, bool backward) noexcept {
  const int shift = kUsesShift + (backward ? 2 : 0);
  return ((slot >> shift) & 3) == 3 ? slot : slot + (uint64_t{1} << shift);
}

// The facet takes part in edges: finite, three distinct vertices.
inline bool TakesPart(const ZeroedArray<uint32_t>& ids, uint64_t f) noexcept {
  return ids[3 * f] != kNoVertex && !HasEqualVertices(ids, f);
}

// The vertex numbers of the edge that starts at corner, lower first; says whether the facet runs
// along it from the higher to the lower.
inline bool Ends(const ZeroedArray<uint32_t>& ids, uint32_t corner, uint32_t& low, uint32_t& high) noexcept {
  const uint32_t a = ids[corner];
  const uint32_t b = ids[corner % 3 == 2 ? corner - 2 : corner + 1];
  low = std::min(a, b);
  high = std::max(a, b);
  return a > b;
}

// Counts an edge of these uses, whose lowest corner is in facet, where it belongs.
inline void Classify(unsigned forward, unsigned backward, uint64_t facet, EdgeResult& r) noexcept {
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

void Add(const EdgeResult& r, EdgeResult& total) noexcept {
  total.boundary += r.boundary;
  total.nonmanifold += r.nonmanifold;
  total.inconsistent += r.inconsistent;
  total.boundaryFacets.Merge(r.boundaryFacets);
  total.nonmanifoldFacets.Merge(r.nonmanifoldFacets);
  total.inconsistentFacets.Merge(r.inconsistentFacets);
}

// The edges by sorting every use by its vertex numbers: the uses of one edge then come together,
// lowest corner first. The table's memory serves the sort meanwhile. The parts are joined as the
// uses pass; the result has no parts count yet.
EdgeResult EdgesInOrder(uint64_t count, const ZeroedArray<uint32_t>& ids, bool full, unsigned threads, Parts& parts,
                        ZeroedArray<uint64_t>& table) {
  const uint64_t slots = table.size();
  table.Release();
  ZeroedArray<OrderedEntry> entries(3 * count);
  ZEVAParallelChunks(count, kChunkItems, threads, [&](uint64_t, uint64_t begin, uint64_t end) {
    for (uint64_t f = begin; f < end; ++f) {
      const bool takes = TakesPart(ids, f);
      for (uint32_t e = 0; e < 3; ++e) {
        const uint32_t corner = static_cast<uint32_t>(3 * f + e);
        uint32_t low, high;
        if (takes) Ends(ids, corner, low, high);
        entries[corner] = takes ? MakeEntry(low, high, 0, corner) : kNoEntry;
      }
    }
  });
  const OrderedRuns runs(entries, 3 * count, threads);
  std::vector<EdgeResult> partial(runs.Ranges());
  ZEVAParallelChunks(runs.Ranges(), 1, threads, [&](uint64_t range, uint64_t, uint64_t) {
    unsigned forward = 0, backward = 0;
    uint32_t lowest = kNoVertex;
    // The table counts at most 3 uses a direction; so does this, for the same answers.
    auto counted = [&] { Classify(std::min(forward, 3u), std::min(backward, 3u), lowest / 3, partial[range]); };
    runs.ForEach(range, [&](const OrderedEntry& entry, bool first) {
      const uint32_t corner = entry.Item();
      if (first) {
        if (lowest != kNoVertex) counted();
        forward = backward = 0;
        lowest = corner;
      } else if (full) {
        parts.Join(corner / 3, lowest / 3);
      }
      uint32_t low, high;
      ++(Ends(ids, corner, low, high) ? backward : forward);
    });
    if (lowest != kNoVertex) counted();
  });
  EdgeResult result;
  for (const EdgeResult& r : partial) Add(r, result);
  entries.Release();
  table = ZeroedArray<uint64_t>(slots);
  return result;
}

}  // namespace

EdgeResult ExamineEdges(uint64_t count, const ZeroedArray<uint32_t>& ids, bool full, unsigned threads,
                        Progress& progress, const ProbeBudget& budget, ZeroedArray<uint64_t>& table, uint64_t size,
                        TableWork& work) {
  Parts parts(full ? count : 0);
  if (full) {
    ZEVAParallelChunks(count, kChunkItems, threads,
                       [&](uint64_t, uint64_t begin, uint64_t end) { parts.Reset(begin, end); });
  }
  std::atomic<bool> stop{false}, givenUp{false};
  std::vector<uint64_t> stepped(ChunkCount(count), 0);
  ZEVAParallelChunks(count, kChunkItems, threads, [&](uint64_t chunk, uint64_t begin, uint64_t end) {
    const TableKey key = ProcessTableKey();
    uint64_t steps = 0;
    const uint64_t most = budget.For(3 * (end - begin));
    if (most == 0) {
      givenUp.store(true, std::memory_order_relaxed);
      return;
    }
    constexpr uint64_t kBatch = 8;
    uint64_t hashes[3 * kBatch];
    for (uint64_t first = begin; first < end; first += kBatch) {
      if (stop.load(std::memory_order_relaxed) || givenUp.load(std::memory_order_relaxed)) break;
      const uint64_t last = std::min(end, first + kBatch);
      for (uint64_t f = first; f < last; ++f) {
        if (!TakesPart(ids, f)) continue;
        for (uint32_t e = 0; e < 3; ++e) {
          uint32_t low, high;
          Ends(ids, static_cast<uint32_t>(3 * f + e), low, high);
          hashes[3 * (f - first) + e] = key.Hash(low, high, 0);
          __builtin_prefetch(&table[SlotOf(hashes[3 * (f - first) + e], size)]);
        }
      }
      for (uint64_t f = first; f < last; ++f) {
        if (!TakesPart(ids, f)) continue;
        for (uint32_t e = 0; e < 3; ++e) {
          const uint32_t corner = static_cast<uint32_t>(3 * f + e);
          uint32_t low, high;
          const bool backward = Ends(ids, corner, low, high);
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
                (Ends(ids, static_cast<uint32_t>(held & kCornerMask) - 1, theirLow, theirHigh), theirLow == low) &&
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
            if (++steps > most) {
              givenUp.store(true, std::memory_order_relaxed);
              stepped[chunk] = steps;
              return;
            }
            slot = NextSlot(slot, size);
          }
        }
      }
    }
    stepped[chunk] = steps;
    progress.Done(end - begin);
  });
  for (uint64_t n : stepped) work.steps += n;
  EdgeResult result;
  // An edge used wrongly is one whoever stopped first found for certain, the table given up or not.
  if (!full && stop.load()) {
    result.stopped = true;
    return result;
  }
  if (givenUp.load()) {
    work.sorted = true;
    // The joins made before the table was given up joined facets that do share an edge.
    result = EdgesInOrder(count, ids, full, threads, parts, table);
  } else {
    std::vector<EdgeResult> partial(ChunkCount(size));
    ZEVAParallelChunks(size, kChunkItems, threads, [&](uint64_t chunk, uint64_t begin, uint64_t end) {
      EdgeResult& r = partial[chunk];
      for (uint64_t slot = begin; slot < end; ++slot) {
        const uint64_t held = table[slot];
        if (held != kEmpty) Classify(Forward(held), Backward(held), ((held & kCornerMask) - 1) / 3, r);
      }
    });
    for (const EdgeResult& r : partial) Add(r, result);
  }
  if (full) {
    std::vector<uint64_t> roots(ChunkCount(count), 0);
    ZEVAParallelChunks(count, kChunkItems, threads, [&](uint64_t chunk, uint64_t begin, uint64_t end) {
      uint64_t n = 0;
      for (uint64_t f = begin; f < end; ++f)
        if (TakesPart(ids, f) && parts.IsRoot(static_cast<uint32_t>(f))) ++n;
      roots[chunk] = n;
    });
    for (uint64_t n : roots) result.parts += n;
  }
  return result;
}

}  // namespace zevastl::analysis::detail
