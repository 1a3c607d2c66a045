// The tolerance that would close a mesh whose boundary edges almost meet: a mesh exported with
// coordinates rounded apart (facets that meet only to the sixth decimal), which `--tolerance`
// closes, is told from one with holes.
#pragma once

#include "ZevastlAnalysis.h"

#include <cstdint>
#include <optional>

namespace zevastl::analysis {

// The smallest tolerance, rounded up to two significant digits, with which the weld
// (ZevastlWeld.h) closes count records that are not closed as they are; nothing when there is
// none below 1e-5 of the diagonal of measures' box. measures is Examine's of the same records.
// - Every boundary edge (used by one facet) must pair up, so every vertex on one must have
//   another boundary vertex nearer than the tolerance: the candidates are the distances between
//   boundary vertices, from the largest of their nearest neighbours' up, each rounded up to two
//   significant digits (strictly above it, since the weld joins what is nearer than its
//   tolerance).
// - Each candidate is checked by welding a copy and examining it, at most kClosingTries of them,
//   smallest first; the first that closes the mesh is the answer.
// - The neighbours are looked for in a grid of cells as wide as the limit; a mesh whose boundary
//   vertices crowd into the cells beyond a budget proportional to their number (a hostile one)
//   gets no answer, so the work stays within a few examinations.
// Throws std::bad_alloc when the working memory cannot be had, std::length_error as Examine does.
std::optional<double> ClosingTolerance(const uint8_t* records, uint64_t count, const Measures& measures,
                                       unsigned threads = 0);

inline constexpr int kClosingTries = 4;
// The largest tolerance considered, as a fraction of the box's diagonal.
inline constexpr double kClosingLimit = 1e-5;

}  // namespace zevastl::analysis
