// Slab allocation of facets.
#include "ZEVASTLFacetPool.h"

#include "ZEVAPlatformLayer.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ZEVASTL_POOL_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEVASTL_POOL_POISONS 1
#endif
#endif

#if defined(ZEVASTL_POOL_POISONS)
#include <sanitizer/asan_interface.h>
#endif

namespace ZEVASTLFacetPool {

namespace {

// Under AddressSanitizer the pool that ships is the pool that is checked: every byte of a slab
// that is not a live facet (slots not yet carved, facets released) is poisoned, so that a use of
// a released facet is found as a use after free would be.
#if defined(ZEVASTL_POOL_POISONS)
void Poison(const void* memory, size_t size) noexcept { __asan_poison_memory_region(memory, size); }
void Unpoison(const void* memory, size_t size) noexcept { __asan_unpoison_memory_region(memory, size); }
#else
void Poison(const void*, size_t) noexcept {}
void Unpoison(const void*, size_t) noexcept {}
#endif

// Slabs are aligned to their size, so a slot finds its slab's header by masking its address.
// The size is that of a huge page: reading a large file then costs one page fault for thousands
// of facets instead of one for every few dozen.
constexpr size_t kSlabSize = size_t{1} << 21;
constexpr size_t kSlotAlign = 16;

struct alignas(64) SlabHeader {
  // The slots that may still be live: while a thread carves slots out of the slab, every slot it
  // has not yet carved counts too, plus one, so that carving costs no atomic operation and the
  // count cannot reach zero while the slab is in use. The thread gives back what it did not carve
  // when it moves on.
  std::atomic<uint32_t> references;
};

constexpr size_t kFirstSlot = (sizeof(SlabHeader) + kSlotAlign - 1) / kSlotAlign * kSlotAlign;
constexpr uint32_t kMostSlots = static_cast<uint32_t>((kSlabSize - kFirstSlot) / kSlotAlign);

// Straight from the system, aligned to its size, and on a huge page where the system has them.
void* MapSlab() {
  void* slab = ZEVAPlatform::ReserveMemory(kSlabSize, kSlabSize);
  if (!slab) throw std::bad_alloc();
  Poison(static_cast<char*>(slab) + kFirstSlot, kSlabSize - kFirstSlot);
  return slab;
}

void ReleaseSlab(SlabHeader* slab, uint32_t references) noexcept {
  if (slab->references.fetch_sub(references, std::memory_order_acq_rel) == references) {
    slab->~SlabHeader();
    // Whatever is mapped here next must not find the slab's poison.
    Unpoison(slab, kSlabSize);
    ZEVAPlatform::ReleaseMemory(slab, kSlabSize);
  }
}

// Trivial, so that reaching it is one offset from the thread pointer; the release at the exit of
// the thread is armed separately, once per thread.
struct ThreadSlab {
  SlabHeader* slab;
  char* next;
  char* end;
  uint32_t carved;
  bool exited;  // the thread's exit handler has run
};

// The initial-exec model spares the lookup the general model makes on every access from a
// library; the few bytes fit the room the loader keeps for libraries opened later.
__attribute__((tls_model("initial-exec"))) thread_local ThreadSlab current = {};

void LeaveSlab(ThreadSlab& thread) noexcept {
  if (thread.slab) ReleaseSlab(thread.slab, 1 + (kMostSlots - thread.carved));
  thread = {};
}

struct ThreadExit {
  ~ThreadExit() {
    LeaveSlab(current);
    current.exited = true;
  }
};

void ArmThreadExit() {
  static thread_local ThreadExit exit;
  (void)exit;
}

SlabHeader* SlabOf(void* pointer) noexcept {
  return reinterpret_cast<SlabHeader*>(reinterpret_cast<uintptr_t>(pointer) & ~(uintptr_t{kSlabSize} - 1));
}

void* Carve(ThreadSlab& thread, size_t size) noexcept {
  void* slot = thread.next;
  thread.next += size;
  ++thread.carved;
  Unpoison(slot, size);
  return slot;
}

constexpr size_t SlotSize(size_t size) noexcept { return (size + kSlotAlign - 1) / kSlotAlign * kSlotAlign; }

void* AllocateFromNewSlab(ThreadSlab& thread, size_t size) {
  const bool exited = thread.exited;
  if (!thread.slab && !exited) ArmThreadExit();
  void* memory = MapSlab();
  auto* slab = new (memory) SlabHeader{};
  slab->references.store(1 + kMostSlots, std::memory_order_relaxed);
  LeaveSlab(thread);
  thread.slab = slab;
  thread.next = static_cast<char*>(memory) + kFirstSlot;
  thread.end = static_cast<char*>(memory) + kSlabSize;
  void* slot = Carve(thread, size);
  // Past the thread's exit (a later destructor making facets) nothing would leave the slab, so
  // each such facet gets a slab of its own, given back with it.
  if (exited) {
    LeaveSlab(thread);
    thread.exited = true;
  }
  return slot;
}

}  // namespace

void* Allocate(size_t size) {
  size = SlotSize(size);
  if (size > kSlabSize - kFirstSlot) throw std::bad_alloc();
  ThreadSlab& thread = current;
  if (static_cast<size_t>(thread.end - thread.next) < size) [[unlikely]] return AllocateFromNewSlab(thread, size);
  return Carve(thread, size);
}

void Release(void* pointer, size_t size) noexcept {
  if (!pointer) return;
  Poison(pointer, SlotSize(size));
  ReleaseSlab(SlabOf(pointer), 1);
}

}  // namespace ZEVASTLFacetPool
