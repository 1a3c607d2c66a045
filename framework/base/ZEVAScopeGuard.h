// Runs an action when a scope ends, however it ends, unless the scope dismissed it first.
#pragma once

#include <utility>

// The action must not throw: it runs from a destructor, also while an exception unwinds.
template <class Action>
class ZEVAScopeGuard {
 public:
  explicit ZEVAScopeGuard(Action action) noexcept : action_(std::move(action)) {}
  ~ZEVAScopeGuard() {
    if (armed_) action_();
  }
  ZEVAScopeGuard(const ZEVAScopeGuard&) = delete;
  ZEVAScopeGuard& operator=(const ZEVAScopeGuard&) = delete;

  // The scope ended as it should: the action no longer runs.
  void Dismiss() noexcept { armed_ = false; }

 private:
  Action action_;
  bool armed_ = true;
};
