// The header-only helpers every layer shares: chunked parallel runs, the scope guard, delete-all.
#include "ZEVADynamicArray.h"
#include "ZEVAParallel.h"
#include "ZEVAScopeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

TEST(ParallelChunks, EveryItemOnceInItsChunkWhateverTheThreads) {
  struct Case {
    uint64_t items;
    uint64_t chunkItems;
  };
  // Nine items in chunks of 8 give 0 to 8 and 8 to 9; 1000 items in chunks of 7 give 143 chunks,
  // the last with the 6 items from 994 on. A chunk size of 0 counts as 1, as step below repeats.
  const Case cases[] = {{0, 8}, {1, 8}, {7, 8}, {8, 8}, {9, 8}, {1000, 7}, {5, 0}};
  for (const Case& c : cases) {
    for (unsigned threads : {1u, 2u, 5u, 0u}) {
      SCOPED_TRACE(testing::Message() << c.items << " items, chunks of " << c.chunkItems << ", "
                                      << threads << " threads");
      // The counts are atomic because the callback may run on several threads at once. An item
      // handed out twice shows as 2, a skipped one as 0.
      std::vector<std::atomic<int>> seen(c.items);
      const uint64_t step = c.chunkItems ? c.chunkItems : 1;
      ZEVAParallelChunks(c.items, c.chunkItems, threads, [&](uint64_t chunk, uint64_t begin, uint64_t end) {
        EXPECT_EQ(chunk * step, begin);
        EXPECT_LE(end, c.items);
        EXPECT_LE(end - begin, step);
        for (uint64_t i = begin; i < end; ++i) seen[i].fetch_add(1);
      });
      for (uint64_t i = 0; i < c.items; ++i) ASSERT_EQ(1, seen[i].load()) << "item " << i;
    }
  }
}

TEST(ParallelChunks, TheFirstExceptionReachesTheCallerAfterEveryThreadStopped) {
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    std::atomic<int> running{0};
    EXPECT_THROW(ZEVAParallelChunks(64, 1, threads,
                                    [&](uint64_t chunk, uint64_t, uint64_t) {
                                      running.fetch_add(1);
                                      if (chunk == 3) {
                                        // The throw skips the decrement at the callback's end, so
                                        // this path takes its own count back first; otherwise
                                        // running would end at 1 whatever the helper did.
                                        running.fetch_sub(1);
                                        throw std::runtime_error("chunk 3");
                                      }
                                      running.fetch_sub(1);
                                    }),
                 std::runtime_error);
    // A count above 0 would mean that the call returned while a callback was still using this
    // frame's variables.
    EXPECT_EQ(0, running.load());
  }
}

TEST(ScopeGuard, RunsAtTheEndUnlessDismissed) {
  int runs = 0;
  {
    ZEVAScopeGuard guard([&]() noexcept { ++runs; });
  }
  EXPECT_EQ(1, runs);
  {
    ZEVAScopeGuard guard([&]() noexcept { ++runs; });
    guard.Dismiss();
  }
  EXPECT_EQ(1, runs);
  // Unwinding destroys the guard before the handler is entered, which takes runs from 1 to 2.
  try {
    ZEVAScopeGuard guard([&]() noexcept { ++runs; });
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(2, runs);
}

struct Counted {
  explicit Counted(int& alive) : alive_(alive) { ++alive_; }
  ~Counted() { --alive_; }
  int& alive_;
};

TEST(DynamicArray, DeleteAllFreesEveryObjectAndEmptiesTheList) {
  int alive = 0;
  ZEVADynamicArray<Counted> list;
  for (int i = 0; i < 3; ++i) list.Add(new Counted(alive));
  // A null entry constructs nothing, so alive stays at 3, yet delete-all must cope with it and
  // still empty the list.
  list.Add(nullptr);
  ASSERT_EQ(3, alive);
  zevaArrayDeleteAll(list);
  EXPECT_EQ(0, alive);
  EXPECT_TRUE(list.IsEmpty());
}

}  // namespace
