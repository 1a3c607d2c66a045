// A buffer of text: keywords, lines and numbers separated by white space.
#pragma once

#include "ZEVABuffer.h"
#include "ZEVAString.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string>

namespace ZEVATextDetail {

constexpr std::array<bool, 256> MakeSpaceTable() {
  std::array<bool, 256> table{};
  for (unsigned char c : {' ', '\t', '\n', '\r', '\v', '\f'}) table[c] = true;
  return table;
}

inline constexpr std::array<bool, 256> kSpace = MakeSpaceTable();

}  // namespace ZEVATextDetail

// Numbers are read with std::from_chars and written with std::to_chars, so the process locale
// never changes them: "." is the decimal separator, and a double written and read back is the
// same double. White space for the reads is blank, tab, line feed, carriage return, vertical tab
// and form feed. The reads return a failure instead of throwing at the end of the data.
class ZEVA_BASE_API ZEVADefaultTxtBuffer : public ZEVABuffer {
 public:
  ZEVADefaultTxtBuffer(const ZEVAFileHandle& file, bool writing) : ZEVABuffer(file, writing) {}
  // A new text buffer on the other buffer's file, at its position and in its mode.
  explicit ZEVADefaultTxtBuffer(const ZEVABuffer& other) : ZEVABuffer(other) {}
  ZEVADefaultTxtBuffer(const ZEVADefaultTxtBuffer& other) : ZEVABuffer(other) {}
  ~ZEVADefaultTxtBuffer() override;

  // Skips white space, then takes the next count bytes as they stand and ends them with a zero.
  // A failure when the data end first; text then holds what was there.
  ZEVAResult ReadAsciiStringWithoutLineFeed(char* text, size_t count) {
    if (text && SkipWhiteSpace() && static_cast<size_t>(end_ - cur_) >= count) [[likely]] {
      std::memcpy(text, cur_, count);
      text[count] = '\0';
      cur_ += count;
      return ZEVAResultCode::Success;
    }
    return ReadAsciiStringSlow(text, count);
  }
  // The rest of the current line, without its end (a line feed, a carriage return and line feed,
  // or a carriage return alone), which is consumed. A failure only at the end of the data.
  ZEVAResult ReadLine(std::string& line);
  ZEVAResult ReadLine(ZEVAString& line);
  // Skips the rest of the current line and its end.
  ZEVAResult SkipLine();
  // Skips every byte that is one of the characters of set.
  ZEVAResult SkipChars(const char* set);
  // Skips white space; false at the end of the data.
  bool SkipWhiteSpace() {
    // Local copies: stores through a byte pointer would otherwise make the compiler reload the
    // window's ends for every byte.
    const uint8_t* at = cur_;
    const uint8_t* const end = end_;
    while (at < end && ZEVATextDetail::kSpace[*at]) ++at;
    cur_ = at;
    return at < end || SkipWhiteSpaceSlow();
  }
  // True when the next bytes, after white space, are keyword (ASCII case ignored); nothing is
  // consumed but the white space.
  bool NextIs(const char* keyword);

  // One number: an optional sign and what std::from_chars takes in its general format ("inf",
  // "infinity" and "nan" in any case included), ending at white space or the end of the data.
  // Beyond the range of a double it reads as an infinity of its sign, below it as a zero of its
  // sign. A token that is not a number is a failure and value is untouched.
  ZEVAResult ReadDouble(double& value);
  // Three numbers; on a failure none of the three is changed.
  ZEVAResult Read3Doubles(double& x, double& y, double& z);

  // The shortest text that reads back to the same double.
  ZEVAResult WriteDouble(double value);
  // The three numbers separated by one blank each, nothing before or after.
  ZEVAResult Write3Doubles(double x, double y, double z);

 private:
  ZEVAResult ReadAsciiStringSlow(char* text, size_t count);
  bool SkipWhiteSpaceSlow();
  ZEVAResult ReadDoubleSlow(double& value);
};
