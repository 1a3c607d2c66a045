// The way a pass finds equal entries once it has given its table up: each entry is a key of up to
// three 32-bit words and an item (a corner or a facet), the entries are sorted, and equal keys
// then come one after another, each run in the order of its items. Its cost depends on the number
// of entries alone, never on their values, which is what a mesh made to collide in a table cannot
// change.
#pragma once

#include "AnalysisMemory.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zevastl::analysis::detail {

struct OrderedEntry {
  uint64_t high;  // key words 0 and 1
  uint64_t low;   // key word 2, then the item

  uint32_t Item() const noexcept { return static_cast<uint32_t>(low); }
  // The first entry that could have this one's key: its key with item 0.
  OrderedEntry KeyStart() const noexcept { return {high, low >> 32 << 32}; }
  bool SameKey(const OrderedEntry& other) const noexcept {
    return high == other.high && (low >> 32) == (other.low >> 32);
  }
  bool operator<(const OrderedEntry& other) const noexcept {
    return high != other.high ? high < other.high : low < other.low;
  }
};

inline OrderedEntry MakeEntry(uint32_t a, uint32_t b, uint32_t c, uint32_t item) noexcept {
  return {(uint64_t{a} << 32) | b, (uint64_t{c} << 32) | item};
}

// The entry of a position that has none: it sorts after every real entry, and is never visited. No
// real key starts with the word 0xFFFFFFFF, which as a coordinate is a NaN and as a vertex
// number is kNoVertex.
inline constexpr OrderedEntry kNoEntry{UINT64_MAX, UINT64_MAX};

// The entries sorted, in runs of equal keys, split into ranges of keys that can be visited on
// several threads at once: every entry of one key is in one range. Sorting is done in fixed chunks
// and the ranges are picked from the sorted chunks, so neither depends on the number of threads.
class OrderedRuns {
 public:
  // Sorts [0, count) of entries, which must outlive this.
  OrderedRuns(const ZeroedArray<OrderedEntry>& entries, uint64_t count, unsigned threads);

  uint64_t Ranges() const noexcept { return starts_.size() + 1; }

  // Calls visit(entry, first) for every real entry of the range in the order of key and item,
  // first saying whether it is the first of its key.
  template <class Visit>
  void ForEach(uint64_t range, Visit&& visit) const {
    struct Cursor {
      const OrderedEntry* at;
      const OrderedEntry* end;
    };
    std::vector<Cursor> heap;
    for (uint64_t begin = 0; begin < count_; begin += kSortChunk) {
      const OrderedEntry* first = entries_.data() + begin;
      const OrderedEntry* last = first + ChunkEntries(begin);
      if (range > 0) first = std::lower_bound(first, last, starts_[range - 1]);
      if (range < starts_.size()) last = std::lower_bound(first, last, starts_[range]);
      if (first != last) heap.push_back({first, last});
    }
    auto after = [](const Cursor& a, const Cursor& b) { return *b.at < *a.at; };
    std::make_heap(heap.begin(), heap.end(), after);
    OrderedEntry previous = kNoEntry;
    auto pass = [&](const OrderedEntry& entry) {
      visit(entry, !entry.SameKey(previous));
      previous = entry;
    };
    while (heap.size() > 1) {
      std::pop_heap(heap.begin(), heap.end(), after);
      Cursor& next = heap.back();
      pass(*next.at);
      if (++next.at != next.end) {
        std::push_heap(heap.begin(), heap.end(), after);
      } else {
        heap.pop_back();
      }
    }
    // The last chunk left, alone in the heap (the only one of a small mesh), in its order.
    if (!heap.empty())
      for (const OrderedEntry* at = heap.front().at; at != heap.front().end; ++at) pass(*at);
  }

 private:
  // Entries sorted together: large enough that few chunks are merged, small enough to sort in a
  // core's cache.
  static constexpr uint64_t kSortChunk = uint64_t{1} << 18;

  // The real entries of the sorted chunk at begin, before its kNoEntry ones.
  uint64_t ChunkEntries(uint64_t begin) const noexcept;

  const ZeroedArray<OrderedEntry>& entries_;
  uint64_t count_;
  std::vector<OrderedEntry> starts_;  // each range but the first begins at the key of its start
};

}  // namespace zevastl::analysis::detail
