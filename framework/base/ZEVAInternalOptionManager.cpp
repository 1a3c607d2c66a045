// The process-wide register of options.
#include "ZEVAInternalOptionManager.h"

#include "ZEVAOption.h"

#include <map>
#include <memory>
#include <mutex>

namespace {

// Maps each name to one heap-allocated option under a single mutex. The integer and boolean
// overloads wrap their default in a ZEVAValue and end in the general AddOption, which creates or
// resets the option; FindOption only looks up. The lock covers the map alone, so later use of a
// returned pointer relies on the option's own locking.
struct OptionRegistry {
  std::mutex mutex;
  std::map<ZEVAString, std::unique_ptr<ZEVAOption>> options;
};

// Never destroyed: plug-ins keep pointers to options until the very end of the process.
OptionRegistry& Registry() {
  static OptionRegistry* registry = new OptionRegistry;
  return *registry;
}

}  // namespace

ZEVAOption* ZEVAInternalOptionManager::AddOption(const ZEVAString& name, const ZEVAValue& defaultValue) {
  OptionRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  auto& slot = registry.options[name];
  // An empty slot means the name is new. Resetting in place keeps pointers handed out earlier
  // valid.
  if (!slot) slot = std::make_unique<ZEVAOption>(name, defaultValue);
  else slot->Reset(defaultValue);
  return slot.get();
}

ZEVAOption* ZEVAInternalOptionManager::AddOption(const ZEVAString& name, int32_t defaultValue) {
  return AddOption(name, ZEVAValue(defaultValue));
}

ZEVAOption* ZEVAInternalOptionManager::AddOption(const ZEVAString& name, bool defaultValue) {
  return AddOption(name, ZEVAValue(defaultValue));
}

ZEVAOption* ZEVAInternalOptionManager::FindOption(const ZEVAString& name) {
  OptionRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  const auto found = registry.options.find(name);
  return found == registry.options.end() ? nullptr : found->second.get();
}
