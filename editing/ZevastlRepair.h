// The repair of a triangle mesh held as 50-byte STL records: the steps that mend what the
// examination finds, each with one exact rule. Knows nothing of files, documents or hosts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zevastl::editing {

// The steps, in the order they run.
enum class Step : uint8_t { Merge, Degenerate, Duplicates, Unconnected, Holes, Orientation, Normals };
inline constexpr size_t kSteps = 7;

// "merge", "degenerate", "duplicates", "unconnected", "holes", "orientation", "normals".
const char* StepName(Step step) noexcept;
std::optional<Step> StepNamed(std::string_view name) noexcept;

struct RepairOptions {
  std::array<bool, kSteps> steps{true, true, true, true, true, true, true};
  // Vertices closer than this (absolute, in model units) are one; 0: only equal coordinates.
  double tolerance = 0.0;
  // unconnected also removes the parts (facets joined by shared edges) of fewer facets.
  uint64_t minPartFacets = 0;
  // The attribute word of an added facet: the output's "no colour".
  uint16_t addedAttribute = 0;
  // The threads the steps' tables are filled on (0: one per core); no result depends on it.
  unsigned threads = 0;

  bool Runs(Step step) const noexcept { return steps[static_cast<size_t>(step)]; }
};

// What each step did.
struct RepairReport {
  uint64_t facetsIn = 0, facetsOut = 0;
  uint64_t verticesMerged = 0;      // distinct vertices moved to another (merge)
  uint64_t degenerateRemoved = 0;   // degenerate
  uint64_t duplicatesRemoved = 0;   // duplicates
  uint64_t unconnectedRemoved = 0;  // unconnected, single facets and small parts
  uint64_t holesFilled = 0;         // loops of boundary edges closed completely
  uint64_t holesFanned = 0;         // of those, closed (in part) by a fan where ear clipping failed
  uint64_t holesLeft = 0;           // loops or chains of boundary edges the step could not close
  uint64_t facetsAdded = 0;
  uint64_t facetsReversed = 0;      // facets of the output whose vertex order differs from the input's
  uint64_t partsReversed = 0;       // closed parts turned outward as a whole
  uint64_t partsNonorientable = 0;  // parts whose facets cannot all agree (a Moebius-like strip)
  uint64_t normalsFixed = 0;        // stored normals that were not their facet's unit normal
};

struct RepairResult {
  std::vector<uint8_t> records;  // report.facetsOut 50-byte records
  // For each output facet, the group (a text file's solid) of the input facet it came from; an
  // added facet takes the group of the facet beside its hole's first edge. Empty when no groups
  // were given.
  std::vector<uint32_t> groups;
  RepairReport report;
};

// Repairs count records (normal, three vertices, attribute word, little-endian, as in a binary STL
// file); the caller keeps them, and they are only read. groups, when not null, holds count group
// numbers. The output keeps the surviving facets in their order, each with its attribute word,
// then the added ones. The rules, which README states for the user:
// - Two vertices are the same vertex when their coordinates are equal as floats (-0 equals 0),
//   after merge has moved every vertex to its cluster's representative (analysis::Weld).
// - degenerate removes facets with two equal vertices, with a cross product of exactly 0, or with
//   a non-finite vertex coordinate.
// - duplicates removes a facet with the same three vertices as an earlier one, in any order.
// - unconnected removes the facets (with three distinct finite vertices) that share no edge with
//   another facet, and the parts of fewer than minPartFacets facets.
// - holes follows each loop of boundary edges (edges used by one facet), splitting a walk where it
//   comes back to a vertex it passed, so that every boundary edge is used once even through a
//   vertex where several loops meet. The loop is wound against the majority of the facets along
//   it (the first edge's facet breaking a tie), then cut into triangles by ear clipping on the
//   plane of its Newell normal; where no ear is left, the rest is a fan, and the hole counts as
//   fanned. A triangle that would be degenerate or a duplicate of a facet is not added, and its
//   hole counts as left.
// - orientation spreads the first facet's winding of each part breadth-first across the edges
//   that exactly two facets share, flipping a neighbour that runs along the shared edge the same
//   way; a facet is visited once, so a part that cannot agree is reported, not looped over. Each
//   part then keeps the winding of most of its facets (the first facet's on a tie), and a closed
//   part (every edge shared by two facets, all agreeing) whose signed volume is negative is turned
//   as a whole. A flipped facet swaps its second and third vertex and negates its stored normal.
// - normals sets every stored normal to the unit normal of its facet's winding, rounded to float,
//   (0, 0, 0) for a zero-area or non-finite facet; a stored normal counts as fixed when it was
//   further than 1e-4 from that (or not finite).
// Throws std::bad_alloc when the working memory cannot be had, std::length_error for more facets
// than one repair takes (above 357,913,941).
RepairResult Repair(const uint8_t* records, uint64_t count, const uint32_t* groups, const RepairOptions& options);

}  // namespace zevastl::editing
