// The open-addressing table that the vertices, then the edges, then the facets are told apart in:
// one array of 64-bit slots, filled by several threads at once with compare-and-swap.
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

// A different key in every process, so that no file can be made whose vertices all land in one
// run of slots; no answer depends on where an entry lands, only on which entries are equal.
uint64_t ProcessKey() noexcept;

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

// Zeros the first size slots of a table, on several threads, for the next use of it.
void ClearTable(const ZeroedArray<uint64_t>& table, uint64_t size, unsigned threads);

}  // namespace zevastl::analysis::detail
