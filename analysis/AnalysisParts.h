// The parts of a mesh: connected components of facets that share an edge. Inline, since its
// joins run in the inner loop of the edge pass.
#pragma once

#include "AnalysisMemory.h"
#include "AnalysisTable.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace zevastl::analysis::detail {

// A union-find forest over facets that several threads join at once: roots link to the smaller
// root, so no cycle can form, and finds halve their paths as they go.
class Parts {
 public:
  explicit Parts(uint64_t facets) : parent_(facets) {}
  void Reset(uint64_t begin, uint64_t end) noexcept {
    for (uint64_t f = begin; f < end; ++f) parent_[f] = static_cast<uint32_t>(f);
  }
  uint32_t Find(uint32_t x) noexcept {
    for (;;) {
      uint32_t p = Atomic(parent_[x]).load(std::memory_order_relaxed);
      if (p == x) return x;
      const uint32_t grand = Atomic(parent_[p]).load(std::memory_order_relaxed);
      if (grand != p) Atomic(parent_[x]).compare_exchange_weak(p, grand, std::memory_order_relaxed);
      x = grand;
    }
  }
  void Join(uint32_t a, uint32_t b) noexcept {
    for (;;) {
      a = Find(a);
      b = Find(b);
      if (a == b) return;
      if (a < b) std::swap(a, b);
      uint32_t expected = a;
      if (Atomic(parent_[a]).compare_exchange_strong(expected, b, std::memory_order_relaxed)) return;
    }
  }
  bool IsRoot(uint32_t x) noexcept { return Atomic(parent_[x]).load(std::memory_order_relaxed) == x; }
  void Release() noexcept { parent_.Release(); }

 private:
  ZeroedArray<uint32_t> parent_;
};

}  // namespace zevastl::analysis::detail
