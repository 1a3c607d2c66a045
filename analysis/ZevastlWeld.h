// Welding by tolerance: vertices closer than a distance become one. The one definition that the
// examination with a tolerance and the repair's merge step share.
#pragma once

#include <cstdint>

namespace zevastl::analysis {

// Moves every vertex of count 50-byte records (as ZevastlAnalysis.h describes them) to the
// representative of its cluster, in place, and returns how many distinct vertices moved.
// - Vertices are told apart as everywhere in the examination: coordinates equal as floats, -0
//   equal to 0; a vertex with a non-finite coordinate is a cluster of its own.
// - Two distinct vertices are joined when their distance (in double precision) is below
//   tolerance; a cluster is a connected group of such joins, so its members may lie further apart
//   than tolerance through the members between them.
// - The representative of a cluster is its smallest member in lexicographic order of (x, y, z),
//   so that the result depends on neither the order of the facets nor that of their vertices.
// A tolerance that is not above 0 (or not a number) moves nothing. Throws std::bad_alloc when the
// working memory cannot be had and std::length_error for more facets than the examination takes.
uint64_t Weld(uint8_t* records, uint64_t count, double tolerance);

}  // namespace zevastl::analysis
