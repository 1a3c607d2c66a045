// Work split into fixed chunks and spread over threads, so that results combined chunk by chunk
// come out the same whatever the number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace zevastl::analysis::detail {

// Chunks of this many items: large enough that a thread's start is paid back, small enough that
// a mesh of a few hundred thousand facets spreads over every core.
inline constexpr uint64_t kChunkItems = uint64_t{1} << 15;

inline uint64_t ChunkCount(uint64_t items) noexcept { return (items + kChunkItems - 1) / kChunkItems; }

inline unsigned ThreadsFor(unsigned asked, uint64_t chunks) noexcept {
  unsigned threads = asked ? asked : std::max(1u, std::thread::hardware_concurrency());
  if (chunks < threads) threads = static_cast<unsigned>(std::max<uint64_t>(chunks, 1));
  return threads;
}

// Calls work(chunk, begin, end) once for every chunk of [0, items), on up to threads threads (the
// calling thread among them). work must not throw; it may run for several chunks at once.
template <class Work>
void ForChunks(uint64_t items, unsigned threads, const Work& work) {
  const uint64_t chunks = ChunkCount(items);
  std::atomic<uint64_t> next{0};
  auto run = [&] {
    for (uint64_t chunk = next.fetch_add(1, std::memory_order_relaxed); chunk < chunks;
         chunk = next.fetch_add(1, std::memory_order_relaxed)) {
      const uint64_t begin = chunk * kChunkItems;
      work(chunk, begin, std::min(items, begin + kChunkItems));
    }
  };
  threads = ThreadsFor(threads, chunks);
  if (threads <= 1) {
    run();
    return;
  }
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  try {
    for (unsigned i = 1; i < threads; ++i) helpers.emplace_back(run);
  } catch (...) {
    // No thread to be had: the threads that did start and this one share the work.
  }
  run();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace zevastl::analysis::detail
