// Sets of representation types.
#include "ZEVARepTypes.h"

#include <algorithm>

// Appends types to a vector and finds them by a linear search that compares their names.
ZEVAResult ZEVARepTypes::Add(const ZEVARepType& type) {
  types_.push_back(type);
  return ZEVAResultCode::Success;
}

bool ZEVARepTypes::DoesContain(const ZEVARepType& type) const noexcept {
  return std::find(types_.begin(), types_.end(), type) != types_.end();
}
