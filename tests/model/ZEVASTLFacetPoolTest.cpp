// Facet memory: facets outlive the thread that made them, are freed from any thread while their
// slab is still being carved, and a slab goes back to the system once its last facet is gone.
#include "ZEVASTLDatFacet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Enough facets to fill several slabs.
constexpr int kFacets = 60000;

ZEVASTLDatFacet* NewFacet(int i) {
  const double x = i;
  return new ZEVASTLDatFacet(ZEVAVector(0, 0, 1), ZEVAPoint3D(x, 1, 2), ZEVAPoint3D(x, 3, 4), ZEVAPoint3D(x, 5, 6));
}

bool Holds(const ZEVASTLDatFacet* facet, int i) {
  ZEVAPoint3D a, b, c;
  facet->GetVertices(a, b, c);
  return a.x() == i && b.y() == 3 && c.z() == 6;
}

// Whether the address lies in one of the process's mappings.
bool IsMapped(const void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    uintptr_t from = 0, to = 0;
    char dash = 0;
    fields >> std::hex >> from >> dash >> to;
    if (at >= from && at < to) return true;
  }
  return false;
}

// Every build pools facets, the sanitizer builds too.
constexpr bool kPooled = true;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A released facet, and a slot of the slab not yet carved, are poisoned: touching either is
// reported, and the process dies.
TEST(FacetPoolDeathTest, ReleasedAndUncarvedSlotsAreFoundUnderTheSanitizer) {
  if (!kAddressSanitizer) GTEST_SKIP() << "only a build with AddressSanitizer checks the pool's memory";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ZEVASTLDatFacet* kept = NewFacet(1);  // keeps the slab mapped
        ZEVASTLDatFacet* released = NewFacet(2);
        delete released;
        std::printf("%d\n", Holds(released, 2) ? 1 : 0);
        delete kept;
      },
      "use-after-poison");
  EXPECT_DEATH(
      {
        ZEVASTLDatFacet* last = NewFacet(3);
        const ZEVASTLDatFacet* next = last + 1;  // the slot after the last one carved
        std::printf("%d\n", Holds(next, 3) ? 1 : 0);
        delete last;
      },
      "use-after-poison");
  // A live facet beside released ones reads as usual.
  ZEVASTLDatFacet* before = NewFacet(4);
  ZEVASTLDatFacet* live = NewFacet(5);
  delete before;
  EXPECT_TRUE(Holds(live, 5));
  delete live;
}

TEST(FacetPool, FacetsFreedElsewhereWhileTheirSlabIsCarvedKeepTheRestIntact) {
  std::vector<ZEVASTLDatFacet*> kept;
  std::vector<ZEVASTLDatFacet*> handedOff;
  for (int i = 0; i < kFacets; ++i) (i % 2 ? handedOff : kept).push_back(NewFacet(i));
  // Another thread frees every other facet, including those of the slab still being carved.
  std::thread freer([&] {
    for (ZEVASTLDatFacet* facet : handedOff) delete facet;
  });
  freer.join();
  std::vector<ZEVASTLDatFacet*> more;
  for (int i = 0; i < 1000; ++i) more.push_back(NewFacet(kFacets + i));
  for (int i = 0; i < kFacets / 2; ++i) ASSERT_TRUE(Holds(kept[i], 2 * i)) << i;
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(Holds(more[i], kFacets + i)) << i;
  for (ZEVASTLDatFacet* facet : kept) delete facet;
  for (ZEVASTLDatFacet* facet : more) delete facet;
}

TEST(FacetPool, FacetsOutliveTheirThreadAndTheirSlabsAreReturnedAfterTheLast) {
  std::vector<ZEVASTLDatFacet*> facets;
  std::thread maker([&] {
    for (int i = 0; i < kFacets; ++i) facets.push_back(NewFacet(i));
  });
  maker.join();
  for (int i = 0; i < kFacets; ++i) ASSERT_TRUE(Holds(facets[i], i)) << i;
  const ZEVASTLDatFacet* first = facets.front();
  const ZEVASTLDatFacet* last = facets.back();
  for (int i = 0; i + 1 < kFacets; ++i) delete facets[i];
  if (kPooled) {
    EXPECT_FALSE(IsMapped(first)) << "a slab whose facets are all gone stays mapped";
    EXPECT_TRUE(IsMapped(last));
  }
  delete facets.back();
  if (kPooled) {
    EXPECT_FALSE(IsMapped(last)) << "the slab the thread carved last stays mapped";
  }
}

// A thread-local object made before the thread's first facet is destroyed after the pool's own
// exit handling, and may still make facets then.
struct LateMaker {
  ZEVASTLDatFacet** made = nullptr;
  ~LateMaker() {
    if (made) *made = NewFacet(7);
  }
};

TEST(FacetPool, AFacetMadeAfterItsThreadsExitHandlingIsStillGivenBack) {
  ZEVASTLDatFacet* late = nullptr;
  ZEVASTLDatFacet* early = nullptr;
  std::thread maker([&] {
    static thread_local LateMaker lateMaker;
    lateMaker.made = &late;
    early = NewFacet(1);
  });
  maker.join();
  ASSERT_NE(late, nullptr);
  EXPECT_TRUE(Holds(late, 7));
  delete early;
  delete late;
  if (kPooled) {
    EXPECT_FALSE(IsMapped(early)) << "the slab the thread carved stays mapped";
    EXPECT_FALSE(IsMapped(late)) << "the slab of the facet made after the exit handling stays mapped";
  }
}

}  // namespace
