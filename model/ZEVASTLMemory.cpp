// Advice to the system about large blocks of memory the plug-in fills.
#include "ZEVASTLMemory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr uintptr_t kHugePage = uintptr_t{1} << 21;
// Below this, whole huge pages would cover too little of the block to matter.
constexpr size_t kSmallest = size_t{4} << 20;

}  // namespace

void ZEVASTLAdviseLargePages(void* data, size_t size) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (!data || size < kSmallest) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (start + size) & ~(kHugePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}
