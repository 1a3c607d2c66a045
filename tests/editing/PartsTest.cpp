// The part labels split uses: parts joined through shared edges only, numbered largest first with
// ties by first facet, and facets that share no edge each alone.
#include "ZevastlParts.h"

#include "ZEVASTLFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using zevastl::editing::LabelParts;
using P = std::array<float, 3>;
using Tri = std::array<P, 3>;

std::vector<uint8_t> Records(const std::vector<Tri>& mesh) {
  std::vector<uint8_t> bytes(mesh.size() * ZEVASTLFormat::kRecordSize);
  for (size_t i = 0; i < mesh.size(); ++i) {
    ZEVASTLFormat::Record r{};
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c) r.values[3 + 3 * k + c] = mesh[i][k][c];
    ZEVASTLFormat::StoreRecord(bytes.data() + i * ZEVASTLFormat::kRecordSize, r);
  }
  return bytes;
}

// A tetrahedron at x offset dx: four facets, all joined.
std::vector<Tri> Tetrahedron(float dx) {
  const P a{dx, 0, 0}, b{dx + 1, 0, 0}, c{dx, 1, 0}, d{dx, 0, 1};
  return {{a, c, b}, {a, b, d}, {a, d, c}, {b, c, d}};
}

struct LabelCase {
  const char* name;
  std::vector<Tri> mesh;
  std::vector<uint32_t> part;
  std::vector<uint64_t> sizes;
};

std::vector<Tri> Join(std::vector<std::vector<Tri>> pieces) {
  std::vector<Tri> out;
  for (auto& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

TEST(LabelParts, NumbersPartsLargestFirstWithTiesByFirstFacet) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Tri lone{{{10, 0, 0}, {11, 0, 0}, {10, 1, 0}}};
  // Two facets that meet only at a corner are two parts.
  const Tri cornerA{{{20, 0, 0}, {21, 0, 0}, {20, 1, 0}}}, cornerB{{{20, 0, 0}, {19, 0, 0}, {20, -1, 0}}};
  // A strip of two facets sharing an edge.
  const Tri stripA{{{30, 0, 0}, {31, 0, 0}, {30, 1, 0}}}, stripB{{{31, 0, 0}, {31, 1, 0}, {30, 1, 0}}};
  const Tri degenerate{{{30, 0, 0}, {30, 0, 0}, {31, 0, 0}}};
  const Tri nonFinite{{{nan, 0, 0}, {31, 0, 0}, {30, 1, 0}}};
  // -0 and 0 are one coordinate, so these two share an edge.
  const Tri zeroA{{{0, 5, 0}, {1, 5, 0}, {0, 6, 0}}}, zeroB{{{-0.0f, 5, 0}, {0, 6, 0}, {-1, 5, 0}}};
  const LabelCase cases[] = {
      {"empty", {}, {}, {}},
      {"one tetrahedron", Tetrahedron(0), {0, 0, 0, 0}, {4}},
      {"the larger part first although it comes later", Join({{lone}, Tetrahedron(0)}), {1, 0, 0, 0, 0}, {4, 1}},
      {"equal parts in the order of their first facets", Join({Tetrahedron(5), Tetrahedron(0)}),
       {0, 0, 0, 0, 1, 1, 1, 1}, {4, 4}},
      {"a shared corner joins nothing", {cornerA, cornerB}, {0, 1}, {1, 1}},
      {"interleaved facets of two parts", {stripA, lone, stripB}, {0, 1, 0}, {2, 1}},
      {"degenerate and non-finite facets alone", {stripA, degenerate, nonFinite, stripB}, {0, 1, 2, 0}, {2, 1, 1}},
      {"minus zero meets zero", {zeroA, zeroB}, {0, 0}, {2}},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> records = Records(c.mesh);
    const zevastl::editing::PartLabels labels = LabelParts(records.data(), c.mesh.size());
    EXPECT_EQ(labels.part, c.part);
    EXPECT_EQ(labels.sizes, c.sizes);
  }
}

}  // namespace
