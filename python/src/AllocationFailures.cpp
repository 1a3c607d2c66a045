// Tells a read that failed because memory ran out from one that failed on the file's content.
#include "AllocationFailures.h"

#include <atomic>
#include <new>

namespace zevapy {

namespace {

std::atomic<uint64_t> gFailures{0};
std::new_handler gEarlier = nullptr;

// Called by operator new each time an allocation fails, until one succeeds or this throws.
void OnAllocationFailure() {
  gFailures.fetch_add(1, std::memory_order_relaxed);
  if (gEarlier) {
    gEarlier();
    return;
  }
  throw std::bad_alloc();
}

}  // namespace

void CountAllocationFailures() {
  static const bool installed = [] {
    gEarlier = std::set_new_handler(&OnAllocationFailure);
    return true;
  }();
  (void)installed;
}

uint64_t AllocationFailures() noexcept { return gFailures.load(std::memory_order_relaxed); }

}  // namespace zevapy
