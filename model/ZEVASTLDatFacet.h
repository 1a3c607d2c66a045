// One triangle: its normal, three vertices and an optional colour.
#pragma once

#include "ZEVAGeometry.h"
#include "ZEVARGBColor.h"
#include "ZEVAResult.h"
#include "ZEVASTLExport.h"
#include "ZEVASTLFormat.h"

#include <cstddef>

// The facet keeps its own copy of its colour. It has a colour, for all who read it, only when
// that copy is valid; a facet made without one, or given one that is not valid, has none.
class ZEVASTL_API ZEVASTLDatFacet {
 public:
  ZEVASTLDatFacet(const ZEVAVector& normal, const ZEVAPoint3D& vertex1, const ZEVAPoint3D& vertex2,
                  const ZEVAPoint3D& vertex3) noexcept
      : normal_(normal), vertices_{vertex1, vertex2, vertex3} {}
  // From the twelve numbers of a record, in record order: normal x y z, then x y z of each
  // vertex. No colour.
  template <class Number>
  explicit ZEVASTLDatFacet(const Number (&values)[ZEVASTLFormat::kRecordFloats]) noexcept
      : ZEVASTLDatFacet(ZEVAVector(values[0], values[1], values[2]), ZEVAPoint3D(values[3], values[4], values[5]),
                        ZEVAPoint3D(values[6], values[7], values[8]), ZEVAPoint3D(values[9], values[10], values[11])) {}
  ZEVASTLDatFacet(const ZEVASTLDatFacet& other) noexcept { Initialize(other); }
  ZEVASTLDatFacet& operator=(const ZEVASTLDatFacet& other) noexcept {
    Initialize(other);
    return *this;
  }
  ~ZEVASTLDatFacet();

  // Copies normal and vertices; the colour becomes the other facet's if that one is valid, and
  // none otherwise.
  ZEVAResult Initialize(const ZEVASTLDatFacet& other) noexcept;

  ZEVAResult GetNormal(ZEVAVector& normal) const noexcept {
    normal = normal_;
    return ZEVAResultCode::Success;
  }
  ZEVAResult GetVertices(ZEVAPoint3D& vertex1, ZEVAPoint3D& vertex2, ZEVAPoint3D& vertex3) const noexcept {
    vertex1 = vertices_[0];
    vertex2 = vertices_[1];
    vertex3 = vertices_[2];
    return ZEVAResultCode::Success;
  }
  // The twelve numbers in record order, the inverse of the constructor from them.
  void GetValues(double (&values)[ZEVASTLFormat::kRecordFloats]) const noexcept {
    for (size_t axis = 0; axis < 3; ++axis) values[axis] = normal_[axis];
    for (size_t vertex = 0; vertex < 3; ++vertex)
      for (size_t axis = 0; axis < 3; ++axis) values[3 + 3 * vertex + axis] = vertices_[vertex][axis];
  }
  // Assigns the colour only when the facet has a valid one; otherwise color is left as it was.
  ZEVAResult GetColor(ZEVARGBColor& color) const noexcept {
    if (color_.IsValid()) color = color_;
    return ZEVAResultCode::Success;
  }
  ZEVAResult SetNormal(const ZEVAVector& normal) noexcept {
    normal_ = normal;
    return ZEVAResultCode::Success;
  }
  ZEVAResult SetVertices(const ZEVAPoint3D& vertex1, const ZEVAPoint3D& vertex2, const ZEVAPoint3D& vertex3) noexcept {
    vertices_[0] = vertex1;
    vertices_[1] = vertex2;
    vertices_[2] = vertex3;
    return ZEVAResultCode::Success;
  }
  // The facet's colour becomes a copy of *color, valid or not; a null pointer removes it. The
  // caller keeps its own object.
  ZEVAResult SetColor(ZEVARGBColor* const& color) noexcept {
    color_ = color ? *color : ZEVARGBColor();
    return ZEVAResultCode::Success;
  }
  bool HasColor() const noexcept { return color_.IsValid(); }

  // Readers make facets by the million; they come from slabs rather than one by one.
  static void* operator new(size_t size);
  static void operator delete(void* pointer, size_t size) noexcept;

 private:
  ZEVAVector normal_;
  ZEVAPoint3D vertices_[3];
  ZEVARGBColor color_;
};
