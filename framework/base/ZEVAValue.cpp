// Values: made from text, and taken as each kind.
#include "ZEVAValue.h"

#include <charconv>
#include <string>

namespace {

// Builds a value from text and hands it out as the kind a caller asks for. The type_ field decides
// which of the stored fields counts, and each getter switches on it. ParseInt serves both the
// constructor and GetInt, so text is read as an integer by the same rules at either point, and it
// sets its result only on success.
bool ParseInt(const std::string& text, int32_t& value) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  if (begin < end && text[begin] == '+') ++begin;
  int32_t parsed = 0;
  const auto [ptr, ec] = std::from_chars(text.data() + begin, text.data() + end, parsed);
  // The whole trimmed text must be a number: " +42 " gives 42, while "12x" stops early and
  // 2147483648 is out of range, so both fail.
  if (begin == end || ec != std::errc() || ptr != text.data() + end) return false;
  value = parsed;
  return true;
}

}  // namespace

// type_ starts as None and is set only after a successful parse, so text that does not fit the
// wanted kind leaves a value whose getters all fail.
ZEVAValue::ZEVAValue(const ZEVAString& text, int32_t valueType) {
  const std::string utf8 = text.ToUtf8();
  switch (static_cast<ZEVAValueType>(valueType)) {
    case ZEVAValueType::String:
      type_ = ZEVAValueType::String;
      string_ = text;
      break;
    case ZEVAValueType::Integer:
      if (ParseInt(utf8, int_)) type_ = ZEVAValueType::Integer;
      break;
    case ZEVAValueType::Boolean:
      // The match is exact: "True" or " 1" leaves the type None.
      if (utf8 == "true" || utf8 == "1") type_ = ZEVAValueType::Boolean, bool_ = true;
      else if (utf8 == "false" || utf8 == "0") type_ = ZEVAValueType::Boolean, bool_ = false;
      break;
    case ZEVAValueType::Double: {
      // from_chars ignores the locale and takes neither leading blanks nor a plus sign, so "+1.5"
      // is refused here although ParseInt accepts "+1".
      const auto [ptr, ec] = std::from_chars(utf8.data(), utf8.data() + utf8.size(), double_);
      if (ec == std::errc() && ptr == utf8.data() + utf8.size() && !utf8.empty()) type_ = ZEVAValueType::Double;
      break;
    }
    default:
      break;
  }
}

ZEVAResult ZEVAValue::GetInt(int32_t& out) const {
  switch (type_) {
    case ZEVAValueType::Integer: out = int_; return ZEVAResultCode::Success;
    case ZEVAValueType::Boolean: out = bool_ ? 1 : 0; return ZEVAResultCode::Success;
    case ZEVAValueType::String:
      // Text is parsed anew at each call.
      return ParseInt(string_.ToUtf8(), out) ? ZEVAResultCode::Success : ZEVAResultCode::Failure;
    default: return ZEVAResultCode::Failure;
  }
}

ZEVAResult ZEVAValue::GetBool(bool& out) const {
  switch (type_) {
    case ZEVAValueType::Boolean: out = bool_; return ZEVAResultCode::Success;
    case ZEVAValueType::Integer: out = int_ != 0; return ZEVAResultCode::Success;
    default: return ZEVAResultCode::Failure;
  }
}

ZEVAResult ZEVAValue::GetDouble(double& out) const {
  switch (type_) {
    case ZEVAValueType::Double: out = double_; return ZEVAResultCode::Success;
    // A double holds every 32-bit integer exactly.
    case ZEVAValueType::Integer: out = int_; return ZEVAResultCode::Success;
    default: return ZEVAResultCode::Failure;
  }
}

ZEVAResult ZEVAValue::GetString(ZEVAString& out) const {
  switch (type_) {
    case ZEVAValueType::String: out = string_; return ZEVAResultCode::Success;
    case ZEVAValueType::Integer: out = ZEVAString(std::to_string(int_)); return ZEVAResultCode::Success;
    case ZEVAValueType::Boolean: out = ZEVAString(bool_ ? "true" : "false"); return ZEVAResultCode::Success;
    default: return ZEVAResultCode::Failure;
  }
}
