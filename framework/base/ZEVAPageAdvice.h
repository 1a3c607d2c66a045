// Advice to the system about large blocks of memory a caller is about to fill.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Below this, whole huge pages would cover too little of a block to matter.
inline constexpr size_t kZEVALargePageSmallestBlock = size_t{4} << 20;

// Asks the system to back the whole huge pages inside [data, data + size) with huge pages, so
// that filling a fresh block of many megabytes costs one page fault per 2 MiB, not one per 4 KiB.
// Only advice: blocks below kZEVALargePageSmallestBlock, systems without such pages and refusals
// change nothing, and the memory stays the caller's, allocated and freed as before.
inline void ZEVAAdviseLargePages(void* data, size_t size) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHugePage = uintptr_t{1} << 21;
  if (!data || size < kZEVALargePageSmallestBlock) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (start + size) & ~(kHugePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}
