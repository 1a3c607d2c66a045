// Reading an option's value where a missing option or a value of another kind means "off" or 0.
#pragma once

#include "ZEVABaseExport.h"

#include <cstdint>

class ZEVAOption;

class ZEVA_BASE_API ZEVAOptionUtils {
 public:
  // False for a null option or a value that is not a boolean or an integer.
  static bool GetBoolValue(const ZEVAOption* option);
  // 0 for a null option or a value that cannot be taken as an integer.
  static int32_t GetIntValue(const ZEVAOption* option);
};
