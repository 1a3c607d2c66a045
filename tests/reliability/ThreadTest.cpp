// Eight threads write and read their own files at once, their reads on one, two or three threads
// of their own in ranges of a few facets, while another thread keeps processing user options and
// flipping the stringent check: every thread gets exactly its own facets back, in the save mode
// and with the colour translation its own documents asked for. And documents shared between
// threads.
#include "ReliabilitySupport.h"

#include "ZEVAOption.h"
#include "ZEVASTLEntryPoints.h"
#include "ZEVASTLFormat.h"
#include "ZEVASTLOptionDoc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace reliabilitytest;
using zevahost::EventCapture;
using zevatest::TempDir;

constexpr uint32_t kThreads = 8;
constexpr uint32_t kRounds = 24;
constexpr uint32_t kFacets = 300;

// std::latch's counting, on a mutex: the libstdc++ of GCC 12 builds std::latch for systems
// without a futex (Windows) on an atomic wait that can miss its wake-up, and a worker then waits
// at the start for ever.
class StartLine {
 public:
  explicit StartLine(uint32_t count) : count_(count) {}
  void count_down() {
    std::lock_guard lock(mutex_);
    if (count_ > 0 && --count_ == 0) opened_.notify_all();
  }
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    if (count_ > 0 && --count_ == 0) opened_.notify_all();
    opened_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  uint32_t count_;
};

// A colour through an attribute word: each channel c comes back as (c * 31 / 255) * 8.
uint16_t Quantised(uint16_t channel) { return static_cast<uint16_t>(channel * 31 / 255 * 8); }

struct Tally {
  std::string failure;  // the first thing that went wrong, empty when nothing did
  uint32_t textSaves = 0;
  std::vector<zevahost::CapturedEvent> events;  // what the thread's own operations fired
};

// A reading document that asked for colour translation, as every document of the workers does,
// while the other thread keeps switching the process-wide option off and on; its reads go on
// threads of their own, which must see the document's translation, not the process-wide one.
STLDocument NewTranslatingReader(const std::string& path, uint32_t threads) {
  return NewReadDocument(path, {.translateColors = true, .threads = threads});
}

// Ranges of a few facets, from files of any size, for the life of the object.
class SmallRanges {
 public:
  SmallRanges() { ZEVASTLOptionDoc::SetParallelSplitForTesting(1, 1000); }
  ~SmallRanges() { ZEVASTLOptionDoc::SetParallelSplitForTesting(0, 0); }
  SmallRanges(const SmallRanges&) = delete;
  SmallRanges& operator=(const SmallRanges&) = delete;
};

// One round of one thread: a save in the mode its document asked for (the process-wide save mode,
// which the other thread changes too, must not leak into it), then both reads of the file.
std::string Round(const std::string& path, uint32_t seed, ZEVASTLFileFormat requested, bool fromBuffer,
                  ZEVASTLFileFormat& saved) {
  {
    STLDocument writer = NewWriteDocument(path, {.form = requested, .translateColors = true});
    saved = writer->GetFileFormat();
    if (saved != requested) return "the document took another document's save mode";
    if (fromBuffer) writer->SetFacetBuffer(MakeRecords(seed, kFacets), uint64_t{kFacets} * 50, kFacets);
    else AddFacets(*writer, seed, kFacets, true);
    if (writer->DoSave() != 0) return "the save failed";
  }
  const bool colored = !fromBuffer && saved == ZEVASTLFileFormatBinary;

  const uint32_t threads = 1 + seed % 3;
  STLDocument bodiesReader = NewTranslatingReader(path, threads);
  const std::vector<FacetValue> facets = Facets(bodiesReader->GetAllSolidBodies());
  if (bodiesReader->GetFileFormat() != saved) return "the file is not in the form it was saved in";
  if (facets.size() != kFacets) return "bodies hold " + std::to_string(facets.size()) + " facets";

  STLDocument bufferReader = NewTranslatingReader(path, threads);
  const uint8_t* data = nullptr;
  uint64_t size = 0, count = 0;
  if (bufferReader->GetFacetBuffer(data, size, count) != 0 || count != kFacets) return "the buffer read failed";

  for (uint32_t i = 0; i < kFacets; ++i) {
    const Values expected = FacetValues(seed, i);
    if (facets[i].values != expected) return "facet " + std::to_string(i) + " has other numbers";
    const ZEVASTLFormat::Record record = ZEVASTLFormat::LoadRecord(data + size_t{i} * 50);
    for (size_t k = 0; k < expected.size(); ++k)
      if (record.values[k] != static_cast<float>(expected[k])) return "record " + std::to_string(i) + " has other numbers";
    if (facets[i].hasColor != colored) return "facet " + std::to_string(i) + " has the wrong colour presence";
    if (!colored) continue;
    // FacetColor of the support: red 128 + (seed + i) % 128, green i * 37 % 256, blue seed * 91 % 256.
    const uint16_t red = Quantised(static_cast<uint16_t>(128 + (seed + i) % 128));
    const uint16_t green = Quantised(static_cast<uint16_t>((i * 37) % 256));
    const uint16_t blue = Quantised(static_cast<uint16_t>((seed * 91) % 256));
    if (facets[i].red != red || facets[i].green != green || facets[i].blue != blue)
      return "facet " + std::to_string(i) + " has another colour";
  }
  return {};
}

TEST(ThreadTest, EightThreadsReadAndWriteTheirOwnFilesWhileOptionsChange) {
  SetOptions(true);
  const SmallRanges ranges;
  TempDir dir;
  std::atomic<bool> done{false};
  // The workers start together, once the options have been processed at least once.
  StartLine start(kThreads + 1);

  // Another host thread: documents of its own processing the user's options (process-wide save
  // mode and colour translation, both switched back and forth) and the host flipping the
  // stringent check, which the library's own files pass either way.
  Tally optionsTally;
  std::thread options([&] {
    EventCapture events;
    for (uint32_t i = 0; i == 0 || !done.load(); ++i) {
      const ZEVASTLFileFormat form = i % 2 == 0 ? ZEVASTLFileFormatText : ZEVASTLFileFormatBinary;
      NewWriteDocument(dir.File("options.stl"), {.form = form, .translateColors = i % 4 < 2});
      ZEVASTLOptionDoc::_stringentFormatCheck.store(i % 3 == 0);
      if (i == 0) start.count_down();
    }
    optionsTally.events = events.Take();
  });

  std::vector<Tally> tallies(kThreads);
  std::vector<std::thread> workers;
  for (uint32_t t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      EventCapture events;
      const std::string path = dir.File("thread" + std::to_string(t) + ".stl");
      start.arrive_and_wait();
      for (uint32_t r = 0; r < kRounds && tallies[t].failure.empty(); ++r) {
        const uint32_t seed = t * 1000 + r;
        const ZEVASTLFileFormat requested = (t + r) % 2 == 0 ? ZEVASTLFileFormatText : ZEVASTLFileFormatBinary;
        ZEVASTLFileFormat saved = requested;
        const std::string failure = Round(path, seed, requested, r % 3 == 2, saved);
        if (!failure.empty()) tallies[t].failure = "round " + std::to_string(r) + ": " + failure;
        if (saved == ZEVASTLFileFormatText) ++tallies[t].textSaves;
      }
      tallies[t].events = events.Take();
    });
  }
  for (std::thread& worker : workers) worker.join();
  done.store(true);
  options.join();
  ZEVASTLOptionDoc::_stringentFormatCheck.store(false);
  SetOptions(true);

  uint32_t textSaves = 0;
  std::vector<std::string> warnings;
  size_t events = optionsTally.events.size();
  for (uint32_t t = 0; t < kThreads; ++t) {
    EXPECT_EQ(tallies[t].failure, "") << "thread " << t;
    textSaves += tallies[t].textSaves;
    events += tallies[t].events.size();
    for (const zevahost::CapturedEvent& event : tallies[t].events)
      if (event.kind == ZEVAEventKind::Warning) warnings.push_back(event.text);
  }
  // Every text save with colour translation on warns once, on the thread that saved; nothing else
  // fires, on any thread.
  EXPECT_EQ(warnings, std::vector<std::string>(textSaves, kTextWarning));
  EXPECT_EQ(events, textSaves);
}

// Two threads share one writing document and one reading document: each takes turns adding
// facets and saving, and reading the saved file both ways. Every operation sees the document
// whole; ThreadSanitizer finds no race.
TEST(ThreadTest, TwoThreadsShareOneDocument) {
  SetOptions(true);
  TempDir dir;
  EventCapture events;
  const std::string input = dir.File("input.stl");
  {
    STLDocument source = NewWriteDocument(input, ZEVASTLFileFormatBinary);
    AddFacets(*source, 1, 10, true);
    ASSERT_EQ(0u, source->DoSave().Code());
  }
  STLDocument reader = NewReadDocument(input);
  STLDocument writer = NewWriteDocument(dir.File("output.stl"), ZEVASTLFileFormatBinary);
  AddFacets(*writer, 1, 10, true);

  constexpr uint32_t kSharedRounds = 40;
  std::vector<std::string> failures(2);
  std::vector<std::vector<zevahost::CapturedEvent>> threadEvents(2);
  StartLine start(2);
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      EventCapture own;
      start.arrive_and_wait();
      for (uint32_t r = 0; r < kSharedRounds && failures[t].empty(); ++r) {
        AddFacets(*writer, t * 100 + r, 2, true);
        if (writer->DoSave() != 0) failures[t] = "the save failed";
        const ZEVADynamicArray<ZEVASTLDatBody> bodies = reader->GetAllSolidBodies();
        if (bodies.Count() != 1 || bodies[0]->GetFacetCount() != 10) failures[t] = "the bodies are not whole";
        const uint8_t* data = nullptr;
        uint64_t size = 0, count = 0;
        if (reader->GetFacetBuffer(data, size, count) != 0 || size != 500 || count != 10)
          failures[t] = "the buffer is not whole";
        reader->PopulateEntities();
        if (!reader->AtLeastOneFacetHasDifferentColor()) failures[t] = "the colours were lost";
        if (reader->GetFileFormat() != ZEVASTLFileFormatBinary) failures[t] = "the form was lost";
      }
      threadEvents[t] = own.Take();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures[0], "");
  EXPECT_EQ(failures[1], "");
  EXPECT_EQ(writer->GetFacets().Count(), 10u + 2 * 2 * kSharedRounds);
  STLDocument saved = NewReadDocument(dir.File("output.stl"));
  const ZEVADynamicArray<ZEVASTLDatBody> bodies = saved->GetAllSolidBodies();
  ASSERT_EQ(1u, bodies.Count());
  EXPECT_EQ(10u + 2 * 2 * kSharedRounds, bodies[0]->GetFacetCount()) << "the last save holds every facet";
  EXPECT_TRUE(events.Events().empty());
  EXPECT_TRUE(threadEvents[0].empty());
  EXPECT_TRUE(threadEvents[1].empty());
}

}  // namespace
