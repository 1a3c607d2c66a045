// Lets reads run at once while they agree on the plug-in's process-wide stringent check.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zevapy {

// The stringent check of text keywords is process-wide in the plug-in (a host sets its exported
// switch, which every read looks at while it runs), while every other option is the document's
// own. Reads that want the value in force join the ones running; one that wants the other value
// waits until none runs, and while it waits no new read joins, so that it is not starved.
//
// A child made by fork() has only the thread that forked: the gate starts there afresh, since the
// reads it counted (and the lock they may have held) are the parent's threads'.
class OptionGate {
 public:
  static OptionGate& Instance();

  void Enter(bool strict);
  void Leave() noexcept;

 private:
  OptionGate();
  static void AfterForkInChild() noexcept;

  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t active_ = 0;
  uint64_t waiting_ = 0;
  bool waitersTurn_ = false;
  bool strict_ = false;
};

// Holds the gate for one read.
class OptionScope {
 public:
  explicit OptionScope(bool strict) { OptionGate::Instance().Enter(strict); }
  ~OptionScope() { OptionGate::Instance().Leave(); }
  OptionScope(const OptionScope&) = delete;
  OptionScope& operator=(const OptionScope&) = delete;
};

}  // namespace zevapy
