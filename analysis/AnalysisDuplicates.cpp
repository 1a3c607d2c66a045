// The duplicate pass: a table of facets keyed by their sorted vertex numbers.
#include "AnalysisDuplicates.h"

#include "AnalysisOrdered.h"
#include "AnalysisTable.h"
#include "AnalysisVertexTable.h"
#include "ZEVAParallel.h"

#include <atomic>
#include <utility>
#include <vector>

namespace zevastl::analysis::detail {

namespace {

// A facet's vertex numbers, sorted.
inline void SortedVertices(const ZeroedArray<uint32_t>& ids, uint64_t f, uint32_t out[3]) noexcept {
  out[0] = ids[3 * f];
  out[1] = ids[3 * f + 1];
  out[2] = ids[3 * f + 2];
  // Three compare-and-swap steps order any three numbers: 9, 5, 2 becomes 5, 9, 2, then 5, 2, 9,
  // then 2, 5, 9. Facets on the same vertices so get one key whichever corner they start from and
  // whichever way they turn.
  if (out[0] > out[1]) std::swap(out[0], out[1]);
  if (out[1] > out[2]) std::swap(out[1], out[2]);
  if (out[0] > out[1]) std::swap(out[0], out[1]);
}

// The duplicates by sorting the facets by their sorted vertex numbers: the facets of one set of
// vertices then come together, lowest first, and every one after it is a duplicate. The table's
// memory serves the sort meanwhile.
DuplicateResult DuplicatesInOrder(uint64_t count, const ZeroedArray<uint32_t>& ids, unsigned threads,
                                  ZeroedArray<uint64_t>& table) {
  const uint64_t slots = table.size();
  table.Release();
  ZeroedArray<OrderedEntry> entries(count);
  ZEVAParallelChunks(count, kChunkItems, threads, [&](uint64_t, uint64_t begin, uint64_t end) {
    for (uint64_t f = begin; f < end; ++f) {
      // The first corner speaks for the facet, as the first pass marks all three corners or none.
      if (ids[3 * f] == kNoVertex) {
        entries[f] = kNoEntry;
        continue;
      }
      uint32_t mine[3];
      SortedVertices(ids, f, mine);
      entries[f] = MakeEntry(mine[0], mine[1], mine[2], static_cast<uint32_t>(f));
    }
  });
  const OrderedRuns runs(entries, count, threads);
  std::vector<DuplicateResult> partial(runs.Ranges());
  // Each range is a task of its own, so one thread alone writes partial[range].
  ZEVAParallelChunks(runs.Ranges(), 1, threads, [&](uint64_t range, uint64_t, uint64_t) {
    runs.ForEach(range, [&](const OrderedEntry& entry, bool first) {
      if (first) return;
      ++partial[range].duplicates;
      // With facets 4, 9 and 12 on the same vertices, 4 comes first and is passed over, and 9 and
      // 12 are offered, just as the table would have it.
      partial[range].facets.Offer(entry.Item());
    });
  });
  DuplicateResult result;
  for (const DuplicateResult& r : partial) {
    result.duplicates += r.duplicates;
    result.facets.Merge(r.facets);
  }
  entries.Release();
  table = ZeroedArray<uint64_t>(slots);
  return result;
}

}  // namespace

DuplicateResult FindDuplicates(uint64_t count, const ZeroedArray<uint32_t>& ids, unsigned threads,
                               Progress& progress, const ProbeBudget& budget, ZeroedArray<uint64_t>& table,
                               uint64_t size, TableWork& work) {
  std::vector<DuplicateResult> partial(ChunkCount(count));
  std::vector<uint64_t> stepped(ChunkCount(count), 0);
  std::atomic<bool> givenUp{false};
  ZEVAParallelChunks(count, kChunkItems, threads, [&](uint64_t chunk, uint64_t begin, uint64_t end) {
    const TableKey key = ProcessTableKey();
    DuplicateResult& r = partial[chunk];
    uint64_t steps = 0;
    const uint64_t most = budget.For(end - begin);
    if (most == 0) {
      givenUp.store(true, std::memory_order_relaxed);
      return;
    }
    for (uint64_t f = begin; f < end; ++f) {
      if (ids[3 * f] == kNoVertex) continue;
      if (givenUp.load(std::memory_order_relaxed)) break;
      uint32_t mine[3];
      SortedVertices(ids, f, mine);
      const uint64_t hash = key.Hash(mine[0], mine[1], mine[2]);
      const uint64_t tag = hash << 32;
      // The position is stored plus one, so facet 0 is held as 1 and its entry cannot be taken for
      // an empty slot.
      const uint64_t entry = tag | (f + 1);
      uint64_t slot = SlotOf(hash, size);
      for (;;) {
        uint64_t held = Atomic(table[slot]).load(std::memory_order_acquire);
        // When another thread takes the slot first, the failed exchange leaves that thread's entry
        // in held, and the code below compares against it without loading again.
        if (held == kEmpty && Atomic(table[slot]).compare_exchange_strong(held, entry, std::memory_order_acq_rel))
          break;
        uint32_t theirs[3];
        // Equal tags only suggest equal vertices, so the numbers themselves decide; the comma
        // expression fills theirs before they are read.
        if ((held >> 32) == (tag >> 32) &&
            (SortedVertices(ids, (held & kPositionMask) - 1, theirs), theirs[0] == mine[0]) && theirs[1] == mine[1] &&
            theirs[2] == mine[2]) {
          uint64_t duplicate;
          for (;;) {
            // The tags are equal here, so comparing whole entries compares facets. If the slot
            // holds facet 7 and facet 3 arrives, 3 goes in and 7 is the duplicate. A failed
            // exchange reloads held and the choice is made again; the vertices need no second
            // look, since an entry is only ever replaced by one with the same vertices.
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
        // The steps add up over the whole chunk, so one long probe is allowed if the others are
        // short.
        if (++steps > most) {
          givenUp.store(true, std::memory_order_relaxed);
          stepped[chunk] = steps;
          return;
        }
        slot = NextSlot(slot, size);
      }
    }
    stepped[chunk] = steps;
    progress.Done(end - begin);
  });
  for (uint64_t n : stepped) work.steps += n;
  // The partial tallies are dropped here, since chunks may have stopped midway; the sort counts
  // afresh from ids, which this pass only reads.
  if (givenUp.load()) {
    work.sorted = true;
    return DuplicatesInOrder(count, ids, threads, table);
  }
  DuplicateResult result;
  for (const DuplicateResult& r : partial) {
    result.duplicates += r.duplicates;
    result.facets.Merge(r.facets);
  }
  return result;
}

}  // namespace zevastl::analysis::detail
