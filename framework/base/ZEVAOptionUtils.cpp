// Option values read where a missing option means off or 0.
#include "ZEVAOptionUtils.h"

#include "ZEVAOption.h"

// Both readers try GetScalar first, which takes no lock. GetIntValue then falls back to the locked
// GetValue for kinds the packed word cannot carry; GetBoolValue does not.
bool ZEVAOptionUtils::GetBoolValue(const ZEVAOption* option) {
  ZEVAValueType type;
  int32_t number = 0;
  return option && option->GetScalar(type, number) && number != 0;
}

int32_t ZEVAOptionUtils::GetIntValue(const ZEVAOption* option) {
  ZEVAValueType type;
  int32_t number = 0;
  if (option && option->GetScalar(type, number)) return number;
  ZEVAValue value;
  if (!option || option->GetValue(value).IsFailure() || value.GetInt(number).IsFailure()) return 0;
  return number;
}
