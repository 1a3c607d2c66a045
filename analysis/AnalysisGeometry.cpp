// The signed volume of the facets, summed chunk by chunk.
#include "AnalysisGeometry.h"

#include "AnalysisChunks.h"
#include "ZEVAParallel.h"

#include <vector>

namespace zevastl::analysis::detail {

double Volume(const uint8_t* records, uint64_t count, const Measures& m, unsigned threads) {
  const double middle[3] = {(m.minimum[0] + m.maximum[0]) / 2, (m.minimum[1] + m.maximum[1]) / 2,
                            (m.minimum[2] + m.maximum[2]) / 2};
  // Each chunk writes only its own slot, so no lock is needed, and the slots are added in chunk
  // order whichever thread finishes first.
  std::vector<CompensatedSum> partial(ChunkCount(count));
  ZEVAParallelChunks(count, kChunkItems, threads, [&](uint64_t chunk, uint64_t begin, uint64_t end) {
    CompensatedSum sum;
    for (uint64_t f = begin; f < end; ++f) {
      const Facet facet(records + f * ZEVASTLFormat::kRecordSize);
      // A single NaN coordinate would turn the whole sum into NaN.
      if (!facet.TakesPart()) continue;
      const Vec a = Sub(facet.v[0], middle);
      const Vec c = Cross(Sub(facet.v[1], middle), Sub(facet.v[2], middle));
      // With vertices (1,0,0), (0,1,0), (0,0,1) from the middle, c is (1,0,0) and the facet adds
      // 1/6; swapping two vertices gives -1/6.
      sum.Add((a.x * c.x + a.y * c.y + a.z * c.z) / 6.0);
    }
    partial[chunk] = sum;
  });
  CompensatedSum total;
  for (const CompensatedSum& s : partial) total.Add(s.Value());
  return total.Value();
}

}  // namespace zevastl::analysis::detail
