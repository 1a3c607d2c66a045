// Event listeners and firing.
#include "ZEVAEvent.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

namespace {

// One of the two forms is set.
struct Listener {
  uint64_t id;
  ZEVAEventCallback callback;
  ZEVAPositionedEventCallback positioned;
  void* context;
};

struct ListenerRegistry {
  std::shared_mutex mutex;
  std::vector<Listener> listeners;
  // Starts at 1, so no listener gets the 0 that means a refused null callback.
  uint64_t nextId = 1;
};

ListenerRegistry& Registry() {
  // Allocated once and never deleted, so events fired while static objects are destroyed at exit
  // still find a live registry.
  static ListenerRegistry* registry = new ListenerRegistry;
  return *registry;
}

uint64_t Add(const Listener& listener) {
  ListenerRegistry& registry = Registry();
  std::unique_lock lock(registry.mutex);
  const uint64_t id = registry.nextId++;
  registry.listeners.push_back(listener);
  // Overwrites the 0 the caller put in; the exclusive lock keeps ids unique. With ids 1 and 2
  // given out, removing 2 still makes the next one 3.
  registry.listeners.back().id = id;
  return id;
}

void Deliver(ZEVAEventKind kind, const char* text, const ZEVAEventPosition* position) {
  ListenerRegistry& registry = Registry();
  // Held through the callbacks: threads may deliver at once, but adding or removing waits for
  // them, so a callback doing either would deadlock.
  std::shared_lock lock(registry.mutex);
  const char* shown = text ? text : "";
  for (const Listener& listener : registry.listeners) {
    // Listeners run in the order they were added; the positioned form gets null when the event has
    // no position.
    if (listener.positioned) listener.positioned(kind, shown, position, listener.context);
    else listener.callback(kind, shown, listener.context);
  }
}

}  // namespace

uint64_t ZEVAEventListeners::AddListener(ZEVAEventCallback callback, void* context) {
  if (!callback) return 0;
  return Add({0, callback, nullptr, context});
}

uint64_t ZEVAEventListeners::AddPositionedListener(ZEVAPositionedEventCallback callback, void* context) {
  if (!callback) return 0;
  return Add({0, nullptr, callback, context});
}

void ZEVAEventListeners::RemoveListener(uint64_t id) {
  ListenerRegistry& registry = Registry();
  // Waits for deliveries under way, so once this returns the listener's context is no longer used.
  std::unique_lock lock(registry.mutex);
  // An unknown id, 0 included, removes nothing.
  std::erase_if(registry.listeners, [id](const Listener& l) { return l.id == id; });
}

void ZEVAEventListeners::Fire(ZEVAEventKind kind, const char* text) { Deliver(kind, text, nullptr); }

void ZEVAEventListeners::Fire(ZEVAEventKind kind, const char* text, const ZEVAEventPosition& position) {
  // The caller's object is passed by address, which holds because delivery ends before this
  // returns.
  Deliver(kind, text, &position);
}

void ZEVAMessageEvent::Fire(const char* text) { ZEVAEventListeners::Fire(ZEVAEventKind::Message, text); }
void ZEVAMessageEvent::Fire(const char* text, const ZEVAEventPosition& position) {
  ZEVAEventListeners::Fire(ZEVAEventKind::Message, text, position);
}
void ZEVAWarningEvent::Fire(const char* text) { ZEVAEventListeners::Fire(ZEVAEventKind::Warning, text); }
void ZEVAWarningEvent::Fire(const char* text, const ZEVAEventPosition& position) {
  ZEVAEventListeners::Fire(ZEVAEventKind::Warning, text, position);
}
void ZEVAErrorEvent::Fire(const char* text) { ZEVAEventListeners::Fire(ZEVAEventKind::Error, text); }
void ZEVAErrorEvent::Fire(const char* text, const ZEVAEventPosition& position) {
  ZEVAEventListeners::Fire(ZEVAEventKind::Error, text, position);
}
