// Mass properties against closed forms (boxes, a tetrahedron, a box moved and turned), their
// independence of threads and of where the mesh lies, and the distinct vertices info counts.
#include "AnalysisMass.h"

#include "ZEVASTLFormat.h"
#include "ZevastlAnalysis.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using zevastl::analysis::Examine;
using zevastl::analysis::MassProperties;
using zevastl::analysis::MassPropertiesOf;
using zevastl::analysis::Measures;
using zevastl::analysis::Options;

using Point = std::array<double, 3>;
using Matrix = std::array<std::array<double, 3>, 3>;
using Triangle = std::array<Point, 3>;

// The records of the triangles, each vertex rounded once to float; normals left 0.
std::vector<uint8_t> Records(const std::vector<Triangle>& triangles) {
  std::vector<uint8_t> bytes(triangles.size() * ZEVASTLFormat::kRecordSize);
  for (size_t i = 0; i < triangles.size(); ++i) {
    ZEVASTLFormat::Record r{};
    for (int v = 0; v < 3; ++v)
      for (int k = 0; k < 3; ++k) r.values[3 + 3 * v + k] = static_cast<float>(triangles[i][v][k]);
    ZEVASTLFormat::StoreRecord(bytes.data() + i * ZEVASTLFormat::kRecordSize, r);
  }
  return bytes;
}

// A box of sides size from the origin, facing outward, each vertex then taken through move.
std::vector<Triangle> Box(const Point& size, const std::function<Point(const Point&)>& move = {}) {
  // The unit cube's facets, counter-clockwise seen from outside.
  const int tris[12][3][3] = {
      {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}},
      {{0, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}, {{0, 0, 0}, {1, 0, 1}, {0, 0, 1}},
      {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}}, {{0, 1, 0}, {1, 1, 1}, {1, 1, 0}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}},
      {{0, 0, 0}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}}, {{1, 0, 0}, {1, 1, 1}, {1, 0, 1}},
  };
  std::vector<Triangle> out;
  for (const auto& t : tris) {
    Triangle tri;
    for (int v = 0; v < 3; ++v) {
      const Point p = {size[0] * t[v][0], size[1] * t[v][1], size[2] * t[v][2]};
      tri[v] = move ? move(p) : p;
    }
    out.push_back(tri);
  }
  return out;
}

Matrix BoxInertia(const Point& s) {
  const double v = s[0] * s[1] * s[2];
  return {{{v * (s[1] * s[1] + s[2] * s[2]) / 12, 0, 0},
           {0, v * (s[0] * s[0] + s[2] * s[2]) / 12, 0},
           {0, 0, v * (s[0] * s[0] + s[1] * s[1]) / 12}}};
}

// The rotation by degrees about the z axis, and R I R^T.
Matrix RotationZ(double degrees) {
  const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
  return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}
Point Apply(const Matrix& r, const Point& p) {
  return {r[0][0] * p[0] + r[0][1] * p[1] + r[0][2] * p[2], r[1][0] * p[0] + r[1][1] * p[1] + r[1][2] * p[2],
          r[2][0] * p[0] + r[2][1] * p[1] + r[2][2] * p[2]};
}
Matrix Conjugate(const Matrix& r, const Matrix& m) {
  Matrix out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) out[i][j] += r[i][k] * m[k][l] * r[j][l];
  return out;
}

struct MassCase {
  std::string name;
  std::vector<Triangle> triangles;
  double volume;
  Point center;
  Matrix inertia;
  double tolerance;  // relative to the largest entry of the expected inertia
};

std::vector<MassCase> MassCases() {
  std::vector<MassCase> cases;
  cases.push_back({"unit cube", Box({1, 1, 1}), 1, {0.5, 0.5, 0.5}, BoxInertia({1, 1, 1}), 1e-15});
  cases.push_back({"box 2x3x5", Box({2, 3, 5}), 30, {1, 1.5, 2.5}, BoxInertia({2, 3, 5}), 1e-15});
  {
    // The corner tetrahedron: integral of x^2 = 1/60 and of xy = 1/120 over it, moved to the
    // centroid (1/4, 1/4, 1/4): 1/160 and -1/480.
    std::vector<Triangle> t = {{{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}},
                               {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}},
                               {{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
                               {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}};
    const double d = 2.0 / 160, o = 1.0 / 480;
    cases.push_back({"tetrahedron", t, 1.0 / 6, {0.25, 0.25, 0.25}, {{{d, o, o}, {o, d, o}, {o, o, d}}}, 1e-14});
  }
  {
    // Far from the origin: the sums are taken about the box's middle, so nothing is lost.
    const Point at = {1000, -2000, 3000};
    auto move = [&](const Point& p) { return Point{p[0] + at[0], p[1] + at[1], p[2] + at[2]}; };
    cases.push_back({"translated box", Box({2, 4, 8}, move), 64, {1001, -1998, 3004}, BoxInertia({2, 4, 8}), 1e-12});
  }
  {
    // Turned by 30 degrees about z: the vertices are rounded to float, hence the tolerance.
    const Matrix r = RotationZ(30);
    auto move = [&](const Point& p) { return Apply(r, p); };
    cases.push_back({"rotated box", Box({2, 4, 8}, move), 64, Apply(r, {1, 2, 4}), Conjugate(r, BoxInertia({2, 4, 8})),
                     1e-6});
  }
  {
    // Inside out: the volume and the tensor turn their sign, the centre stays.
    std::vector<Triangle> t = Box({2, 3, 5});
    for (Triangle& tri : t) std::swap(tri[1], tri[2]);
    Matrix inertia = BoxInertia({2, 3, 5});
    for (auto& row : inertia)
      for (double& x : row) x = -x;
    cases.push_back({"inside-out box", t, -30, {1, 1.5, 2.5}, inertia, 1e-15});
  }
  return cases;
}

TEST(AnalysisMassTest, MatchesClosedForms) {
  for (const MassCase& c : MassCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> records = Records(c.triangles);
    const uint64_t count = c.triangles.size();
    const Measures m = Examine(records.data(), count);
    ASSERT_TRUE(m.closed);
    const MassProperties mass = MassPropertiesOf(records.data(), count, m, 1);
    ASSERT_TRUE(mass.defined);
    // The volume is the examination's, to the bit.
    EXPECT_EQ(mass.volume, m.volume);
    EXPECT_NEAR(mass.volume, c.volume, std::fabs(c.volume) * c.tolerance);
    double scale = 0;
    for (const auto& row : c.inertia)
      for (double x : row) scale = std::max(scale, std::fabs(x));
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(mass.centerOfMass[i], c.center[i], std::max(1.0, std::fabs(c.center[i])) * c.tolerance) << i;
      for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(mass.inertia[i][j], c.inertia[i][j], scale * c.tolerance) << i << "," << j;
        EXPECT_EQ(mass.inertia[i][j], mass.inertia[j][i]) << i << "," << j;
      }
    }
  }
}

TEST(AnalysisMassTest, ZeroVolumeHasNoCentre) {
  // One facet and its reverse: closed by the edge rules, enclosing nothing.
  const std::vector<uint8_t> records =
      Records({{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {{{0, 1, 0}, {1, 0, 0}, {0, 0, 0}}}});
  const Measures m = Examine(records.data(), 2);
  ASSERT_TRUE(m.closed);
  const MassProperties mass = MassPropertiesOf(records.data(), 2, m);
  EXPECT_FALSE(mass.defined);
  EXPECT_EQ(mass.volume, 0);
}

TEST(AnalysisMassTest, ResultsDoNotDependOnThreadsAndSkipFacetsThatTakeNoPart) {
  // Many boxes side by side, more than a chunk of facets, and a degenerate facet among them.
  std::vector<Triangle> t;
  for (int i = 0; i < 4000; ++i) {
    const double x = 3.0 * (i % 64), y = 3.0 * (i / 64);
    auto move = [&](const Point& p) { return Point{p[0] + x, p[1] + y, p[2] + 0.001 * i}; };
    const std::vector<Triangle> box = Box({1, 2, 0.5 + 0.001 * i}, move);
    t.insert(t.end(), box.begin(), box.end());
  }
  t.push_back({{{5, 5, 5}, {5, 5, 5}, {9, 9, 9}}});
  const std::vector<uint8_t> records = Records(t);
  const Measures m = Examine(records.data(), t.size());
  ASSERT_TRUE(m.closed);
  const MassProperties one = MassPropertiesOf(records.data(), t.size(), m, 1);
  const MassProperties three = MassPropertiesOf(records.data(), t.size(), m, 3);
  EXPECT_EQ(one.defined, three.defined);
  EXPECT_EQ(one.volume, three.volume);
  EXPECT_EQ(one.centerOfMass, three.centerOfMass);
  EXPECT_EQ(one.inertia, three.inertia);
  EXPECT_EQ(one.volume, m.volume);
}

struct VertexCase {
  std::string name;
  std::vector<Triangle> triangles;
  uint64_t vertices;
};

TEST(AnalysisMassTest, InfoCountsDistinctVerticesAsCheckDoes) {
  const double nan = std::nan("");
  std::vector<Triangle> withDegenerate = Box({1, 1, 1});
  withDegenerate.push_back({{{0, 0, 0}, {0, 0, 0}, {7, 7, 7}}});  // a new vertex in a facet that takes no part
  std::vector<Triangle> withNegativeZero = Box({1, 1, 1});
  withNegativeZero.push_back({{{-0.0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});  // -0 is 0: nothing new
  std::vector<Triangle> withNaN = Box({1, 1, 1});
  withNaN.push_back({{{nan, 0, 0}, {5, 0, 0}, {0, 5, 0}}});  // not finite: not counted
  const VertexCase cases[] = {
      {"cube", Box({1, 1, 1}), 8},
      {"cube and a facet with two equal vertices", withDegenerate, 9},
      {"negative zero", withNegativeZero, 8},
      {"non-finite facet", withNaN, 8},
  };
  for (const VertexCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> records = Records(c.triangles);
    const Measures m = Examine(records.data(), c.triangles.size());
    EXPECT_EQ(m.vertices, c.vertices);
    EXPECT_EQ(zevastl::analysis::Check(records.data(), c.triangles.size()).measures.vertices, c.vertices);
  }
  // Facets with two equal vertices, each bringing two vertices of its own, more of them than the
  // closed facets' count allows for: the mesh is still closed.
  std::vector<Triangle> spiky = Box({1, 1, 1});
  for (int i = 0; i < 6; ++i) spiky.push_back({{{10.0 + i, 0, 0}, {10.0 + i, 0, 0}, {20.0 + i, 0, 0}}});
  const std::vector<uint8_t> records = Records(spiky);
  const Measures m = Examine(records.data(), spiky.size());
  EXPECT_EQ(m.vertices, 20u);
  EXPECT_TRUE(m.closed);
}

}  // namespace
