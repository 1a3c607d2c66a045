// Reference counting: an object lives while a reference to it is held.
#include "ZEVAReferenceCount.h"

ZEVAReferenceCount::~ZEVAReferenceCount() = default;

uint32_t ZEVAReferenceCount::RaiseReference() noexcept {
  return references_.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t ZEVAReferenceCount::LowerReference() noexcept {
  const uint32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

const char* ZEVAReferenceCount::GetName() const noexcept { return "ZEVAReferenceCount"; }
