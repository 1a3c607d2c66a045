// Text reading and writing: white space, keywords, lines and locale-independent numbers.
#include "ZEVADefaultTxtBuffer.h"

#include <array>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <system_error>

namespace {

constexpr std::array<bool, 256> MakeSpaceTable() {
  std::array<bool, 256> table{};
  for (unsigned char c : {' ', '\t', '\n', '\r', '\v', '\f'}) table[c] = true;
  return table;
}

constexpr std::array<bool, 256> kSpace = MakeSpaceTable();

// Bounds the number text that a single token may hold; far beyond any real number, it keeps a
// file of one endless token from growing the window without limit.
constexpr size_t kMaxNumberLength = 4096;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A value out of the range of a double: strtod in the C locale tells an overflow (an infinity)
// from an underflow (zero or a subnormal), both with their sign.
double OutOfRangeValue(const char* begin, const char* end) {
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string token(begin, end);
  return strtod_l(token.c_str(), nullptr, cLocale);
}

bool ParseNumber(const char* begin, const char* end, double& value) {
  const char* p = begin;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p == end || *p == '+' || *p == '-') return false;
  double parsed = 0.0;
  const auto [ptr, ec] = std::from_chars(p, end, parsed, std::chars_format::general);
  if (ptr != end) return false;
  if (ec == std::errc::result_out_of_range) parsed = OutOfRangeValue(p, end);
  else if (ec != std::errc()) return false;
  value = negative ? -parsed : parsed;
  return true;
}

}  // namespace

ZEVADefaultTxtBuffer::~ZEVADefaultTxtBuffer() = default;

bool ZEVADefaultTxtBuffer::SkipWhiteSpace() {
  for (;;) {
    while (cur_ < end_ && kSpace[*cur_]) ++cur_;
    if (cur_ < end_) return true;
    if (!Fill(1)) return false;
  }
}

ZEVAResult ZEVADefaultTxtBuffer::ReadAsciiStringWithoutLineFeed(char* text, size_t count) {
  if (!text) return ZEVAResultCode::InvalidArgument;
  text[0] = '\0';
  if (!SkipWhiteSpace()) return ZEVAResultCode::Failure;
  if (!Fill(count)) {
    const size_t available = static_cast<size_t>(end_ - cur_);
    std::memcpy(text, cur_, available);
    text[available] = '\0';
    cur_ = end_;
    return ZEVAResultCode::Failure;
  }
  std::memcpy(text, cur_, count);
  text[count] = '\0';
  cur_ += count;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVADefaultTxtBuffer::ReadLine(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    if (cur_ == end_ && !Fill(1)) return any ? ZEVAResultCode::Success : ZEVAResultCode::Failure;
    any = true;
    const uint8_t* start = cur_;
    while (cur_ < end_ && *cur_ != '\n' && *cur_ != '\r') ++cur_;
    line.append(reinterpret_cast<const char*>(start), static_cast<size_t>(cur_ - start));
    if (cur_ == end_) continue;
    const uint8_t terminator = *cur_++;
    if (terminator == '\r' && PeekChar() == '\n') ++cur_;
    return ZEVAResultCode::Success;
  }
}

ZEVAResult ZEVADefaultTxtBuffer::ReadLine(ZEVAString& line) {
  std::string bytes;
  const ZEVAResult result = ReadLine(bytes);
  line = ZEVAString::FromUtf8(bytes);
  return result;
}

ZEVAResult ZEVADefaultTxtBuffer::SkipLine() {
  bool any = false;
  for (;;) {
    if (cur_ == end_ && !Fill(1)) return any ? ZEVAResultCode::Success : ZEVAResultCode::Failure;
    any = true;
    while (cur_ < end_ && *cur_ != '\n' && *cur_ != '\r') ++cur_;
    if (cur_ == end_) continue;
    const uint8_t terminator = *cur_++;
    if (terminator == '\r' && PeekChar() == '\n') ++cur_;
    return ZEVAResultCode::Success;
  }
}

ZEVAResult ZEVADefaultTxtBuffer::SkipChars(const char* set) {
  if (!set) return ZEVAResultCode::InvalidArgument;
  std::array<bool, 256> skip{};
  for (const char* c = set; *c; ++c) skip[static_cast<unsigned char>(*c)] = true;
  for (;;) {
    while (cur_ < end_ && skip[*cur_]) ++cur_;
    if (cur_ < end_ || !Fill(1)) return ZEVAResultCode::Success;
  }
}

bool ZEVADefaultTxtBuffer::NextIs(const char* keyword) {
  const size_t length = std::strlen(keyword);
  if (!SkipWhiteSpace() || !Fill(length)) return false;
  for (size_t i = 0; i < length; ++i)
    if (LowerAscii(static_cast<char>(cur_[i])) != LowerAscii(keyword[i])) return false;
  return true;
}

ZEVAResult ZEVADefaultTxtBuffer::ReadDouble(double& value) {
  if (!SkipWhiteSpace()) return ZEVAResultCode::Failure;
  size_t length = 0;
  for (;;) {
    const size_t available = static_cast<size_t>(end_ - cur_);
    while (length < available && !kSpace[cur_[length]]) ++length;
    if (length < available) break;
    if (length >= kMaxNumberLength) return ZEVAResultCode::Failure;
    if (!Fill(length + 1)) {
      length = static_cast<size_t>(end_ - cur_);
      break;
    }
  }
  const char* begin = reinterpret_cast<const char*>(cur_);
  if (length > kMaxNumberLength || !ParseNumber(begin, begin + length, value)) return ZEVAResultCode::Failure;
  cur_ += length;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVADefaultTxtBuffer::Read3Doubles(double& x, double& y, double& z) {
  double a, b, c;
  if (ReadDouble(a).IsFailure() || ReadDouble(b).IsFailure() || ReadDouble(c).IsFailure())
    return ZEVAResultCode::Failure;
  x = a;
  y = b;
  z = c;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVADefaultTxtBuffer::WriteDouble(double value) {
  constexpr size_t kRoom = 32;
  if (!Reserve(kRoom)) return GetWriteError();
  char* out = reinterpret_cast<char*>(wcur_);
  wcur_ = reinterpret_cast<uint8_t*>(std::to_chars(out, out + kRoom, value).ptr);
  return GetWriteError();
}

ZEVAResult ZEVADefaultTxtBuffer::Write3Doubles(double x, double y, double z) {
  constexpr size_t kRoom = 3 * 32 + 2;
  if (!Reserve(kRoom)) return GetWriteError();
  char* out = reinterpret_cast<char*>(wcur_);
  char* const limit = out + kRoom;
  out = std::to_chars(out, limit, x).ptr;
  *out++ = ' ';
  out = std::to_chars(out, limit, y).ptr;
  *out++ = ' ';
  out = std::to_chars(out, limit, z).ptr;
  wcur_ = reinterpret_cast<uint8_t*>(out);
  return GetWriteError();
}
