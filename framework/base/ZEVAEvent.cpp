// Event listeners and firing.
#include "ZEVAEvent.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

namespace {

struct Listener {
  uint64_t id;
  ZEVAEventCallback callback;
  void* context;
};

struct ListenerRegistry {
  std::shared_mutex mutex;
  std::vector<Listener> listeners;
  uint64_t nextId = 1;
};

ListenerRegistry& Registry() {
  static ListenerRegistry* registry = new ListenerRegistry;
  return *registry;
}

}  // namespace

uint64_t ZEVAEventListeners::AddListener(ZEVAEventCallback callback, void* context) {
  if (!callback) return 0;
  ListenerRegistry& registry = Registry();
  std::unique_lock lock(registry.mutex);
  const uint64_t id = registry.nextId++;
  registry.listeners.push_back({id, callback, context});
  return id;
}

void ZEVAEventListeners::RemoveListener(uint64_t id) {
  ListenerRegistry& registry = Registry();
  std::unique_lock lock(registry.mutex);
  std::erase_if(registry.listeners, [id](const Listener& l) { return l.id == id; });
}

void ZEVAEventListeners::Fire(ZEVAEventKind kind, const char* text) {
  ListenerRegistry& registry = Registry();
  std::shared_lock lock(registry.mutex);
  for (const Listener& listener : registry.listeners) listener.callback(kind, text ? text : "", listener.context);
}

void ZEVAMessageEvent::Fire(const char* text) { ZEVAEventListeners::Fire(ZEVAEventKind::Message, text); }
void ZEVAWarningEvent::Fire(const char* text) { ZEVAEventListeners::Fire(ZEVAEventKind::Warning, text); }
void ZEVAErrorEvent::Fire(const char* text) { ZEVAEventListeners::Fire(ZEVAEventKind::Error, text); }
