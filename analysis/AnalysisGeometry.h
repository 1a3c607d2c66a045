// Facet geometry: a facet of the records as the checks see it, the vectors between its vertices,
// and the signed volume the facets enclose.
#pragma once

#include "ZevastlAnalysis.h"

#include "ZEVASTLFormat.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace zevastl::analysis::detail {

// One facet of the records, as the checks see it.
struct Facet {
  float normal[3];
  float v[3][3];
  uint32_t bits[3][3];  // the vertex coordinates' bit patterns, negative zero made positive

  explicit Facet(const uint8_t* record) noexcept {
    for (int k = 0; k < 3; ++k) normal[k] = std::bit_cast<float>(ZEVASTLFormat::LoadLE32(record + 4 * k));
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) {
        uint32_t word = ZEVASTLFormat::LoadLE32(record + 12 + 12 * i + 4 * k);
        if (word == 0x80000000u) word = 0;
        bits[i][k] = word;
        v[i][k] = std::bit_cast<float>(word);
      }
    }
  }
  bool VerticesFinite() const noexcept {
    for (const auto& p : v)
      for (float c : p)
        if (!std::isfinite(c)) return false;
    return true;
  }
  bool NormalFinite() const noexcept {
    return std::isfinite(normal[0]) && std::isfinite(normal[1]) && std::isfinite(normal[2]);
  }
  bool Same(int a, int b) const noexcept { return v[a][0] == v[b][0] && v[a][1] == v[b][1] && v[a][2] == v[b][2]; }
  bool TwoEqualVertices() const noexcept { return Same(0, 1) || Same(1, 2) || Same(2, 0); }
  // Takes part in vertices-and-edges work: finite, three distinct vertices.
  bool TakesPart() const noexcept { return VerticesFinite() && !TwoEqualVertices(); }
};

struct Vec {
  double x, y, z;
};
inline Vec Sub(const float a[3], const float b[3]) noexcept {
  return {double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]};
}
inline Vec Sub(const float a[3], const double b[3]) noexcept { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec Cross(const Vec& a, const Vec& b) noexcept {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The signed volume of the facets that take part, from tetrahedra on the middle of the box of m,
// which keeps the sum exact enough for a mesh far from the origin.
double Volume(const uint8_t* records, uint64_t count, const Measures& m, unsigned threads);

}  // namespace zevastl::analysis::detail
