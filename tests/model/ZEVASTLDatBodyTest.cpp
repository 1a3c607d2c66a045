// Body records: names, owned facets and deep copies. Run under AddressSanitizer, these tests also
// show that every facet is destroyed exactly once.
#include "ZEVASTLDatBody.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Returns a heap facet that the caller must hand to a body or delete. x goes into all three
// vertices, so FirstX can later tell facets apart by it. With colored set, x is also the red
// channel and has to fit an unsigned 16-bit value.
ZEVASTLDatFacet* NewFacet(double x, bool colored = false) {
  auto* facet =
      new ZEVASTLDatFacet(ZEVAVector(0, 0, 1), ZEVAPoint3D(x, 0, 0), ZEVAPoint3D(x, 1, 0), ZEVAPoint3D(x, 0, 1));
  if (colored) {
    ZEVARGBColor color(static_cast<uint16_t>(x), 0, 0, 0);
    ZEVARGBColor* p = &color;
    // The colour is a local that dies with this block, which works because SetColor keeps its own
    // copy.
    facet->SetColor(p);
  }
  return facet;
}

double FirstX(const ZEVASTLDatFacet* facet) {
  ZEVAPoint3D a, b, c;
  facet->GetVertices(a, b, c);
  return a.x();
}

std::unique_ptr<ZEVASTLDatBody> BodyOf(const char* name, std::vector<double> xs) {
  auto body = std::make_unique<ZEVASTLDatBody>(ZEVAString(name));
  for (double x : xs) {
    // Only values above 100 get a colour: {1, 200, 3} gives one coloured facet, with red 200.
    // After AddFacet the body owns the facet.
    ZEVASTLDatFacet* facet = NewFacet(x, x > 100);
    body->AddFacet(facet);
  }
  return body;
}

std::vector<double> XsOf(const ZEVASTLDatBody& body) {
  std::vector<double> xs;
  // FirstX dereferences the pointer, so this helper can't be used on a body that holds a null
  // facet.
  for (ZEVASTLDatFacet* facet : body.GetFacetArray()) xs.push_back(FirstX(facet));
  return xs;
}

TEST(DatBody, ANewBodyKeepsItsNameAndHasNoFacets) {
  for (const char* name : {"", "cube", "  spaced name ", "W\xC3\xBCrfel"}) {
    SCOPED_TRACE(name);
    const ZEVASTLDatBody body{ZEVAString(name)};
    EXPECT_EQ(name, body.GetSolidBodyName().ToUtf8());
    EXPECT_EQ(0u, zevaArrayCount(body.GetFacetArray()));
  }
}

TEST(DatBody, FacetsKeepTheOrderTheyWereAddedIn) {
  const auto body = BodyOf("ordered", {3, 1, 2});
  EXPECT_EQ((std::vector<double>{3, 1, 2}), XsOf(*body));
  EXPECT_EQ(3u, body->GetFacetCount());
}

TEST(DatBody, TheHandedOutListIsACopyOfThePointers) {
  const auto body = BodyOf("list", {1, 2});
  ZEVADynamicArray<ZEVASTLDatFacet> list = body->GetFacetArray();
  ASSERT_EQ(2u, list.Count());
  EXPECT_EQ(body->GetFacet(0), list[0]) << "the same facets, not copies";
  ZEVASTLDatFacet stranger(ZEVAVector(), ZEVAPoint3D(9, 0, 0), ZEVAPoint3D(), ZEVAPoint3D());
  list.RemoveAt(0);
  // stranger lives on the stack, so neither the list nor zevaArrayFree may delete what the list
  // points to.
  list.Add(&stranger);
  list.Add(nullptr);
  EXPECT_EQ((std::vector<double>{1, 2}), XsOf(*body)) << "the body's own list is unchanged";
  zevaArrayFree(list);
  EXPECT_EQ(2u, body->GetFacetCount());
}

TEST(DatBody, ACopyOwnsItsOwnFacets) {
  auto original = BodyOf("solid one", {1, 200, 3});
  const ZEVASTLDatBody copy(*original);
  EXPECT_EQ("solid one", copy.GetSolidBodyName().ToUtf8());
  ASSERT_EQ(3u, copy.GetFacetCount());
  for (size_t i = 0; i < 3; ++i) EXPECT_NE(original->GetFacet(i), copy.GetFacet(i));
  // With the original destroyed first, a facet shared with the copy would be read after its
  // release below.
  original.reset();
  EXPECT_EQ((std::vector<double>{1, 200, 3}), XsOf(copy)) << "the copy outlives the original";
  ZEVARGBColor color;
  // Index 1 is the facet made from 200, the one BodyOf coloured.
  copy.GetFacet(1)->GetColor(color);
  EXPECT_TRUE(color.IsValid()) << "facet colours are copied too";
  EXPECT_EQ(200, color.Red());
}

TEST(DatBody, AssignmentReplacesTheFacetsAndCopiesTheName) {
  auto source = BodyOf("source", {7, 8});
  ZEVASTLDatBody target(ZEVAString("target"));
  ZEVASTLDatFacet* earlier = NewFacet(1);
  // The target owns a facet before the assignment, which therefore has to delete it and not just
  // drop the pointer.
  target.AddFacet(earlier);
  target = *source;
  EXPECT_EQ("source", target.GetSolidBodyName().ToUtf8());
  ASSERT_EQ(2u, target.GetFacetCount());
  EXPECT_NE(source->GetFacet(0), target.GetFacet(0));
  source.reset();
  EXPECT_EQ((std::vector<double>{7, 8}), XsOf(target));
}

TEST(DatBody, AssignmentToItselfKeepsEverything) {
  auto body = BodyOf("self", {4, 5});
  ZEVASTLDatFacet* first = body->GetFacet(0);
  ZEVASTLDatBody& same = *body;
  *body = same;
  // Compares pointers, not values: self-assignment must leave the facet objects in place instead
  // of deleting and cloning them.
  EXPECT_EQ(first, body->GetFacet(0));
  EXPECT_EQ((std::vector<double>{4, 5}), XsOf(*body));
  EXPECT_EQ("self", body->GetSolidBodyName().ToUtf8());
}

TEST(DatBody, NullFacetsAreCarriedAndSkipped) {
  ZEVASTLDatBody body(ZEVAString("gaps"));
  ZEVASTLDatFacet* none = nullptr;
  ZEVASTLDatFacet* facet = NewFacet(6);
  body.AddFacet(none);
  body.AddFacet(facet);
  const ZEVASTLDatBody copy(body);
  ASSERT_EQ(2u, copy.GetFacetCount());
  // The null keeps its place in the copy, so the real facet stays at index 1.
  EXPECT_EQ(nullptr, copy.GetFacet(0));
  EXPECT_EQ(6, FirstX(copy.GetFacet(1)));
}

}  // namespace
