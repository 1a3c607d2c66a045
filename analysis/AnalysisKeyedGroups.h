// Items told apart by a key of three 32-bit words, for the passes that change a mesh (beside
// analysis/) and need to know which items are equal: each item gets the lowest item of its key.
// It is the examination's own table under the process key, with its probe budget and its sort.
#pragma once

#include "AnalysisChunks.h"
#include "AnalysisMemory.h"
#include "AnalysisOrdered.h"
#include "AnalysisTable.h"

#include "ZEVAParallel.h"

#include <atomic>
#include <cstdint>
#include <stdexcept>

namespace zevastl::analysis::detail {

inline constexpr uint32_t kNoItem = UINT32_MAX;

// keyOf(item, key) fills key (whose first word is never 0xFFFFFFFF, the sort's mark of no entry)
// and returns true, or returns false to leave the item out; it must
// give the same key every time it is asked about an item, from any thread. leader[item] becomes
// the lowest item with the same key (the item itself for the first of its key), kNoItem for an
// item left out. The items are put in the table in chunks on up to threads threads (0: one per
// core); a slot keeps the lowest item of its key that reached it, so the answer is the same on any
// number of threads, and leader holds each item's slot until every item is in. When the probes go
// beyond the budget (a mesh made to collide, which the process key makes unlikely to begin with),
// the items are sorted instead, with the same results. Throws std::bad_alloc when the memory
// cannot be had and std::length_error for UINT32_MAX items or more.
template <class KeyOf>
void LowestOfKey(uint64_t items, KeyOf&& keyOf, uint32_t* leader, const ProbeBudget& budget = {},
                 unsigned threads = 1) {
  if (items >= kNoItem) throw std::length_error("too many items to tell apart");
  if (items == 0) return;
  const TableKey& key = ProcessTableKey();
  const uint64_t size = TableSize(items);
  const uint64_t most = budget.For(items);
  // A slot number must fit beside kNoItem in leader; beyond that the table is given up at once.
  std::atomic<bool> hashing{most > 0 && size < kNoItem};
  {
    ZeroedArray<uint64_t> table(hashing ? size : 0);
    std::atomic<uint64_t> steps{0};
    ZEVAParallelChunks(items, kChunkItems, threads, [&](uint64_t, uint64_t begin, uint64_t end) {
      uint64_t mySteps = 0;
      for (uint64_t item = begin; item < end; ++item) {
        if ((item & 1023) == 0 && !hashing.load(std::memory_order_relaxed)) return;
        uint32_t mine[3];
        if (!keyOf(item, mine)) {
          leader[item] = kNoItem;
          continue;
        }
        const uint64_t hash = key.Hash(mine[0], mine[1], mine[2]);
        const uint64_t tag = hash >> 32;
        const uint64_t entry = (tag << 32) | (item + 1);
        uint64_t slot = SlotOf(hash, size);
        for (;;) {
          uint64_t held = Atomic(table[slot]).load(std::memory_order_acquire);
          if (held == kEmpty) {
            if (Atomic(table[slot]).compare_exchange_strong(held, entry, std::memory_order_acq_rel)) {
              leader[item] = static_cast<uint32_t>(slot);
              break;
            }
            // Another item took the slot first: it is looked at as any held one.
          }
          if ((held >> 32) == tag) {
            // The item held may change, but only to a lower item of the same key.
            const uint32_t theirs = static_cast<uint32_t>(held & kPositionMask) - 1;
            uint32_t other[3] = {};
            keyOf(theirs, other);
            if (other[0] == mine[0] && other[1] == mine[1] && other[2] == mine[2]) {
              while (held > entry &&
                     !Atomic(table[slot]).compare_exchange_weak(held, entry, std::memory_order_acq_rel)) {
              }
              leader[item] = static_cast<uint32_t>(slot);
              break;
            }
          }
          if (++mySteps > most) break;
          slot = NextSlot(slot, size);
        }
        if (mySteps > most || steps.load(std::memory_order_relaxed) + mySteps > most) {
          hashing.store(false, std::memory_order_relaxed);
          return;
        }
      }
      steps.fetch_add(mySteps, std::memory_order_relaxed);
      if (steps.load(std::memory_order_relaxed) > most) hashing.store(false, std::memory_order_relaxed);
    });
    if (hashing) {
      ZEVAParallelChunks(items, kChunkItems, threads, [&](uint64_t, uint64_t begin, uint64_t end) {
        for (uint64_t item = begin; item < end; ++item)
          if (leader[item] != kNoItem) leader[item] = static_cast<uint32_t>(table[leader[item]] & kPositionMask) - 1;
      });
      return;
    }
  }
  ZeroedArray<OrderedEntry> entries(items);
  ZEVAParallelChunks(items, kChunkItems, threads, [&](uint64_t, uint64_t begin, uint64_t end) {
    for (uint64_t item = begin; item < end; ++item) {
      uint32_t k[3];
      if (keyOf(item, k)) {
        entries[item] = MakeEntry(k[0], k[1], k[2], static_cast<uint32_t>(item));
      } else {
        entries[item] = kNoEntry;
        leader[item] = kNoItem;
      }
    }
  });
  const OrderedRuns runs(entries, items, threads);
  ZEVAParallelChunks(runs.Ranges(), 1, threads, [&](uint64_t range, uint64_t, uint64_t) {
    uint32_t first = 0;
    runs.ForEach(range, [&](const OrderedEntry& entry, bool starts) {
      if (starts) first = entry.Item();
      leader[entry.Item()] = first;
    });
  });
}

}  // namespace zevastl::analysis::detail
