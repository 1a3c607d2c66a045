// Fuzz target: the tool's JSON strings and terminal texts of arbitrary bytes. A JSON string is
// always valid UTF-8 with only the escapes JSON has, and gives back exactly the text of a valid
// UTF-8 input (and, for any other, the same text as a lossy decoding that replaces each invalid
// sequence); the base64 beside it gives back the bytes. A terminal text holds no control
// character, and a quoted name reads back as the name. The checks here decode on their own, so
// that a fault of the writer's decoder cannot hide itself.
#include "ToolOutput.h"
#include "ZevastlJson.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Names and messages are short; longer inputs only repeat what short ones show.
constexpr size_t kMaxInput = size_t{1} << 12;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

// The character at text[at] by the definition of UTF-8 (the bits of the lead byte give the length;
// the shortest form only, no surrogate, nothing above U+10FFFF), or nothing when the bytes there
// are not one; length is what it takes.
std::optional<char32_t> Character(std::string_view text, size_t at, size_t& length) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
  const uint8_t lead = byte(0);
  char32_t code;
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return std::nullopt;
  return code;
}

bool Valid(std::string_view text) {
  for (size_t at = 0, length = 0; at < text.size(); at += length)
    if (!Character(text, at, length)) return false;
  return true;
}

void Append(std::string& out, char32_t code) {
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

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text a JSON string stands for, checking each escape as JSON defines it.
std::string ParseJsonString(std::string_view json) {
  Check(json.size() >= 2 && json.front() == '"' && json.back() == '"', "a JSON string is in quotes");
  std::string out;
  for (size_t i = 1; i + 1 < json.size(); ++i) {
    const char c = json[i];
    Check(static_cast<uint8_t>(c) >= 0x20, "no raw control character in a JSON string");
    Check(c != '"', "a quote inside a JSON string is escaped");
    if (c != '\\') {
      out += c;
      continue;
    }
    Check(i + 2 < json.size(), "an escape is whole");
    const char e = json[++i];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        Check(i + 5 < json.size(), "a \\u escape has four digits");
        char32_t code = 0;
        for (size_t k = 1; k <= 4; ++k) {
          const int digit = Hex(json[i + k]);
          Check(digit >= 0, "a \\u escape has four hex digits");
          code = code * 16 + static_cast<char32_t>(digit);
        }
        i += 4;
        // The writer escapes only what JSON must or may: never a surrogate, which needs a pair.
        Check(code < 0xD800 || code > 0xDFFF, "no surrogate escape");
        Append(out, code);
        break;
      }
      default: Check(false, "only JSON's escapes");
    }
  }
  return out;
}

// The lossy decoding: each invalid sequence, as the longest start of a valid one (at least one
// byte), becomes U+FFFD.
std::string Lossy(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    if (Character(text, at, length)) {
      out.append(text.substr(at, length));
      at += length;
      continue;
    }
    // The longest prefix, of two or three bytes, that some valid sequence starts with. Only the
    // second byte of a sequence has a range narrower than 80..BF, so one filler shows it.
    size_t taken = 1;
    for (size_t n = 3; n >= 2 && taken == 1; --n) {
      if (at + n > text.size()) continue;
      std::string probe(text.substr(at, n));
      probe.resize(4, '\x80');
      for (size_t full = n + 1; full <= 4; ++full) {
        size_t got = 0;
        if (Character(std::string_view(probe).substr(0, full), 0, got) && got == full) taken = n;
      }
    }
    Append(out, 0xFFFD);
    at += taken;
  }
  return out;
}

std::string FromBase64(std::string_view json) {
  const std::string_view b64 = json.substr(1, json.size() - 2);
  Check(b64.size() % 4 == 0, "base64 comes in groups of four");
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < b64.size(); i += 4) {
    uint32_t group = 0;
    int pads = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = b64[i + k];
      if (c == '=') {
        Check(i + 4 == b64.size() && k >= 2, "padding only at the end");
        ++pads;
        group <<= 6;
        continue;
      }
      Check(pads == 0, "nothing after padding");
      const int v = value(c);
      Check(v >= 0, "only base64's alphabet");
      group = (group << 6) | static_cast<uint32_t>(v);
    }
    out += static_cast<char>(group >> 16);
    if (pads < 2) out += static_cast<char>((group >> 8) & 0xFF);
    if (pads < 1) out += static_cast<char>(group & 0xFF);
  }
  return out;
}

// What a terminal would act on: C0 controls, DEL, and C1 controls in any encoding a terminal
// takes (a bare byte 80..9F in an 8-bit one, or U+0080..U+009F).
bool HasControl(std::string_view text) {
  for (size_t at = 0, length = 0; at < text.size(); at += length) {
    const std::optional<char32_t> code = Character(text, at, length);
    if (!code) return true;  // the writer escapes invalid bytes, so none may be left
    if (*code < 0x20 || *code == 0x7F || (*code >= 0x80 && *code <= 0x9F)) return true;
  }
  return false;
}

// The name a quoted terminal name stands for, undoing its escapes.
std::string Unquote(std::string_view quoted) {
  Check(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"', "a quoted name is in quotes");
  std::string out;
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    const char c = quoted[i];
    Check(c != '"', "a quote inside a quoted name is escaped");
    if (c != '\\') {
      out += c;
      continue;
    }
    Check(i + 2 < quoted.size(), "an escape is whole");
    const char e = quoted[++i];
    if (e == 'n') out += '\n';
    else if (e == 'r') out += '\r';
    else if (e == 't') out += '\t';
    else if (e == '"' || e == '\\') out += e;
    else if (e == 'x' || e == 'u') {
      const size_t digits = e == 'x' ? 2 : 4;
      Check(i + digits + 1 < quoted.size(), "a hex escape is whole");
      unsigned value = 0;
      for (size_t k = 1; k <= digits; ++k) {
        const int digit = Hex(quoted[i + k]);
        Check(digit >= 0, "a hex escape has hex digits");
        value = value * 16 + static_cast<unsigned>(digit);
      }
      i += digits;
      if (e == 'x') out += static_cast<char>(value);
      else Append(out, value);
    } else {
      Check(false, "only the escapes the writer makes");
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = Valid(text);
  Check(zevastl::IsValidUtf8(text) == valid, "the writer and the definition agree on what is UTF-8");

  const std::string json = zevastl::JsonString(text);
  Check(Valid(json), "a JSON string is valid UTF-8");
  const std::string parsed = ParseJsonString(json);
  Check(Valid(parsed), "what a JSON string stands for is valid UTF-8");
  if (valid) Check(parsed == text, "a valid text comes back exactly");
  else Check(parsed == Lossy(text), "an invalid sequence is one U+FFFD");

  const std::string member = zevastl::JsonTextMember("k", text);
  const std::string plain = "\"k\": " + json;
  if (valid) {
    Check(member == plain, "no bytes beside a valid text");
  } else {
    const std::string prefix = plain + ", \"k_bytes\": ";
    Check(member.substr(0, prefix.size()) == prefix, "the bytes follow the text");
    Check(FromBase64(member.substr(prefix.size())) == text, "the bytes come back");
  }

  const std::string shown = zevastl::TerminalText(text);
  Check(!HasControl(shown), "a terminal text holds no control character");
  const std::string name = zevastl::TerminalName(text);
  Check(!HasControl(name), "a terminal name holds no control character");
  if (name != text) Check(Unquote(name) == text, "a quoted name reads back as the name");
  Check(Unquote(zevastl::TerminalQuoted(text)) == text, "a quoted solid name reads back as the name");
  return 0;
}
