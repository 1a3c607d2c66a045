// Examination of a triangle mesh held as 50-byte STL records: box, area, volume, closure, and the
// checks a mesh must pass before it is printed. Knows nothing of files, documents or hosts.
#pragma once

#include "ZEVASTLTypes.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zevastl::analysis {

// Definitions every result below follows:
// - Two vertices are the same vertex when their three coordinates are equal as floats (-0 equals
//   0; a NaN equals nothing).
// - A facet runs along its edges in its vertex order (v1->v2, v2->v3, v3->v1); an edge is an
//   unordered pair of distinct vertices.
// - A facet with two equal vertices, or with a non-finite vertex coordinate, takes no part in
//   edges, parts, closure or volume; one with a non-finite vertex coordinate takes no part in the
//   box or the area either.
// Results never depend on the number of threads: the same records give the same bits.

struct Options {
  // Threads the examination may use; 0 means one per core. Small meshes always use one.
  unsigned threads = 0;
  // When not null, raised from 0 towards 1000 as the work goes on (for progress displays).
  std::atomic<uint32_t>* permille = nullptr;
};

struct Measures {
  uint64_t facets = 0;
  uint64_t vertices = 0;  // distinct vertices of the facets with finite vertices
  bool hasBounds = false;  // false when no facet has finite vertices
  std::array<double, 3> minimum{};
  std::array<double, 3> maximum{};
  double area = 0.0;
  // Every edge is used by exactly two facets running along it in opposite directions, and at
  // least one facet takes part.
  bool closed = false;
  // Signed enclosed volume, positive when the vertex order runs counter-clockwise seen from
  // outside; 0 when not closed.
  double volume = 0.0;
};

// The kinds of problem, in the order reports list them.
enum class Problem : uint8_t {
  DegenerateFacet,   // two equal vertices, or a cross product of exactly 0
  NonfiniteFacet,    // a NaN or infinite coordinate or normal component
  FlippedNormal,     // a non-zero stored normal pointing against the vertex order's normal
  DuplicateFacet,    // the same three vertices as an earlier facet, in any order
  BoundaryEdge,      // an edge used by one facet
  NonmanifoldEdge,   // an edge used by three facets or more
  InconsistentEdge,  // an edge used by two facets running along it in the same direction
};
inline constexpr size_t kProblemKinds = 7;
inline constexpr size_t kExamplesPerKind = 5;

// The name of a kind in reports: "degenerate_facet", "boundary_edge" and so on.
const char* ProblemName(Problem kind) noexcept;

struct CheckReport {
  Measures measures;
  uint64_t degenerateFacets = 0;
  uint64_t nonfiniteFacets = 0;
  uint64_t zeroNormals = 0;  // stored normal (0, 0, 0): counted, not a problem
  uint64_t flippedNormals = 0;
  uint64_t duplicateFacets = 0;  // each duplicate beyond the first of its vertices counts
  uint64_t boundaryEdges = 0;
  uint64_t nonmanifoldEdges = 0;
  uint64_t inconsistentEdges = 0;
  uint64_t parts = 0;  // connected components of facets that share an edge
  bool insideOut = false;  // closed with a negative volume
  // Per kind (indexed by Problem), the lowest facet indices that show it, ascending, at most
  // kExamplesPerKind of them, each facet once. An edge problem shows at the lowest facet that
  // uses the edge.
  std::array<std::vector<uint64_t>, kProblemKinds> examples;

  uint64_t Count(Problem kind) const noexcept;
  // The sum of the counts of every kind, plus 1 when inside out, plus 1 when there are no facets
  // (nothing to print), plus 1 when the read that gave the records was not complete.
  uint64_t Problems(bool readComplete) const noexcept;
};

// Colours carried in the records' attribute words under a file's colour convention.
struct ColorCounts {
  uint64_t coloredFacets = 0;
  // A facet's colour (or its lack of one) differs from the first facet's.
  bool differentColors = false;
};

// records points to count consecutive 50-byte records (normal, three vertices, attribute word,
// little-endian, as in a binary STL file); the caller keeps them. The functions below only read
// them. They throw std::bad_alloc when the working memory cannot be had, and std::length_error for
// more facets than one examination handles (above 1,431,655,764).
Measures Examine(const uint8_t* records, uint64_t count, const Options& options = {});
CheckReport Check(const uint8_t* records, uint64_t count, const Options& options = {});
ColorCounts CountColors(const uint8_t* records, uint64_t count, ZEVASTLColorFormat format) noexcept;

}  // namespace zevastl::analysis
