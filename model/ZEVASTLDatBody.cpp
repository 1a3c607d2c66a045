// Body records: a named list of owned facets, copied deeply.
#include "ZEVASTLDatBody.h"

#include "ZEVAPageAdvice.h"

#include <memory>

void ZEVASTLDatBody::ReserveFacets(size_t count) {
  const size_t before = facets_.Capacity();
  facets_.Reserve(facets_.Count() + count);
  // A binary read reserves the list for millions of facets at once.
  if (facets_.Capacity() > before)
    ZEVAAdviseLargePages(facets_.begin() + facets_.Count(), (facets_.Capacity() - facets_.Count()) * sizeof(ZEVASTLDatFacet*));
}

// A copy that fails part way gives back the facets it had made: no destructor runs for it.
ZEVASTLDatBody::ZEVASTLDatBody(const ZEVASTLDatBody& other) : name_(other.name_) {
  facets_.Reserve(other.facets_.Count());
  try {
    for (const ZEVASTLDatFacet* facet : other.facets_) facets_.Add(facet ? new ZEVASTLDatFacet(*facet) : nullptr);
  } catch (...) {
    DestroyFacets();
    throw;
  }
}

ZEVASTLDatBody& ZEVASTLDatBody::operator=(const ZEVASTLDatBody& other) {
  if (this != &other) {
    // Copy first, so that a failed allocation leaves this body as it was.
    ZEVASTLDatBody copy(other);
    DestroyFacets();
    facets_ = copy.facets_;
    copy.facets_.Clear();
  }
  name_ = other.name_;
  return *this;
}

ZEVASTLDatBody::~ZEVASTLDatBody() { DestroyFacets(); }

void ZEVASTLDatBody::DeleteLastFacet() noexcept {
  if (facets_.IsEmpty()) return;
  delete facets_[facets_.Count() - 1];
  facets_.RemoveAt(facets_.Count() - 1);
}

void ZEVASTLDatBody::DestroyFacets() noexcept {
  zevaArrayDeleteAll(facets_);
  facets_.Free();
}
