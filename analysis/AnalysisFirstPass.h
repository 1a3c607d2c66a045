// The first pass over the records: each facet's own checks and measures, and the vertex numbers
// that the edges and the duplicates are found with.
#pragma once

#include "ZevastlAnalysis.h"

#include "AnalysisChunks.h"
#include "AnalysisMemory.h"
#include "AnalysisTable.h"

#include <cstdint>

namespace zevastl::analysis::detail {

// What one pass over the records finds facet by facet.
struct LocalChunk {
  uint64_t degenerate = 0, nonfinite = 0, zeroNormals = 0, flipped = 0;
  uint64_t taking = 0;   // facets with three distinct finite vertices
  uint64_t finite = 0;   // facets with finite vertices
  bool hasBounds = false;
  float minimum[3] = {}, maximum[3] = {};
  CompensatedSum area;
  Lowest degenerateFacets, nonfiniteFacets, flippedFacets;
};

struct LocalResult {
  LocalChunk total;
  double area = 0.0;
};

struct FirstPassResult {
  LocalResult local;
  uint64_t vertices = 0;  // distinct vertices of the numbered facets
};

// One pass over the records: each facet's own checks and measures, and in ids a vertex number
// for every corner of the facets with finite vertices (all of them when numberEqualVertices,
// otherwise only those with three distinct vertices), from the vertex table in the first size
// slots of table, zeros. Other corners get kNoVertex. When the probes of a chunk go beyond the
// budget, the vertices are numbered by sorting instead (table is then mapped anew, zeros), with
// the same results; work says what the table cost.
FirstPassResult FirstPass(const uint8_t* records, uint64_t count, bool numberEqualVertices, unsigned threads,
                          Progress& progress, const ProbeBudget& budget, ZeroedArray<uint64_t>& table, uint64_t size,
                          ZeroedArray<uint32_t>& ids, TableWork& work);

// The measures the first pass gave (all but closure and volume).
Measures MeasuresFrom(const LocalResult& local, uint64_t count);

}  // namespace zevastl::analysis::detail
