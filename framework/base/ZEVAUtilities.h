// Locale refresh, dates and units.
#pragma once

#include "ZEVABaseExport.h"
#include "ZEVAResult.h"
#include "ZEVAString.h"

#include <cstdint>

// The framework never changes the process locale; the refresh is kept for callers written against
// hosts that did, and re-reads nothing.
ZEVA_BASE_API void RefreshACPLocale();

class ZEVA_BASE_API ZEVADate {
 public:
  // Seconds since 1970 as text. format 0: "YYYY-MM-DD HH:MM:SS"; 1: "YYYY-MM-DD". utc false gives
  // local time. A failure for another format or a time that cannot be broken down.
  static ZEVAResult FormatDate(int64_t time, ZEVAString& text, int32_t format, bool utc);
};

enum ZEVAUnit : int32_t {
  ZEVAUnitUnknown = 0,
  ZEVAUnitMeter = 1,
  ZEVAUnitCentimeter = 2,
  ZEVAUnitInch = 3,
  ZEVAUnitMillimeter = 4,
  ZEVAUnitFoot = 5,
  ZEVAUnitMicrometer = 6,
};

class ZEVA_BASE_API ZEVAUnitValue {
 public:
  // "Unknown" for a code outside the table.
  static ZEVAString GetUnitAsString(int32_t unit);
};
