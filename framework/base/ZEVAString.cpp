// 16-bit strings and their lossless UTF-8 conversion.
#include "ZEVAString.h"

namespace {

// Decodes UTF-8 into 16-bit units and encodes it back. FromUtf8 asks SequenceLength for each
// sequence, and a byte it refuses is stored as this base plus the byte; ToUtf8 turns such a unit
// back into that one byte. ASCII is never refused, so escapes start at 0xDC80. The other functions
// read the units and leave the string they are given unchanged.
constexpr char16_t kEscapeBase = 0xDC00;

// Length of the valid UTF-8 sequence at text[i], or 0 when the byte there does not start one.
size_t SequenceLength(std::string_view text, size_t i, char32_t& code) {
  // Without the unsigned cast, bytes from 0x80 up could turn negative and pass the ASCII test
  // below.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length;
  char32_t min;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    // The lead byte gives the top bits and min the smallest code that needs this length: C3 A9
    // starts as 3 and ends as (3 << 6) | 0x29 = 0xE9.
    length = 2, code = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms (C0 80 gives 0, below 0x80) and encoded surrogates are refused. ED B2 80 would
  // decode to 0xDC80 and be mistaken for the escape of byte 0x80.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

}  // namespace

ZEVAString::ZEVAString(const char* utf8) : ZEVAString(FromUtf8(utf8 ? std::string_view(utf8) : std::string_view())) {}

ZEVAString::ZEVAString(std::string_view utf8) : ZEVAString(FromUtf8(utf8)) {}

ZEVAString ZEVAString::FromUtf8(std::string_view utf8) {
  std::u16string text;
  // No byte yields more than one unit, so this room is enough.
  text.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t code = 0;
    const size_t length = SequenceLength(utf8, i, code);
    if (length == 0) {
      // A byte that starts no valid sequence travels as an escape, so it comes back unchanged.
      text += static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(utf8[i]));
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      code -= 0x10000;
      text += static_cast<char16_t>(0xD800 + (code >> 10));
      text += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      text += static_cast<char16_t>(code);
    }
    i += length;
  }
  return ZEVAString(std::move(text));
}

std::string ZEVAString::ToUtf8() const {
  std::string out;
  out.reserve(text_.size());
  for (size_t i = 0; i < text_.size(); ++i) {
    const char16_t unit = text_[i];
    // Pairs must be tested before escapes, because a low half can lie in the escape range: U+10080
    // is D800 DC80.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text_.size() && text_[i + 1] >= 0xDC00 && text_[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text_[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
      out += static_cast<char>(unit - kEscapeBase);
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // A surrogate that is neither paired nor an escape has no UTF-8 form and becomes the
      // replacement character.
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

bool ZEVAString::startsWith(const ZEVAString& prefix) const noexcept {
  // compare clamps the count to the text's length, so a prefix longer than the text is simply
  // unequal.
  return text_.compare(0, prefix.text_.size(), prefix.text_) == 0;
}

ZEVAString ZEVAString::substring(size_t index) const {
  if (index >= text_.size()) return ZEVAString();
  return ZEVAString(text_.substr(index));
}

ZEVAString ZEVAString::toLower() const {
  std::u16string lowered = text_;
  for (char16_t& c : lowered)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return ZEVAString(std::move(lowered));
}

ZEVAString ZEVAStringGetTrimmedString(const ZEVAString& text) {
  const std::u16string& t = text.Text();
  size_t begin = 0, end = t.size();
  while (begin < end && IsSpace(t[begin])) ++begin;
  while (end > begin && IsSpace(t[end - 1])) --end;
  // For text of white space alone, begin has met end and the result is empty.
  return ZEVAString(t.substr(begin, end - begin));
}
