// Where a problem in a text file is: its line and column, found from the file's bytes only when a
// problem is reported, so that reading a sound file never counts lines.
#pragma once

#include "ZEVAEvent.h"
#include "ZEVAFile.h"
#include "ZEVASTLExport.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// What a text read found wrong, and where: the byte offset of the offending token, or of the end
// of the data for the kinds that have no token.
struct ZEVASTLTextProblem {
  enum Kind : uint8_t {
    kNone,
    kKeyword,        // a keyword other than expected
    kNumber,         // a token that is not a number where one must stand
    kEndInFacet,     // the data end inside a facet
    kNoEndSolid,     // a solid ends at the end of the data or at the next solid, without "endsolid"
    kEndInKeyword,   // the data end inside a keyword: the token at offset is the start of one
    kMoreVertices,   // a fourth "vertex" in a facet, at offset
    kWordsAfter,     // words at offset after an ending keyword (expected) on the keyword's line
    kFacetExpected,  // a token where "facet" or "endsolid" must stand
  };
  Kind kind = kNone;
  uint64_t offset = 0;
  // kKeyword: the keyword that should have stood at offset; kWordsAfter: the keyword they follow.
  const char* expected = nullptr;
  // A problem of a facet's read that lies in the facet's normal: its keyword or its numbers.
  bool inNormal = false;
};

namespace ZEVASTLTextPosition {

// Lines count from 1, and a line feed, a carriage return and line feed, or a lone carriage return
// each end one; columns count bytes from 1.
struct Position {
  uint64_t line = 1;
  uint64_t column = 1;
};

// Finds positions by walking the file from its start, and goes on from where the last question
// left it when the next one lies further on, so that the problems of one read, which come in file
// order, cost one walk over the file however many there are. The walks throw ZEVAException when
// the file cannot be read.
class ZEVASTL_API Locator {
 public:
  explicit Locator(ZEVAFile& file) : file_(file) {}
  Locator(const Locator&) = delete;
  Locator& operator=(const Locator&) = delete;

  // The position of the byte at offset.
  Position Locate(uint64_t offset);
  // The line of the last byte before end that is not white space; 1 when there is none.
  uint64_t LastContentLine(uint64_t end);

  ZEVAFile& File() const noexcept { return file_; }

 private:
  void WalkTo(uint64_t offset);

  ZEVAFile& file_;
  std::unique_ptr<uint8_t[]> block_;
  uint64_t at_ = 0;  // the next byte to walk
  uint64_t line_ = 1;
  uint64_t lineStart_ = 0;
  uint64_t contentLine_ = 1;  // the line of the last byte walked that is not white space
  bool afterCarriageReturn_ = false;
};

// The lines of the bytes at the given offsets, which must be in ascending order, in one walk.
ZEVASTL_API void LocateLines(ZEVAFile& file, const uint64_t* offsets, size_t count, uint64_t* lines);

// The token at offset as an event shows it: up to the next white space (with twoWords, through
// the word after the first one on the same line, for a keyword of two words), at most 32 bytes
// and "..." after a longer one, each byte outside printable ASCII, a quotation mark and a
// backslash as \xNN.
ZEVASTL_API std::string Token(ZEVAFile& file, uint64_t offset, bool twoWords = false);

// The event of a problem: its text, and the line (and column) that the text states, as numbers.
struct ProblemEvent {
  std::string text;
  ZEVAEventPosition position;
};

// The event for problem; an empty text and no position for kNone.
ZEVASTL_API ProblemEvent Describe(Locator& locator, const ZEVASTLTextProblem& problem);

}  // namespace ZEVASTLTextPosition
