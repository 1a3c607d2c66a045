// Facet records: values, colour ownership and the copy rules.
#include "ZEVASTLDatFacet.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// Failures show coordinates, not the objects' bytes.
static void PrintTo(const ZEVAVector& v, std::ostream* out) {
  *out << '(' << v.x() << ' ' << v.y() << ' ' << v.z() << ')';
}
// GoogleTest finds PrintTo through the argument's own namespace, so both overloads stay outside
// the unnamed namespace below.
static void PrintTo(const ZEVAPoint3D& p, std::ostream* out) {
  *out << '(' << p.x() << ' ' << p.y() << ' ' << p.z() << ')';
}

namespace {

const ZEVAVector kNormal(0, 0, 1);
const ZEVAPoint3D kV1(0, 0, 0), kV2(1, 0, 0), kV3(0, 1, 0);

ZEVASTLDatFacet MakeFacet() { return ZEVASTLDatFacet(kNormal, kV1, kV2, kV3); }

// A failed ASSERT here returns from this helper only; the calling test runs on.
void ExpectColor(const ZEVASTLDatFacet& facet, int r, int g, int b, int a) {
  ZEVARGBColor color;
  ASSERT_TRUE(facet.GetColor(color).IsSuccess());
  ASSERT_TRUE(color.IsValid());
  EXPECT_EQ(r, color.Red());
  EXPECT_EQ(g, color.Green());
  EXPECT_EQ(b, color.Blue());
  EXPECT_EQ(a, color.Alpha());
}

// Starts from a valid marker colour, because GetColor reports success either way: only an
// untouched marker and HasColor show that there was nothing to return.
void ExpectNoColor(const ZEVASTLDatFacet& facet) {
  const ZEVARGBColor marker(1, 2, 3, 4);
  ZEVARGBColor color = marker;
  EXPECT_TRUE(facet.GetColor(color).IsSuccess()) << "0 with or without a colour";
  EXPECT_TRUE(color == marker) << "the argument is left as it was";
  EXPECT_FALSE(facet.HasColor());
}

TEST(DatFacet, KeepsAndReplacesNormalAndVertices) {
  ZEVASTLDatFacet facet = MakeFacet();
  ZEVAVector normal;
  ZEVAPoint3D a, b, c;
  ASSERT_TRUE(facet.GetNormal(normal).IsSuccess());
  ASSERT_TRUE(facet.GetVertices(a, b, c).IsSuccess());
  EXPECT_EQ(kNormal, normal);
  EXPECT_EQ(kV1, a);
  EXPECT_EQ(kV2, b);
  EXPECT_EQ(kV3, c);
  ExpectNoColor(facet);

  // The record neither normalises nor checks what it is given.
  const ZEVAVector skewed(3, -4, 0.5);
  // q and r coincide, so the triangle has no area, and the normal above is not of unit length;
  // both must be stored as given.
  const ZEVAPoint3D p(1e30, -0.0, 7), q(2, 2, 2), r(2, 2, 2);
  ASSERT_TRUE(facet.SetNormal(skewed).IsSuccess());
  ASSERT_TRUE(facet.SetVertices(p, q, r).IsSuccess());
  facet.GetNormal(normal);
  facet.GetVertices(a, b, c);
  EXPECT_EQ(skewed, normal);
  EXPECT_EQ(p, a);
  EXPECT_EQ(q, b);
  EXPECT_EQ(r, c);
}

TEST(DatFacet, SetColorKeepsItsOwnCopy) {
  ZEVASTLDatFacet facet = MakeFacet();
  ZEVARGBColor red(255, 0, 0, 0);
  ZEVARGBColor* given = &red;
  ASSERT_TRUE(facet.SetColor(given).IsSuccess());
  // Changes the caller's object after the call. A facet that had kept the pointer would now report
  // blue with alpha 9 instead of red.
  red.SetRGBA(0, 0, 255, 9);
  ExpectColor(facet, 255, 0, 0, 0);
  EXPECT_EQ(&red, given) << "the caller keeps its object";
}

TEST(DatFacet, SetColorTwiceLeavesTheSecond) {
  ZEVASTLDatFacet facet = MakeFacet();
  ZEVARGBColor first(10, 20, 30, 40), second(50, 60, 70, 80);
  ZEVARGBColor* p = &first;
  facet.SetColor(p);
  p = &second;
  facet.SetColor(p);
  ExpectColor(facet, 50, 60, 70, 80);
}

TEST(DatFacet, AColorThatIsNotValidCountsAsNone) {
  ZEVASTLDatFacet facet = MakeFacet();
  // A default-constructed colour is the one that is not valid.
  ZEVARGBColor red(255, 0, 0, 0), invalid;
  ZEVARGBColor* p = &red;
  facet.SetColor(p);
  p = &invalid;
  // Setting such a colour succeeds and also removes the red set before it, rather than being
  // ignored.
  ASSERT_TRUE(facet.SetColor(p).IsSuccess());
  ExpectNoColor(facet);
}

TEST(DatFacet, CopiesCarryAColourOnlyWhenItIsValid) {
  struct Case {
    const char* what;
    bool set;
    ZEVARGBColor color;
  };
  // The second case goes through SetColor with a colour that is not valid, and must end up like
  // the first, where SetColor is never called.
  const Case cases[] = {
      {.what = "no colour", .set = false, .color = ZEVARGBColor()},
      {.what = "colour that is not valid", .set = true, .color = ZEVARGBColor()},
      {.what = "valid colour", .set = true, .color = ZEVARGBColor(9, 8, 7, 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZEVASTLDatFacet source(ZEVAVector(1, 2, 3), ZEVAPoint3D(4, 5, 6), ZEVAPoint3D(7, 8, 9), ZEVAPoint3D(10, 11, 12));
    // The case is const, so SetColor gets a pointer to a local copy.
    ZEVARGBColor color = c.color;
    ZEVARGBColor* p = &color;
    if (c.set) source.SetColor(p);

    const ZEVASTLDatFacet copied(source);
    ZEVASTLDatFacet assigned = MakeFacet();
    // The target of the assignment already has a colour. For the two sources without one, the
    // assignment must clear it, or 1, 1, 1, 1 would show up in the result.
    ZEVARGBColor old(1, 1, 1, 1);
    p = &old;
    assigned.SetColor(p);
    assigned = source;
    ZEVASTLDatFacet initialized = MakeFacet();
    // Initialize is the third way to copy and has to follow the same rules as the constructor and
    // the assignment.
    ASSERT_TRUE(initialized.Initialize(source).IsSuccess());

    const ZEVASTLDatFacet* const results[] = {&copied, &assigned, &initialized};
    for (const ZEVASTLDatFacet* facet : results) {
      ZEVAVector normal;
      ZEVAPoint3D a, b, d;
      facet->GetNormal(normal);
      facet->GetVertices(a, b, d);
      EXPECT_EQ(ZEVAVector(1, 2, 3), normal);
      EXPECT_EQ(ZEVAPoint3D(4, 5, 6), a);
      EXPECT_EQ(ZEVAPoint3D(7, 8, 9), b);
      EXPECT_EQ(ZEVAPoint3D(10, 11, 12), d);
      // The expectation follows the validity of the colour, not c.set, which is true for the
      // colour that is not valid as well.
      if (c.color.IsValid()) ExpectColor(*facet, 9, 8, 7, 6);
      else ExpectNoColor(*facet);
    }
  }
}

TEST(DatFacet, AssigningAFacetToItselfKeepsItsColour) {
  ZEVASTLDatFacet facet = MakeFacet();
  ZEVARGBColor green(0, 255, 0, 0);
  ZEVARGBColor* p = &green;
  facet.SetColor(p);
  // Source and target are one object here, so an assignment that released its old colour before
  // copying would lose it or read freed memory.
  ZEVASTLDatFacet& same = facet;
  facet = same;
  ExpectColor(facet, 0, 255, 0, 0);
}

}  // namespace
