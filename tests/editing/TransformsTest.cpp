// The transform steps: their parsing, their composition in command-line order, exact quarter
// turns, the winding a mirror reverses and the normals recomputed, over small meshes in memory.
#include "Transforms.h"

#include "ZEVASTLFormat.h"
#include "ZevastlAnalysis.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using zevastl::editing::Affine;
using zevastl::editing::Apply;
using zevastl::editing::Compose;
using zevastl::editing::ParseTransformStep;
using zevastl::editing::TransformStep;
using zevastl::editing::TransformKind;

using V = std::array<float, 3>;
// A facet in plain floats, which the tests can write and compare. It stays an aggregate, so a test
// may give just the normal and the vertices in braces, and the attribute is then 0.
struct Facet {
  V n;
  std::array<V, 3> v;
  uint16_t attribute = 0;
};

// Packs facets into one byte buffer, kRecordSize bytes to a facet, which is the form Compose and
// Apply work on. Facets is its inverse, so both must use the same index rule.
std::vector<uint8_t> Records(const std::vector<Facet>& facets) {
  std::vector<uint8_t> out(facets.size() * ZEVASTLFormat::kRecordSize);
  for (size_t i = 0; i < facets.size(); ++i) {
    ZEVASTLFormat::Record r{};
    for (int k = 0; k < 3; ++k) {
      r.values[k] = facets[i].n[k];
      // Values 0 to 2 hold the normal, and vertex j starts at 3 + 3 * j. The y of the last vertex
      // (j = 2, k = 1) is therefore value 10.
      for (int j = 0; j < 3; ++j) r.values[3 + 3 * j + k] = facets[i].v[j][k];
    }
    r.attribute = facets[i].attribute;
    ZEVASTLFormat::StoreRecord(out.data() + i * ZEVASTLFormat::kRecordSize, r);
  }
  return out;
}

// Unpacks a buffer into facets again, by the layout Records writes. The count comes from an
// integer division, so bytes short of a whole record at the end would be left out.
std::vector<Facet> Facets(const std::vector<uint8_t>& records) {
  std::vector<Facet> out(records.size() / ZEVASTLFormat::kRecordSize);
  for (size_t i = 0; i < out.size(); ++i) {
    const ZEVASTLFormat::Record r = ZEVASTLFormat::LoadRecord(records.data() + i * ZEVASTLFormat::kRecordSize);
    for (int k = 0; k < 3; ++k) {
      out[i].n[k] = r.values[k];
      for (int j = 0; j < 3; ++j) out[i].v[j][k] = r.values[3 + 3 * j + k];
    }
    out[i].attribute = r.attribute;
  }
  return out;
}

// A unit cube at the origin, facing outward, with a colour word on each facet.
std::vector<Facet> Cube() {
  // Two triangles make a side, in the order z = 0, z = 1, y = 0, y = 1, x = 0, x = 1. The winding
  // carries the outward direction: for the first one the edges (0,1,0) and (1,1,0) have the cross
  // product (0,0,-1), which points down and out of the cube.
  const int tris[12][3][3] = {
      {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}},
      {{0, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}, {{0, 0, 0}, {1, 0, 1}, {0, 0, 1}},
      {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}}, {{0, 1, 0}, {1, 1, 1}, {1, 1, 0}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}},
      {{0, 0, 0}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}}, {{1, 0, 0}, {1, 1, 1}, {1, 0, 1}},
  };
  std::vector<Facet> out;
  for (size_t i = 0; i < 12; ++i) {
    // The normal starts at zero, so a normal found after Apply was computed by it. The attributes
    // run from 0x8000 to 0x800B, one value to a facet, so a lost word or a changed facet order
    // shows.
    Facet f{{0, 0, 0}, {}, static_cast<uint16_t>(0x8000 + i)};
    for (int j = 0; j < 3; ++j) f.v[j] = {float(tris[i][j][0]), float(tris[i][j][1]), float(tris[i][j][2])};
    out.push_back(f);
  }
  return out;
}

// Parses a step the test needs to be valid. It uses EXPECT because ASSERT cannot leave a function
// that returns a value; after a failed parse the test is marked failed and goes on with a default
// step.
TransformStep Parsed(TransformKind kind, const std::string& text) {
  std::string why;
  const std::optional<TransformStep> step = ParseTransformStep(kind, text, why);
  EXPECT_TRUE(step.has_value()) << text << ": " << why;
  return step.value_or(TransformStep{});
}

// The one facet (1,0,0) (0,1,0) (0,0,1) taken through the steps.
std::array<V, 3> Transformed(const std::vector<TransformStep>& steps, V* normal = nullptr) {
  std::vector<uint8_t> r = Records({{{0, 0, 0}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}}});
  // Compose is an argument here, so it has finished reading the untouched records before Apply
  // rewrites them in place. Center and ToOrigin depend on that, as they are worked out from the
  // box of the input.
  Apply(r.data(), 1, Compose(steps, r.data(), 1, 1), 1);
  const Facet f = Facets(r)[0];
  if (normal) *normal = f.n;
  return f.v;
}

TEST(TransformsTest, StepsMoveVerticesAsNamed) {
  struct Case {
    const char* name;
    std::vector<TransformStep> steps;
    std::array<V, 3> expected;
  };
  // The expected vertices stand in the order they are stored after the steps. Translate then
  // rotate takes (1,0,0) to (2,0,0) and then to (0,2,0); the other order takes it to (0,1,0) and
  // then to (1,1,0). A single mirror or one negative factor swaps the last two vertices, while two
  // mirrors reverse the winding twice and so leave the order alone.
  const Case cases[] = {
      {"z:90 takes x to y", {Parsed(TransformKind::Rotate, "z:90")}, {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}},
      {"x:90 takes y to z", {Parsed(TransformKind::Rotate, "x:90")}, {{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}}},
      {"y:90 takes z to x", {Parsed(TransformKind::Rotate, "y:90")}, {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}}},
      {"z:-270 is z:90", {Parsed(TransformKind::Rotate, "z:-270")}, {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}},
      {"z:720 changes nothing", {Parsed(TransformKind::Rotate, "z:720")}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
      {"uniform scale", {Parsed(TransformKind::Scale, "2")}, {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}}},
      {"scale per axis", {Parsed(TransformKind::Scale, "1,2,3")}, {{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}}},
      {"translate", {Parsed(TransformKind::Translate, "1,-2,+3.5")}, {{{2, -2, 3.5}, {1, -1, 3.5}, {1, -2, 4.5}}}},
      // Command-line order: translate then rotate is not rotate then translate.
      {"translate, then rotate",
       {Parsed(TransformKind::Translate, "1,0,0"), Parsed(TransformKind::Rotate, "z:90")},
       {{{0, 2, 0}, {-1, 1, 0}, {0, 1, 1}}}},
      {"rotate, then translate",
       {Parsed(TransformKind::Rotate, "z:90"), Parsed(TransformKind::Translate, "1,0,0")},
       {{{1, 1, 0}, {0, 0, 0}, {1, 0, 1}}}},
      // The box is (0,0,0)-(1,1,1) after the scale... of 2: (0..2); centred it spans -1..1.
      {"scale, then center",
       {Parsed(TransformKind::Scale, "2"), Parsed(TransformKind::Center, "")},
       {{{1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}}}},
      {"translate, then to the origin",
       {Parsed(TransformKind::Translate, "5,6,7"), Parsed(TransformKind::ToOrigin, "")},
       {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
      // A mirror turns the facet inside out: its last two vertices change places.
      {"mirror yz", {Parsed(TransformKind::Mirror, "yz")}, {{{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}}},
      {"mirror xz", {Parsed(TransformKind::Mirror, "xz")}, {{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}}},
      {"mirror xy", {Parsed(TransformKind::Mirror, "xy")}, {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}}},
      {"two mirrors keep the order",
       {Parsed(TransformKind::Mirror, "xy"), Parsed(TransformKind::Mirror, "yz")},
       {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}},
      {"negative scale", {Parsed(TransformKind::Scale, "-1,1,1")}, {{{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    V normal;
    const std::array<V, 3> got = Transformed(c.steps, &normal);
    // The comparison is exact on purpose. A quarter turn built from a rounded cosine would leave
    // something like 6e-17 where 0 is expected and fail here. A negative zero passes, since it
    // compares equal to 0.
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(got[j][k], c.expected[j][k]) << j << "," << k;
    // The normal is the unit normal of the new winding.
    const double ax = got[1][0] - got[0][0], ay = got[1][1] - got[0][1], az = got[1][2] - got[0][2];
    const double bx = got[2][0] - got[0][0], by = got[2][1] - got[0][1], bz = got[2][2] - got[0][2];
    // The cross product of the two edges leaving the first vertex. For z:90 the edges are
    // (-1,-1,0) and (0,-1,1), which give (-1,1,1); divided by the square root of 3, the stored
    // normal is about (-0.577, 0.577, 0.577).
    const double n[3] = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Here a few units in the last place are allowed, because this check and Apply may round
    // differently on the way to a float. The division needs a facet with an area, which all the
    // cases above keep.
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(normal[k], float(n[k] / length)) << k;
  }
}

// Pins both halves of a refusal: no step comes back, and the reason states what the kind accepts
// and quotes the text as given. A change to the wording of a reason must be made here too.
TEST(TransformsTest, ParseRefusesWhatIsNotAStep) {
  struct Case {
    TransformKind kind;
    const char* text;
    const char* why;
  };
  // The rows sit at the edges of the rules. Two numbers are neither one factor nor three, a
  // trailing comma asks for a fourth part, and inf and nan are spelled like numbers but are not
  // finite.
  const Case cases[] = {
      {TransformKind::Scale, "0", "takes S or X,Y,Z, finite numbers other than 0, not \"0\""},
      {TransformKind::Scale, "1,2", "takes S or X,Y,Z, finite numbers other than 0, not \"1,2\""},
      {TransformKind::Scale, "inf", "takes S or X,Y,Z, finite numbers other than 0, not \"inf\""},
      {TransformKind::Translate, "1,2,", "takes X,Y,Z, three finite numbers, not \"1,2,\""},
      {TransformKind::Translate, "1 2 3", "takes X,Y,Z, three finite numbers, not \"1 2 3\""},
      {TransformKind::Rotate, "w:90", "takes AXIS:DEGREES, an axis x, y or z and a finite number, not \"w:90\""},
      {TransformKind::Rotate, "z", "takes AXIS:DEGREES, an axis x, y or z and a finite number, not \"z\""},
      {TransformKind::Rotate, "z:nan", "takes AXIS:DEGREES, an axis x, y or z and a finite number, not \"z:nan\""},
      {TransformKind::Mirror, "x", "takes the plane xy, yz or xz, not \"x\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    // The call fills why, so it has to come before the comparison of the text.
    EXPECT_FALSE(ParseTransformStep(c.kind, c.text, why).has_value());
    EXPECT_EQ(why, c.why);
  }
}

TEST(TransformsTest, MirroredCubeStaysClosedFacingOutwardWithItsColours) {
  const std::vector<Facet> cube = Cube();
  std::vector<uint8_t> r = Records(cube);
  // The order matters for the box checked below. The mirror takes x from 0..1 to -1..0 and the
  // translation moves that to 9..10; the other way round the cube would end at -11..-10.
  const std::vector<TransformStep> steps = {Parsed(TransformKind::Mirror, "yz"), Parsed(TransformKind::Translate, "10,0,0")};
  const zevastl::editing::Applied applied = Apply(r.data(), cube.size(), Compose(steps, r.data(), cube.size(), 1), 1);
  // One mirror reverses the winding and a translation does not, so the composed transform as a
  // whole reverses it.
  EXPECT_TRUE(applied.reversed);
  const zevastl::analysis::CheckReport report = zevastl::analysis::Check(r.data(), cube.size());
  EXPECT_TRUE(report.measures.closed);
  // The corners are small integers before and after the steps, so the volume can be compared
  // exactly.
  EXPECT_EQ(report.measures.volume, 1);
  EXPECT_EQ(report.flippedNormals, 0u);
  // Cube hands over zero normals throughout, so a count of 0 means that Apply wrote a normal for
  // all twelve facets.
  EXPECT_EQ(report.zeroNormals, 0u);
  EXPECT_EQ(report.measures.minimum[0], 9);
  EXPECT_EQ(report.measures.maximum[0], 10);
  const std::vector<Facet> out = Facets(r);
  // Compared index by index: the facets keep their places, and the attribute words pass through
  // unchanged even though the vertices within a facet were swapped.
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].attribute, cube[i].attribute) << i;
}

TEST(TransformsTest, ComposedStepsRoundOnceAndSkipNonFiniteVerticesInTheBox) {
  // 0.1 three times in float steps would drift; composed in double, the result is rounded once.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The second facet would spoil the box in both directions: (100,100,100) would raise its
  // maximum, and (0,0,0) would lower its minimum to 0.
  std::vector<uint8_t> r = Records({{{0, 0, 0}, {{{1, 1, 1}, {2, 1, 1}, {1, 2, 1}}}},
                                    {{0, 0, 0}, {{{nan, 0, 0}, {100, 100, 100}, {0, 0, 0}}}}});
  const std::vector<TransformStep> steps = {Parsed(TransformKind::Scale, "0.1"), Parsed(TransformKind::Scale, "3"),
                                   Parsed(TransformKind::ToOrigin, "")};
  Apply(r.data(), 2, Compose(steps, r.data(), 2, 1), 1);
  const std::vector<Facet> out = Facets(r);
  // The scaled minimum is about 0.3, and ToOrigin takes it to exactly 0. Had the finite vertex
  // (0,0,0) of the second facet counted, the minimum would be 0 and this vertex would stay at
  // about 0.3.
  EXPECT_EQ(out[0].v[0], (V{0, 0, 0}));
  // The literals are doubles, so the cast is the one rounding to float. The value is about 0.6 -
  // 0.3 = 0.3, and the order of the factors follows that of the steps.
  EXPECT_EQ(out[0].v[1][0], static_cast<float>(2 * 0.1 * 3 - 1 * 0.1 * 3));
  // The facet with a NaN keeps it, takes no part in the box, and has no normal.
  EXPECT_TRUE(std::isnan(out[1].v[0][0]));
  EXPECT_EQ(out[1].n, (V{0, 0, 0}));
}

// Coordinates the transform takes beyond float are counted by facet, so that no host writes the
// infinities they round to as if they were a mesh; a coordinate that was not finite before is not
// the transform's doing.
TEST(TransformsTest, FacetsTakenBeyondTheRangeOfFloatAreCounted) {
  const float inf = std::numeric_limits<float>::infinity();
  // The largest finite float is about 3.4e38. The first facet has coordinates of 1, the second of
  // 1e-30, and the third an infinity from the start.
  const std::vector<Facet> facets = {{{0, 0, 0}, {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}},
                                     {{0, 0, 0}, {{{0, 0, 0}, {1e-30f, 0, 0}, {0, 1e-30f, 0}}}},
                                     {{0, 0, 0}, {{{inf, 0, 0}, {1e-30f, 0, 0}, {0, 0, 0}}}}};
  struct Case {
    const char* scale;
    // Counted by facet, not by coordinate: at 1e39 the first facet has two coordinates out of
    // range and still adds 1.
    uint64_t overflowed;
  };
  // At 1e39 the first facet overflows, the second reaches just 1e9, and the third was infinite
  // before, so the count is 1. The sign of the factor changes nothing. At 1e-20 the second facet's
  // 1e-30 becomes 1e-50, which rounds to 0 and is not an overflow.
  for (const Case c : {Case{"1e30", 0}, Case{"1e39", 1}, Case{"-1e39", 1}, Case{"1e-20", 0}, Case{"2", 0}}) {
    SCOPED_TRACE(c.scale);
    // Packed anew for each factor, since Apply overwrites the buffer.
    std::vector<uint8_t> r = Records(facets);
    const std::vector<TransformStep> steps = {Parsed(TransformKind::Scale, c.scale)};
    EXPECT_EQ(Apply(r.data(), facets.size(), Compose(steps, r.data(), facets.size(), 1), 1).overflowed, c.overflowed);
  }
}

TEST(TransformsTest, ResultsDoNotDependOnThreads) {
  std::vector<Facet> many;
  for (int i = 0; i < 70000; ++i)
    many.push_back({{0, 0, 0}, {{{float(i), 0, 1}, {0, float(i % 97), 2}, {3, 1, float(i % 13)}}}});
  // The second buffer is copied before either is transformed, so both runs start from the same
  // bytes.
  std::vector<uint8_t> one = Records(many), three = one;
  // A turn of 33 degrees is not exact, so rounding takes part in the results, and Center needs the
  // box of all the facets, which Compose also works out with the given number of threads.
  const std::vector<TransformStep> steps = {Parsed(TransformKind::Rotate, "x:33"), Parsed(TransformKind::Center, "")};
  Apply(one.data(), many.size(), Compose(steps, one.data(), many.size(), 1), 1);
  Apply(three.data(), many.size(), Compose(steps, three.data(), many.size(), 3), 3);
  // Compares bytes, which is stricter than comparing floats: it would also tell a negative zero
  // from a zero.
  EXPECT_EQ(one, three);
}

TEST(TransformsTest, RotationAboutAnyAxisIsOrthonormal) {
  // The axis is not of unit length; the checks below hold only if its length does not scale the
  // result.
  const Affine a = Affine::Rotate({1, 2, 3}, 47);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double dot = 0;
      // The dot product of two rows: 1 for a row with itself and 0 for two different ones, which
      // is what makes the matrix orthonormal.
      for (int k = 0; k < 3; ++k) dot += a.m[i][k] * a.m[j][k];
      EXPECT_NEAR(dot, i == j ? 1 : 0, 1e-15);
    }
  // A mirror has orthonormal rows too, but its determinant is -1, so this check is what tells a
  // rotation from one.
  EXPECT_NEAR(a.Determinant(), 1, 1e-15);
  // The axis itself does not move.
  const std::array<double, 3> p = a.Apply({2, 4, 6});
  // The point (2,4,6) is twice the axis (1,2,3) and so lies on the line that the rotation leaves
  // in place.
  EXPECT_NEAR(p[0], 2, 1e-14);
  EXPECT_NEAR(p[1], 4, 1e-14);
  EXPECT_NEAR(p[2], 6, 1e-14);
}

}  // namespace
