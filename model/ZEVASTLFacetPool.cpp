// Slab allocation of facets.
#include "ZEVASTLFacetPool.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ZEVASTL_POOL_DISABLED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEVASTL_POOL_DISABLED 1
#endif
#endif

namespace ZEVASTLFacetPool {

#if defined(ZEVASTL_POOL_DISABLED)

void* Allocate(size_t size) { return ::operator new(size); }
void Release(void* pointer) noexcept { ::operator delete(pointer); }

#else

namespace {

// Slabs are aligned to their size, so a slot finds its slab's header by masking its address.
constexpr size_t kSlabSize = size_t{1} << 18;
constexpr size_t kSlotAlign = 16;

struct alignas(64) SlabHeader {
  // One count for each live slot, plus one while a thread still carves slots out of the slab.
  std::atomic<uint32_t> references;
};

constexpr size_t kFirstSlot = (sizeof(SlabHeader) + kSlotAlign - 1) / kSlotAlign * kSlotAlign;

void ReleaseSlab(SlabHeader* slab) noexcept {
  if (slab->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    slab->~SlabHeader();
    std::free(slab);
  }
}

struct ThreadSlab {
  SlabHeader* slab = nullptr;
  char* next = nullptr;
  char* end = nullptr;
  ~ThreadSlab() {
    if (slab) ReleaseSlab(slab);
  }
};

thread_local ThreadSlab current;

SlabHeader* SlabOf(void* pointer) noexcept {
  return reinterpret_cast<SlabHeader*>(reinterpret_cast<uintptr_t>(pointer) & ~(uintptr_t{kSlabSize} - 1));
}

}  // namespace

void* Allocate(size_t size) {
  size = (size + kSlotAlign - 1) / kSlotAlign * kSlotAlign;
  if (size > kSlabSize - kFirstSlot) throw std::bad_alloc();
  ThreadSlab& thread = current;
  if (static_cast<size_t>(thread.end - thread.next) < size) {
    void* memory = std::aligned_alloc(kSlabSize, kSlabSize);
    if (!memory) throw std::bad_alloc();
    auto* slab = new (memory) SlabHeader{};
    slab->references.store(1, std::memory_order_relaxed);
    if (thread.slab) ReleaseSlab(thread.slab);
    thread.slab = slab;
    thread.next = static_cast<char*>(memory) + kFirstSlot;
    thread.end = static_cast<char*>(memory) + kSlabSize;
  }
  void* slot = thread.next;
  thread.next += size;
  thread.slab->references.fetch_add(1, std::memory_order_relaxed);
  return slot;
}

void Release(void* pointer) noexcept {
  if (!pointer) return;
  ReleaseSlab(SlabOf(pointer));
}

#endif

}  // namespace ZEVASTLFacetPool
