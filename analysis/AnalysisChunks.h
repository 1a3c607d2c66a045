// Work in fixed chunks, and what the chunks tally: the pieces that keep every result of the
// examination the same whatever the number of threads.
#pragma once

#include "ZevastlAnalysis.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zevastl::analysis::detail {

// Work goes in chunks of this many items: large enough that a thread's start is paid back, small
// enough that a mesh of a few hundred thousand facets spreads over every core. The chunks are
// fixed by the items alone, and every result is combined chunk by chunk in their order, so the
// number of threads changes no result.
inline constexpr uint64_t kChunkItems = uint64_t{1} << 15;

inline uint64_t ChunkCount(uint64_t items) noexcept { return (items + kChunkItems - 1) / kChunkItems; }

// Sums millions of terms without the error of plain addition growing with their number.
class CompensatedSum {
 public:
  void Add(double term) noexcept {
    const double total = sum_ + term;
    compensation_ += std::fabs(sum_) >= std::fabs(term) ? (sum_ - total) + term : (term - total) + sum_;
    sum_ = total;
  }
  double Value() const noexcept { return sum_ + compensation_; }

 private:
  double sum_ = 0.0;
  double compensation_ = 0.0;
};

// The lowest distinct facet indices seen, at most kExamplesPerKind.
class Lowest {
 public:
  void Offer(uint64_t facet) noexcept {
    if (size_ == kExamplesPerKind && facet >= items_[size_ - 1]) return;
    size_t at = 0;
    while (at < size_ && items_[at] < facet) ++at;
    if (at < size_ && items_[at] == facet) return;
    if (size_ < kExamplesPerKind) ++size_;
    for (size_t i = size_ - 1; i > at; --i) items_[i] = items_[i - 1];
    items_[at] = facet;
  }
  void Merge(const Lowest& other) noexcept {
    for (size_t i = 0; i < other.size_; ++i) Offer(other.items_[i]);
  }
  std::vector<uint64_t> Items() const { return std::vector<uint64_t>(items_, items_ + size_); }

 private:
  uint64_t items_[kExamplesPerKind] = {};
  size_t size_ = 0;
};

// Raises the caller's progress value as chunks of the passes finish.
class Progress {
 public:
  Progress(std::atomic<uint32_t>* permille, uint64_t units)
      : permille_(permille), units_(std::max<uint64_t>(units, 1)) {}
  void Done(uint64_t units) noexcept {
    if (!permille_) return;
    const uint64_t done = done_.fetch_add(units, std::memory_order_relaxed) + units;
    permille_->store(static_cast<uint32_t>(std::min<uint64_t>(1000, done * 1000 / units_)), std::memory_order_relaxed);
  }

 private:
  std::atomic<uint32_t>* permille_;
  uint64_t units_;
  std::atomic<uint64_t> done_{0};
};

}  // namespace zevastl::analysis::detail
