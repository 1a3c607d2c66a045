// Lets reads and writes run at once while they agree on the plug-in's process-wide options.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zevapy {

// The stringent check and colour translation are process-wide in the plug-in: a read that wants
// colours must not run while another thread has switched translation off. Operations that need
// the values in force join the ones running; one that needs other values waits until none runs,
// and while it waits no new operation joins, so that it is not starved.
class OptionGate {
 public:
  struct Need {
    bool strictMatters = false;  // writes do not look at the stringent check
    bool strict = false;
    bool translate = true;
  };

  static OptionGate& Instance();

  void Enter(const Need& need);
  void Leave() noexcept;

 private:
  bool Agrees(const Need& need) const noexcept;
  void Apply(const Need& need);

  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t active_ = 0;
  uint64_t waiting_ = 0;
  bool waitersTurn_ = false;
  bool strict_ = false;
  bool translate_ = true;
};

// Holds the gate for one operation.
class OptionScope {
 public:
  explicit OptionScope(const OptionGate::Need& need) { OptionGate::Instance().Enter(need); }
  ~OptionScope() { OptionGate::Instance().Leave(); }
  OptionScope(const OptionScope&) = delete;
  OptionScope& operator=(const OptionScope&) = delete;
};

}  // namespace zevapy
