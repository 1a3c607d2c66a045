// Events: delivered to every registered listener with its kind, text and context, and to none
// once it is removed; the listeners that take positions get the place an event was fired with.
#include "ZEVAEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Exercises the static event functions by registering listeners, firing events and comparing what
// was recorded. A collector's address travels through the registration as an opaque context and
// comes back in the callback, which appends a copy of the event under the collector's mutex, so
// events fired from several threads can be recorded without a data race. A scope guard removes the
// registration again, because a listener left behind would point to a collector that no longer
// exists. The tests read the recorded events without the lock, once firing is over and the threads
// that fired are joined.
struct Received {
  ZEVAEventKind kind;
  std::string text;
  std::optional<ZEVAEventPosition> position = std::nullopt;  // only for a positioned listener
};

// Has to outlive its registration, since the listener holds nothing but its address.
struct Collector {
  std::mutex mutex;
  std::vector<Received> events;

  static void Callback(ZEVAEventKind kind, const char* text, void* context) {
    // The context arrives as a void pointer, so the cast has to name exactly the type whose
    // address was registered.
    auto* self = static_cast<Collector*>(context);
    std::lock_guard lock(self->mutex);
    // The text is copied into a std::string, so a record does not depend on how long the fired
    // pointer stays valid. Building that string from a null pointer would be undefined, so this
    // relies on a null text having been turned into an empty one before delivery.
    self->events.push_back({kind, text});
  }
  static void PositionedCallback(ZEVAEventKind kind, const char* text, const ZEVAEventPosition* position,
                                 void* context) {
    auto* self = static_cast<Collector*>(context);
    std::lock_guard lock(self->mutex);
    self->events.push_back({kind, text});
    // Leaving the optional empty keeps an event without a place apart from one whose place holds
    // zeros.
    if (position) self->events.back().position = *position;
  }
};

// Registers a collector for the length of a scope, as a listener of texts or of positions too.
class Listening {
 public:
  enum Form { kTexts, kPositions };
  // Declare the collector before this guard: locals are destroyed in reverse order, so the
  // listener is then removed while its collector still exists.
  explicit Listening(Collector& collector, Form form = kTexts)
      : id_(form == kTexts ? ZEVAEventListeners::AddListener(&Collector::Callback, &collector)
                           : ZEVAEventListeners::AddPositionedListener(&Collector::PositionedCallback, &collector)) {}
  // Runs as well when a failed ASSERT returns early from a test, so no later event is sent to a
  // dead collector.
  ~Listening() { ZEVAEventListeners::RemoveListener(id_); }
  uint64_t Id() const { return id_; }

 private:
  // What registration returned; 0 stands for a listener that was not registered.
  uint64_t id_;
};

TEST(Events, EachKindReachesTheListenerWithItsText) {
  Collector collector;
  Listening listening(collector);
  EXPECT_NE(0u, listening.Id());
  ZEVAMessageEvent::Fire("Unable to read header section.\n");
  ZEVAWarningEvent::Fire("File save mode is Text. Attributes will not get translated.");
  ZEVAErrorEvent::Fire("Unable to read data section.\n");
  ZEVAErrorEvent::Fire(nullptr);
  // ASSERT rather than EXPECT: the lines below index the vector and must not run when events are
  // missing.
  ASSERT_EQ(4u, collector.events.size());
  EXPECT_EQ(ZEVAEventKind::Message, collector.events[0].kind);
  EXPECT_EQ("Unable to read header section.\n", collector.events[0].text);
  EXPECT_EQ(ZEVAEventKind::Warning, collector.events[1].kind);
  EXPECT_EQ("File save mode is Text. Attributes will not get translated.", collector.events[1].text);
  EXPECT_EQ(ZEVAEventKind::Error, collector.events[2].kind);
  EXPECT_EQ("Unable to read data section.\n", collector.events[2].text);
  EXPECT_EQ("", collector.events[3].text) << "a null text arrives empty";
}

TEST(Events, EveryListenerHearsAndARemovedOneNoLonger) {
  Collector first, second;
  Listening keep(first);
  {
    // Ends with the inner block, before the next event, so the second collector records one event
    // and the first all three.
    Listening brief(second);
    ZEVAMessageEvent::Fire("both");
  }
  ZEVAMessageEvent::Fire("first only");
  ZEVAEventListeners::RemoveListener(987654321);  // an id never handed out changes nothing
  ZEVAMessageEvent::Fire("still first");
  ASSERT_EQ(3u, first.events.size());
  EXPECT_EQ("still first", first.events[2].text);
  ASSERT_EQ(1u, second.events.size());
  EXPECT_EQ("both", second.events[0].text);
}

TEST(Events, ANullCallbackIsNotRegistered) {
  EXPECT_EQ(0u, ZEVAEventListeners::AddListener(nullptr, nullptr));
  EXPECT_EQ(0u, ZEVAEventListeners::AddPositionedListener(nullptr, nullptr));
  // Nothing is checked after these two calls: they pass by returning, where a registered null
  // callback would be called.
  ZEVAErrorEvent::Fire("nobody listens");
  ZEVAErrorEvent::Fire("nobody listens here either", ZEVAEventPosition{.line = 1});
}

// A listener of positions gets the numbers an event was fired with, and none for an event fired
// without, whatever its text reads like; a listener of texts gets the same texts either way.
TEST(Events, APositionedListenerGetsThePlaceAnEventWasFiredWith) {
  // The greatest uint64_t, 18446744073709551615, goes into all four fields to show that it arrives
  // as an ordinary number.
  constexpr uint64_t kLargest = std::numeric_limits<uint64_t>::max();
  struct Case {
    const char* name;
    ZEVAEventKind kind;
    const char* text;
    // Empty selects the call without a position in the loop below.
    std::optional<ZEVAEventPosition> position;
  };
  const Case cases[] = {
      {"line and column", ZEVAEventKind::Warning, "Line 4, column 14: \"zz\" is not a number.\n",
       ZEVAEventPosition{.line = 4, .column = 14}},
      {"line alone", ZEVAEventKind::Error, "Line 9: the file ends inside a facet.\n", ZEVAEventPosition{.line = 9}},
      {"record and byte", ZEVAEventKind::Error, "Bad normal in record 7, byte 434.\n",
       ZEVAEventPosition{.record = 7, .byte = 434}},
      {"record alone", ZEVAEventKind::Warning, "Record 3 is cut short.\n", ZEVAEventPosition{.record = 3}},
      {"byte alone", ZEVAEventKind::Message, "The count at byte 80 is too large.\n", ZEVAEventPosition{.byte = 80}},
      {"byte 0 and record 0 are places", ZEVAEventKind::Error, "Record 0, byte 0.\n",
       ZEVAEventPosition{.record = 0, .byte = 0}},
      {"the largest numbers", ZEVAEventKind::Warning, "Far away.\n",
       ZEVAEventPosition{.line = kLargest, .column = kLargest, .record = kLargest, .byte = kLargest}},
      {"a text that reads like a place, fired without one", ZEVAEventKind::Warning, "Line 5, column 3\n",
       std::nullopt},
      {"a plain event", ZEVAEventKind::Error, "Unable to read data section.\n", std::nullopt},
  };
  // Both forms listen at the same time, so each case is fired once and its delivery is compared in
  // both.
  Collector positions, texts;
  Listening withPositions(positions, Listening::kPositions);
  Listening withTexts(texts);
  EXPECT_NE(0u, withPositions.Id());
  for (const Case& c : cases) {
    // The general function takes the kind as a value; the positioned events go through one class
    // for each kind, hence the switch below.
    if (!c.position) {
      ZEVAEventListeners::Fire(c.kind, c.text);
      continue;
    }
    switch (c.kind) {
      case ZEVAEventKind::Message: ZEVAMessageEvent::Fire(c.text, *c.position); break;
      case ZEVAEventKind::Warning: ZEVAWarningEvent::Fire(c.text, *c.position); break;
      case ZEVAEventKind::Error: ZEVAErrorEvent::Fire(c.text, *c.position); break;
    }
  }
  // One event is fired for each case, in order, so with equal counts record i belongs to case i.
  ASSERT_EQ(std::size(cases), positions.events.size());
  ASSERT_EQ(std::size(cases), texts.events.size());
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(cases[i].kind, positions.events[i].kind);
    EXPECT_EQ(cases[i].text, positions.events[i].text);
    EXPECT_EQ(cases[i].position, positions.events[i].position);
    EXPECT_EQ(cases[i].kind, texts.events[i].kind);
    EXPECT_EQ(cases[i].text, texts.events[i].text) << "the text is the same for a listener of texts";
  }
}

TEST(Events, BothFormsHearEveryEventInTheOrderTheyWereAdded) {
  std::vector<std::string> heard;
  // Captures nothing, so it converts to a plain function pointer; the vector comes in as the
  // context. No lock is needed, as this test fires from one thread only.
  const auto plain = [](ZEVAEventKind, const char* text, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(std::string("texts: ") + text);
  };
  const auto positioned = [](ZEVAEventKind, const char* text, const ZEVAEventPosition* position, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(std::string(position ? "placed: " : "unplaced: ") +
                                                                 text);
  };
  // Added before the listener of texts, so for each event its entry has to come first.
  const uint64_t first = ZEVAEventListeners::AddPositionedListener(positioned, &heard);
  const uint64_t second = ZEVAEventListeners::AddListener(plain, &heard);
  ZEVAWarningEvent::Fire("a", ZEVAEventPosition{.line = 2});
  ZEVAWarningEvent::Fire(nullptr, ZEVAEventPosition{.line = 3});
  ZEVAEventListeners::RemoveListener(first);
  ZEVAWarningEvent::Fire("b", ZEVAEventPosition{.line = 4});
  ZEVAEventListeners::RemoveListener(second);
  ZEVAWarningEvent::Fire("c", ZEVAEventPosition{.line = 5});
  // Five entries from four events: two for "a", two for the null text, one for "b" after the first
  // removal, and none for "c".
  EXPECT_EQ((std::vector<std::string>{"placed: a", "texts: a", "placed: ", "texts: ", "texts: b"}), heard)
      << "a null text arrives empty in both forms; a removed listener of either form hears no more";
}

TEST(Events, FiringFromSeveralThreadsDeliversEveryEvent) {
  Collector collector;
  Listening listening(collector);
  std::vector<std::thread> threads;
  // Four threads with 2000 events each make the 8000 expected below; a lost or doubled delivery
  // changes the count.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) ZEVAWarningEvent::Fire("w");
    });
  // Joining makes every append visible to this thread, so the size can be read without the mutex.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(8000u, collector.events.size());
}

}  // namespace
