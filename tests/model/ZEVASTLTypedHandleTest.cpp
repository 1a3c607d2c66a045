// Typed reference handles: empty by default, keep their object alive, hand out the typed pointer.
#include "ZEVASTLTypedHandle.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

// Counts its living instances in an int owned by the test, so a test can tell that an object was
// destroyed without touching freed memory. That int must outlive every Section that refers to it.
class Section : public ZEVAReferenceCount {
 public:
  explicit Section(int& alive) : alive_(alive) { ++alive_; }
  ~Section() override { --alive_; }
  int Value() const { return 42; }
  // Not const, so it can be called through a non-const handle only, while Value works through
  // both.
  int Bump() { return ++bumps_; }

 private:
  int& alive_;
  int bumps_ = 0;
};

using SectionHandle = ZEVASTLTypedHandle<Section>;

// Constness passes through the handle: a const handle gives a pointer to const, a non-const one a
// mutable pointer.
static_assert(std::is_same_v<const Section*, decltype(std::declval<const SectionHandle&>().operator->())>);
static_assert(std::is_same_v<Section*, decltype(std::declval<SectionHandle&>().operator->())>);
static_assert(std::is_same_v<const SectionHandle&,
                             decltype(std::declval<SectionHandle&>() = std::declval<const SectionHandle&>())>);
static_assert(std::is_base_of_v<ZEVAReferenceHandle, ZEVASTLFmtRdrHandle>);

// Two empty handles must be equal and neither less than the other, which keeps == and < in
// agreement.
template <class Handle>
void ExpectEmpty() {
  const Handle handle;
  EXPECT_FALSE(handle.IsValid());
  EXPECT_EQ(nullptr, handle.GetTarget());
  EXPECT_TRUE(handle == Handle());
  EXPECT_FALSE(handle < Handle());
  const Handle copy(handle);
  EXPECT_FALSE(copy.IsValid());
}

TEST(TypedHandle, EveryHandleKindStartsEmpty) {
  ExpectEmpty<ZEVASTLFmtRdrHandle>();
  ExpectEmpty<ZEVASTLFmtWriterHandle>();
  ExpectEmpty<ZEVASTLHdrSectionRdrHandle>();
  ExpectEmpty<ZEVASTLHdrSectionWriterHandle>();
  ExpectEmpty<ZEVASTLHdrEntRdrHandle>();
  ExpectEmpty<ZEVASTLHdrEntWriterHandle>();
  ExpectEmpty<ZEVASTLDatSectionRdrHandle>();
  ExpectEmpty<ZEVASTLDatSectionWriterHandle>();
}

TEST(TypedHandle, ADefaultHandleGivesNull) {
  SectionHandle handle;
  const SectionHandle& constant = handle;
  EXPECT_EQ(nullptr, static_cast<Section*>(handle));
  EXPECT_EQ(nullptr, handle.operator->());
  EXPECT_EQ(nullptr, constant.operator->());
  SectionHandle fromNull(nullptr);
  EXPECT_FALSE(fromNull.IsValid());
}

TEST(TypedHandle, ACopyKeepsTheObjectAliveAfterTheFirstHandleGoes) {
  int alive = 0;
  auto* section = new Section(alive);
  // The handle is on the heap so that delete can end its life while the copy is still in scope.
  auto* first = new SectionHandle(section);
  const SectionHandle copy(*first);
  EXPECT_TRUE(copy == *first);
  EXPECT_EQ(2u, section->GetReferenceCount());
  delete first;
  EXPECT_EQ(1, alive);
  EXPECT_EQ(section, static_cast<Section*>(copy));
  EXPECT_EQ(42, copy->Value());
}

TEST(TypedHandle, AssignmentReleasesThePreviousObject) {
  int alive = 0;
  SectionHandle a(new Section(alive));
  SectionHandle b(new Section(alive));
  Section* kept = a;
  EXPECT_FALSE(a == b);
  // For two different objects exactly one of the two comparisons may be true, whichever address is
  // lower.
  EXPECT_NE(a < b, b < a);
  // b held the only reference to the second section, so assigning to it destroys that section and
  // alive goes from 2 to 1.
  b = a;
  EXPECT_EQ(1, alive);
  EXPECT_EQ(kept, static_cast<Section*>(b));
  EXPECT_EQ(1, b->Bump());
  EXPECT_EQ(2, a->Bump()) << "both handles reach one object";
  const SectionHandle& same = a;
  // Self-assignment must leave the count balanced: one reference too many would keep alive at 1
  // after both handles are emptied below.
  a = same;
  EXPECT_EQ(1, alive);
  b = SectionHandle();
  a = SectionHandle();
  EXPECT_EQ(0, alive);
}

}  // namespace
