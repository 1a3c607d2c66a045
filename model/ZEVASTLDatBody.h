// One solid of an STL file: its name and the facets read for it.
#pragma once

#include "ZEVADynamicArray.h"
#include "ZEVASTLDatFacet.h"
#include "ZEVASTLExport.h"
#include "ZEVAString.h"

// The body owns the facets in its list and destroys them with itself. Copies are deep: copying a
// body, or assigning one to another, makes new facets, so that every facet has exactly one owner
// and is destroyed exactly once; the facets an assigned-to body held before are destroyed.
class ZEVASTL_API ZEVASTLDatBody {
 public:
  explicit ZEVASTLDatBody(const ZEVAString& name) : name_(name) {}
  ZEVASTLDatBody(const ZEVASTLDatBody& other);
  ZEVASTLDatBody& operator=(const ZEVASTLDatBody& other);
  ~ZEVASTLDatBody();

  // The body owns the facet from now on.
  void AddFacet(ZEVASTLDatFacet* const& facet) { facets_.Add(facet); }
  // Destroys the last facet added; nothing happens without facets.
  void DeleteLastFacet() noexcept;
  // Makes room for count more facets.
  void ReserveFacets(size_t count);
  // A new list of the same pointers; the facets stay the body's.
  ZEVADynamicArray<ZEVASTLDatFacet> GetFacetArray() const { return facets_; }
  size_t GetFacetCount() const noexcept { return facets_.Count(); }
  ZEVASTLDatFacet* GetFacet(size_t index) const noexcept { return facets_[index]; }
  ZEVAString GetSolidBodyName() const { return name_; }

 private:
  void DestroyFacets() noexcept;

  ZEVADynamicArray<ZEVASTLDatFacet> facets_;
  ZEVAString name_;
};
