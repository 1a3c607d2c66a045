// Duplicate facets: those with the same three vertices as an earlier one, in any order.
#pragma once

#include "AnalysisChunks.h"
#include "AnalysisMemory.h"
#include "AnalysisTable.h"

#include <cstdint>

namespace zevastl::analysis::detail {

struct DuplicateResult {
  uint64_t duplicates = 0;
  Lowest facets;
};

// Facets with the same three vertices as another, in any order. Each slot keeps the lowest facet
// of its vertices; every facet that meets a slot puts the higher of itself and the slot's facet
// aside as a duplicate, so each facet beyond the first is counted exactly once. The table's first
// size slots are the facet table, zeros. When the probes of a chunk go beyond the budget, the
// duplicates are found by sorting instead (table is then mapped anew, zeros), with the same
// results; work says what the table cost.
DuplicateResult FindDuplicates(uint64_t count, const ZeroedArray<uint32_t>& ids, unsigned threads,
                               Progress& progress, const ProbeBudget& budget, ZeroedArray<uint64_t>& table,
                               uint64_t size, TableWork& work);

}  // namespace zevastl::analysis::detail
