// Affine transforms of a mesh held as 50-byte STL records: the steps a user names (scale,
// translate, rotate, mirror, centre, place at the origin), composed in double precision and
// applied to the records in place, each coordinate rounded once to float.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zevastl::editing {

// x' = m[i][0] x + m[i][1] y + m[i][2] z + m[i][3], for row i of three.
struct Affine {
  std::array<std::array<double, 4>, 3> m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

  // This transform, then next.
  Affine Then(const Affine& next) const noexcept;
  // The determinant of the linear part: negative when the transform turns a mesh inside out.
  double Determinant() const noexcept;
  std::array<double, 3> Apply(const std::array<double, 3>& p) const noexcept;

  static Affine Scale(double x, double y, double z) noexcept;
  static Affine Translate(double x, double y, double z) noexcept;
  // About the origin by degrees, right-handed about the axis vector (which need not be unit
  // length but must not be zero): about z, 90 takes (1, 0, 0) to (0, 1, 0). Exact for whole
  // multiples of 90 about x, y or z.
  static Affine Rotate(const std::array<double, 3>& axis, double degrees) noexcept;
};

enum class TransformKind : uint8_t { Scale, Translate, Rotate, Mirror, Center, ToOrigin };

// One step as the user named it.
struct TransformStep {
  TransformKind kind = TransformKind::Scale;
  std::array<double, 3> values{1, 1, 1};  // Scale's factors, Translate's offset
  int axis = 2;                           // Rotate: 0 x, 1 y, 2 z; Mirror: the axis the plane is normal to
  double degrees = 0;                     // Rotate
};

// The step of the text the user gave an option, or empty with why set to what follows the
// option's name in a usage error ("takes AXIS:DEGREES, ..."):
//   Scale: "S" or "X,Y,Z"; Translate: "X,Y,Z"; Rotate: "AXIS:DEGREES" (x, y or z); Mirror: "xy",
//   "yz" or "xz" (the plane); Center and ToOrigin take no text. Numbers must be finite, and a
//   scale factor not zero.
std::optional<TransformStep> ParseTransformStep(TransformKind kind, std::string_view text, std::string& why);

// The records' box: min then max over the finite vertices of the facets whose vertices are all
// finite (the box Measures gives), empty when there are none.
std::optional<std::array<std::array<double, 3>, 2>> Box(const uint8_t* records, uint64_t count, const Affine& before,
                                                        unsigned threads);

// The steps as one transform of the records as they stand: a Center or ToOrigin step moves the box
// of the mesh as the steps before it left it (in double precision), and does nothing to a mesh
// without finite vertices.
Affine Compose(std::span<const TransformStep> steps, const uint8_t* records, uint64_t count, unsigned threads);

// What Apply did.
struct Applied {
  bool reversed = false;  // the transform turns the mesh inside out, so each facet's order was reversed
  // Facets whose finite coordinates the transform took beyond the range of float: they now hold
  // an infinity, which no mesh tool takes as a place.
  uint64_t overflowed = 0;
};

// Applies transform to each vertex of the count records in place, in double precision, each
// coordinate rounded once to float; when its determinant is negative, also reverses each facet's
// vertex order (its first vertex stays first), so that the mesh keeps facing outward. Every
// normal becomes the unit normal of its facet's new winding, (0, 0, 0) when that has no direction
// (zero area, or a coordinate not finite). Attribute words stay. Results do not depend on
// threads (0: one per core).
Applied Apply(uint8_t* records, uint64_t count, const Affine& transform, unsigned threads);

}  // namespace zevastl::editing
