// Just enough JSON writing for one summary object per line, and the UTF-8 decoding that it and the
// tool's human output share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zevastl {

// One step of decoding UTF-8 at a byte of a text.
struct Utf8Step {
  size_t length;   // bytes taken: the whole character, or the maximal invalid subpart (at least 1)
  char32_t code;   // the character; U+FFFD when not valid
  bool valid;
};

// The character that starts at text[at] (at < text.size()). An invalid sequence (a stray
// continuation byte, an overlong form, a surrogate, a value above U+10FFFF, a sequence cut short)
// takes the bytes of its maximal subpart, as Unicode recommends and as Python's and Rust's lossy
// decoders do, so that each of them becomes one U+FFFD.
Utf8Step DecodeUtf8(std::string_view text, size_t at) noexcept;
bool IsValidUtf8(std::string_view text) noexcept;

// A JSON string, always valid UTF-8: control characters, '"' and '\' escaped, every other valid
// character as it is, and each invalid sequence of bytes as U+FFFD. A text that is not valid UTF-8
// so loses bytes: JsonBytes gives them beside it.
std::string JsonString(std::string_view text);
// The bytes as a JSON string of their base64 (RFC 4648, with padding).
std::string JsonBytes(std::string_view bytes);
// A text's key and value in a JSON object: "key": "text", and "key_bytes": "base64" after it
// exactly when the text is not valid UTF-8, so that the bytes can be had again.
std::string JsonTextMember(std::string_view key, std::string_view text);
// The shortest form that reads back to the same double; null for an infinity or NaN, which JSON
// cannot hold.
std::string JsonNumber(double value);
// The same for a float: the shortest form that reads back to the same float, so that a value read
// from a binary file prints as its writer wrote it (1e+38, not 9.999999680285692e+37).
std::string JsonNumber(float value);

}  // namespace zevastl
