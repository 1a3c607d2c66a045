// The repair: a table of blocks with the faults mesh-repair tools are tested with (a facet
// missing, facets flipped, a stray facet, a corner moved), each repaired to a mesh the examination
// finds nothing wrong with, and the rules of each step on meshes made for it.
#include "ZevastlRepair.h"

#include "RepairMesh.h"

#include "CaseNames.h"
#include "ZevastlAnalysis.h"
#include "ZevastlWeld.h"

#include "ZEVASTLFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

using zevastl::editing::Repair;
using zevastl::editing::RepairOptions;
using zevastl::editing::RepairReport;
using zevastl::editing::RepairResult;
using zevastl::editing::Step;

using P = std::array<float, 3>;
struct Tri {
  P v[3];
  uint16_t attribute = 0;
};
using Mesh = std::vector<Tri>;

std::vector<uint8_t> Records(const Mesh& mesh) {
  std::vector<uint8_t> bytes(mesh.size() * ZEVASTLFormat::kRecordSize);
  for (size_t i = 0; i < mesh.size(); ++i) {
    ZEVASTLFormat::Record r{};
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c) r.values[3 + 3 * k + c] = mesh[i].v[k][c];
    r.attribute = mesh[i].attribute;
    ZEVASTLFormat::StoreRecord(bytes.data() + i * ZEVASTLFormat::kRecordSize, r);
  }
  return bytes;
}

Mesh FromRecords(const std::vector<uint8_t>& bytes) {
  Mesh mesh(bytes.size() / ZEVASTLFormat::kRecordSize);
  for (size_t i = 0; i < mesh.size(); ++i) {
    const ZEVASTLFormat::Record r = ZEVASTLFormat::LoadRecord(bytes.data() + i * ZEVASTLFormat::kRecordSize);
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c) mesh[i].v[k][c] = r.values[3 + 3 * k + c];
    mesh[i].attribute = r.attribute;
  }
  return mesh;
}

// A block of side n, each face cut into n x n squares of two facets, counter-clockwise seen from
// outside.
Mesh Block(int n) {
  Mesh mesh;
  auto square = [&](P o, P du, P dv) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        auto at = [&](int a, int b) {
          return P{o[0] + a * du[0] + b * dv[0], o[1] + a * du[1] + b * dv[1], o[2] + a * du[2] + b * dv[2]};
        };
        mesh.push_back({{at(i, j), at(i + 1, j), at(i + 1, j + 1)}});
        mesh.push_back({{at(i, j), at(i + 1, j + 1), at(i, j + 1)}});
      }
  };
  const float s = float(n);
  square({0, 0, 0}, {0, 1, 0}, {1, 0, 0});  // bottom, facing -z
  square({0, 0, s}, {1, 0, 0}, {0, 1, 0});  // top
  square({0, 0, 0}, {1, 0, 0}, {0, 0, 1});  // front, -y
  square({0, s, 0}, {0, 0, 1}, {1, 0, 0});  // back
  square({0, 0, 0}, {0, 0, 1}, {0, 1, 0});  // left, -x
  square({s, 0, 0}, {0, 1, 0}, {0, 0, 1});  // right
  return mesh;
}

Tri Flipped(Tri t) {
  std::swap(t.v[1], t.v[2]);
  return t;
}

uint64_t ProblemsOf(const std::vector<uint8_t>& records) {
  const zevastl::analysis::CheckReport check =
      zevastl::analysis::Check(records.data(), records.size() / ZEVASTLFormat::kRecordSize);
  return check.Problems(true);
}

double VolumeOf(const std::vector<uint8_t>& records) {
  return zevastl::analysis::Examine(records.data(), records.size() / ZEVASTLFormat::kRecordSize).volume;
}

RepairResult RepairMesh(const Mesh& mesh, const RepairOptions& options = {}) {
  const std::vector<uint8_t> records = Records(mesh);
  return Repair(records.data(), mesh.size(), nullptr, options);
}

struct FaultCase {
  const char* name;
  std::function<Mesh()> make;
  double tolerance;
  double volume;
  RepairReport expected;  // facetsIn and facetsOut, then what the steps did
};

const FaultCase kFaults[] = {
    {"block with one facet missing",
     [] {
       Mesh m = Block(1);
       m.erase(m.begin() + 4);
       return m;
     },
     0, 1,
     {.facetsIn = 11, .facetsOut = 12, .holesFilled = 1, .facetsAdded = 1}},
    {"block with a square missing from a face",
     [] {
       Mesh m = Block(3);
       m.erase(m.begin() + 8, m.begin() + 10);  // the middle square of the bottom
       return m;
     },
     0, 27,
     {.facetsIn = 106, .facetsOut = 108, .holesFilled = 1, .facetsAdded = 2}},
    {"block with an L of three squares missing",
     [] {
       Mesh m = Block(3);
       // Bottom squares (0, 0), (0, 1) and (1, 0): a hole of six corners, one of them reflex.
       m.erase(m.begin() + 6, m.begin() + 8);
       m.erase(m.begin() + 2, m.begin() + 4);
       m.erase(m.begin(), m.begin() + 2);
       return m;
     },
     0, 27,
     {.facetsIn = 102, .facetsOut = 108, .holesFilled = 1, .facetsAdded = 6}},
    {"block with three facets flipped",
     [] {
       Mesh m = Block(2);
       for (int f : {0, 9, 30}) m[f] = Flipped(m[f]);
       return m;
     },
     0, 8,
     {.facetsIn = 48, .facetsOut = 48, .facetsReversed = 3}},
    {"block inside out",
     [] {
       Mesh m = Block(1);
       for (Tri& t : m) t = Flipped(t);
       return m;
     },
     0, 1,
     {.facetsIn = 12, .facetsOut = 12, .facetsReversed = 12, .partsReversed = 1}},
    {"block with a stray facet beside it",
     [] {
       Mesh m = Block(1);
       m.push_back({{{3, 0, 0}, {4, 0, 0}, {3, 1, 0}}});
       return m;
     },
     0, 1,
     {.facetsIn = 13, .facetsOut = 12, .unconnectedRemoved = 1}},
    {"block with a corner moved by 1e-3",
     [] {
       Mesh m = Block(1);
       for (Tri& t : m)
         for (P& v : t.v)
           if (v == P{1, 1, 1} && &t == &m[2]) v = P{1.001f, 1, 1};
       return m;
     },
     2e-3, 1,
     {.facetsIn = 12, .facetsOut = 12, .verticesMerged = 1}},
    {"block with a degenerate and a duplicate facet",
     [] {
       Mesh m = Block(1);
       m.push_back({{{0, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}}});
       m.push_back(m[3]);
       return m;
     },
     0, 1,
     {.facetsIn = 14, .facetsOut = 12, .degenerateRemoved = 1, .duplicatesRemoved = 1}},
};

class RepairFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(RepairFaults, EndsWithNoProblem) {
  const FaultCase& c = GetParam();
  RepairOptions options;
  options.tolerance = c.tolerance;
  const Mesh mesh = c.make();
  const RepairResult result = RepairMesh(mesh, options);
  const RepairReport& r = result.report;
  const RepairReport& e = c.expected;
  EXPECT_EQ(r.facetsIn, e.facetsIn);
  EXPECT_EQ(r.facetsOut, e.facetsOut);
  EXPECT_EQ(r.verticesMerged, e.verticesMerged);
  EXPECT_EQ(r.degenerateRemoved, e.degenerateRemoved);
  EXPECT_EQ(r.duplicatesRemoved, e.duplicatesRemoved);
  EXPECT_EQ(r.unconnectedRemoved, e.unconnectedRemoved);
  EXPECT_EQ(r.holesFilled, e.holesFilled);
  EXPECT_EQ(r.holesFanned, 0u);
  EXPECT_EQ(r.holesLeft, 0u);
  EXPECT_EQ(r.facetsAdded, e.facetsAdded);
  EXPECT_EQ(r.facetsReversed, e.facetsReversed);
  EXPECT_EQ(r.partsReversed, e.partsReversed);
  EXPECT_EQ(r.partsNonorientable, 0u);
  ASSERT_EQ(result.records.size(), r.facetsOut * ZEVASTLFormat::kRecordSize);
  EXPECT_EQ(ProblemsOf(result.records), 0u);
  EXPECT_NEAR(VolumeOf(result.records), c.volume, 1e-9);
  // A repaired mesh has nothing left to repair.
  const RepairResult again = Repair(result.records.data(), r.facetsOut, nullptr, options);
  EXPECT_EQ(again.records, result.records);
  EXPECT_EQ(again.report.facetsAdded + again.report.facetsReversed + again.report.verticesMerged, 0u);
}

INSTANTIATE_TEST_SUITE_P(Faults, RepairFaults, ::testing::ValuesIn(kFaults), zevatest::CaseName{});

TEST(RepairSteps, OnlyTheChosenStepsRun) {
  Mesh m = Block(1);
  m.erase(m.begin() + 4);
  m[0] = Flipped(m[0]);
  RepairOptions options;
  options.steps.fill(false);
  options.steps[size_t(Step::Orientation)] = true;
  const RepairResult result = RepairMesh(m, options);
  EXPECT_EQ(result.report.facetsAdded, 0u);
  EXPECT_EQ(result.report.facetsReversed, 1u);
  EXPECT_EQ(result.report.facetsOut, 11u);
}

TEST(RepairSteps, StepNamesRoundTrip) {
  for (size_t k = 0; k < zevastl::editing::kSteps; ++k) {
    const Step step = static_cast<Step>(k);
    EXPECT_EQ(zevastl::editing::StepNamed(zevastl::editing::StepName(step)), step);
  }
  EXPECT_FALSE(zevastl::editing::StepNamed("hole").has_value());
}

TEST(RepairSteps, AttributesSurviveAndAddedFacetsTakeTheNoColourWord) {
  Mesh m = Block(1);
  for (size_t i = 0; i < m.size(); ++i) m[i].attribute = uint16_t(0x1000 + i);
  m.erase(m.begin() + 4);
  std::vector<uint32_t> groups(m.size());
  for (size_t i = 0; i < m.size(); ++i) groups[i] = uint32_t(i < 6 ? 1 : 2);
  RepairOptions options;
  options.addedAttribute = 0x8000;
  const std::vector<uint8_t> records = Records(m);
  const RepairResult result = Repair(records.data(), m.size(), groups.data(), options);
  const Mesh out = FromRecords(result.records);
  ASSERT_EQ(out.size(), 12u);
  ASSERT_EQ(result.groups.size(), 12u);
  for (size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(out[i].attribute, m[i].attribute);
    EXPECT_EQ(result.groups[i], groups[i]);
  }
  EXPECT_EQ(out[11].attribute, 0x8000);
  // Facet 4 (front) was missing; its neighbours along the hole's edges are the front's other facet
  // (index 4 now, group 2), the bottom's and the left's.
  EXPECT_TRUE(result.groups[11] == 1 || result.groups[11] == 2);
}

TEST(RepairSteps, HolesThroughOneVertexAreEachClosed) {
  // Two blocks sharing corner (1, 1, 1), each missing the facet at that corner's top: the two
  // holes' loops meet in the shared vertex.
  Mesh a = Block(1), b = Block(1);
  for (Tri& t : b)
    for (P& v : t.v) v = P{v[0] + 1, v[1] + 1, v[2] + 1};
  Mesh m;
  for (size_t i = 0; i < a.size(); ++i)
    if (i != 2) m.push_back(a[i]);
  for (size_t i = 0; i < b.size(); ++i)
    if (i != 0) m.push_back(b[i]);
  const RepairResult result = RepairMesh(m);
  EXPECT_EQ(result.report.holesFilled, 2u);
  EXPECT_EQ(result.report.facetsAdded, 2u);
  EXPECT_EQ(result.report.holesLeft, 0u);
  const zevastl::analysis::CheckReport check =
      zevastl::analysis::Check(result.records.data(), result.report.facetsOut);
  EXPECT_EQ(check.boundaryEdges, 0u);
  EXPECT_EQ(check.inconsistentEdges, 0u);
  EXPECT_NEAR(check.measures.volume, 2.0, 1e-9);
}

TEST(RepairSteps, FilledHoleIsWoundWithItsNeighboursEvenWhenTheyDisagree) {
  // The missing facet's neighbours along its hole: the bottom, the right and the front's other
  // facet, which is flipped; orientation off, so the fill alone must wind with the two that agree.
  // The flipped facet then disagrees across its three edges, one of them the fill's; winding with
  // it would make the fill disagree with the other two instead.
  Mesh m = Block(1);
  m.erase(m.begin() + 4);
  m[4] = Flipped(m[4]);
  RepairOptions options;
  options.steps[size_t(Step::Orientation)] = false;
  const RepairResult result = RepairMesh(m, options);
  ASSERT_EQ(result.report.facetsAdded, 1u);
  const zevastl::analysis::CheckReport check =
      zevastl::analysis::Check(result.records.data(), result.report.facetsOut);
  EXPECT_EQ(check.boundaryEdges, 0u);
  EXPECT_EQ(check.inconsistentEdges, 3u);
}

TEST(RepairSteps, AStarShapedHoleIsCutIntoTrianglesThatDoNotOverlap) {
  // A flat disk fanned from its centre to a star of 24 points: its boundary, half of whose
  // corners are reflex, is the hole, which ear clipping must cover exactly once.
  const int points = 24;
  std::vector<P> star;
  double area = 0;
  for (int k = 0; k < points; ++k) {
    const double t = 2 * M_PI * k / points, r = k % 2 ? 1.0 : 3.0;
    star.push_back({float(r * std::cos(t)), float(r * std::sin(t)), 0});
  }
  Mesh disk;
  for (int k = 0; k < points; ++k) {
    const P& a = star[k];
    const P& b = star[(k + 1) % points];
    disk.push_back({{{0, 0, 0}, a, b}});
    area += 0.5 * (double(a[0]) * b[1] - double(a[1]) * b[0]);
  }
  RepairOptions options;
  options.steps[size_t(Step::Orientation)] = false;
  const RepairResult result = RepairMesh(disk, options);
  EXPECT_EQ(result.report.holesFilled, 1u);
  EXPECT_EQ(result.report.holesFanned, 0u);
  EXPECT_EQ(result.report.facetsAdded, size_t(points - 2));
  const Mesh out = FromRecords(result.records);
  double filled = 0;
  for (size_t f = disk.size(); f < out.size(); ++f) {
    const P& a = out[f].v[0];
    const P& b = out[f].v[1];
    const P& c = out[f].v[2];
    // Facing down, against the disk: every added facet winds clockwise seen from above.
    const double twice =
        (double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(b[1]) - a[1]) * (double(c[0]) - a[0]);
    EXPECT_LT(twice, 0) << f;
    filled -= 0.5 * twice;
  }
  EXPECT_NEAR(filled, area, 1e-9 * area);
  const zevastl::analysis::CheckReport check = zevastl::analysis::Check(result.records.data(), out.size());
  EXPECT_EQ(check.boundaryEdges + check.nonmanifoldEdges + check.inconsistentEdges, 0u);
}

TEST(RepairSteps, MoebiusStripIsReportedNotLoopedOver) {
  // A strip of six squares whose ends meet with a half twist.
  Mesh m;
  const int n = 6;
  auto at = [&](int i, int side) {
    const double t = 2 * M_PI * i / n, w = (side ? 0.3 : -0.3);
    const double c = std::cos(t / 2) * w, z = std::sin(t / 2) * w;
    return P{float((2 + c) * std::cos(t)), float((2 + c) * std::sin(t)), float(z)};
  };
  for (int i = 0; i < n; ++i) {
    const int j = i + 1;
    // After the half twist, the last square's far side is the first square's near side swapped.
    const P a = at(i, 0), b = at(i, 1);
    const P c = j == n ? at(0, 0) : at(j, 1), d = j == n ? at(0, 1) : at(j, 0);
    m.push_back({{a, d, c}});
    m.push_back({{a, c, b}});
  }
  RepairOptions options;
  options.steps[size_t(Step::Holes)] = false;
  const RepairResult result = RepairMesh(m, options);
  EXPECT_EQ(result.report.partsNonorientable, 1u);
  EXPECT_EQ(result.report.facetsOut, 12u);
}

TEST(RepairSteps, NormalsBecomeUnitNormalsOfTheWinding) {
  Mesh m = Block(1);
  std::vector<uint8_t> records = Records(m);
  // Facet 0 keeps no normal, facet 1 a wrong one.
  ZEVASTLFormat::StoreLE32(records.data() + ZEVASTLFormat::kRecordSize, std::bit_cast<uint32_t>(1.0f));
  RepairOptions options;
  const RepairResult result = Repair(records.data(), m.size(), nullptr, options);
  EXPECT_EQ(result.report.normalsFixed, 12u);
  for (size_t f = 0; f < 12; ++f) {
    const ZEVASTLFormat::Record r = ZEVASTLFormat::LoadRecord(result.records.data() + f * 50);
    EXPECT_FLOAT_EQ(r.values[0] * r.values[0] + r.values[1] * r.values[1] + r.values[2] * r.values[2], 1.0f);
  }
  const RepairResult again = Repair(result.records.data(), 12, nullptr, options);
  EXPECT_EQ(again.report.normalsFixed, 0u);
}

TEST(RepairSteps, SmallPartsGoWithMinPartFacets) {
  Mesh m = Block(1);
  // A part of two facets beside the block.
  m.push_back({{{5, 0, 0}, {6, 0, 0}, {6, 1, 0}}});
  m.push_back({{{5, 0, 0}, {6, 1, 0}, {5, 1, 0}}});
  RepairOptions options;
  options.steps[size_t(Step::Holes)] = false;
  EXPECT_EQ(RepairMesh(m, options).report.unconnectedRemoved, 0u);
  options.minPartFacets = 3;
  const RepairResult result = RepairMesh(m, options);
  EXPECT_EQ(result.report.unconnectedRemoved, 2u);
  EXPECT_EQ(result.report.facetsOut, 12u);
}

TEST(RepairSteps, NonFiniteFacetsAreDegenerate) {
  Mesh m = Block(1);
  m.push_back({{{0, 0, 0}, {std::numeric_limits<float>::quiet_NaN(), 0, 0}, {1, 1, 1}}});
  m.push_back({{{0, 0, 0}, {std::numeric_limits<float>::infinity(), 0, 0}, {1, 1, 1}}});
  const RepairResult result = RepairMesh(m);
  EXPECT_EQ(result.report.degenerateRemoved, 2u);
  EXPECT_EQ(ProblemsOf(result.records), 0u);
}

// The weld: clusters are chains of "closer than T", moved to their smallest member, whatever the
// order of the facets.
struct WeldCase {
  const char* name;
  std::vector<P> points;
  double tolerance;
  std::vector<P> expected;
  uint64_t moved;
};

const WeldCase kWelds[] = {
    {"nothing without a tolerance", {{0, 0, 0}, {1e-6f, 0, 0}}, 0, {{0, 0, 0}, {1e-6f, 0, 0}}, 0},
    {"a chain joins through its middle",
     {{0.12f, 0, 0}, {0, 0, 0}, {0.06f, 0, 0}},
     0.07,
     {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
     2},
    {"exactly the tolerance apart stays apart", {{0, 0, 0}, {0.5f, 0, 0}}, 0.5, {{0, 0, 0}, {0.5f, 0, 0}}, 0},
    {"the smallest in lexicographic order",
     {{0, 1, 0}, {0, 0.99f, 0.001f}},
     0.1,
     {{0, 0.99f, 0.001f}, {0, 0.99f, 0.001f}},
     1},
    {"negative zero is zero", {{-0.0f, 0, 0}, {0, 0, 0}}, 1e-3, {{0, 0, 0}, {0, 0, 0}}, 0},
    {"across many cells", {{-3, -3, -3}, {-3.05f, -3.05f, -3.05f}, {100, 100, 100}}, 0.1,
     {{-3.05f, -3.05f, -3.05f}, {-3.05f, -3.05f, -3.05f}, {100, 100, 100}}, 1},
    {"far from the origin", {{3e30f, 0, 0}, {3e30f, 1e-7f, 0}}, 1e-6, {{3e30f, 0, 0}, {3e30f, 0, 0}}, 1},
};

class Welds : public ::testing::TestWithParam<WeldCase> {};

TEST_P(Welds, MovesEachVertexToItsClusterRepresentative) {
  const WeldCase& c = GetParam();
  // One facet per point, the point first, beside two corners far away from everything.
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "facets reversed" : "facets in order");
    Mesh m;
    for (size_t i = 0; i < c.points.size(); ++i)
      m.push_back({{c.points[i], {1000, float(i), 0}, {1000, float(i), 5}}});
    if (reversed) std::reverse(m.begin(), m.end());
    std::vector<uint8_t> records = Records(m);
    EXPECT_EQ(zevastl::analysis::Weld(records.data(), m.size(), c.tolerance), c.moved);
    Mesh out = FromRecords(records);
    if (reversed) std::reverse(out.begin(), out.end());
    for (size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_EQ(out[i].v[0], c.expected[i]) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tolerance, Welds, ::testing::ValuesIn(kWelds), zevatest::CaseName{});

// The steps' tables are filled on several threads, in chunks of tens of thousands of items: a
// block large enough for several chunks, with every fault the steps mend, must come out the same
// bit for bit, with the same report and groups, on one thread and on several.
TEST(RepairThreads, TheResultDoesNotDependOnTheNumberOfThreadsOrTheTables) {
  Mesh m = Block(60);
  Mesh damaged;
  for (size_t i = 0; i < m.size(); ++i) {
    if (i % 97 == 5) continue;                         // a hole
    damaged.push_back(i % 89 == 7 ? Flipped(m[i]) : m[i]);
    if (i % 131 == 11) damaged.push_back(m[i]);        // a duplicate
  }
  damaged.push_back({{{100, 0, 0}, {101, 0, 0}, {100, 1, 0}}});  // a stray facet
  damaged.push_back({{{5, 5, 5}, {5, 5, 5}, {6, 5, 5}}});        // a degenerate one
  const std::vector<uint8_t> records = Records(damaged);
  std::vector<uint32_t> groups(damaged.size());
  for (size_t i = 0; i < groups.size(); ++i) groups[i] = static_cast<uint32_t>(i % 3);
  auto fields = [](const RepairReport& r) {
    return std::vector<uint64_t>{r.facetsIn,        r.facetsOut,        r.verticesMerged, r.degenerateRemoved,
                                 r.duplicatesRemoved, r.unconnectedRemoved, r.holesFilled,   r.holesFanned,
                                 r.holesLeft,        r.facetsAdded,      r.facetsReversed, r.partsReversed,
                                 r.partsNonorientable, r.normalsFixed};
  };
  RepairOptions options;
  options.threads = 1;
  const RepairResult one = Repair(records.data(), damaged.size(), groups.data(), options);
  ASSERT_GT(one.report.holesFilled, 0u);
  ASSERT_GT(one.report.duplicatesRemoved, 0u);
  ASSERT_GT(one.report.facetsReversed, 0u);
  EXPECT_EQ(ProblemsOf(one.records), 0u);
  for (unsigned threads : {2u, 3u, 8u, 0u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    options.threads = threads;
    const RepairResult many = Repair(records.data(), damaged.size(), groups.data(), options);
    EXPECT_EQ(fields(many.report), fields(one.report));
    EXPECT_TRUE(many.records == one.records);
    EXPECT_EQ(many.groups, one.groups);
  }
  // Without a probe budget every keyed table gives way to sorting, and the holes step's facets to
  // an ordered set, before it is used: what a mesh made to collide gets, with the same results.
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE("sorted, threads " + std::to_string(threads));
    options.threads = threads;
    const RepairResult sorted = zevastl::editing::detail::RepairWithBudget(
        records.data(), damaged.size(), groups.data(), options, zevastl::analysis::detail::ProbeBudget{0, 0});
    EXPECT_EQ(fields(sorted.report), fields(one.report));
    EXPECT_TRUE(sorted.records == one.records);
    EXPECT_EQ(sorted.groups, one.groups);
  }
}

}  // namespace
