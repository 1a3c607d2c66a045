// Lets reads run at once while they agree on the plug-in's process-wide stringent check.
#include "OptionGate.h"

#include "ZEVASTLOptionDoc.h"

#include <new>

#include <pthread.h>

namespace zevapy {

OptionGate& OptionGate::Instance() {
  static OptionGate gate;
  return gate;
}

OptionGate::OptionGate() {
  // Registered with the gate's first use: before it, a child has nothing of the gate to undo.
  ::pthread_atfork(nullptr, nullptr, &OptionGate::AfterForkInChild);
}

void OptionGate::AfterForkInChild() noexcept {
  OptionGate& gate = Instance();
  // The lock and the condition may be held or waited on by threads the child does not have: both
  // are made anew over the old ones, which are not destroyed, as destroying them is not allowed
  // while they are in use. No read runs in the child yet.
  new (&gate.mutex_) std::mutex();
  new (&gate.changed_) std::condition_variable();
  gate.active_ = 0;
  gate.waiting_ = 0;
  gate.waitersTurn_ = false;
  gate.strict_ = ZEVASTLOptionDoc::_stringentFormatCheck.load();
}

void OptionGate::Enter(bool strict) {
  std::unique_lock lock(mutex_);
  const auto apply = [&] {
    ZEVASTLOptionDoc::_stringentFormatCheck.store(strict);
    strict_ = strict;
  };
  if (active_ == 0 && waiting_ == 0) {
    apply();
  } else if (!(waiting_ == 0 && strict_ == strict)) {
    // Once the reads running now are done, the first waiter sets the value, and the waiters
    // that want the same go together.
    ++waiting_;
    changed_.wait(lock, [&] { return active_ == 0 || (waitersTurn_ && strict_ == strict); });
    --waiting_;
    if (active_ == 0) {
      apply();
      waitersTurn_ = true;
    }
  }
  ++active_;
}

void OptionGate::Leave() noexcept {
  std::lock_guard lock(mutex_);
  if (--active_ == 0) {
    waitersTurn_ = false;
    changed_.notify_all();
  }
}

}  // namespace zevapy
