// Text reading and writing: white space, keywords, lines and locale-independent numbers.
#include "ZEVADefaultTxtBuffer.h"

#include "ZEVAPlatformLayer.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace {

using ZEVATextDetail::kSpace;

// Parses text straight from the window between cur_ and end_ and calls Fill only when that window
// runs dry, so pointers into it must be taken anew after a Fill. ReadDouble first tries
// ParseShortDecimal on the bytes at hand; what that declines goes to ReadDoubleSlow, which gathers
// the whole token and gives it to ParseNumber. A number that fails to parse leaves cur_ at its
// first byte. The number writers reserve room once and format directly into the block.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// 10^22 is the last power of ten a double holds exactly, because 5^22 still fits in 53 bits and
// 5^23 does not.
constexpr int kLargestExactPower = 22;
// Up to 2^53 every integer converts to a double without rounding; 2^53 + 1 is the first that does
// not.
constexpr uint64_t kLargestExactInteger = uint64_t{1} << 53;
// Nineteen nines still fit in 64 bits. Longer digit runs may wrap the unsigned sum, but the count
// rejects them before it is used.
constexpr int kMostDigits = 19;

// Characters below '0' wrap to large values ('/' becomes 255), so one comparison checks both ends.
inline bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Decimal text as exporters print it ("-1.5", "2.500000e+01"), without the general machinery:
// when the digits, read as an integer, and the power of ten are both exact doubles, one
// multiplication or division rounds correctly. Anything else (more digits, larger powers,
// "inf", malformed text) answers false and goes the general way. stop is where the number ended.
bool ParseShortDecimal(const char* p, const char* end, double& value, const char*& stop) {
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  uint64_t digits = 0;
  int count = 0;
  int exponent = 0;
  while (p < end && IsDigit(*p)) {
    digits = digits * 10 + static_cast<uint64_t>(*p++ - '0');
    ++count;
  }
  if (p < end && *p == '.') {
    ++p;
    while (p < end && IsDigit(*p)) {
      digits = digits * 10 + static_cast<uint64_t>(*p++ - '0');
      ++count;
      // For "2.500000e+01" digits ends as 2500000 and exponent as -6; the written exponent makes
      // it -5, and 2500000 / 10^5 gives 25.
      --exponent;
    }
  }
  if (count == 0 || count > kMostDigits) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negativeExponent = false;
    if (p < end && (*p == '-' || *p == '+')) negativeExponent = *p++ == '-';
    if (p == end || !IsDigit(*p)) return false;
    int written = 0;
    while (p < end && IsDigit(*p)) {
      // Further exponent digits are consumed but not added, which keeps written below 100000 and
      // clear of int overflow.
      if (written < 10000) written = written * 10 + (*p - '0');
      ++p;
    }
    exponent += negativeExponent ? -written : written;
  }
  if (digits > kLargestExactInteger) return false;
  double result = static_cast<double>(digits);
  // Zero stays zero under any exponent, so "0e999" is accepted here without indexing the table.
  if (digits != 0) {
    if (exponent < -kLargestExactPower || exponent > kLargestExactPower) return false;
    result = exponent < 0 ? result / kExactPowersOfTen[-exponent] : result * kExactPowersOfTen[exponent];
  }
  value = negative ? -result : result;
  // Success says nothing about what follows: "1.5abc" stops at 'a', and the caller has to check
  // that character.
  stop = p;
  return true;
}

// Bounds the number text that a single token may hold; far beyond any real number, it keeps a
// file of one endless token from growing the window without limit.
constexpr size_t kMaxNumberLength = 4096;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A value out of the range of a double: strtod in the C locale tells an overflow (an infinity)
// from an underflow (zero or a subnormal), both with their sign.
double OutOfRangeValue(const char* begin, const char* end) {
  // The window has no terminating zero, which strtod needs, hence the copy.
  const std::string token(begin, end);
  return ZEVAPlatform::ParseDoubleInCLocale(token.c_str());
}

bool ParseNumber(const char* begin, const char* end, double& value) {
  const char* p = begin;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // std::from_chars takes no leading '+', so the sign was consumed above; a second one must be
  // refused here, or "+-5" would pass as -5.
  if (p == end || *p == '+' || *p == '-') return false;
  double parsed = 0.0;
  const auto [ptr, ec] = std::from_chars(p, end, parsed, std::chars_format::general);
  if (ptr != end) return false;
  // Out of range, std::from_chars leaves parsed at 0.0. The token is passed without its sign,
  // which is applied once below.
  if (ec == std::errc::result_out_of_range) parsed = OutOfRangeValue(p, end);
  else if (ec != std::errc()) return false;
  value = negative ? -parsed : parsed;
  return true;
}

}  // namespace

ZEVADefaultTxtBuffer::~ZEVADefaultTxtBuffer() = default;

bool ZEVADefaultTxtBuffer::SkipWhiteSpaceSlow() {
  for (;;) {
    const uint8_t* at = cur_;
    const uint8_t* const end = end_;
    while (at < end && kSpace[*at]) ++at;
    // Stored before Fill so that the blanks count as consumed and the refill starts from an empty
    // window.
    cur_ = at;
    if (at < end) return true;
    if (!Fill(1)) return false;
  }
}

ZEVAResult ZEVADefaultTxtBuffer::ReadAsciiStringSlow(char* text, size_t count) {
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
    // With any set, a last line without a line end still succeeds; an empty line succeeds too, as
    // its terminator was seen.
    if (cur_ == end_ && !Fill(1)) return any ? ZEVAResultCode::Success : ZEVAResultCode::Failure;
    any = true;
    const uint8_t* start = cur_;
    while (cur_ < end_ && *cur_ != '\n' && *cur_ != '\r') ++cur_;
    line.append(reinterpret_cast<const char*>(start), static_cast<size_t>(cur_ - start));
    if (cur_ == end_) continue;
    const uint8_t terminator = *cur_++;
    // PeekChar refills if needed, so a "\r\n" split between two windows still counts as one line
    // end.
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
  // One lookup per byte, however long set is. The zero ending set is not entered, so zero bytes
  // stop the skipping.
  std::array<bool, 256> skip{};
  for (const char* c = set; *c; ++c) skip[static_cast<unsigned char>(*c)] = true;
  for (;;) {
    while (cur_ < end_ && skip[*cur_]) ++cur_;
    if (cur_ < end_ || !Fill(1)) return ZEVAResultCode::Success;
  }
}

bool ZEVADefaultTxtBuffer::NextIs(const char* keyword) {
  const size_t length = std::strlen(keyword);
  // Fill brings in a keyword that straddles the window's end. cur_ stays on the first byte, so
  // several keywords can be tried in turn.
  if (!SkipWhiteSpace() || !Fill(length)) return false;
  for (size_t i = 0; i < length; ++i)
    if (LowerAscii(static_cast<char>(cur_[i])) != LowerAscii(keyword[i])) return false;
  return true;
}

ZEVAResult ZEVADefaultTxtBuffer::ReadDouble(double& value) {
  if (!SkipWhiteSpace()) return ZEVAResultCode::Failure;
  const char* begin = reinterpret_cast<const char*>(cur_);
  const char* end = reinterpret_cast<const char*>(end_);
  const char* stop = nullptr;
  double parsed;
  // The short way holds only when the number ends inside the window, at white space.
  if (ParseShortDecimal(begin, end, parsed, stop) && stop < end && kSpace[static_cast<unsigned char>(*stop)]) {
    value = parsed;
    cur_ = reinterpret_cast<const uint8_t*>(stop);
    return ZEVAResultCode::Success;
  }
  // A number touching end_ also comes here: "12" may be the start of "125" in the file.
  return ReadDoubleSlow(value);
}

ZEVAResult ZEVADefaultTxtBuffer::ReadDoubleSlow(double& value) {
  // An offset from cur_, not a pointer, so it stays valid across Fill and the scan resumes where
  // it stopped.
  size_t length = 0;
  for (;;) {
    const size_t available = static_cast<size_t>(end_ - cur_);
    while (length < available && !kSpace[cur_[length]]) ++length;
    if (length < available) break;
    if (length >= kMaxNumberLength) return ZEVAResultCode::Failure;
    // Asks for one byte past the token so far; if there is none, the end of the data ends the
    // token.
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
  // Numbers already read stay consumed: after "1 2 x" the position is at "x", not back at "1".
  if (ReadDouble(a).IsFailure() || ReadDouble(b).IsFailure() || ReadDouble(c).IsFailure())
    return ZEVAResultCode::Failure;
  x = a;
  y = b;
  z = c;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVADefaultTxtBuffer::WriteDouble(double value) {
  // The shortest form of a double takes at most 24 characters, as in "-2.2250738585072014e-308",
  // so std::to_chars cannot run out of room.
  constexpr size_t kRoom = 32;
  if (!Reserve(kRoom)) return GetWriteError();
  char* out = reinterpret_cast<char*>(wcur_);
  wcur_ = reinterpret_cast<uint8_t*>(std::to_chars(out, out + kRoom, value).ptr);
  return GetWriteError();
}

ZEVAResult ZEVADefaultTxtBuffer::Write3Doubles(double x, double y, double z) {
  // Three numbers and two blanks under a single reservation, so wcur_ moves once, after the whole
  // text is in place.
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
