// The closing tolerance: the smallest tolerance, in two significant digits, that the weld closes a
// nearly closed mesh with, checked to close it; nothing for holes, gaps beyond the limit, closed
// meshes, or boundaries crowded beyond the budget.
#include "ZevastlClosing.h"

#include "ZevastlAnalysis.h"
#include "ZevastlWeld.h"

#include "ZEVASTLFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

namespace {

using zevastl::analysis::ClosingTolerance;
using P = std::array<float, 3>;
using Tri = std::array<P, 3>;

// A cube of side s, counter-clockwise from outside.
std::vector<Tri> Cube(float s) {
  const P v[8] = {{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0}, {0, 0, s}, {s, 0, s}, {s, s, s}, {0, s, s}};
  const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                            {3, 7, 6}, {3, 6, 2}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};
  std::vector<Tri> out;
  for (const auto& f : faces) out.push_back({v[f[0]], v[f[1]], v[f[2]]});
  return out;
}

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

// The cube with the corner (s, s, s) moved along x by dx in one of the facets that use it.
std::vector<Tri> Gapped(float s, float dx) {
  std::vector<Tri> mesh = Cube(s);
  for (P& p : mesh[2])
    if (p == P{s, s, s}) p[0] += dx;
  return mesh;
}

std::optional<double> Closing(const std::vector<Tri>& mesh) {
  const std::vector<uint8_t> records = Records(mesh);
  return ClosingTolerance(records.data(), mesh.size(), zevastl::analysis::Examine(records.data(), mesh.size()), 1);
}

TEST(ClosingTolerance, NamesTheSmallestTwoDigitToleranceThatCloses) {
  struct Case {
    const char* name;
    std::vector<Tri> mesh;
    std::optional<double> tolerance;
  };
  std::vector<Tri> missing = Cube(1);
  missing.pop_back();
  std::vector<Tri> stray = Gapped(1, 1.5e-6f);
  stray.push_back({P{5, 5, 5}, P{6, 5, 5}, P{5, 6, 5}});
  // The gap as a float: 1.0000015 is 1 + 1.52587890625e-06.
  const Case cases[] = {
      {"closed", Cube(1), std::nullopt},
      {"a corner apart by 1.5e-6", Gapped(1, 1.5e-6f), 1.6e-6},
      {"the same at a thousand times the size", Gapped(1000, 0.0125f), 0.013},
      {"a gap beyond 1e-5 of the diagonal", Gapped(1, 1e-4f), std::nullopt},
      {"a hole", missing, std::nullopt},
      {"a stray facet far away", stray, std::nullopt},
      {"no facets", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<double> found = Closing(c.mesh);
    EXPECT_EQ(found, c.tolerance);
    if (!found) continue;
    // It closes the mesh, and the next two-digit value down does not.
    std::vector<uint8_t> records = Records(c.mesh);
    zevastl::analysis::Weld(records.data(), c.mesh.size(), *found);
    EXPECT_TRUE(zevastl::analysis::Examine(records.data(), c.mesh.size()).closed);
    records = Records(c.mesh);
    zevastl::analysis::Weld(records.data(), c.mesh.size(), *found * 0.95);
    EXPECT_FALSE(zevastl::analysis::Examine(records.data(), c.mesh.size()).closed);
  }
}

TEST(ClosingTolerance, GivesUpOnBoundariesCrowdedBeyondItsBudget) {
  // Thousands of boundary edges within one cell of the grid, all near each other: every edge
  // could pair with every other, which the budget does not pay for.
  std::vector<Tri> mesh = Cube(1000);
  for (int i = 0; i < 3000; ++i) {
    const float d = 1e-4f * static_cast<float>(i % 7) + 1e-6f * static_cast<float>(i);
    mesh.push_back({P{2000 + d, 0, 0}, P{2000.001f + d, 0, 0}, P{2000 + d, 0.001f, 0}});
  }
  EXPECT_EQ(Closing(mesh), std::nullopt);
}

}  // namespace
