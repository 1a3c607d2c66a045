// Options: a value of one kind, the conversions an option accepts, and the warning for the others.
#include "ZEVAOption.h"

#include "ZEVAEvent.h"

#include <charconv>
#include <string>

namespace {

// Keeps a value together with its kind, and turns incoming values into that kind or refuses them.
// SetValue runs Convert first and stores only what it yields; Reset skips conversion and replaces
// the kind as well. Both write under the mutex, which GetValue also takes, while GetKind and
// GetScalar read atomics without it and so may briefly see a new kind beside an old packed word.
std::string Lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// An integral double that an int32_t holds exactly.
bool IntegralDouble(double value, int32_t& out) {
  // The range test comes first because casting an out-of-range double to int32_t is undefined;
  // written as a negation, it also rejects NaN. 3.5 truncates to 3, differs from it and fails.
  if (!(value >= -2147483648.0 && value <= 2147483647.0) || value != static_cast<double>(static_cast<int32_t>(value)))
    return false;
  out = static_cast<int32_t>(value);
  return true;
}

// An integer, an integral double that an int32_t holds, or the text of a decimal integer.
bool ExactInteger(const ZEVAValue& value, int32_t& out) {
  double number = 0;
  switch (value.GetType()) {
    case ZEVAValueType::Integer:
    case ZEVAValueType::String: return value.GetInt(out).IsSuccess();
    case ZEVAValueType::Double: return value.GetDouble(number).IsSuccess() && IntegralDouble(number, out);
    default: return false;
  }
}

const char* KindName(ZEVAValueType kind) {
  switch (kind) {
    case ZEVAValueType::Integer: return "an integer";
    case ZEVAValueType::Boolean: return "true or false";
    case ZEVAValueType::Double: return "a number";
    case ZEVAValueType::String: return "a text";
    default: return "a value";
  }
}

std::string Shown(const ZEVAValue& value) {
  ZEVAString text;
  double number = 0;
  if (value.GetType() == ZEVAValueType::String && value.GetString(text).IsSuccess()) {
    // Appended piece by piece: optimised g++ 12 warns falsely (-Wrestrict) on literal + string + literal.
    std::string shown(1, '"');
    shown += text.ToUtf8();
    shown += '"';
    return shown;
  }
  if (value.GetType() == ZEVAValueType::Double && value.GetDouble(number).IsSuccess()) {
    // Writes the shortest digits that read back as the same double, whatever the locale; even
    // -2.2250738585072014e-308 needs only 24 characters.
    char digits[32];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
    return ec == std::errc() ? std::string(digits, end) : std::string("a number");
  }
  if (value.GetString(text).IsSuccess()) return text.ToUtf8();
  return "no value";
}

}  // namespace

ZEVAOption::ZEVAOption(const ZEVAString& name, const ZEVAValue& value)
    : name_(name), kind_(value.GetType()), value_(value), scalar_(Pack(value)) {}

ZEVAResult ZEVAOption::Convert(const ZEVAValue& value, ZEVAValue& out) const {
  const ZEVAValueType type = value.GetType();
  const ZEVAValueType kind = GetKind();
  if (type == ZEVAValueType::None) return ZEVAResultCode::Failure;
  // An option without a kind takes any value that is not None as it stands.
  if (type == kind || kind == ZEVAValueType::None) {
    out = value;
    return ZEVAResultCode::Success;
  }
  int32_t integer = 0;
  double number = 0;
  ZEVAString text;
  switch (kind) {
    case ZEVAValueType::Integer:
      if (type == ZEVAValueType::Boolean || !ExactInteger(value, integer)) return ZEVAResultCode::Failure;
      out = ZEVAValue(integer);
      return ZEVAResultCode::Success;
    case ZEVAValueType::Boolean:
      // Text must equal one of four words once lowered: "TRUE" gives 1, while "yes" and "2" fail.
      if (type == ZEVAValueType::String) {
        if (value.GetString(text).IsFailure()) return ZEVAResultCode::Failure;
        const std::string word = Lowered(text.ToUtf8());
        if (word == "true" || word == "1") integer = 1;
        else if (word == "false" || word == "0") integer = 0;
        else return ZEVAResultCode::Failure;
      } else if (!ExactInteger(value, integer) || (integer != 0 && integer != 1)) {
        // Numbers pass through ExactInteger first, so 1.0 is taken as true, while 2 and 0.5 are
        // refused.
        return ZEVAResultCode::Failure;
      }
      out = ZEVAValue(integer == 1);
      return ZEVAResultCode::Success;
    case ZEVAValueType::Double: {
      // Every int32_t fits a double exactly, so this conversion loses nothing.
      if (type == ZEVAValueType::Integer && value.GetDouble(number).IsSuccess()) {
        out = ZEVAValue(number);
        return ZEVAResultCode::Success;
      }
      if (type != ZEVAValueType::String || value.GetString(text).IsFailure()) return ZEVAResultCode::Failure;
      const ZEVAValue parsed(text, static_cast<int32_t>(ZEVAValueType::Double));
      // The ZEVAValue constructor does the parsing; a result of another type is treated as text
      // that is not a number.
      if (parsed.GetType() != ZEVAValueType::Double) return ZEVAResultCode::Failure;
      out = parsed;
      return ZEVAResultCode::Success;
    }
    default:
      return ZEVAResultCode::Failure;
  }
}

uint64_t ZEVAOption::Pack(const ZEVAValue& value) noexcept {
  int32_t number = 0;
  const ZEVAValueType type = value.GetType();
  if (type != ZEVAValueType::Integer && type != ZEVAValueType::Boolean) return 0;
  value.GetInt(number);
  // Without the uint32_t cast a negative number would sign-extend over the type bits; with it, -1
  // fills only the low half as 0xFFFFFFFF.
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
  ZEVAValue taken;
  // Conversion runs before the lock is taken, so the warning fires with mutex_ free and code it
  // reaches can read this option without deadlock.
  if (Convert(value, taken).IsFailure()) {
    const std::string warning = "Option " + name_.ToUtf8() + " takes " + KindName(GetKind()) + ", not " + Shown(value) +
                                "; it keeps its value.\n";
    ZEVAWarningEvent::Fire(warning.c_str());
    return ZEVAResultCode::InvalidArgument;
  }
  std::lock_guard lock(mutex_);
  if (GetKind() == ZEVAValueType::None) kind_.store(taken.GetType(), std::memory_order_release);
  value_ = taken;
  // For a double or a text this stores 0, since Pack keeps only integers and booleans.
  scalar_.store(Pack(taken), std::memory_order_release);
  return ZEVAResultCode::Success;
}

// Unlike SetValue this accepts None, which leaves the option without a kind until the next
// SetValue supplies one.
void ZEVAOption::Reset(const ZEVAValue& value) {
  std::lock_guard lock(mutex_);
  kind_.store(value.GetType(), std::memory_order_release);
  value_ = value;
  scalar_.store(Pack(value), std::memory_order_release);
}

bool ZEVAOption::GetScalar(ZEVAValueType& type, int32_t& value) const noexcept {
  // A single load takes type and number from the same write, so the pair never mixes two settings.
  // Both outputs are written even when the result is false.
  const uint64_t packed = scalar_.load(std::memory_order_acquire);
  type = static_cast<ZEVAValueType>(packed >> 32);
  value = static_cast<int32_t>(static_cast<uint32_t>(packed));
  return type == ZEVAValueType::Integer || type == ZEVAValueType::Boolean;
}
