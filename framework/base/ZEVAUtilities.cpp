// Locale refresh, date formatting and unit names.
#include "ZEVAUtilities.h"

#include "ZEVAPlatformLayer.h"

#include <ctime>

// Formats times by way of ZEVAPlatform::SplitTime and strftime, and names unit codes; the locale
// refresh does nothing.
void RefreshACPLocale() {}

ZEVAResult ZEVADate::FormatDate(int64_t time, ZEVAString& text, int32_t format, bool utc) {
  const char* pattern = format == 0 ? "%Y-%m-%d %H:%M:%S" : format == 1 ? "%Y-%m-%d" : nullptr;
  // The format is checked first, and text is assigned only once everything has succeeded.
  if (!pattern) return ZEVAResultCode::Failure;
  std::tm parts{};
  if (!ZEVAPlatform::SplitTime(time, utc, parts)) return ZEVAResultCode::Failure;
  char out[64];
  const size_t length = std::strftime(out, sizeof out, pattern, &parts);
  // Both patterns always produce characters, so 0 means the result did not fit.
  if (length == 0) return ZEVAResultCode::Failure;
  text = ZEVAString(std::string_view(out, length));
  return ZEVAResultCode::Success;
}

ZEVAString ZEVAUnitValue::GetUnitAsString(int32_t unit) {
  switch (unit) {
    case ZEVAUnitMeter: return "Meter";
    case ZEVAUnitCentimeter: return "Centimeter";
    case ZEVAUnitInch: return "Inch";
    case ZEVAUnitMillimeter: return "Millimeter";
    case ZEVAUnitFoot: return "Foot";
    case ZEVAUnitMicrometer: return "Micrometer";
    // ZEVAUnitUnknown (0) also ends here.
    default: return "Unknown";
  }
}
