// Mass properties of a closed mesh of STL records: volume, centre of mass and inertia tensor, from
// the polyhedral integrals over the signed tetrahedra that its facets make with one point.
#pragma once

#include "ZevastlAnalysis.h"

#include <array>
#include <cstdint>

namespace zevastl::analysis {

struct MassProperties {
  // Signed, as Measures::volume: negative for a mesh that faces inwards, which turns the sign of
  // the inertia too (the integrals are over the signed volume, as other mesh tools compute them).
  double volume = 0.0;
  // false when the volume is 0 or not finite: there is then no centre, and no inertia about it.
  bool defined = false;
  std::array<double, 3> centerOfMass{};
  // About the centre of mass, for unit density: the diagonal holds the moments of inertia
  // (Ixx = integral of y^2 + z^2), the rest the negated products of inertia (Ixy = -integral of
  // x*y); symmetric.
  std::array<std::array<double, 3>, 3> inertia{};
};

// The mass properties of the facets that take part (three distinct finite vertices, as in
// Measures), for a mesh Examine found closed; m is that examination, whose box middle is the point
// the tetrahedra are taken from, which keeps the sums exact enough for a mesh far from the origin.
// Over a mesh that is not closed the result means nothing. One pass, in fixed chunks with
// compensated sums, so the result does not depend on threads (0: one per core).
MassProperties MassPropertiesOf(const uint8_t* records, uint64_t count, const Measures& m, unsigned threads = 0);

}  // namespace zevastl::analysis
