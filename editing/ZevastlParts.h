// The parts of a mesh held as 50-byte STL records (facets joined by shared edges), labelled as the
// repair's unconnected step finds them, for splitting a mesh into its parts.
#pragma once

#include <cstdint>
#include <vector>

namespace zevastl::editing {

struct PartLabels {
  // For each facet, its part: 0 for the largest, ties going to the part whose first facet comes
  // first.
  std::vector<uint32_t> part;
  std::vector<uint64_t> sizes;  // facets of each part, in that order
};

// Labels count records (the caller keeps them; only read). Two facets are in one part when a chain
// of facets joins them, each sharing an edge (two vertices equal as floats, -0 equal to 0) with the
// next, through any number of facets at an edge; a facet that shares no edge (a degenerate or
// non-finite one among them) is a part of its own. Throws std::bad_alloc when the working memory
// cannot be had, std::length_error for more facets than the vertex numbers reach (above 1,431,655,764).
PartLabels LabelParts(const uint8_t* records, uint64_t count);

}  // namespace zevastl::editing
