// Items told apart by a key of three 32-bit words, for the passes that change a mesh (beside
// analysis/) and need to know which items are equal: each item gets the lowest item of its key.
// It is the examination's own table under the process key, with its probe budget and its sort.
#pragma once

#include "AnalysisMemory.h"
#include "AnalysisOrdered.h"
#include "AnalysisTable.h"

#include <cstdint>
#include <stdexcept>

namespace zevastl::analysis::detail {

inline constexpr uint32_t kNoItem = UINT32_MAX;

// keyOf(item, key) fills key (whose first word is never 0xFFFFFFFF, the sort's mark of no entry)
// and returns true, or returns false to leave the item out; it must
// give the same key every time it is asked about an item. leader[item] becomes the lowest item
// with the same key (the item itself for the first of its key), kNoItem for an item left out.
// Items are visited in ascending order on the calling thread, so the lowest item of a key is the
// first to reach the table. When the probes go beyond the budget (a mesh made to collide, which
// the process key makes unlikely to begin with), the items are sorted instead, with the same
// results. Throws std::bad_alloc when the memory cannot be had and std::length_error for
// UINT32_MAX items or more.
template <class KeyOf>
void LowestOfKey(uint64_t items, KeyOf&& keyOf, uint32_t* leader, const ProbeBudget& budget = {}) {
  if (items >= kNoItem) throw std::length_error("too many items to tell apart");
  if (items == 0) return;
  const TableKey& key = ProcessTableKey();
  const uint64_t size = TableSize(items);
  const uint64_t most = budget.For(items);
  bool hashing = most > 0;
  {
    ZeroedArray<uint64_t> table(hashing ? size : 0);
    uint64_t steps = 0;
    for (uint64_t item = 0; item < items && hashing; ++item) {
      uint32_t mine[3];
      if (!keyOf(item, mine)) {
        leader[item] = kNoItem;
        continue;
      }
      const uint64_t hash = key.Hash(mine[0], mine[1], mine[2]);
      const uint64_t tag = hash >> 32;
      uint64_t slot = SlotOf(hash, size);
      for (;;) {
        const uint64_t held = table[slot];
        if (held == kEmpty) {
          table[slot] = (tag << 32) | (item + 1);
          leader[item] = static_cast<uint32_t>(item);
          break;
        }
        if ((held >> 32) == tag) {
          const uint32_t theirs = static_cast<uint32_t>(held & kPositionMask) - 1;
          uint32_t other[3] = {};
          keyOf(theirs, other);
          if (other[0] == mine[0] && other[1] == mine[1] && other[2] == mine[2]) {
            leader[item] = theirs;
            break;
          }
        }
        if (++steps > most) {
          hashing = false;
          break;
        }
        slot = NextSlot(slot, size);
      }
    }
    if (hashing) return;
  }
  ZeroedArray<OrderedEntry> entries(items);
  for (uint64_t item = 0; item < items; ++item) {
    uint32_t k[3];
    if (keyOf(item, k)) {
      entries[item] = MakeEntry(k[0], k[1], k[2], static_cast<uint32_t>(item));
    } else {
      entries[item] = kNoEntry;
      leader[item] = kNoItem;
    }
  }
  const OrderedRuns runs(entries, items, 1);
  for (uint64_t range = 0; range < runs.Ranges(); ++range) {
    uint32_t first = 0;
    runs.ForEach(range, [&](const OrderedEntry& entry, bool starts) {
      if (starts) first = entry.Item();
      leader[entry.Item()] = first;
    });
  }
}

}  // namespace zevastl::analysis::detail
