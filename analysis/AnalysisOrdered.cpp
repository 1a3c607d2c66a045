// The sort of the ordered way, chunk by chunk, and the ranges its runs are visited in.
#include "AnalysisOrdered.h"

#include "AnalysisChunks.h"
#include "ZEVAParallel.h"

#include <algorithm>

namespace zevastl::analysis::detail {

namespace {

// Ranges of about one chunk of work each, so that threads share the visit as they share every
// other pass (and a small mesh is visited in one), but at most this many, so that finding each
// range in each sorted chunk stays a small part of the work.
constexpr uint64_t kMostRanges = 1024;
// Entries sampled for each range to be, so that the ranges come out of about equal size.
constexpr uint64_t kSamplesPerRange = 4;

}  // namespace

OrderedRuns::OrderedRuns(const ZeroedArray<OrderedEntry>& entries, uint64_t count, unsigned threads)
    : entries_(entries), count_(count) {
  ZEVAParallelChunks(count, kSortChunk, threads, [&](uint64_t, uint64_t begin, uint64_t end) {
    std::sort(entries.data() + begin, entries.data() + end);
  });
  const uint64_t chunks = (count + kSortChunk - 1) / kSortChunk;
  const uint64_t ranges = std::min(kMostRanges, ChunkCount(count));
  if (ranges < 2) return;
  // Samples evenly spaced in every chunk's real entries; the ranges start at evenly spaced ones
  // of them, sorted, each at most once.
  const uint64_t perChunk = (kSamplesPerRange * ranges + chunks - 1) / chunks;
  std::vector<OrderedEntry> samples;
  for (uint64_t begin = 0; begin < count; begin += kSortChunk) {
    const uint64_t real = ChunkEntries(begin);
    for (uint64_t i = 0; i < perChunk && real > 0; ++i)
      samples.push_back(entries[begin + i * real / perChunk].KeyStart());
  }
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  for (uint64_t r = 1; r < ranges; ++r) {
    const OrderedEntry start = samples[r * samples.size() / ranges];
    if (starts_.empty() || starts_.back() < start) starts_.push_back(start);
  }
}

uint64_t OrderedRuns::ChunkEntries(uint64_t begin) const noexcept {
  const OrderedEntry* first = entries_.data() + begin;
  const OrderedEntry* last = entries_.data() + std::min(count_, begin + kSortChunk);
  return static_cast<uint64_t>(std::lower_bound(first, last, kNoEntry) - first);
}

}  // namespace zevastl::analysis::detail
