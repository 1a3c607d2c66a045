// Faults injected at every way out of the plug-in: a failed allocation at each point an operation
// allocates, a listener that throws, the framework's exception from a listener. Nothing thrown may
// leave an operation or an entry point; each gives its failure result and an error event.
#include "ReliabilitySupport.h"

#include "ZEVAEvent.h"
#include "ZEVAException.h"
#include "ZEVAFile.h"
#include "ZEVARepType.h"
#include "ZEVASTLEntryPoints.h"
#include "ZEVASTLOptionDoc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

// The allocation to fail, counted on this thread only: 0 fails none; n fails the n-th from now.
thread_local long failIn = 0;
// Tells the sweep whether the fault was really thrown. failIn alone cannot say so, since it is
// also 0 once a run has been disarmed.
thread_local bool failed = false;

// Counts failIn down and throws on the call that brings it to 0. With failIn at 3, two calls go on
// to malloc and the third throws. The count then stays at 0, so allocations made while that
// failure is handled succeed: one arming gives one failure.
void* Allocate(std::size_t size) {
  if (failIn > 0 && --failIn == 0) {
    failed = true;
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would be taken here for a lack of memory, so an empty request
  // asks for one byte.
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}

}  // namespace

// Replacing the global operators puts the count under strings and containers too, not only under
// new expressions written out in the code.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// Memory from Allocate comes from malloc, so each form of delete replaced here has to hand it to
// free. Replace new and delete together or not at all.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using namespace reliabilitytest;
using zevahost::EventCapture;
using zevatest::TempDir;

// One row of the sweep. The same row runs once for each failing allocation, so run has to build
// its state anew on every call.
struct Operation {
  const char* name;
  uint32_t failure;     // the operation's failure result
  const char* event;    // the error event the boundary fires; null for an operation that allocates nothing
  // Runs the operation on fresh objects made before the fault is armed; returns its result.
  std::function<uint32_t(const std::function<void()>& arm)> run;
};

class Guard : public ::testing::Test {
 protected:
  // Leaves one binary and one text file of the same five coloured facets for the reading rows. An
  // ASSERT that fails here keeps the test body from running.
  void SetUp() override {
    SetOptions(true);
    binary_ = dir_.File("colored.stl");
    text_ = dir_.File("plain.stl");
    for (const auto& [path, mode] : {std::pair{binary_, ZEVASTLFileFormatBinary}, {text_, ZEVASTLFileFormatText}}) {
      STLDocument writer = NewWriteDocument(path, mode);
      AddFacets(*writer, 7, 5, true);
      ASSERT_EQ(0u, writer->DoSave().Code());
    }
  }

  // Builds the table of the sweep from three helpers that differ in when they arm the fault. The
  // rows capture this, so they must not outlive the fixture.
  std::vector<Operation> Operations() {
    // Arms between making the document and calling body, so the count starts with the body's own
    // work. Path and body are captured by value because the returned function is called after this
    // helper has gone.
    const auto reading = [](const std::string& path, auto body) {
      return [path, body](const std::function<void()>& arm) -> uint32_t {
        STLDocument document = NewReadDocument(path);
        arm();
        return body(*document);
      };
    };
    const auto writing = [this](ZEVASTLFileFormat mode, bool buffer) {
      return [this, mode, buffer](const std::function<void()>& arm) -> uint32_t {
        STLDocument document = NewWriteDocument(dir_.File("out.stl"), mode);
        // The byte size has to agree with the records: 4 of 50 bytes each make 200.
        if (buffer) document->SetFacetBuffer(MakeRecords(3, 4), 200, 4);
        else AddFacets(*document, 3, 4, true);
        // The document already holds its facets or buffer, so only allocations of DoSave are
        // counted.
        arm();
        return document->DoSave().Code();
      };
    };
    // Passes arm on to the body, which can then make its output arguments before the count starts.
    const auto query = [this](auto body) {
      return [this, body](const std::function<void()>& arm) -> uint32_t {
        STLDocument document = NewReadDocument(binary_);
        return body(*document, arm);
      };
    };
    return {
        {"loader", kFailure, "Unable to load the plug-in.\n",
         [](const std::function<void()>& arm) {
           arm();
           return ZEVASTLLoader();
         }},
        {"reading factory", 0x1000002, "Unable to create document.\n",
         [](const std::function<void()>& arm) {
           arm();
           const zevahost::MadeDocument<> made = zevahost::CreateDocument(&ZEVASTLCreateReadDocument);
           // Disarms before made is destroyed, so a count that was not used up cannot fail an
           // allocation during its teardown.
           failIn = 0;
           return made.result;
         }},
        {"writing factory", 0x1000002, "Unable to create document.\n",
         [](const std::function<void()>& arm) {
           arm();
           const zevahost::MadeDocument<> made = zevahost::CreateDocument(&ZEVASTLCreateWriteDocument);
           failIn = 0;
           return made.result;
         }},
        {"ProcessUserOptions", kFailure, "Unable to process user options.\n",
         [this](const std::function<void()>& arm) {
           // The options are set before arming, so a failure falls in ProcessUserOptions and not
           // in the strings and values built for it.
           STLDocument document = NewReadDocument(binary_);
           document->SetUserOption(ZEVAString(ZEVASTLOptionDoc::kSaveModeUserKey), ZEVAValue(ZEVAString("2")));
           document->SetUserOption(ZEVAString(ZEVASTLOptionDoc::kTranslateAttributesUserKey), ZEVAValue(ZEVAString("true")));
           arm();
           return document->ProcessUserOptions().Code();
         }},
        {"bodies of a binary file", kFailure, "Error while reading file.\n",
         reading(binary_, [](ZEVASTLDocument& d) { return d.GetAllSolidBodies().Count() == 1 ? 0u : kFailure; })},
        {"bodies of a text file", kFailure, "Error while reading file.\n",
         reading(text_, [](ZEVASTLDocument& d) { return d.GetAllSolidBodies().Count() == 1 ? 0u : kFailure; })},
        {"facets", kFailure, "Error while reading file.\n",
         reading(binary_, [](ZEVASTLDocument& d) { return d.GetFacets().Count() == 0 ? 0u : kFailure; })},
        {"buffer of a binary file", kFailure, "Error while reading file.\n", reading(binary_, [](ZEVASTLDocument& d) {
           // Plain pointers and numbers allocate nothing, so making them after the fault is armed
           // does not shift the count.
           const uint8_t* data = nullptr;
           uint64_t size = 0, count = 0;
           return d.GetFacetBuffer(data, size, count).Code();
         })},
        {"buffer of a text file", kFailure, "Error while reading file.\n", reading(text_, [](ZEVASTLDocument& d) {
           const uint8_t* data = nullptr;
           uint64_t size = 0, count = 0;
           return d.GetFacetBuffer(data, size, count).Code();
         })},
        {"PopulateEntities", kFailure, nullptr,
         reading(binary_, [](ZEVASTLDocument& d) { return d.PopulateEntities().Code(); })},
        {"binary save of facets", kFailure, kUnableToWrite, writing(ZEVASTLFileFormatBinary, false)},
        {"text save of facets", kFailure, kUnableToWrite, writing(ZEVASTLFileFormatText, false)},
        {"binary save of a buffer", kFailure, kUnableToWrite, writing(ZEVASTLFileFormatBinary, true)},
        {"file header information", kFailure, "Unable to fill file header information.\n",
         query([](ZEVASTLDocument& d, const std::function<void()>& arm) {
           arm();
           return d.DoLoadHeader().Code();
         })},
        {"type", kFailure, nullptr, query([](ZEVASTLDocument& d, const std::function<void()>& arm) {
           ZEVAString type;
           arm();
           return d.GetType(type).Code();
         })},
        {"export types", kFailure, "Unable to answer the document query.\n", query([](ZEVASTLDocument& d, const std::function<void()>& arm) {
           ZEVARepTypes types;
           arm();
           return d.GetSupportedExportRepTypes(types).Code();
         })},
        {"preferred types", kFailure, "Unable to answer the document query.\n", query([](ZEVASTLDocument& d, const std::function<void()>& arm) {
           ZEVARepTypes types;
           arm();
           return d.GetPreferredExportRepTypes(types).Code();
         })},
        {"import types", kFailure, "Unable to answer the document query.\n", query([](ZEVASTLDocument& d, const std::function<void()>& arm) {
           // The request is filled before arming: a failure while it is built would belong to the
           // test and escape from run.
           ZEVARepTypes requested, supported;
           requested.Add(ZEVARepType("Assembly"));
           requested.Add(ZEVARepType("Visualization"));
           arm();
           return d.GetSupportedImportRepTypes(requested, supported).Code();
         })},
        {"AddFacets", kFailure, "Unable to take the facets.\n",
         [this](const std::function<void()>& arm) {
           STLDocument document = NewWriteDocument(dir_.File("out.stl"), ZEVASTLFileFormatBinary);
           AddFacets(*document, 1, 3, false);
           STLDocument source = NewWriteDocument(dir_.File("unused.stl"), ZEVASTLFileFormatBinary);
           AddFacets(*source, 2, 40, false);
           // A second array over the facets that source holds. Until the call has answered, both
           // source and offered refer to them, which is why the result decides below who lets go.
           ZEVADynamicArray<ZEVASTLDatFacet> offered = zevaArrayCopy(source->GetFacets());
           arm();
           const uint32_t result = document->AddFacets(offered).Code();
           // From here on the test tidies up. A fault still armed could strike there and be taken
           // for one in AddFacets.
           failIn = 0;
           // The facets go to one owner only: the document when it took them, the source otherwise.
           if (result == 0) source->GetFacets().Clear();
           offered.Free();
           return result;
         }},
    };
  }

  TempDir dir_;
  std::string binary_, text_;
};

// Fails the first allocation of the operation, then the second, and so on until the operation
// runs through without reaching the failing one.
TEST_F(Guard, EveryAllocationThatFailsBecomesTheOperationsFailure) {
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.name);
    bool ownEventSeen = false;
    // Starts at 1 because 0 arms nothing. The bound in the loop ends the sweep for an operation
    // that would go on allocating without limit.
    long n = 1;
    for (; n < 100000; ++n) {
      SCOPED_TRACE("failing allocation " + std::to_string(n));
      // A new capture for each n, so the errors checked below belong to this failing allocation
      // alone.
      EventCapture events;
      failed = false;
      const uint32_t result = op.run([n] { failIn = n; });
      // Comes before any checking: when the operation used fewer than n allocations, the rest of
      // the count would otherwise fail one in the test's own strings and vectors.
      failIn = 0;
      // The fault was not reached, so every allocation has had its turn. An operation that
      // allocates three times fails for n = 1, 2 and 3; n = 4 leaves the count at 1, and the loop
      // ends with n at 4.
      if (!failed) {
        EXPECT_EQ(0u, result) << "the operation without a fault";
        break;
      }
      const std::vector<std::string> errors = events.Texts(ZEVAEventKind::Error);
      // Gathered over the whole sweep, as a single failure may be reported with another error
      // text. The test of op.event comes first because a string must not be compared with null.
      for (const std::string& text : errors) ownEventSeen |= op.event && text == op.event;
      if (result == 0) continue;  // a layer below coped with the failure, or the result is not told
      // The general failure passes too, so a factory row may give 0x1000002 or 0x1000001.
      EXPECT_TRUE(result == op.failure || result == kFailure) << std::hex << result;
      EXPECT_FALSE(errors.empty()) << "a failure says so";
    }
    // A row without an event may allocate nothing, in which case n is still 1 and neither check
    // below would hold.
    if (!op.event) continue;
    EXPECT_GT(n, 1) << "the operation allocates, so the sweep reached it";
    EXPECT_TRUE(ownEventSeen) << "the boundary fired the operation's own event";
  }
  // The options are shared by the whole process and the sweep ran the loader and the option
  // handling under faults, so they are set again without one.
  SetOptions(true);
}

// A listener that throws whatever it is given, for every event.
template <class Thrown>
class ThrowingListener {
 public:
  explicit ThrowingListener(Thrown thrown) : thrown_(std::move(thrown)) {
    // Registers this object's address as the context, so the object must stay where it is until
    // the destructor removes the listener.
    id_ = ZEVAEventListeners::AddListener(&ThrowingListener::OnEvent, this);
  }
  ~ThrowingListener() { ZEVAEventListeners::RemoveListener(id_); }
  ThrowingListener(const ThrowingListener&) = delete;
  ThrowingListener& operator=(const ThrowingListener&) = delete;

 private:
  static void OnEvent(ZEVAEventKind, const char*, void* context) {
    // Throws a copy of the member with its exact type, so an int leaves as an int, and the member
    // is there for the next event.
    throw static_cast<ThrowingListener*>(context)->thrown_;
  }
  Thrown thrown_;
  uint64_t id_;
};

// Each thrown kind reaches the boundary from a different layer: the option kinds' warning, the
// writer's text-mode warning, the reader's data section error, the save's own error.
template <class Thrown>
void ExpectListenerFaultsStopAtTheBoundary(Thrown thrown, const std::string& folder) {
  const std::string target = folder + "/target.stl";
  {
    // Saved before the throwing listener exists, to give a target whose folder listing and size
    // later show whether a failed save touched it.
    STLDocument writer = NewWriteDocument(target, ZEVASTLFileFormatBinary);
    AddFacets(*writer, 5, 3, true);
    ASSERT_EQ(0u, writer->DoSave().Code());
  }
  const std::vector<std::string> before = FolderEntries(folder);
  const uintmax_t size = std::filesystem::file_size(target);

  // Made before the throwing listener and so destroyed after it. The error texts checked at the
  // end come from here.
  EventCapture events;
  ThrowingListener<Thrown> listener(thrown);
  STLDocument options = NewReadDocument(target);
  options->SetUserOption(ZEVAString(ZEVASTLOptionDoc::kSaveModeUserKey), ZEVAValue(ZEVAString("binary")));
  EXPECT_EQ(kFailure, options->ProcessUserOptions().Code()) << "the refusal's warning threw";

  STLDocument text = NewWriteDocument(target, ZEVASTLFileFormatText);
  // The facets carry colours, which the text form cannot keep; that is what brings up the warning.
  AddFacets(*text, 5, 3, true);
  EXPECT_EQ(kFailure, text->DoSave().Code()) << "the text-mode warning threw";
  EXPECT_EQ(before, FolderEntries(folder)) << "nothing left behind";
  EXPECT_EQ(size, std::filesystem::file_size(target)) << "the target is as it was";

  const std::string cut = folder + "/cut.stl";
  std::filesystem::copy_file(target, cut);
  // Five facets make 84 + 5 * 50 = 334 bytes in binary STL, so 324 remain: the header still
  // promises five records and the last one is cut short.
  std::filesystem::resize_file(cut, size - 10);
  STLDocument reader = NewReadDocument(cut);
  // This call returns no code, so an empty list is the sign of failure.
  EXPECT_EQ(0u, reader->GetAllSolidBodies().Count()) << "the data section's error threw";
  const uint8_t* data = nullptr;
  uint64_t bytes = 0, count = 0;
  EXPECT_EQ(kFailure, reader->GetFacetBuffer(data, bytes, count).Code());

  // The missing folders make the save itself fail, so the listener throws while that failure is
  // being reported.
  STLDocument nowhere = NewWriteDocument(folder + "/no/such/folder/out.stl", ZEVASTLFileFormatBinary);
  EXPECT_EQ(kFailure, nowhere->DoSave().Code()) << "the save's own error threw";

  const std::vector<std::string> errors = events.Texts(ZEVAEventKind::Error);
  for (const char* expected : {"Error while reading file.\n", kUnableToWrite})
    EXPECT_NE(std::find(errors.begin(), errors.end(), expected), errors.end()) << expected;
  std::filesystem::remove(cut);
}

// An int has no base class to catch it by, so it tests the most general handler. Each kind gets a
// folder of its own, because the folder listing is compared and copy_file refuses an existing
// cut.stl.
TEST_F(Guard, ListenersThatThrowAnythingStopAtTheBoundary) {
  {
    SCOPED_TRACE("an int");
    TempDir dir;
    ExpectListenerFaultsStopAtTheBoundary(42, dir.Path().string());
  }
  {
    SCOPED_TRACE("the framework's exception");
    TempDir dir;
    ExpectListenerFaultsStopAtTheBoundary(ZEVAException("thrown by a listener"), dir.Path().string());
  }
  {
    SCOPED_TRACE("an allocation failure");
    TempDir dir;
    ExpectListenerFaultsStopAtTheBoundary(std::bad_alloc(), dir.Path().string());
  }
  SetOptions(true);
}

}  // namespace
