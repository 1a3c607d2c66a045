// Allocation of facets: readers make them by the million, so they come from slabs.
#pragma once

#include <cstddef>

namespace ZEVASTLFacetPool {

// Memory for one facet. Each thread carves its facets out of its own slab of consecutive slots;
// a slab goes back to the system when its last facet is released, from whatever thread. Slots
// of a slab are not reused before that, which suits facets that live and die with their body.
// Builds with AddressSanitizer use the same pool, with every byte that is not a live facet
// poisoned. Release takes the size that Allocate was given.
void* Allocate(size_t size);
void Release(void* pointer, size_t size) noexcept;

}  // namespace ZEVASTLFacetPool
