// The mesh examination: a table of small meshes with one known defect each, and larger meshes
// whose results must not depend on the number of threads; each by the tables and by the sorting
// the examination falls back on.
#include "ZevastlAnalysis.h"

#include "AnalysisExamination.h"
#include "ZEVASTLFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using zevastl::analysis::Check;
using zevastl::analysis::CheckReport;
using zevastl::analysis::Examine;
using zevastl::analysis::Measures;
using zevastl::analysis::Options;
using zevastl::analysis::Problem;
namespace detail = zevastl::analysis::detail;

// Used for a normal as well as for a corner. It is a plain aggregate, so the tables below can
// write facets as nested braces.
struct P {
  float x, y, z;
};
// The order of v is the facet's winding, which decides the direction of its edges and the side it
// faces. n is stored apart from it, so a case can make the two disagree.
struct Tri {
  P n;
  P v[3];
};
using Mesh = std::vector<Tri>;

// Packs the mesh into the byte records the examination reads. Record i is facet i, so the facet
// numbers in expected examples are positions in the mesh.
std::vector<uint8_t> Records(const Mesh& mesh) {
  std::vector<uint8_t> bytes(mesh.size() * ZEVASTLFormat::kRecordSize);
  for (size_t i = 0; i < mesh.size(); ++i) {
    // The braces zero whatever the loop below does not set.
    ZEVASTLFormat::Record r{};
    const Tri& t = mesh[i];
    // The normal goes first, then the corners in winding order: k = 0 fills values 0 to 2 with the
    // normal, k = 2 fills values 6 to 8 with the second corner.
    const P all[4] = {t.n, t.v[0], t.v[1], t.v[2]};
    for (int k = 0; k < 4; ++k) {
      r.values[3 * k] = all[k].x;
      r.values[3 * k + 1] = all[k].y;
      r.values[3 * k + 2] = all[k].z;
    }
    ZEVASTLFormat::StoreRecord(bytes.data() + i * ZEVASTLFormat::kRecordSize, r);
  }
  return bytes;
}

// A cube of side s at (ox, oy, oz), outward normals, counter-clockwise seen from outside.
Mesh Cube(float s = 1, float ox = 0, float oy = 0, float oz = 0) {
  // Each row is a normal and three corners, in steps of 0 or 1. Rows come in pairs, one pair to a
  // side: z = 0, z = 1, y = 0, y = 1, x = 0, x = 1. The cases name facets by row number, so
  // reordering rows changes their expected examples.
  const int tris[12][4][3] = {
      {{0, 0, -1}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 0, -1}, {0, 0, 0}, {1, 1, 0}, {1, 0, 0}},
      {{0, 0, 1}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}},  {{0, 0, 1}, {0, 0, 1}, {1, 1, 1}, {0, 1, 1}},
      {{0, -1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 1}}, {{0, -1, 0}, {0, 0, 0}, {1, 0, 1}, {0, 0, 1}},
      {{0, 1, 0}, {0, 1, 0}, {0, 1, 1}, {1, 1, 1}},  {{0, 1, 0}, {0, 1, 0}, {1, 1, 1}, {1, 1, 0}},
      {{-1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 1}}, {{-1, 0, 0}, {0, 0, 0}, {0, 1, 1}, {0, 1, 0}},
      {{1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}},  {{1, 0, 0}, {1, 0, 0}, {1, 1, 1}, {1, 0, 1}},
  };
  Mesh mesh;
  for (const auto& t : tris) {
    // The normal is neither scaled nor moved, so it stays of length one for a cube of any size.
    Tri tri{{float(t[0][0]), float(t[0][1]), float(t[0][2])}, {}};
    for (int i = 0; i < 3; ++i) tri.v[i] = {ox + s * t[i + 1][0], oy + s * t[i + 1][1], oz + s * t[i + 1][2]};
    mesh.push_back(tri);
  }
  return mesh;
}

// The facets of b follow those of a, so facet k of b becomes facet a.size() + k. Vertices are not
// merged here; the meshes touch only where their coordinates are equal.
Mesh Join(Mesh a, const Mesh& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The defaults describe one part, not closed, with no defect, and each case sets only what
// differs. Zero normals are counted but are not among the problems, while being inside out is one
// problem.
struct Expected {
  uint64_t degenerate = 0, nonfinite = 0, zeroNormals = 0, flipped = 0, duplicates = 0;
  uint64_t boundary = 0, nonmanifold = 0, inconsistent = 0, parts = 1;
  bool closed = false;
  double volume = 0;  // when closed
  bool insideOut = false;
  uint64_t problems = 0;
  // Examples of the kinds that have any, by kind.
  std::vector<std::pair<Problem, std::vector<uint64_t>>> examples;
};

struct Case {
  std::string name;
  Mesh mesh;
  Expected expected;
};

std::vector<Case> Cases() {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Case> cases;
  {
    Expected e;
    e.closed = true;
    e.volume = 1;
    cases.push_back({"sound cube", Cube(), e});
  }
  {
    Mesh m = Cube();
    m.pop_back();  // its edges were shared with facets 2, 4 and 10
    Expected e;
    e.boundary = 3;
    e.problems = 3;
    e.examples = {{Problem::BoundaryEdge, {2, 4, 10}}};
    cases.push_back({"open edge", m, e});
  }
  {
    // A second cube touching the first along the vertical edge x = y = 1: four facets use it.
    Expected e;
    // The edge belongs to facets 7 and 10 of the first cube and to 17 and 20 of the joined mesh.
    // The example is the lowest of them, 7. The shared edge makes the two cubes one part, and the
    // mesh no longer counts as closed.
    e.nonmanifold = 1;
    e.problems = 1;
    e.examples = {{Problem::NonmanifoldEdge, {7}}};
    cases.push_back({"non-manifold edge", Join(Cube(), Cube(1, 1, 1, 0)), e});
  }
  {
    Mesh m = Cube();
    // Exchanging two corners reverses the facet, so each of its three edges now runs the same way
    // as in its neighbour. All three edges give facet 0 as their example, and it is listed once.
    std::swap(m[0].v[1], m[0].v[2]);
    // The old normal would now point against the winding and count as flipped; a zero normal keeps
    // this case to one kind of problem.
    m[0].n = {0, 0, 0};
    Expected e;
    e.zeroNormals = 1;
    e.inconsistent = 3;
    e.problems = 3;
    e.examples = {{Problem::InconsistentEdge, {0}}};
    cases.push_back({"same-direction edges", m, e});
  }
  {
    Mesh m = Cube();
    // A facet with two equal vertices gives no edges, so the cube stays closed. If -0 and 0 were
    // told apart, this would be three distinct vertices whose edges open the mesh, as in the
    // collinear case below.
    m.push_back({{0, 0, 0}, {{0, 0, 0}, {-0.0f, 0, 0}, {1, 0, 0}}});  // -0 is 0
    Expected e;
    e.degenerate = 1;
    e.zeroNormals = 1;
    e.closed = true;
    e.volume = 1;
    e.problems = 1;
    e.examples = {{Problem::DegenerateFacet, {12}}};
    cases.push_back({"facet with two equal vertices", m, e});
  }
  {
    // Zero area with three distinct vertices: it still has edges, one of them a cube edge.
    Mesh m = Cube();
    // The edges from 0 to 0.5 and from 0.5 to 1 are used once each, giving two boundary edges with
    // one example. The edge from 0 to 1 is already used by facets 1 and 4, so this third use makes
    // it non-manifold. With the degenerate facet that is 1 + 2 + 1 = 4 problems.
    m.push_back({{0, 0, 0}, {{0, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}}});
    Expected e;
    e.degenerate = 1;
    e.zeroNormals = 1;
    e.boundary = 2;
    e.nonmanifold = 1;
    e.problems = 4;
    e.examples = {{Problem::DegenerateFacet, {12}}, {Problem::BoundaryEdge, {12}}, {Problem::NonmanifoldEdge, {1}}};
    cases.push_back({"collinear facet", m, e});
  }
  {
    Mesh m = Cube();
    // One NaN coordinate takes the whole facet out of the edges and the volume, its finite corners
    // included, so the cube is still closed.
    m.push_back({{0, 0, 1}, {{0, 0, 0}, {nan, 0, 0}, {1, 5, 0}}});
    Expected e;
    e.nonfinite = 1;
    e.closed = true;
    e.volume = 1;
    e.problems = 1;
    e.examples = {{Problem::NonfiniteFacet, {12}}};
    cases.push_back({"NaN vertex", m, e});
  }
  {
    Mesh m = Cube();
    // Facet 3 lies on the side z = 1 and faces up. Only the stored normal changes, so edges and
    // volume are those of the sound cube.
    m[3].n = {0, 0, -1};
    Expected e;
    e.flipped = 1;
    e.closed = true;
    e.volume = 1;
    e.problems = 1;
    e.examples = {{Problem::FlippedNormal, {3}}};
    cases.push_back({"flipped normal", m, e});
  }
  {
    Mesh m = Cube();
    Tri copy = m[5];
    // The two exchanges turn (a, b, c) into (b, c, a), a rotation that keeps the winding. The copy
    // must be found though it starts at another corner. Its edges count as non-manifold and not
    // also as inconsistent, though two of the three uses run the same way.
    std::swap(copy.v[0], copy.v[1]);
    std::swap(copy.v[1], copy.v[2]);
    m.push_back(copy);  // the same vertices, turned: every edge of facet 5 is now used three times
    Expected e;
    e.duplicates = 1;
    e.nonmanifold = 3;
    e.problems = 4;
    e.examples = {{Problem::DuplicateFacet, {12}}, {Problem::NonmanifoldEdge, {2, 4, 5}}};
    cases.push_back({"duplicate facet", m, e});
  }
  {
    // One facet and its reverse: closed, of no volume, the second a duplicate in another order.
    Mesh m = {{{0, 0, 0}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {{0, 0, 0}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 0}}}};
    Expected e;
    e.zeroNormals = 2;
    e.duplicates = 1;
    // Each of the three edges is used twice, once in each direction, which is all that being
    // closed asks. A volume of zero is not inside out.
    e.closed = true;
    e.volume = 0;
    e.problems = 1;
    e.examples = {{Problem::DuplicateFacet, {1}}};
    cases.push_back({"reversed duplicate", m, e});
  }
  {
    Mesh m = Cube(2);
    // Every facet is reversed together with its normal, so neighbours still agree and no normal is
    // flipped. Only the sign of the volume, -(2 * 2 * 2) = -8, tells that the mesh is inside out,
    // and no facet is given as an example.
    for (Tri& t : m) {
      std::swap(t.v[1], t.v[2]);
      t.n = {-t.n.x, -t.n.y, -t.n.z};
    }
    Expected e;
    e.closed = true;
    e.volume = -8;
    e.insideOut = true;
    e.problems = 1;
    cases.push_back({"inside-out cube", m, e});
  }
  {
    Expected e;
    e.parts = 2;
    e.closed = true;
    e.volume = 2;
    // The second cube spans x = 3 to 4, clear of the first, which ends at 1. The volumes add up,
    // and a second part is not a problem.
    cases.push_back({"two parts", Join(Cube(), Cube(1, 3, 0, 0)), e});
  }
  {
    Expected e;
    e.parts = 0;
    e.problems = 1;  // a mesh without facets has nothing to print
    cases.push_back({"no facet", {}, e});
  }
  return cases;
}

std::vector<uint64_t> ExamplesOf(const CheckReport& r, Problem kind) { return r.examples[size_t(kind)]; }

// The two ways the examination finds equal vertices, edges and facets: its hash tables, and the
// sort it falls back on when a table's probes go beyond their budget, which a budget of nothing
// makes it take for every table.
struct Way {
  // sorted is what each table's flag in the Work must say after a run with this budget.
  const char* name;
  detail::ProbeBudget budget;
  bool sorted;
};
// The empty braces take the default budget. ThreadsDoNotChangeAnyResult picks the sorting way by
// its index, 1, so the order matters.
constexpr Way kWays[] = {{"tables", {}, false}, {"sorting", {0, 0}, true}};

// Also checks that the run really went the way asked; otherwise both ways could pass by the same
// path. EXPECT is used because gtest's ASSERT macros need a function returning void.
CheckReport CheckBy(const Way& way, const std::vector<uint8_t>& records, uint64_t count, const Options& options = {}) {
  detail::Work work;
  CheckReport report = detail::CheckWithBudget(records.data(), count, options, way.budget, work);
  // Every mesh given here that has facets has some that take part in all three tables.
  if (count > 0) {
    EXPECT_EQ(work.vertices.sorted, way.sorted);
    EXPECT_EQ(work.edges.sorted, way.sorted);
    EXPECT_EQ(work.facets.sorted, way.sorted);
  }
  return report;
}

Measures ExamineBy(const Way& way, const std::vector<uint8_t>& records, uint64_t count, const Options& options = {}) {
  detail::Work work;
  return detail::ExamineWithBudget(records.data(), count, options, way.budget, work);
}

TEST(ZevastlAnalysisTest, EachDefectIsCountedExactly) {
  // The list is built by value and the loop keeps it alive, so c and way stay valid. Each pair
  // holds its own copy of the case, as Cases() returns a new list each time.
  for (const auto& [c, way] : [] {
         std::vector<std::pair<Case, Way>> all;
         for (const Way& way : kWays)
           for (const Case& c : Cases()) all.push_back({c, way});
         return all;
       }()) {
    SCOPED_TRACE(c.name + " by " + way.name);
    const std::vector<uint8_t> records = Records(c.mesh);
    const CheckReport r = CheckBy(way, records, c.mesh.size());
    const Expected& e = c.expected;
    EXPECT_EQ(r.measures.facets, c.mesh.size());
    EXPECT_EQ(r.degenerateFacets, e.degenerate);
    EXPECT_EQ(r.nonfiniteFacets, e.nonfinite);
    EXPECT_EQ(r.zeroNormals, e.zeroNormals);
    EXPECT_EQ(r.flippedNormals, e.flipped);
    EXPECT_EQ(r.duplicateFacets, e.duplicates);
    EXPECT_EQ(r.boundaryEdges, e.boundary);
    EXPECT_EQ(r.nonmanifoldEdges, e.nonmanifold);
    EXPECT_EQ(r.inconsistentEdges, e.inconsistent);
    EXPECT_EQ(r.parts, e.parts);
    EXPECT_EQ(r.measures.closed, e.closed);
    EXPECT_EQ(r.insideOut, e.insideOut);
    if (e.closed) {
      EXPECT_NEAR(r.measures.volume, e.volume, 1e-12);
    }
    // With false instead of true there is one more problem for every mesh here, the sound cube and
    // the empty mesh included.
    EXPECT_EQ(r.Problems(true), e.problems);
    EXPECT_EQ(r.Problems(false), e.problems + 1);
    // Goes over all kinds, not just those the case lists, so an example of an unexpected kind
    // fails too.
    for (size_t k = 0; k < zevastl::analysis::kProblemKinds; ++k) {
      const Problem kind = static_cast<Problem>(k);
      std::vector<uint64_t> expected;
      for (const auto& [which, facets] : e.examples)
        if (which == kind) expected = facets;
      EXPECT_EQ(ExamplesOf(r, kind), expected) << zevastl::analysis::ProblemName(kind);
    }
    // info's measures are check's.
    const Measures m = ExamineBy(way, records, c.mesh.size());
    // Compared exactly, without a tolerance: both calls must reach the same doubles, also for
    // meshes that are not closed.
    EXPECT_EQ(m.closed, r.measures.closed);
    EXPECT_EQ(m.volume, r.measures.volume);
    EXPECT_EQ(m.area, r.measures.area);
    EXPECT_EQ(m.hasBounds, r.measures.hasBounds);
    EXPECT_EQ(m.minimum, r.measures.minimum);
    EXPECT_EQ(m.maximum, r.measures.maximum);
  }
}

TEST(ZevastlAnalysisTest, MeasuresLeaveNonFiniteFacetsOut) {
  Mesh m = Cube(2, 1, 1, 1);
  // The finite corners (0, 0, 0) and (1, 5, 0) lie outside the cube, which spans 1 to 3. Were they
  // counted, the minimum would drop to 0 and the maximum y rise to 5.
  m.push_back({{0, 0, 1}, {{0, 0, 0}, {std::numeric_limits<float>::infinity(), 0, 0}, {1, 5, 0}}});
  const std::vector<uint8_t> records = Records(m);
  const Measures r = Examine(records.data(), m.size());
  ASSERT_TRUE(r.hasBounds);
  EXPECT_EQ(r.minimum, (std::array<double, 3>{1, 1, 1}));
  EXPECT_EQ(r.maximum, (std::array<double, 3>{3, 3, 3}));
  EXPECT_DOUBLE_EQ(r.area, 24);
  EXPECT_TRUE(r.closed);
  EXPECT_DOUBLE_EQ(r.volume, 8);
}

TEST(ZevastlAnalysisTest, ProblemNamesAreTheReportKeys) {
  // In the order of Problem's values, with a name for each kind, since the loop below uses the
  // value as index.
  const char* names[] = {"degenerate_facet", "nonfinite_facet", "flipped_normal", "duplicate_facet",
                         "boundary_edge",    "nonmanifold_edge", "inconsistent_edge"};
  for (size_t k = 0; k < zevastl::analysis::kProblemKinds; ++k)
    EXPECT_STREQ(zevastl::analysis::ProblemName(static_cast<Problem>(k)), names[k]);
}

// The surface of the unit cube made of n x n squares a side, each square two facets: closed,
// and large enough for many chunks of work.
Mesh SubdividedCube(int n) {
  Mesh mesh;
  // Maps grid point (i, j) of a side to space. On each side the direction of w crossed with that
  // of u points outward: for side 0, y cross x is -z. That is why opposite sides exchange u and w,
  // and why one winding below serves all six.
  auto at = [&](int face, int i, int j) -> P {
    // The quotient is exactly 0 at i = 0 and exactly 1 at i = n, and the same i gives the same
    // float on every side. Vertices on the cube's edges are therefore equal across sides, without
    // which the mesh would not be closed.
    const float u = float(i) / n, w = float(j) / n;
    switch (face) {
      case 0: return {u, w, 0};
      case 1: return {w, u, 1};
      case 2: return {w, 0, u};
      case 3: return {u, 1, w};
      case 4: return {0, u, w};
      default: return {1, w, u};
    }
  };
  for (int face = 0; face < 6; ++face) {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const P a = at(face, i, j), b = at(face, i + 1, j), c = at(face, i + 1, j + 1), d = at(face, i, j + 1);
        // Winding chosen so that every face runs counter-clockwise seen from outside.
        mesh.push_back({{0, 0, 0}, {a, c, b}});
        // Runs the diagonal from c to a, where the facet before runs it from a to c, so the two
        // agree.
        mesh.push_back({{0, 0, 0}, {a, d, c}});
      }
    }
  }
  return mesh;
}

TEST(ZevastlAnalysisTest, LargeClosedMeshIsClosed) {
  const Mesh mesh = SubdividedCube(80);  // 76,800 facets
  const std::vector<uint8_t> records = Records(mesh);
  const CheckReport r = Check(records.data(), mesh.size());
  EXPECT_EQ(r.boundaryEdges, 0u);
  EXPECT_EQ(r.nonmanifoldEdges, 0u);
  EXPECT_EQ(r.inconsistentEdges, 0u);
  EXPECT_EQ(r.parts, 1u);
  EXPECT_TRUE(r.measures.closed);
  EXPECT_NEAR(r.measures.volume, 1.0, 1e-9);
  EXPECT_FALSE(r.insideOut);
  const Measures m = Examine(records.data(), mesh.size());
  EXPECT_TRUE(m.closed);
  EXPECT_EQ(m.volume, r.measures.volume);
}

void ExpectSame(const CheckReport& a, const CheckReport& b) {
  EXPECT_EQ(a.degenerateFacets, b.degenerateFacets);
  EXPECT_EQ(a.nonfiniteFacets, b.nonfiniteFacets);
  EXPECT_EQ(a.zeroNormals, b.zeroNormals);
  EXPECT_EQ(a.flippedNormals, b.flippedNormals);
  EXPECT_EQ(a.duplicateFacets, b.duplicateFacets);
  EXPECT_EQ(a.boundaryEdges, b.boundaryEdges);
  EXPECT_EQ(a.nonmanifoldEdges, b.nonmanifoldEdges);
  EXPECT_EQ(a.inconsistentEdges, b.inconsistentEdges);
  EXPECT_EQ(a.parts, b.parts);
  EXPECT_EQ(a.insideOut, b.insideOut);
  EXPECT_EQ(a.examples, b.examples);
  EXPECT_EQ(a.measures.closed, b.measures.closed);
  // Compares bits, stricter than ==, which takes -0 and 0 as equal. Floating-point sums depend on
  // the order of adding, so an order that varied with the threads would show here.
  EXPECT_EQ(std::memcmp(&a.measures.volume, &b.measures.volume, sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(&a.measures.area, &b.measures.area, sizeof(double)), 0);
  EXPECT_EQ(a.measures.minimum, b.measures.minimum);
  EXPECT_EQ(a.measures.maximum, b.measures.maximum);
}

TEST(ZevastlAnalysisTest, ThreadsDoNotChangeAnyResult) {
  // Many parts, some of them damaged in every way, spread over several chunks of work.
  Mesh mesh = SubdividedCube(80);
  for (int i = 0; i < 2000; ++i) {
    // Each cube is half a unit wide at steps of one, so the cubes touch neither each other nor the
    // large cube, which ends at x = 1.
    Mesh cube = Cube(0.5f, 2.0f + i, 0, 0);
    // The divisors are different primes, so the damages fall alone and in many combinations; cube
    // 0 gets all of them. Removing the last facet leaves the indices used below, up to 6, in
    // place.
    if (i % 7 == 0) cube.pop_back();
    if (i % 11 == 0) cube[2].n = {0, 0, -1};
    if (i % 13 == 0) cube.push_back(cube[4]);
    if (i % 17 == 0) std::swap(cube[1].v[0], cube[1].v[1]);
    // Makes facet 6 degenerate; it then gives no edges, which leaves its neighbours' edges open.
    if (i % 19 == 0) cube[6].v[1] = cube[6].v[0];
    mesh.insert(mesh.end(), cube.begin(), cube.end());
  }
  mesh.insert(mesh.end(), mesh.begin(), mesh.begin() + 1000);  // duplicates of the first facets
  const Mesh more = SubdividedCube(40);
  mesh.insert(mesh.end(), more.begin(), more.end());
  const std::vector<uint8_t> records = Records(mesh);
  // The result on one thread, by the default budget, is what all later runs are compared with.
  const CheckReport one = Check(records.data(), mesh.size(), {1, nullptr});
  // Without these the comparisons could pass on a mesh that has none of the defects or fits in too
  // few chunks. The mesh has about 120,000 facets, above the 98,304 of three chunks.
  ASSERT_GT(one.duplicateFacets, 0u);
  ASSERT_GT(one.boundaryEdges, 0u);
  ASSERT_GT(one.parts, 2000u);
  ASSERT_GT(mesh.size(), 3 * (size_t{1} << 15));
  for (unsigned threads : {2u, 4u, 16u}) {
    SCOPED_TRACE(threads);
    // Threads may interleave differently from run to run, so each count is tried three times.
    for (int round = 0; round < 3; ++round) ExpectSame(one, Check(records.data(), mesh.size(), {threads, nullptr}));
    const Measures m = Examine(records.data(), mesh.size(), {threads, nullptr});
    EXPECT_EQ(std::memcmp(&m.area, &one.measures.area, sizeof(double)), 0);
    EXPECT_EQ(m.closed, one.measures.closed);
  }
  // Sorting, the tables' fallback, finds the same, on any number of threads.
  const Way& sorting = kWays[1];
  // One thread is included here because the reference above did not ask for sorting.
  for (unsigned threads : {1u, 2u, 4u, 16u}) {
    SCOPED_TRACE(std::string("sorting on ") + std::to_string(threads));
    ExpectSame(one, CheckBy(sorting, records, mesh.size(), {threads, nullptr}));
    const Measures m = ExamineBy(sorting, records, mesh.size(), {threads, nullptr});
    EXPECT_EQ(std::memcmp(&m.area, &one.measures.area, sizeof(double)), 0);
    EXPECT_EQ(m.closed, one.measures.closed);
  }
}

TEST(ZevastlAnalysisTest, ProgressReachesTheEnd) {
  const Mesh mesh = SubdividedCube(20);
  const std::vector<uint8_t> records = Records(mesh);
  std::atomic<uint32_t> permille{0};
  // The counter belongs to the caller and has to outlive the call. It is read only after Check
  // returns, when it must stand at exactly 1000.
  Check(records.data(), mesh.size(), {2, &permille});
  EXPECT_EQ(permille.load(), 1000u);
}

TEST(ZevastlAnalysisTest, ColorsFollowTheConvention) {
  std::vector<uint8_t> records = Records(Cube());
  auto setWord = [&](size_t f, uint16_t word) {
    // Writes only the two attribute bytes of facet f and leaves its normal and corners alone.
    ZEVASTLFormat::StoreLE16(records.data() + f * ZEVASTLFormat::kRecordSize + ZEVASTLFormat::kAttributeOffset, word);
  };
  for (size_t f = 0; f < 12; ++f) setWord(f, 0x001F);
  auto rgb = zevastl::analysis::CountColors(records.data(), 12, ZEVASTLColorFormatRGB);
  EXPECT_EQ(rgb.coloredFacets, 12u);
  EXPECT_FALSE(rgb.differentColors);
  // Only facet 5 gets the top bit. Under RGB that makes it the one facet without color, hence 11.
  // The others still share one color, yet a mix of colored and uncolored facets counts as
  // different colors.
  setWord(5, 0x801F);
  rgb = zevastl::analysis::CountColors(records.data(), 12, ZEVASTLColorFormatRGB);
  EXPECT_EQ(rgb.coloredFacets, 11u);
  EXPECT_TRUE(rgb.differentColors);
  // BGR reads the top bit the other way round: the same bytes now have facet 5 as the only colored
  // one.
  const auto bgr = zevastl::analysis::CountColors(records.data(), 12, ZEVASTLColorFormatBGR);
  EXPECT_EQ(bgr.coloredFacets, 1u);
  EXPECT_TRUE(bgr.differentColors);
  // With the format undetermined no facet counts as colored, and the differing words are not
  // reported as different colors.
  const auto none = zevastl::analysis::CountColors(records.data(), 12, ZEVASTLColorFormatUndetermined);
  EXPECT_EQ(none.coloredFacets, 0u);
  EXPECT_FALSE(none.differentColors);
}

}  // namespace
