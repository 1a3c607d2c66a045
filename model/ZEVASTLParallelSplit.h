// Whether a read or a write goes on several threads, and in ranges of what size: the one place
// the reader and the writer ask, so that both split the same way. The plug-in's own, not
// installed.
#pragma once

#include "ZEVASTLOptionDoc.h"

#include <algorithm>
#include <cstdint>

namespace ZEVASTLParallelSplit {

// The threads a read or write of a file of fileBytes may use, as ZEVAParallelChunks takes them
// (0: one per core); 1, the sequential path, for a file below the threshold or a count of 1.
// Asked on the operation's own thread, where the running document's count is seen.
inline unsigned Threads(uint64_t fileBytes) noexcept {
#ifdef _WIN32
  // Not yet on Windows: under wine the thread test's reads on threads of their own hang now and
  // then (a helper thread that never ends, its thread-local destructors suspected), so every
  // operation takes the sequential path there until that is understood; results are the same.
  (void)fileBytes;
  return 1;
#else
  const unsigned threads = ZEVASTLOptionDoc::Threads();
  if (threads == 1 || fileBytes < ZEVASTLOptionDoc::ParallelThreshold()) return 1;
  return threads;
#endif
}

// The items of itemBytes bytes each that one range holds: at least one.
inline uint64_t RangeItems(uint64_t itemBytes) noexcept {
  return std::max<uint64_t>(1, ZEVASTLOptionDoc::ParallelRange() / std::max<uint64_t>(1, itemBytes));
}

}  // namespace ZEVASTLParallelSplit
