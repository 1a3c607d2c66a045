// JSON strings and numbers, and UTF-8 decoding.
#include "ZevastlJson.h"

#include <charconv>
#include <cstdint>
#include <cmath>

namespace zevastl {

namespace {

// Turns text, raw bytes and numbers into JSON fragments, and decodes UTF-8 one step at a time for
// that and for validity checks. Each loop over text advances by the length the decoder returns,
// which is at least 1 even for a malformed sequence, so the loops end. Text that is not valid
// UTF-8 is written with replacement characters, and its exact bytes can follow as Base64.
constexpr char32_t kReplacement = 0xFFFD;

bool Continuation(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    // U+FFFD takes this branch and becomes EF BF BD.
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

void AppendEscape(std::string& out, unsigned value) {
  constexpr char kHex[] = "0123456789abcdef";
  out += "\\u00";
  out += kHex[(value >> 4) & 0xF];
  out += kHex[value & 0xF];
}

// JSON has no NaN or infinity, hence null. The shortest form that reads back to the same value is
// at most 24 characters for a double, so the buffer suffices.
template <typename Number>
std::string Shortest(Number value) {
  if (!std::isfinite(value)) return "null";
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

}  // namespace

// The caller keeps at below text.size(), as the lead byte is read unchecked. C3 A9 gives (3 << 6)
// | 0x29 = U+00E9 with length 2.
Utf8Step DecodeUtf8(std::string_view text, size_t at) noexcept {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, lead, true};
  size_t length;
  char32_t code;
  // The range the second byte must fall in: narrower than 80..BF where the lead alone would allow
  // an overlong form, a surrogate or a value above U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, kReplacement, false};
  }
  for (size_t i = 1; i < length; ++i) {
    if (at + i >= text.size()) return {i, kReplacement, false};
    const unsigned char c = byte(i);
    // The length covers only the bytes accepted so far, so the offending byte is decoded afresh as
    // a lead: E2 82 41 gives an invalid step of 2, then 'A'.
    if (i == 1 ? (c < low || c > high) : !Continuation(c)) return {i, kReplacement, false};
    code = (code << 6) | (c & 0x3F);
  }
  return {length, code, true};
}

bool IsValidUtf8(std::string_view text) noexcept {
  for (size_t at = 0; at < text.size();) {
    const Utf8Step step = DecodeUtf8(text, at);
    if (!step.valid) return false;
    at += step.length;
  }
  return true;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (size_t at = 0; at < text.size();) {
    const Utf8Step step = DecodeUtf8(text, at);
    const char32_t code = step.code;
    // An invalid step carries U+FFFD as its code, so it matches none of the escape branches and
    // reaches the last one.
    if (code == '"' || code == '\\') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\t') {
      out += "\\t";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code < 0x20 || code == 0x7F) {
      AppendEscape(out, code);
    } else if (step.valid) {
      out.append(text.substr(at, step.length));
    } else {
      AppendUtf8(out, kReplacement);
    }
    at += step.length;
  }
  out += '"';
  return out;
}

// Base64 in quotes, three bytes to four characters, with '=' for the missing ones: the single byte
// 4D gives "TQ==". Empty input gives just the quotes.
std::string JsonBytes(std::string_view bytes) {
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "\"";
  out.reserve((bytes.size() + 2) / 3 * 4 + 2);
  for (size_t at = 0; at < bytes.size(); at += 3) {
    const size_t left = bytes.size() - at;
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 16;
    if (left > 1) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[at + 2]);
    out += kAlphabet[(group >> 18) & 0x3F];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    out += left > 2 ? kAlphabet[group & 0x3F] : '=';
  }
  out += '"';
  return out;
}

std::string JsonTextMember(std::string_view key, std::string_view text) {
  std::string out = JsonString(key);
  out += ": ";
  out += JsonString(text);
  // The replacement characters above lose the original bytes, so a second member keeps them: key
  // "name" with the byte FF adds "name_bytes": "/w==".
  if (!IsValidUtf8(text)) {
    std::string bytesKey(key);
    bytesKey += "_bytes";
    out += ", ";
    out += JsonString(bytesKey);
    out += ": ";
    out += JsonBytes(text);
  }
  return out;
}

std::string JsonNumber(double value) { return Shortest(value); }

std::string JsonNumber(float value) { return Shortest(value); }

}  // namespace zevastl
