// Values, options, the option manager and the environment.
#include "ZEVAOption.h"

#include <charconv>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

bool ParseInt(const std::string& text, int32_t& value) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  if (begin < end && text[begin] == '+') ++begin;
  int32_t parsed = 0;
  const auto [ptr, ec] = std::from_chars(text.data() + begin, text.data() + end, parsed);
  if (begin == end || ec != std::errc() || ptr != text.data() + end) return false;
  value = parsed;
  return true;
}

}  // namespace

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
      if (utf8 == "true" || utf8 == "1") type_ = ZEVAValueType::Boolean, bool_ = true;
      else if (utf8 == "false" || utf8 == "0") type_ = ZEVAValueType::Boolean, bool_ = false;
      break;
    case ZEVAValueType::Double: {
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
    case ZEVAValueType::String: return ParseInt(string_.ToUtf8(), out) ? ZEVAResultCode::Success : ZEVAResultCode::Failure;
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

ZEVAOption::ZEVAOption(const ZEVAString& name, const ZEVAValue& value)
    : name_(name), value_(value), scalar_(Pack(value)) {}

uint64_t ZEVAOption::Pack(const ZEVAValue& value) noexcept {
  int32_t number = 0;
  const ZEVAValueType type = value.GetType();
  if (type != ZEVAValueType::Integer && type != ZEVAValueType::Boolean) return 0;
  value.GetInt(number);
  return (static_cast<uint64_t>(type) << 32) | static_cast<uint32_t>(number);
}

ZEVAResult ZEVAOption::GetValue(ZEVAValue& out) const {
  std::lock_guard lock(mutex_);
  if (value_.GetType() == ZEVAValueType::None) return ZEVAResultCode::Failure;
  out = value_;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVAOption::SetValue(const ZEVAValue& value) {
  if (value.GetType() == ZEVAValueType::None) return ZEVAResultCode::Failure;
  std::lock_guard lock(mutex_);
  value_ = value;
  scalar_.store(Pack(value), std::memory_order_release);
  return ZEVAResultCode::Success;
}

bool ZEVAOption::GetScalar(ZEVAValueType& type, int32_t& value) const noexcept {
  const uint64_t packed = scalar_.load(std::memory_order_acquire);
  type = static_cast<ZEVAValueType>(packed >> 32);
  value = static_cast<int32_t>(static_cast<uint32_t>(packed));
  return type == ZEVAValueType::Integer || type == ZEVAValueType::Boolean;
}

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

namespace {

struct OptionRegistry {
  std::mutex mutex;
  std::map<ZEVAString, std::unique_ptr<ZEVAOption>> options;
};

// Never destroyed: plug-ins keep pointers to options until the very end of the process.
OptionRegistry& Registry() {
  static OptionRegistry* registry = new OptionRegistry;
  return *registry;
}

}  // namespace

ZEVAOption* ZEVAInternalOptionManager::AddOption(const ZEVAString& name, const ZEVAValue& defaultValue) {
  OptionRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  auto& slot = registry.options[name];
  if (!slot) slot = std::make_unique<ZEVAOption>(name, defaultValue);
  else slot->SetValue(defaultValue);
  return slot.get();
}

ZEVAOption* ZEVAInternalOptionManager::AddOption(const ZEVAString& name, int32_t defaultValue) {
  return AddOption(name, ZEVAValue(defaultValue));
}

ZEVAOption* ZEVAInternalOptionManager::AddOption(const ZEVAString& name, bool defaultValue) {
  return AddOption(name, ZEVAValue(defaultValue));
}

ZEVAOption* ZEVAInternalOptionManager::FindOption(const ZEVAString& name) {
  OptionRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  const auto found = registry.options.find(name);
  return found == registry.options.end() ? nullptr : found->second.get();
}

ZEVAResult ZEVAEnvironment::GetVariable(const char* name, int32_t& value) {
  const char* text = name ? std::getenv(name) : nullptr;
  if (!text) return ZEVAResultCode::Failure;
  return ParseInt(text, value) ? ZEVAResultCode::Success : ZEVAResultCode::Failure;
}

ZEVAResult ZEVAEnvironment::GetVariable(const char* name, ZEVAString& value) {
  const char* text = name ? std::getenv(name) : nullptr;
  if (!text) return ZEVAResultCode::Failure;
  value = ZEVAString(text);
  return ZEVAResultCode::Success;
}
