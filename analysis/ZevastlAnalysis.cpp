// The examination of a mesh of STL records. Vertices are told apart by hashing their packed
// 32-bit coordinates into an open-addressing table of record positions, edges likewise by their
// pair of vertex numbers; nothing is kept per vertex or edge but one 32-bit slot (and a byte of
// use counts per edge), so memory stays a small multiple of the records' own. The tables are
// filled by several threads at once with compare-and-swap; every answer is a count, a minimum or a
// sum over fixed chunks, so none depends on which thread came first. A table whose probes go
// beyond their budget (a mesh made to collide) is given up for a sort of its entries, with the
// same answers, so that no mesh costs much more than a random one of its size.
// The entry points are here; each pass has a file of its own.
#include "ZevastlAnalysis.h"

#include "AnalysisChunks.h"
#include "AnalysisDuplicates.h"
#include "AnalysisExamination.h"
#include "AnalysisEdges.h"
#include "AnalysisFirstPass.h"
#include "AnalysisGeometry.h"
#include "AnalysisMemory.h"
#include "AnalysisTable.h"
#include "AnalysisVertexTable.h"
#include "ZEVASTLFormat.h"

#include <atomic>
#include <stdexcept>

namespace zevastl::analysis {

using namespace detail;

namespace {

uint64_t CheckedCount(uint64_t count) {
  if (count > kMostFacets) throw std::length_error("too many facets to examine");
  return count;
}

// What Examine and Check share: the first pass over the records, and one table that serves the
// vertices, then the edges, then the facets, each needing at most as many slots as the one
// before.
class Examination {
 public:
  // passes: how many passes over the facets the progress value is shared among.
  Examination(const uint8_t* records, uint64_t count, const Options& options, bool numberEqualVertices,
              uint64_t passes, const ProbeBudget& budget, Work& work)
      : records_(records),
        count_(CheckedCount(count)),
        options_(options),
        budget_(budget),
        work_(work),
        progress_(options.permille, passes * count),
        size_(TableSize(3 * count)),
        ids_(3 * count),
        table_(count ? size_ : 0),
        first_(FirstPass(records, count, numberEqualVertices, options.threads, progress_, budget, table_, size_, ids_,
                         work.vertices)) {}

  const FirstPassResult& First() const noexcept { return first_; }

  // The edges of the taking facets that take part, in a fresh table.
  EdgeResult Edges(uint64_t taking, bool full) {
    const uint64_t edgeSize = TableSize(3 * taking);
    ClearTable(table_, edgeSize, options_.threads);
    return ExamineEdges(count_, ids_, full, options_.threads, progress_, budget_, table_, edgeSize, work_.edges);
  }

  // The duplicates among the finite facets with finite vertices, in a fresh table.
  DuplicateResult Duplicates(uint64_t finite) {
    const uint64_t facetSize = TableSize(finite);
    ClearTable(table_, facetSize, options_.threads);
    return FindDuplicates(count_, ids_, options_.threads, progress_, budget_, table_, facetSize, work_.facets);
  }

  // Gives the tables back, then measures the volume of a closed mesh and ends the progress.
  void Finish(Measures& m) {
    ids_.Release();
    table_.Release();
    if (m.closed) m.volume = Volume(records_, count_, m, options_.threads);
    if (options_.permille) options_.permille->store(1000, std::memory_order_relaxed);
  }

 private:
  const uint8_t* records_;
  uint64_t count_;
  const Options& options_;
  const ProbeBudget& budget_;
  Work& work_;
  Progress progress_;
  uint64_t size_;
  ZeroedArray<uint32_t> ids_;
  ZeroedArray<uint64_t> table_;
  FirstPassResult first_;
};

}  // namespace

const char* ProblemName(Problem kind) noexcept {
  switch (kind) {
    case Problem::DegenerateFacet: return "degenerate_facet";
    case Problem::NonfiniteFacet: return "nonfinite_facet";
    case Problem::FlippedNormal: return "flipped_normal";
    case Problem::DuplicateFacet: return "duplicate_facet";
    case Problem::BoundaryEdge: return "boundary_edge";
    case Problem::NonmanifoldEdge: return "nonmanifold_edge";
    case Problem::InconsistentEdge: return "inconsistent_edge";
  }
  return "unknown";
}

uint64_t CheckReport::Count(Problem kind) const noexcept {
  switch (kind) {
    case Problem::DegenerateFacet: return degenerateFacets;
    case Problem::NonfiniteFacet: return nonfiniteFacets;
    case Problem::FlippedNormal: return flippedNormals;
    case Problem::DuplicateFacet: return duplicateFacets;
    case Problem::BoundaryEdge: return boundaryEdges;
    case Problem::NonmanifoldEdge: return nonmanifoldEdges;
    case Problem::InconsistentEdge: return inconsistentEdges;
  }
  return 0;
}

uint64_t CheckReport::Problems(bool readComplete) const noexcept {
  uint64_t sum = 0;
  for (size_t k = 0; k < kProblemKinds; ++k) sum += Count(static_cast<Problem>(k));
  return sum + (insideOut ? 1 : 0) + (measures.facets == 0 ? 1 : 0) + (readComplete ? 0 : 1);
}

Measures Examine(const uint8_t* records, uint64_t count, const Options& options) {
  Work work;
  return ExamineWithBudget(records, count, options, ProbeBudget{}, work);
}

CheckReport Check(const uint8_t* records, uint64_t count, const Options& options) {
  Work work;
  return CheckWithBudget(records, count, options, ProbeBudget{}, work);
}

Measures detail::ExamineWithBudget(const uint8_t* records, uint64_t count, const Options& options,
                                   const ProbeBudget& budget, Work& work) {
  Examination examination(records, count, options, true, 2, budget, work);
  const FirstPassResult& first = examination.First();
  Measures m = MeasuresFrom(first.local, count);
  m.vertices = first.vertices;
  const uint64_t taking = first.local.total.taking;
  // A closed surface of F facets has 3F/2 edges, and by Euler's formula at most F/2 + 2 vertices
  // for each of its (at most F/2) pieces: more vertices than 3F/2 and it cannot be closed, which
  // spares a soup of unshared facets the whole edge table. The facets with two equal vertices,
  // numbered too but taking no part, may add two vertices each.
  const uint64_t others = first.local.total.finite - taking;
  if (taking > 0 && first.vertices <= taking + taking / 2 + 2 * others && taking % 2 == 0) {
    const EdgeResult edges = examination.Edges(taking, false);
    m.closed = !edges.stopped && edges.boundary == 0 && edges.nonmanifold == 0 && edges.inconsistent == 0;
  }
  examination.Finish(m);
  return m;
}

CheckReport detail::CheckWithBudget(const uint8_t* records, uint64_t count, const Options& options,
                                    const ProbeBudget& budget, Work& work) {
  Examination examination(records, count, options, true, 3, budget, work);
  const LocalChunk& t = examination.First().local.total;
  CheckReport report;
  report.measures = MeasuresFrom(examination.First().local, count);
  report.measures.vertices = examination.First().vertices;
  report.degenerateFacets = t.degenerate;
  report.nonfiniteFacets = t.nonfinite;
  report.zeroNormals = t.zeroNormals;
  report.flippedNormals = t.flipped;
  report.examples[size_t(Problem::DegenerateFacet)] = t.degenerateFacets.Items();
  report.examples[size_t(Problem::NonfiniteFacet)] = t.nonfiniteFacets.Items();
  report.examples[size_t(Problem::FlippedNormal)] = t.flippedFacets.Items();
  if (t.taking > 0) {
    const EdgeResult edges = examination.Edges(t.taking, true);
    report.boundaryEdges = edges.boundary;
    report.nonmanifoldEdges = edges.nonmanifold;
    report.inconsistentEdges = edges.inconsistent;
    report.parts = edges.parts;
    report.examples[size_t(Problem::BoundaryEdge)] = edges.boundaryFacets.Items();
    report.examples[size_t(Problem::NonmanifoldEdge)] = edges.nonmanifoldFacets.Items();
    report.examples[size_t(Problem::InconsistentEdge)] = edges.inconsistentFacets.Items();
    report.measures.closed = edges.boundary == 0 && edges.nonmanifold == 0 && edges.inconsistent == 0;
  }
  if (t.finite > 0) {
    const DuplicateResult duplicates = examination.Duplicates(t.finite);
    report.duplicateFacets = duplicates.duplicates;
    report.examples[size_t(Problem::DuplicateFacet)] = duplicates.facets.Items();
  }
  examination.Finish(report.measures);
  report.insideOut = report.measures.closed && report.measures.volume < 0;
  return report;
}

ColorCounts CountColors(const uint8_t* records, uint64_t count, ZEVASTLColorFormat format) noexcept {
  ColorCounts counts;
  if (count == 0 || format == ZEVASTLColorFormatUndetermined) return counts;
  auto colorOf = [&](uint64_t f) {
    return ZEVASTLFormat::DecodeAttribute(
        ZEVASTLFormat::LoadLE16(records + f * ZEVASTLFormat::kRecordSize + ZEVASTLFormat::kAttributeOffset), format);
  };
  const ZEVARGBColor first = colorOf(0);
  for (uint64_t f = 0; f < count; ++f) {
    const ZEVARGBColor color = colorOf(f);
    if (color.IsValid()) ++counts.coloredFacets;
    if (color != first) counts.differentColors = true;
  }
  return counts;
}

}  // namespace zevastl::analysis
