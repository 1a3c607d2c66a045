// 16-bit text as the framework passes it around, with lossless conversion from and to UTF-8.
#pragma once

#include "ZEVABaseExport.h"

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

// Bytes that are not valid UTF-8 are kept as lone surrogates U+DC80..U+DCFF, so that a name read
// from a file in some other encoding comes back out byte for byte.
class ZEVA_BASE_API ZEVAString {
 public:
  ZEVAString() = default;
  ZEVAString(const char* utf8);
  ZEVAString(std::string_view utf8);
  ZEVAString(std::u16string text) : text_(std::move(text)) {}
  ZEVAString(const char16_t* text) : text_(text ? text : u"") {}

  static ZEVAString FromUtf8(std::string_view utf8);
  std::string ToUtf8() const;

  const std::u16string& Text() const noexcept { return text_; }
  size_t length() const noexcept { return text_.size(); }
  bool isEmpty() const noexcept { return text_.empty(); }

  bool startsWith(const ZEVAString& prefix) const noexcept;
  // The text from index on; empty when index is past the end.
  ZEVAString substring(size_t index) const;
  // ASCII letters lowered; everything else unchanged.
  ZEVAString toLower() const;

  ZEVAString operator+(const ZEVAString& other) const { return ZEVAString(text_ + other.text_); }
  ZEVAString& operator+=(const ZEVAString& other) {
    text_ += other.text_;
    return *this;
  }
  bool operator==(const ZEVAString& other) const noexcept = default;
  auto operator<=>(const ZEVAString& other) const noexcept = default;

 private:
  std::u16string text_;
};

// The text without white space (blank, tab, line feed, carriage return, vertical tab, form feed)
// at either end.
ZEVA_BASE_API ZEVAString ZEVAStringGetTrimmedString(const ZEVAString& text);
