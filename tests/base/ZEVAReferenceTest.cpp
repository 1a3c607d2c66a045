// Pointer arrays and reference-counted handles: lists touch pointers only, handles keep objects
// alive exactly as long as they are held.
#include "ZEVADynamicArray.h"
#include "ZEVAReferenceCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(DynamicArray, AddCountAndOrder) {
  int a = 1, b = 2, c = 3;
  ZEVADynamicArray<int> list;
  ASSERT_TRUE(zevaArrayAllocate(list, 2).IsSuccess());
  EXPECT_EQ(0u, zevaArrayCount(list));
  // Allocation may give more room than the 2 asked for, so only the lower bound is checked. Four
  // pointers follow, so a list with exactly 2 slots has to grow while adding.
  EXPECT_GE(zevaArrayRoom(list), 2u);
  for (int* p : {&a, &b, &c, static_cast<int*>(nullptr)}) ASSERT_TRUE(zevaArrayAdd(list, p).IsSuccess());
  ASSERT_EQ(4u, zevaArrayCount(list));
  EXPECT_EQ(&a, list[0]);
  EXPECT_EQ(&c, list[2]);
  EXPECT_EQ(nullptr, list[3]) << "null pointers are kept like any other";
  // Removal closes the gap and keeps the order: {&a, &b, &c, null} becomes {&a, &c, null}. Filling
  // the hole with the last entry would give {&a, null, &c} and fail the next check.
  list.RemoveAt(1);
  EXPECT_EQ((std::vector<int*>{&a, &c, nullptr}), std::vector<int*>(list.begin(), list.end()));
}

TEST(DynamicArray, CopyIsAnIndependentListOfTheSamePointers) {
  int a = 1, b = 2;
  ZEVADynamicArray<int> list;
  zevaArrayAdd(list, &a);
  ZEVADynamicArray<int> copy = zevaArrayCopy(list);
  zevaArrayAdd(copy, &b);
  EXPECT_EQ(1u, zevaArrayCount(list));
  ASSERT_EQ(2u, zevaArrayCount(copy));
  EXPECT_EQ(&a, copy[0]);
  // Clearing the copy must leave the source list's slots and the int behind them alone, which the
  // last two checks confirm.
  zevaArrayClear(copy);
  EXPECT_EQ(0u, zevaArrayCount(copy));
  EXPECT_EQ(&a, list[0]);
  EXPECT_EQ(1, a) << "the objects are not touched";
}

TEST(DynamicArray, ClearKeepsRoomAndFreeGivesItUp) {
  int a = 0;
  ZEVADynamicArray<int> list;
  ASSERT_TRUE(zevaArrayReallocSize(list, 100).IsSuccess());
  EXPECT_GE(list.Capacity(), 100u);
  zevaArrayAdd(list, &a);
  zevaArrayClear(list);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_GE(list.Capacity(), 100u);
  // Clear sets the count to zero but keeps the slots, while Free also brings the capacity to 0.
  // The add that follows therefore has to allocate afresh.
  zevaArrayFree(list);
  EXPECT_EQ(0u, list.Capacity());
  zevaArrayAdd(list, &a);
  EXPECT_EQ(1u, zevaArrayCount(list)) << "a freed list can be used again";
}

// Counts how many of its kind are alive, so a test sees exactly when one is destroyed.
class Tracked : public ZEVAReferenceCount {
 public:
  explicit Tracked(int& alive) : alive_(alive) { ++alive_; }
  ~Tracked() override { --alive_; }

 private:
  // Refers to a counter in the test's own frame. The counter has to outlive each object, so the
  // tests declare it before their handles.
  int& alive_;
};

TEST(ReferenceHandle, TheLastHandleToGoDestroysTheObject) {
  int alive = 0;
  auto* object = new Tracked(alive);
  // The count starts at 0 and not 1, so the first handle alone brings it to 1 and its end brings
  // it back to 0.
  EXPECT_EQ(0u, object->GetReferenceCount()) << "objects start with no reference";
  {
    ZEVAHandle<Tracked> first(object);
    EXPECT_EQ(1u, object->GetReferenceCount());
    {
      ZEVAHandle<Tracked> second(first);
      EXPECT_EQ(2u, object->GetReferenceCount());
      EXPECT_EQ(object, second.Get());
    }
    EXPECT_EQ(1, alive);
    EXPECT_EQ(1u, object->GetReferenceCount());
  }
  // The object is gone at this point and the raw pointer dangles, so only the outside counter may
  // still be read.
  EXPECT_EQ(0, alive);
}

TEST(ReferenceHandle, AssignmentTakesTheNewObjectAndReleasesTheOld) {
  int alive = 0;
  ZEVAHandle<Tracked> a(new Tracked(alive));
  ZEVAHandle<Tracked> b(new Tracked(alive));
  ASSERT_EQ(2, alive);
  Tracked* kept = a.Get();
  // The object b held drops from 1 reference to 0 and is destroyed, taking alive from 2 to 1. The
  // object of a rises to 2 references.
  b = a;
  EXPECT_EQ(1, alive) << "b's earlier object is gone";
  EXPECT_EQ(kept, b.Get());
  EXPECT_TRUE(a == b);
  EXPECT_EQ(2u, kept->GetReferenceCount());
  const ZEVAHandle<Tracked>& same = a;
  // Self-assignment through an alias. Releasing the old object before taking the new one could
  // destroy it if this were the last handle.
  a = same;
  b = same;
  EXPECT_EQ(1, alive) << "assigning a handle to itself or to one of the same object keeps it";
  EXPECT_EQ(2u, kept->GetReferenceCount());
  // Assigning an empty handle releases one reference, 2 to 1, and Reset releases the last one, so
  // the object dies only at the second step.
  a = ZEVAHandle<Tracked>();
  b.Reset();
  EXPECT_EQ(0, alive);
  EXPECT_FALSE(a.IsValid());
  EXPECT_FALSE(b.IsValid());
}

TEST(ReferenceHandle, MovingHandsTheReferenceOver) {
  int alive = 0;
  ZEVAHandle<Tracked> a(new Tracked(alive));
  Tracked* object = a.Get();
  ZEVAHandle<Tracked> b(std::move(a));
  EXPECT_EQ(1u, object->GetReferenceCount());
  EXPECT_EQ(object, b.Get());
  ZEVAHandle<Tracked> c(new Tracked(alive));
  // The object c held loses its only reference and dies, so alive goes from 2 to 1. The moved
  // object is handed on without its count rising.
  c = std::move(b);
  EXPECT_EQ(1, alive);
  EXPECT_EQ(object, c.Get());
}

TEST(ReferenceHandle, EmptyHandlesAndOrdering) {
  int alive = 0;
  ZEVAReferenceHandle empty;
  EXPECT_FALSE(empty.IsValid());
  EXPECT_EQ(nullptr, empty.GetTarget());
  EXPECT_TRUE(empty == ZEVAReferenceHandle());
  ZEVAHandle<Tracked> x(new Tracked(alive)), y(new Tracked(alive));
  EXPECT_TRUE(x.IsValid());
  EXPECT_FALSE(x == y);
  // Comparing the two bools for inequality demands that exactly one of them is true, whichever
  // object happens to come first.
  EXPECT_NE(x < y, y < x) << "two objects are ordered one way";
  EXPECT_FALSE(x < x);
  ZEVAHandle<Tracked> typedEmpty;
  EXPECT_EQ(nullptr, static_cast<Tracked*>(typedEmpty));
  EXPECT_EQ(nullptr, typedEmpty.operator->());
}

TEST(ReferenceHandle, HandlesOnSeveralThreadsCountCorrectly) {
  int alive = 0;
  ZEVAHandle<Tracked> shared(new Tracked(alive));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&shared] {
      // Each copy adds a reference and drops it at once, 80000 times over the four threads.
      // Updates lost between threads would leave a count other than 1 or destroy the object early.
      for (int i = 0; i < 20000; ++i) ZEVAHandle<Tracked> copy(shared);
    });
  // The threads use the handle by reference, so they must all be finished before it is checked or
  // goes out of scope.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(1u, shared->GetReferenceCount());
  EXPECT_EQ(1, alive);
}

}  // namespace
