// The kit's document handle: it gives up the one reference it holds exactly once, however it
// goes (destroyed, reset, assigned over, moved from), and never one it handed back.
#include "DocumentHandle.h"

#include "ZEVADocument.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using zevahost::DocumentHandle;

// A document that counts its own destruction, so that a reference lowered once too often shows as
// a second destruction (and, under AddressSanitizer, as a use after free).
class CountedDocument : public ZEVADocument {
 public:
  // Keeps a reference to the caller's counter, so the counter has to outlive the document.
  explicit CountedDocument(int& destroyed) : ZEVADocument(true, false), destroyed_(destroyed) {}
  ~CountedDocument() override { ++destroyed_; }

 private:
  int& destroyed_;
};

// Adds nothing of its own. It gives the tests a class below CountedDocument, so that a handle can
// be converted to the base and back.
class DerivedDocument : public CountedDocument {
 public:
  using CountedDocument::CountedDocument;
};

// A document with the one reference a factory hands out, plus extra ones the test holds itself.
template <class T = CountedDocument>
T* Made(int& destroyed, uint32_t extra = 0) {
  T* document = new T(destroyed);
  // The loop runs extra + 1 times because a new document starts with a count of 0. Made(destroyed)
  // returns a count of 1, and Made(destroyed, 1) a count of 2.
  for (uint32_t i = 0; i <= extra; ++i) document->RaiseReference();
  return document;
}

TEST(DocumentHandle, AnEmptyHandleHoldsNothing) {
  const DocumentHandle<> empty;
  EXPECT_FALSE(empty);
  EXPECT_EQ(nullptr, empty.Get());
  // A handle made from a null pointer counts as empty, just like one made without an argument.
  const DocumentHandle<> fromNull(nullptr);
  EXPECT_FALSE(fromNull);
}

TEST(DocumentHandle, DestroyingTheHandleLowersItsReferenceOnce) {
  int destroyed = 0;
  // Two references: one for the handle, and one the test keeps so that it can still ask the
  // document for its count after the handle is gone.
  CountedDocument* document = Made(destroyed, 1);
  {
    const DocumentHandle<CountedDocument> handle(document);
    EXPECT_TRUE(handle);
    EXPECT_EQ(document, handle.Get());
    EXPECT_EQ(document, &*handle);
    EXPECT_EQ(2u, handle->GetReferenceCount()) << "taking the reference over does not raise it";
  }
  EXPECT_EQ(0, destroyed);
  EXPECT_EQ(1u, document->GetReferenceCount()) << "only the handle's reference went";
  document->LowerReference();
  EXPECT_EQ(1, destroyed);

  {
    // The handle is given the sole reference, so the end of this block destroys the document and
    // the counter goes from 1 to 2.
    const DocumentHandle<CountedDocument> last(Made(destroyed));
  }
  EXPECT_EQ(2, destroyed) << "the last reference destroys the document";
}

TEST(DocumentHandle, MovingHandsTheReferenceOn) {
  int destroyed = 0;
  CountedDocument* document = Made(destroyed);
  DocumentHandle<CountedDocument> first(document);
  DocumentHandle<CountedDocument> second(std::move(first));
  // Reading a handle after a move is intended here: a moved-from handle is empty, and so has
  // nothing to lower when it is destroyed.
  EXPECT_FALSE(first);
  EXPECT_EQ(document, second.Get());
  EXPECT_EQ(1u, document->GetReferenceCount());

  DocumentHandle<CountedDocument> third;
  third = std::move(second);
  EXPECT_FALSE(second);
  EXPECT_EQ(document, third.Get());
  EXPECT_EQ(1u, document->GetReferenceCount());
  EXPECT_EQ(0, destroyed);

  // A second name for the same handle, as compilers warn about a variable moved straight into
  // itself. With a count of 1, an assignment that released its old document first would destroy
  // the one it is about to keep.
  DocumentHandle<CountedDocument>& same = third;
  third = std::move(same);
  EXPECT_EQ(document, third.Get()) << "a move into itself keeps the document";
  EXPECT_EQ(0, destroyed);

  // Assigning an empty handle gives up the last reference, with the same effect as Reset.
  third = DocumentHandle<CountedDocument>();
  EXPECT_EQ(1, destroyed);
  EXPECT_FALSE(third);
}

TEST(DocumentHandle, AssigningOverAHandleReleasesWhatItHeld) {
  // One counter for each document, so the checks can tell which of the two was destroyed.
  int destroyedOld = 0, destroyedNew = 0;
  DocumentHandle<CountedDocument> handle(Made(destroyedOld));
  CountedDocument* replacement = Made(destroyedNew);
  handle = DocumentHandle<CountedDocument>(replacement);
  // Checked while the handle is still alive: the old document goes at the assignment, not at the
  // end of the test.
  EXPECT_EQ(1, destroyedOld);
  EXPECT_EQ(0, destroyedNew);
  EXPECT_EQ(replacement, handle.Get());
  handle.Reset();
  EXPECT_EQ(1, destroyedNew);
  EXPECT_EQ(1, destroyedOld) << "nothing lowered twice";
}

TEST(DocumentHandle, ReleaseHandsTheReferenceBack) {
  int destroyed = 0;
  CountedDocument* document = Made(destroyed);
  {
    DocumentHandle<CountedDocument> handle(document);
    // Release returns the pointer together with its reference, so the end of this block lowers
    // nothing.
    EXPECT_EQ(document, handle.Release());
    EXPECT_FALSE(handle);
  }
  EXPECT_EQ(0, destroyed);
  EXPECT_EQ(1u, document->GetReferenceCount());
  // The reference is the test's again, and without this call the document would never be
  // destroyed.
  document->LowerReference();
  EXPECT_EQ(1, destroyed);
}

TEST(DocumentHandle, ResetTakesTheCallersReferenceAndLowersTheOldOne) {
  int destroyed = 0;
  CountedDocument* document = Made(destroyed, 1);
  DocumentHandle<CountedDocument> handle(document);
  // The count goes from 2 to 1: the handle takes over the second reference and lowers the first.
  // Treating the same pointer as nothing to do would leave the count at 2, with one reference that
  // nobody lowers.
  handle.Reset(document);  // the caller's second reference, given to the handle
  EXPECT_EQ(document, handle.Get());
  EXPECT_EQ(1u, document->GetReferenceCount()) << "the handle holds one reference, not two";
  EXPECT_EQ(0, destroyed);
  handle.Reset();
  EXPECT_EQ(1, destroyed);
}

TEST(DocumentHandle, TheSameReferenceSeenAsABaseOrADerivedClass) {
  int destroyed = 0;
  DerivedDocument* document = Made<DerivedDocument>(destroyed);
  DocumentHandle<DerivedDocument> derived(document);
  // Moving into a handle of the base class passes the reference on without raising it, so the
  // count stays at 1.
  DocumentHandle<> base(std::move(derived));
  EXPECT_FALSE(derived);
  EXPECT_EQ(static_cast<ZEVADocument*>(document), base.Get());
  EXPECT_EQ(1u, document->GetReferenceCount());

  // As is called on a moved handle because it takes the reference along; the base handle is empty
  // afterwards.
  DocumentHandle<DerivedDocument> again = std::move(base).As<DerivedDocument>();
  EXPECT_FALSE(base);
  EXPECT_EQ(document, again.Get());
  EXPECT_EQ(1u, document->GetReferenceCount());
  EXPECT_EQ(0, destroyed);
  again.Reset();
  EXPECT_EQ(1, destroyed);
}

}  // namespace
