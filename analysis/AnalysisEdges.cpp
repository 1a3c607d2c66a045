// The edge pass: every edge of the facets that take part counted in the edge table by direction,
// then the table read chunk by chunk for the edges used wrongly, and the parts counted.
#include "AnalysisEdges.h"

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

}  // namespace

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

}  // namespace zevastl::analysis::detail
