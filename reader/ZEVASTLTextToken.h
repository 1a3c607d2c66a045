// A look at the next token of a text buffer, for the reads that find their way again after a
// facet they could not take: where it stands, how it begins, whether a line end came before it.
#pragma once

#include <cstddef>
#include <cstdint>

class ZEVADefaultTxtBuffer;

// A token is a run of bytes up to white space (the text buffer's: blank, tab, line feed, carriage
// return, vertical tab, form feed) or the end of the data. Only its first kKept bytes are kept,
// which is more than any keyword has: the look is the same for a token of any length.
struct ZEVASTLTextToken {
  static constexpr size_t kKept = 16;

  bool found = false;         // false: only white space, or nothing, up to the end of the data
  bool afterLineEnd = false;  // a line end stood in the white space before it
  bool endsData = false;      // the data end right after it
  uint64_t offset = 0;        // of its first byte
  size_t length = 0;          // of the token, or kKept + 1 for any longer one
  char lower[kKept] = {};     // its first bytes, ASCII capitals made small

  // Skips the white space at the buffer's position and looks at the token after it, leaving the
  // buffer at the token's first byte (or at the end of the data). Throws ZEVAException when the
  // file cannot be read.
  static ZEVASTLTextToken Next(ZEVADefaultTxtBuffer& text);
  // Moves the buffer from the token's first byte to the byte after it.
  void SkipIn(ZEVADefaultTxtBuffer& text) const;

  // Whether it begins with keyword, ASCII case ignored (keyword in small letters).
  bool StartsWith(const char* keyword) const noexcept;
  // Whether the data end inside keyword: the token runs to the end and is a shorter start of it.
  bool IsCutOf(const char* keyword) const noexcept;
};
