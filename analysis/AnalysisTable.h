// The open-addressing table that the vertices, then the edges, then the facets are told apart in:
// one array of 64-bit slots, filled by several threads at once with compare-and-swap; its keyed
// hash, and the budget of probing after which a pass gives the table up for sorting.
#pragma once

#include "AnalysisMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace zevastl::analysis::detail {

// Slots hold a position (a corner or a facet) plus one in their low 32 bits, so that the zeros of
// a fresh table mean empty; the high bits are the table's own.
inline constexpr uint64_t kEmpty = 0;
inline constexpr uint64_t kPositionMask = 0xFFFFFFFFull;

// Tables are sized for their worst case at a fill of 0.7: probe runs stay within a cache line or
// two, and the largest table costs 34 bytes a facet.
inline uint64_t TableSize(uint64_t entries) noexcept { return std::max<uint64_t>(64, entries + entries * 3 / 7 + 1); }

// The hash of every table, over up to three 32-bit words (a vertex's coordinates, an edge's two
// vertex numbers, a facet's three), under three 64-bit words drawn anew in every process. Nothing
// of the input is folded away before the key enters: the first two words, packed into 64 bits
// as they are, times an odd key word (a bijection), plus the third times a key word of its own.
// Two different inputs then give one sum under at most one key in 2^32, whatever they are, so
// whoever does not know the key cannot make entries share a hash (a fold of the words that
// anyone can solve let any number of vertices share one). The finish, a bijection, spreads the
// sum's bits over the slot (the high bits) and the tag (the low ones).
struct TableKey {
  uint64_t word[3];  // word[0] odd

  uint64_t Hash(uint32_t a, uint32_t b, uint32_t c) const noexcept {
    uint64_t x = ((uint64_t{a} << 32) | b) * word[0] + uint64_t{c} * word[1] + word[2];
    x ^= x >> 32;
    x *= 0xd6e8feb86659fd93ull;
    x ^= x >> 32;
    x *= 0xd6e8feb86659fd93ull;
    x ^= x >> 32;
    return x;
  }
};

// The key of this process. No answer depends on where an entry lands, only on which entries are
// equal, so the key changes no result.
const TableKey& ProcessTableKey() noexcept;

// How far the probes of one chunk of a pass may go before the pass gives its table up and finds
// the equal entries by sorting instead: perItem steps (moves from a slot to the next) for each
// entry the chunk puts in or looks up, plus slack for the one long run a small chunk may meet.
// A random mesh takes about 1 step an entry, and under 5 in the chunks that fill a table last,
// so only entries made to collide reach the budget; they then cost at most perItem steps each
// before the sort, whose cost does not depend on the values at all. A budget of nothing (both
// 0) gives every table up before it is used.
struct ProbeBudget {
  uint64_t perItem = 16;
  uint64_t slack = uint64_t{1} << 16;

  uint64_t For(uint64_t items) const noexcept { return perItem * items + slack; }
};

// What one table cost a pass: the steps its probes took, and whether it was given up for the
// sort.
struct TableWork {
  uint64_t steps = 0;
  bool sorted = false;
};

// A slot in [0, size) from a hash, without the bias or the cost of a division.
inline uint64_t SlotOf(uint64_t hash, uint64_t size) noexcept {
  return static_cast<uint64_t>((static_cast<unsigned __int128>(hash) * size) >> 64);
}

inline uint64_t NextSlot(uint64_t slot, uint64_t size) noexcept { return slot + 1 == size ? 0 : slot + 1; }

template <class T>
inline std::atomic_ref<T> Atomic(T& value) noexcept {
  return std::atomic_ref<T>(value);
}

// Zeros the first size slots of a table, on several threads, for the next use of it.
void ClearTable(const ZeroedArray<uint64_t>& table, uint64_t size, unsigned threads);

}  // namespace zevastl::analysis::detail
