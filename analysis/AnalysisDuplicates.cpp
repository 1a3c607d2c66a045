// The duplicate pass: a table of facets keyed by their sorted vertex numbers.
#include "AnalysisDuplicates.h"

#include "AnalysisTable.h"
#include "AnalysisVertexTable.h"
#include "ZEVAParallel.h"

#include <atomic>
#include <utility>
#include <vector>

namespace zevastl::analysis::detail {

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
        if ((held >> 32) == (tag >> 32) && (sorted((held & kPositionMask) - 1, theirs), theirs[0] == mine[0]) &&
            theirs[1] == mine[1] && theirs[2] == mine[2]) {
          uint64_t duplicate;
          for (;;) {
            if (entry > held) {
              duplicate = f;
              break;
            }
            if (Atomic(table[slot]).compare_exchange_weak(held, entry, std::memory_order_acq_rel)) {
              duplicate = (held & kPositionMask) - 1;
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

}  // namespace zevastl::analysis::detail
