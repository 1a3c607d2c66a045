// JSON strings and numbers.
#include "ZevastlJson.h"

#include "ZEVAString.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace zevastl {

namespace {

// ZEVAString keeps a byte that is not valid UTF-8 as this escape plus its value.
constexpr char16_t kByteEscape = 0xDC00;

void AppendEscape(std::string& out, unsigned value) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", value);
  out += escape;
}

}  // namespace

std::string JsonString(std::string_view text) {
  const ZEVAString decoded = ZEVAString::FromUtf8(text);
  const std::u16string& units = decoded.Text();
  std::string out = "\"";
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    const bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                      units[i + 1] <= 0xDFFF;
    if (pair) {
      out += ZEVAString(units.substr(i, 2)).ToUtf8();
      ++i;
    } else if (unit >= kByteEscape + 0x80 && unit <= kByteEscape + 0xFF) {
      AppendEscape(out, unit - kByteEscape);
    } else if (unit < 0x20 || unit == 0x7F) {
      AppendEscape(out, unit);
    } else if (unit == u'"' || unit == u'\\') {
      out += '\\';
      out += static_cast<char>(unit);
    } else {
      out += ZEVAString(std::u16string(1, unit)).ToUtf8();
    }
  }
  out += '"';
  return out;
}

std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

}  // namespace zevastl
