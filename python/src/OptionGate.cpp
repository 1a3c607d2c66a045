// Lets reads and writes run at once while they agree on the plug-in's process-wide options.
#include "OptionGate.h"

#include "ZEVAOption.h"
#include "ZEVASTLOptionDoc.h"

namespace zevapy {

OptionGate& OptionGate::Instance() {
  static OptionGate gate;
  return gate;
}

void OptionGate::Enter(const Need& need) {
  std::unique_lock lock(mutex_);
  if (active_ == 0 && waiting_ == 0) {
    Apply(need);
  } else if (!(waiting_ == 0 && Agrees(need))) {
    // Once the operations running now are done, the first waiter sets the values, and the
    // waiters that agree with it go together.
    ++waiting_;
    changed_.wait(lock, [&] { return active_ == 0 || (waitersTurn_ && Agrees(need)); });
    --waiting_;
    if (active_ == 0) {
      Apply(need);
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

bool OptionGate::Agrees(const Need& need) const noexcept {
  return translate_ == need.translate && (!need.strictMatters || strict_ == need.strict);
}

void OptionGate::Apply(const Need& need) {
  if (need.strictMatters) {
    ZEVASTLOptionDoc::_stringentFormatCheck.store(need.strict);
    strict_ = need.strict;
  }
  if (ZEVAOption* translate = ZEVASTLOptionDoc::_pTranslateAttributes.load()) translate->SetValue(ZEVAValue(need.translate));
  translate_ = need.translate;
}

}  // namespace zevapy
