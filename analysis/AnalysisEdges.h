// Edge topology: the uses of every edge, the edges used wrongly, closure, and the parts.
#pragma once

#include "AnalysisChunks.h"
#include "AnalysisMemory.h"
#include "AnalysisTable.h"

#include <cstdint>

namespace zevastl::analysis::detail {

struct EdgeResult {
  uint64_t boundary = 0, nonmanifold = 0, inconsistent = 0, parts = 0;
  bool stopped = false;  // an examination that only asked whether the mesh is closed stopped early
  Lowest boundaryFacets, nonmanifoldFacets, inconsistentFacets;
};

// Counts the uses of every edge of the facets that take part. With parts, also joins the facets
// that share an edge and keeps the lowest corner of each edge for the examples; without, stops as
// soon as an edge is used twice in one direction or three times, the question then being only
// whether the mesh is closed. The table's first size slots are the edge table, zeros. When the
// probes of a chunk go beyond the budget, the edges are found by sorting instead (table is then
// mapped anew, zeros), with the same results; work says what the table cost.
EdgeResult ExamineEdges(uint64_t count, const ZeroedArray<uint32_t>& ids, bool full, unsigned threads,
                        Progress& progress, const ProbeBudget& budget, ZeroedArray<uint64_t>& table, uint64_t size,
                        TableWork& work);

}  // namespace zevastl::analysis::detail
