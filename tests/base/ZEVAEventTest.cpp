// Events: delivered to every registered listener with its kind, text and context, and to none
// once it is removed.
#include "ZEVAEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Received {
  ZEVAEventKind kind;
  std::string text;
};

struct Collector {
  std::mutex mutex;
  std::vector<Received> events;

  static void Callback(ZEVAEventKind kind, const char* text, void* context) {
    auto* self = static_cast<Collector*>(context);
    std::lock_guard lock(self->mutex);
    self->events.push_back({kind, text});
  }
};

// Registers a collector for the length of a scope.
class Listening {
 public:
  explicit Listening(Collector& collector) : id_(ZEVAEventListeners::AddListener(&Collector::Callback, &collector)) {}
  ~Listening() { ZEVAEventListeners::RemoveListener(id_); }
  uint64_t Id() const { return id_; }

 private:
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
  ZEVAErrorEvent::Fire("nobody listens");
}

TEST(Events, FiringFromSeveralThreadsDeliversEveryEvent) {
  Collector collector;
  Listening listening(collector);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) ZEVAWarningEvent::Fire("w");
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(8000u, collector.events.size());
}

}  // namespace
