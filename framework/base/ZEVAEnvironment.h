// The process environment's variables, as the framework reads them.
#pragma once

#include "ZEVABaseExport.h"
#include "ZEVAResult.h"
#include "ZEVAString.h"

#include <cstdint>

class ZEVA_BASE_API ZEVAEnvironment {
 public:
  // Success when the variable is set and holds a decimal integer (optionally signed, surrounded by
  // blanks); value is untouched otherwise.
  static ZEVAResult GetVariable(const char* name, int32_t& value);
  static ZEVAResult GetVariable(const char* name, ZEVAString& value);
};
