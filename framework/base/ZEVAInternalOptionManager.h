// The process-wide register of options, by name.
#pragma once

#include "ZEVABaseExport.h"
#include "ZEVAString.h"
#include "ZEVAValue.h"

#include <cstdint>

class ZEVAOption;

// Owns every process-wide option; options live until the process ends, so pointers to them stay
// valid across loading and unloading of plug-ins.
class ZEVA_BASE_API ZEVAInternalOptionManager {
 public:
  // Registers the name with its default; a name registered before keeps its option object and
  // takes the new default as its value.
  static ZEVAOption* AddOption(const ZEVAString& name, int32_t defaultValue);
  static ZEVAOption* AddOption(const ZEVAString& name, bool defaultValue);
  static ZEVAOption* AddOption(const ZEVAString& name, const ZEVAValue& defaultValue);
  // Null when the name was never registered.
  static ZEVAOption* FindOption(const ZEVAString& name);
};
