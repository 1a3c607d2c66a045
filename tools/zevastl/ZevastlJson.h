// Just enough JSON writing for one summary object per line.
#pragma once

#include <string>
#include <string_view>

namespace zevastl {

// A JSON string; bytes that are not valid UTF-8 come out as \u00XX of the byte's value.
std::string JsonString(std::string_view text);
// The shortest form that reads back to the same double; null for an infinity or NaN, which JSON
// cannot hold.
std::string JsonNumber(double value);

}  // namespace zevastl
