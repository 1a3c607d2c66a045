// The STL document: loading.
#include "ZEVASTLDocument.h"

ZEVAResult ZEVASTLDocument::ReadFacets() { return ZEVAResultCode::Failure; }
ZEVAResult ZEVASTLDocument::ReadFacetBuffer() { return ZEVAResultCode::Failure; }
void ZEVASTLDocument::StartRead() {}

ZEVADynamicArray<ZEVASTLDatFacet>& ZEVASTLDocument::GetFacets() { return facets_; }

ZEVAResult ZEVASTLDocument::GetFacetBuffer(const uint8_t*&, uint64_t&, uint64_t&) {
  return ZEVAResultCode::Failure;
}

ZEVADynamicArray<ZEVASTLDatBody> ZEVASTLDocument::GetAllSolidBodies() { return {}; }

ZEVAResult ZEVASTLDocument::PopulateEntities() { return ZEVAResultCode::Success; }
