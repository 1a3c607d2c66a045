// The examination's tables against vertices made to collide by one who knows the process's key:
// the vertex table is given up part way for sorting, on every thread, and the results are those
// of the same mesh with ordinary vertices.
#include "AnalysisExamination.h"
#include "AnalysisVertexTable.h"
#include "ZEVASTLFormat.h"
#include "ZevastlAnalysis.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace analysis = zevastl::analysis;
namespace detail = zevastl::analysis::detail;

// A torus of rings x around grid vertices, two facets to each square of the grid, facing out:
// closed, one part, rings * around vertices. vertex(i, j) gives vertex (i, j)'s bit patterns.
template <class Vertex>
std::vector<uint8_t> Torus(uint32_t rings, uint32_t around, Vertex vertex) {
  std::vector<uint8_t> records;
  auto put = [&](std::initializer_list<std::pair<uint32_t, uint32_t>> corners) {
    const size_t at = records.size();
    records.resize(at + ZEVASTLFormat::kRecordSize, 0);
    size_t offset = at + 12;
    for (const auto& [i, j] : corners) {
      const std::array<uint32_t, 3> bits = vertex(i % rings, j % around);
      for (uint32_t word : bits) {
        ZEVASTLFormat::StoreLE32(records.data() + offset, word);
        offset += 4;
      }
    }
  };
  for (uint32_t i = 0; i < rings; ++i) {
    for (uint32_t j = 0; j < around; ++j) {
      put({{i, j}, {i + 1, j}, {i + 1, j + 1}});
      put({{i, j}, {i + 1, j + 1}, {i, j + 1}});
    }
  }
  return records;
}

// Ordinary coordinates of the torus's vertices.
std::array<uint32_t, 3> OnTheTorus(uint32_t rings, uint32_t around, uint32_t i, uint32_t j) {
  const double a = 2 * M_PI * i / rings, b = 2 * M_PI * j / around;
  const float x = static_cast<float>((3 + std::cos(b)) * std::cos(a));
  const float y = static_cast<float>((3 + std::cos(b)) * std::sin(a));
  const float z = static_cast<float>(std::sin(b));
  return {std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(z)};
}

// As many distinct vertices as asked, each of whose slots in the vertex table of a mesh of about
// facets facets is in the table's first 64th: one run of them all, which every probe would walk.
std::vector<std::array<uint32_t, 3>> Colliding(uint64_t vertices, uint64_t facets) {
  const uint64_t size = detail::TableSize(3 * facets);
  const detail::TableKey& key = detail::ProcessTableKey();
  std::vector<std::array<uint32_t, 3>> found;
  for (uint32_t next = 0; found.size() < vertices; ++next) {
    const std::array<uint32_t, 3> bits = {std::bit_cast<uint32_t>(static_cast<float>(next % 4096)),
                                          std::bit_cast<uint32_t>(static_cast<float>(next / 4096)), 0x40000000u};
    if (detail::SlotOf(detail::VertexHash(key, bits.data()), size) < size / 64) found.push_back(bits);
  }
  return found;
}

// Appends copies of the facets at these indices: duplicates, and edges used three times.
void AppendCopies(std::vector<uint8_t>& records, std::initializer_list<size_t> facets) {
  for (size_t f : facets) {
    const size_t at = f * ZEVASTLFormat::kRecordSize;
    records.insert(records.end(), records.begin() + at, records.begin() + at + ZEVASTLFormat::kRecordSize);
  }
}

// What the mesh's shape gives, which does not depend on where its vertices are.
void ExpectSameShape(const analysis::CheckReport& a, const analysis::CheckReport& b) {
  EXPECT_EQ(a.measures.facets, b.measures.facets);
  EXPECT_EQ(a.duplicateFacets, b.duplicateFacets);
  EXPECT_EQ(a.boundaryEdges, b.boundaryEdges);
  EXPECT_EQ(a.nonmanifoldEdges, b.nonmanifoldEdges);
  EXPECT_EQ(a.inconsistentEdges, b.inconsistentEdges);
  EXPECT_EQ(a.parts, b.parts);
  EXPECT_EQ(a.measures.closed, b.measures.closed);
  for (analysis::Problem kind : {analysis::Problem::DuplicateFacet, analysis::Problem::BoundaryEdge,
                                 analysis::Problem::NonmanifoldEdge, analysis::Problem::InconsistentEdge})
    EXPECT_EQ(a.examples[size_t(kind)], b.examples[size_t(kind)]) << analysis::ProblemName(kind);
}

TEST(AnalysisTableTest, VerticesCollidingUnderTheKeyAreSortedWithTheSameResults) {
  // More facets than one chunk of work, so that chunks give the table up while others still probe.
  constexpr uint32_t kRings = 200, kAround = 200;
  constexpr uint64_t kFacets = 2ull * kRings * kAround;
  const std::vector<std::array<uint32_t, 3>> colliding = Colliding(kRings * kAround, kFacets + 10);
  struct Mesh {
    const char* name;
    std::vector<uint8_t> ordinary, hostile;
  };
  std::vector<Mesh> meshes(2);
  meshes[0].name = "closed";
  meshes[0].ordinary = Torus(kRings, kAround, [](uint32_t i, uint32_t j) { return OnTheTorus(kRings, kAround, i, j); });
  meshes[0].hostile = Torus(kRings, kAround, [&](uint32_t i, uint32_t j) { return colliding[i * kAround + j]; });
  // Ten facets far apart copied: ten duplicates, thirty edges used three times.
  meshes[1] = {"with copies", meshes[0].ordinary, meshes[0].hostile};
  for (std::vector<uint8_t>* records : {&meshes[1].ordinary, &meshes[1].hostile})
    AppendCopies(*records, {0, 7001, 14002, 21003, 28004, 35005, 42006, 49007, 56008, 63009});

  for (const Mesh& mesh : meshes) {
    const uint64_t count = mesh.ordinary.size() / ZEVASTLFormat::kRecordSize;
    const analysis::CheckReport expected = analysis::Check(mesh.ordinary.data(), count, {1, nullptr});
    EXPECT_EQ(expected.parts, 1u);
    EXPECT_EQ(expected.measures.closed, count == kFacets);
    EXPECT_EQ(expected.duplicateFacets, count - kFacets);
    for (unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(std::string(mesh.name) + " on " + std::to_string(threads) + " threads");
      const detail::ProbeBudget budget;
      detail::Work work;
      ExpectSameShape(detail::CheckWithBudget(mesh.hostile.data(), count, {threads, nullptr}, budget, work), expected);
      EXPECT_TRUE(work.vertices.sorted);
      EXPECT_FALSE(work.edges.sorted);
      EXPECT_FALSE(work.facets.sorted);
      // No chunk probed beyond its budget before the table was given up.
      const uint64_t chunks = (count + (1u << 15) - 1) >> 15;
      EXPECT_LE(work.vertices.steps, budget.perItem * 3 * count + budget.slack * chunks);
      detail::Work examined;
      const analysis::Measures measures =
          detail::ExamineWithBudget(mesh.hostile.data(), count, {threads, nullptr}, budget, examined);
      EXPECT_EQ(measures.closed, expected.measures.closed);
      EXPECT_TRUE(examined.vertices.sorted);
    }
  }
}

}  // namespace
