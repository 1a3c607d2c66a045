// Examine and Check under a probe budget of the caller's choosing, saying what each table cost.
// The public entry points take the default budget; tests take none at all, to send every table
// the sorting way, and weigh the work of meshes made to collide against that of random ones.
#pragma once

#include "ZevastlAnalysis.h"

#include "AnalysisTable.h"

#include <cstdint>

namespace zevastl::analysis::detail {

// What the tables of one examination cost; a table not used costs nothing.
struct Work {
  TableWork vertices, edges, facets;
};

Measures ExamineWithBudget(const uint8_t* records, uint64_t count, const Options& options, const ProbeBudget& budget,
                           Work& work);
CheckReport CheckWithBudget(const uint8_t* records, uint64_t count, const Options& options, const ProbeBudget& budget,
                            Work& work);

}  // namespace zevastl::analysis::detail
