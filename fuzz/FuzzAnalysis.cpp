// Fuzz target: the examination of arbitrary records (any floats: NaN, infinities, negative zero,
// denormals), and of meshes on a small grid of vertices, where shared edges, parts, duplicates and
// closed surfaces come up. Examine and Check agree with each other and with a plain count of the
// mesh's shape, and give the same bits on one thread and on three, by the tables, by the sort they
// fall back on, and by a table given up part way.
#include "AnalysisChunks.h"
#include "AnalysisExamination.h"
#include "AnalysisMass.h"
#include "ZEVASTLFormat.h"
#include "ZevastlAnalysis.h"
#include "ZevastlClosing.h"
#include "ZevastlWeld.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace {

namespace analysis = zevastl::analysis;
namespace detail = zevastl::analysis::detail;

constexpr size_t kMaxInput = size_t{1} << 20;
constexpr size_t kSkipped = 84;  // a binary file's header and count, when the input is a file
constexpr size_t kRecord = ZEVASTLFormat::kRecordSize;
// Facets beyond these are left out: small meshes show every rule of the examination, and sorting
// them under the fuzzer's instrumentation stays fast. A mesh repeated to be shared by threads is
// made of at most these.
constexpr uint64_t kMostFacets = 2048;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

uint64_t Bits(double value) { return std::bit_cast<uint64_t>(value); }

// A grid mesh: each facet is four bytes, its normal's and its three vertices'. A vertex byte's
// low six bits pick a point of a 4 x 4 x 4 grid; its top two bits keep it (0), negate x (so that
// 0 becomes -0, the same vertex), move it off the grid by half a step (a vertex of its own) or
// make y a NaN. A normal byte's low six bits give components from -1 to 2, its top bits 3 an
// infinite x. The mesh is laid down copies times, each copy 8 further along z, apart from the
// others.
std::vector<uint8_t> GridRecords(const uint8_t* data, size_t size, uint64_t copies) {
  auto point = [](uint8_t v) {
    std::array<float, 3> p = {float(v & 3), float((v >> 2) & 3), float((v >> 4) & 3)};
    switch (v >> 6) {
      case 1:
        p[0] = -p[0];
        break;
      case 2:
        p[0] += 0.5f;
        break;
      case 3:
        p[1] = std::nanf("");
        break;
    }
    return p;
  };
  std::vector<uint8_t> records;
  for (uint64_t copy = 0; copy < copies; ++copy) {
    for (size_t at = 0; at + 4 <= size; at += 4) {
      ZEVASTLFormat::Record r{};
      const uint8_t n = data[at];
      r.values[0] = (n >> 6) == 3 ? INFINITY : float(int(n & 3) - 1);
      r.values[1] = float(int((n >> 2) & 3) - 1);
      r.values[2] = float(int((n >> 4) & 3) - 1);
      for (int i = 0; i < 3; ++i) {
        const std::array<float, 3> p = point(data[at + 1 + i]);
        for (int k = 0; k < 3; ++k) r.values[3 + 3 * i + k] = p[k];
        r.values[3 + 3 * i + 2] += 8.0f * static_cast<float>(copy);
      }
      records.resize(records.size() + kRecord);
      ZEVASTLFormat::StoreRecord(records.data() + records.size() - kRecord, r);
    }
  }
  return records;
}

// The mesh's shape counted plainly, by ordered maps over the vertices' bit patterns (negative
// zero made positive), after the definitions the examination documents.
struct Shape {
  uint64_t duplicates = 0, boundary = 0, nonmanifold = 0, inconsistent = 0, parts = 0;
  uint64_t vertices = 0;  // of the facets with finite vertices
  bool closed = false;
  std::vector<uint64_t> duplicateExamples, boundaryExamples, nonmanifoldExamples, inconsistentExamples;
};

Shape CountShape(const uint8_t* records, uint64_t count) {
  using Vertex = std::array<uint32_t, 3>;
  auto vertex = [&](uint64_t f, int i) {
    Vertex v;
    for (int k = 0; k < 3; ++k) {
      const uint32_t word = ZEVASTLFormat::LoadLE32(records + f * kRecord + 12 + 12 * i + 4 * k);
      v[k] = word == 0x80000000u ? 0 : word;
    }
    return v;
  };
  auto finite = [](const Vertex& v) {
    return std::all_of(v.begin(), v.end(), [](uint32_t w) { return std::isfinite(std::bit_cast<float>(w)); });
  };
  struct Uses {
    uint64_t forward = 0, backward = 0, lowest = 0;
  };
  std::map<std::pair<Vertex, Vertex>, Uses> edges;
  std::map<std::array<Vertex, 3>, uint64_t> facets;
  std::set<Vertex> vertices;
  std::vector<uint64_t> parent(count);
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](uint64_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  std::vector<bool> takes(count, false);
  Shape shape;
  std::vector<uint64_t> duplicates;
  for (uint64_t f = 0; f < count; ++f) {
    const std::array<Vertex, 3> v = {vertex(f, 0), vertex(f, 1), vertex(f, 2)};
    if (!finite(v[0]) || !finite(v[1]) || !finite(v[2])) continue;
    std::array<Vertex, 3> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    if (!facets.emplace(sorted, f).second) duplicates.push_back(f);
    vertices.insert(v.begin(), v.end());
    if (v[0] == v[1] || v[1] == v[2] || v[2] == v[0]) continue;
    takes[f] = true;
    for (int e = 0; e < 3; ++e) {
      const Vertex& a = v[e];
      const Vertex& b = v[(e + 1) % 3];
      auto [it, fresh] = edges.try_emplace(std::minmax(a, b), Uses{0, 0, f});
      ++(a < b ? it->second.forward : it->second.backward);
      if (!fresh) parent[find(f)] = find(it->second.lowest);
    }
  }
  for (const auto& [ends, uses] : edges) {
    const uint64_t all = uses.forward + uses.backward;
    if (all == 1) {
      ++shape.boundary;
      shape.boundaryExamples.push_back(uses.lowest);
    } else if (all >= 3) {
      ++shape.nonmanifold;
      shape.nonmanifoldExamples.push_back(uses.lowest);
    } else if (uses.forward == 2 || uses.backward == 2) {
      ++shape.inconsistent;
      shape.inconsistentExamples.push_back(uses.lowest);
    }
  }
  shape.duplicates = duplicates.size();
  shape.vertices = vertices.size();
  for (std::vector<uint64_t>* examples :
       {&shape.boundaryExamples, &shape.nonmanifoldExamples, &shape.inconsistentExamples, &duplicates}) {
    std::sort(examples->begin(), examples->end());
    examples->erase(std::unique(examples->begin(), examples->end()), examples->end());
    if (examples->size() > analysis::kExamplesPerKind) examples->resize(analysis::kExamplesPerKind);
  }
  for (uint64_t f = 0; f < count; ++f)
    if (takes[f] && find(f) == f) ++shape.parts;
  shape.duplicateExamples = duplicates;
  shape.closed = !edges.empty() && shape.boundary == 0 && shape.nonmanifold == 0 && shape.inconsistent == 0;
  return shape;
}

void CheckSameMeasures(const analysis::Measures& a, const analysis::Measures& b, const char* what) {
  Check(a.facets == b.facets && a.vertices == b.vertices && a.hasBounds == b.hasBounds && a.closed == b.closed, what);
  for (int k = 0; k < 3; ++k)
    Check(Bits(a.minimum[k]) == Bits(b.minimum[k]) && Bits(a.maximum[k]) == Bits(b.maximum[k]), what);
  Check(Bits(a.area) == Bits(b.area) && Bits(a.volume) == Bits(b.volume), what);
}

void CheckSameReport(const analysis::CheckReport& a, const analysis::CheckReport& b, const char* what) {
  CheckSameMeasures(a.measures, b.measures, what);
  Check(a.degenerateFacets == b.degenerateFacets && a.nonfiniteFacets == b.nonfiniteFacets &&
            a.zeroNormals == b.zeroNormals && a.flippedNormals == b.flippedNormals &&
            a.duplicateFacets == b.duplicateFacets && a.boundaryEdges == b.boundaryEdges &&
            a.nonmanifoldEdges == b.nonmanifoldEdges && a.inconsistentEdges == b.inconsistentEdges &&
            a.parts == b.parts && a.insideOut == b.insideOut && a.examples == b.examples,
        what);
}

// What every report promises of itself.
void CheckWellFormed(const analysis::CheckReport& r) {
  const uint64_t facets = r.measures.facets;
  for (size_t k = 0; k < analysis::kProblemKinds; ++k) {
    const auto kind = static_cast<analysis::Problem>(k);
    const std::vector<uint64_t>& examples = r.examples[k];
    Check(examples.size() <= analysis::kExamplesPerKind, "more examples than a kind keeps");
    Check(std::adjacent_find(examples.begin(), examples.end(), std::greater_equal<>()) == examples.end(),
          "examples not ascending and distinct");
    Check(examples.empty() || examples.back() < facets, "an example beyond the facets");
    Check(examples.empty() == (r.Count(kind) == 0), "examples of a kind not counted, or a count without any");
  }
  for (auto kind : {analysis::Problem::DegenerateFacet, analysis::Problem::NonfiniteFacet,
                    analysis::Problem::FlippedNormal, analysis::Problem::DuplicateFacet})
    Check(r.examples[size_t(kind)].size() == std::min<uint64_t>(r.Count(kind), analysis::kExamplesPerKind),
          "a facet kind shows fewer examples than it counts");
  Check(r.degenerateFacets <= facets && r.nonfiniteFacets <= facets && r.flippedNormals + r.zeroNormals <= facets,
        "a facet count beyond the facets");
  Check(r.parts <= facets && (facets == 0 || r.duplicateFacets < facets), "parts or duplicates beyond the facets");
  Check(r.insideOut == (r.measures.closed && r.measures.volume < 0), "inside out and volume disagree");
  Check(r.measures.closed || r.measures.volume == 0, "a volume for a mesh that is not closed");
  Check(
      r.measures.closed == (r.parts > 0 && r.boundaryEdges == 0 && r.nonmanifoldEdges == 0 && r.inconsistentEdges == 0),
      "closed and the edge counts disagree");
}

}  // namespace

// The first byte's bit 0 chooses a grid mesh of the rest (four bytes a facet); otherwise the rest,
// after a binary file's 84 bytes when there are that many, is records. Its bit 2 repeats a small
// mesh until it fills more than one chunk of work, so that threads share it: a grid mesh in
// copies apart, records as they are (every facet then a duplicate of its first copy).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  const bool grid = (data[0] & 1) != 0;
  const uint64_t given =
      std::min(kMostFacets, grid ? (size - 1) / 4 : (size - 1 >= kSkipped ? size - 1 - kSkipped : size - 1) / kRecord);
  const uint64_t copies = (data[0] & 4) && given > 0 ? detail::kChunkItems / given + 1 : 1;
  std::vector<uint8_t> bytes;
  if (grid) {
    bytes = GridRecords(data + 1, 4 * given, copies);
  } else {
    const uint8_t* first = data + 1 + (size - 1 >= kSkipped ? kSkipped : 0);
    for (uint64_t copy = 0; copy < copies; ++copy) bytes.insert(bytes.end(), first, first + given * kRecord);
  }
  const uint64_t count = bytes.size() / kRecord;
  const uint8_t* records = bytes.data();

  const analysis::CheckReport report = analysis::Check(records, count, {1, nullptr});
  const analysis::Measures measures = analysis::Examine(records, count, {1, nullptr});
  CheckSameMeasures(measures, report.measures, "Examine and Check measure differently");
  CheckWellFormed(report);

  const Shape shape = CountShape(records, count);
  Check(report.duplicateFacets == shape.duplicates, "duplicates counted wrongly");
  Check(report.examples[size_t(analysis::Problem::DuplicateFacet)] == shape.duplicateExamples, "wrong duplicates");
  Check(report.boundaryEdges == shape.boundary && report.nonmanifoldEdges == shape.nonmanifold &&
            report.inconsistentEdges == shape.inconsistent,
        "edges counted wrongly");
  Check(report.examples[size_t(analysis::Problem::BoundaryEdge)] == shape.boundaryExamples &&
            report.examples[size_t(analysis::Problem::NonmanifoldEdge)] == shape.nonmanifoldExamples &&
            report.examples[size_t(analysis::Problem::InconsistentEdge)] == shape.inconsistentExamples,
        "wrong edge examples");
  Check(report.parts == shape.parts, "parts counted wrongly");
  Check(report.measures.vertices == shape.vertices, "vertices counted wrongly");
  if (measures.closed) {
    // The mass properties share the volume's sum to the bit, and depend on no thread count.
    const analysis::MassProperties one = analysis::MassPropertiesOf(records, count, measures, 1);
    const analysis::MassProperties three = analysis::MassPropertiesOf(records, count, measures, 3);
    Check(Bits(one.volume) == Bits(measures.volume), "mass properties and volume differ");
    bool same = one.defined == three.defined && Bits(one.volume) == Bits(three.volume);
    for (int i = 0; i < 3; ++i) {
      same = same && Bits(one.centerOfMass[i]) == Bits(three.centerOfMass[i]);
      for (int j = 0; j < 3; ++j) same = same && Bits(one.inertia[i][j]) == Bits(three.inertia[i][j]);
    }
    Check(same, "mass properties depend on the threads");
  }
  Check(report.measures.closed == shape.closed, "closed wrongly");
  if (!measures.closed && copies == 1) {
    // A closing tolerance is above 0, below its limit, and closes the mesh.
    if (const std::optional<double> t = analysis::ClosingTolerance(records, count, measures, 1)) {
      const double dx = measures.maximum[0] - measures.minimum[0], dy = measures.maximum[1] - measures.minimum[1],
                   dz = measures.maximum[2] - measures.minimum[2];
      Check(*t > 0 && *t < analysis::kClosingLimit * std::sqrt(dx * dx + dy * dy + dz * dz),
            "closing tolerance out of range");
      std::vector<uint8_t> welded(bytes);
      analysis::Weld(welded.data(), count, *t);
      Check(analysis::Examine(welded.data(), count, {1, nullptr}).closed, "closing tolerance does not close");
    }
  }

  // The same on three threads, and by the sort the tables fall back on and by tables given up after
  // a few steps (some entries then found by the table, the rest by the sort) on one thread and on
  // three; a repeated mesh, slow to sort under the fuzzer's instrumentation, on three only.
  const detail::ProbeBudget tables, sorting{0, 0}, partly{0, 8};
  for (const detail::ProbeBudget* budget : {&tables, &sorting, &partly}) {
    for (unsigned threads : {1u, 3u}) {
      if (threads == 1 && (budget == &tables || copies > 1)) continue;
      detail::Work work;
      CheckSameReport(detail::CheckWithBudget(records, count, {threads, nullptr}, *budget, work), report,
                      "a report changed with the threads or the way");
      CheckSameMeasures(detail::ExamineWithBudget(records, count, {threads, nullptr}, *budget, work), measures,
                        "a measure changed with the threads or the way");
    }
  }
  return 0;
}
