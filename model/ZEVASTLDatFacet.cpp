// Facet records.
#include "ZEVASTLDatFacet.h"

#include "ZEVASTLFacetPool.h"

// Copies facets field by field and routes their heap storage through the slab pool.
ZEVASTLDatFacet::~ZEVASTLDatFacet() = default;

ZEVAResult ZEVASTLDatFacet::Initialize(const ZEVASTLDatFacet& other) noexcept {
  normal_ = other.normal_;
  vertices_[0] = other.vertices_[0];
  vertices_[1] = other.vertices_[1];
  vertices_[2] = other.vertices_[2];
  // A colour that is not valid is not copied; the default one replaces it.
  color_ = other.color_.IsValid() ? other.color_ : ZEVARGBColor();
  return ZEVAResultCode::Success;
}

void* ZEVASTLDatFacet::operator new(size_t size) { return ZEVASTLFacetPool::Allocate(size); }

// The sized form is needed because the pool keeps no size per slot.
void ZEVASTLDatFacet::operator delete(void* pointer, size_t size) noexcept {
  ZEVASTLFacetPool::Release(pointer, size);
}
