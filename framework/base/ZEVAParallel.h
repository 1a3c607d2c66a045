// Work split into fixed chunks and spread over threads, so that results combined chunk by chunk
// come out the same whatever the number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// The threads a run over chunks would use: asked (0: one per core), but never more than chunks,
// and at least one.
inline unsigned ZEVAThreadsFor(unsigned asked, uint64_t chunks) noexcept {
  unsigned threads = asked ? asked : std::max(1u, std::thread::hardware_concurrency());
  if (chunks < threads) threads = static_cast<unsigned>(std::max<uint64_t>(chunks, 1));
  return threads;
}

// Calls work(chunk, begin, end) once for every chunk of chunkItems items of [0, items) (the last
// may be shorter), on up to threads threads (0: one per core), the calling thread among them;
// which thread runs a chunk is not fixed, so work writes only what belongs to its chunk. A thread
// the system refuses is done without: the threads that did start share the work, down to the
// calling one alone. When work throws, the chunks not yet begun are skipped, every thread is
// joined, and the first exception thrown is rethrown to the caller.
template <class Work>
void ZEVAParallelChunks(uint64_t items, uint64_t chunkItems, unsigned threads, const Work& work) {
  if (chunkItems == 0) chunkItems = 1;
  const uint64_t chunks = items / chunkItems + (items % chunkItems != 0);
  std::atomic<uint64_t> next{0};
  std::exception_ptr failure;
  std::mutex failureMutex;
  auto run = [&]() noexcept {
    for (uint64_t chunk = next.fetch_add(1, std::memory_order_relaxed); chunk < chunks;
         chunk = next.fetch_add(1, std::memory_order_relaxed)) {
      const uint64_t begin = chunk * chunkItems;
      try {
        work(chunk, begin, std::min(items, begin + chunkItems));
      } catch (...) {
        std::lock_guard lock(failureMutex);
        if (!failure) failure = std::current_exception();
        next.store(chunks, std::memory_order_relaxed);
      }
    }
  };
  threads = ZEVAThreadsFor(threads, chunks);
  std::vector<std::thread> helpers;
  if (threads > 1) {
    try {
      helpers.reserve(threads - 1);
      for (unsigned i = 1; i < threads; ++i) helpers.emplace_back(run);
    } catch (...) {
      // No more threads to be had: those that started and this one share the work.
    }
  }
  run();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}
