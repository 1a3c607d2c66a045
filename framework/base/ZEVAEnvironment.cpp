// The environment's variables, read as text or as an integer.
#include "ZEVAEnvironment.h"

#include "ZEVAValue.h"

#include <cstdlib>

ZEVAResult ZEVAEnvironment::GetVariable(const char* name, int32_t& value) {
  const char* text = name ? std::getenv(name) : nullptr;
  if (!text) return ZEVAResultCode::Failure;
  // The integer an integer option would take from the same text.
  return ZEVAValue(ZEVAString(text), static_cast<int32_t>(ZEVAValueType::Integer)).GetInt(value);
}

ZEVAResult ZEVAEnvironment::GetVariable(const char* name, ZEVAString& value) {
  const char* text = name ? std::getenv(name) : nullptr;
  if (!text) return ZEVAResultCode::Failure;
  value = ZEVAString(text);
  return ZEVAResultCode::Success;
}
