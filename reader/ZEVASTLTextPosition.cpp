// Lines and columns of problems in text files, counted from the file's start when asked for.
#include "ZEVASTLTextPosition.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr size_t kBlock = size_t{1} << 18;
constexpr size_t kShownToken = 32;
// Enough for two words of a shown token and the blanks between them.
constexpr size_t kTokenWindow = 256;

constexpr bool IsSpace(uint8_t c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Walks the file from its start and calls visit(offset, byte, line, lineStart) for each byte
// before end until visit returns false; line and lineStart are those of the byte itself.
template <class Visit>
void Walk(ZEVAFile& file, uint64_t end, Visit&& visit) {
  std::unique_ptr<uint8_t[]> block(new uint8_t[kBlock]);
  uint64_t line = 1;
  uint64_t lineStart = 0;
  bool afterCarriageReturn = false;
  for (uint64_t at = 0; at < end;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, end - at));
    const size_t got = file.ReadAt(at, block.get(), want);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      const uint8_t c = block[i];
      const uint64_t offset = at + i;
      if (afterCarriageReturn) {
        afterCarriageReturn = false;
        // The line feed of a carriage return and line feed belongs to the line the return ended.
        if (c == '\n') {
          lineStart = offset + 1;
          continue;
        }
      }
      if (!visit(offset, c, line, lineStart)) return;
      if (c == '\n' || c == '\r') {
        ++line;
        lineStart = offset + 1;
        afterCarriageReturn = c == '\r';
      }
    }
    at += got;
  }
  // The position just after the last byte walked, for an offset at the end.
  visit(end, 0, line, lineStart);
}

void AppendShown(std::string& out, uint8_t c) {
  if (c >= 32 && c < 127 && c != '"' && c != '\\') {
    out += static_cast<char>(c);
  } else {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", c);
    out += escape;
  }
}

}  // namespace

namespace ZEVASTLTextPosition {

Position Locate(ZEVAFile& file, uint64_t offset) {
  Position position;
  Walk(file, offset, [&](uint64_t at, uint8_t, uint64_t line, uint64_t lineStart) {
    if (at < offset) return true;
    position.line = line;
    position.column = at - lineStart + 1;
    return false;
  });
  return position;
}

void LocateLines(ZEVAFile& file, const uint64_t* offsets, size_t count, uint64_t* lines) {
  if (count == 0) return;
  size_t next = 0;
  Walk(file, offsets[count - 1], [&](uint64_t at, uint8_t, uint64_t line, uint64_t) {
    while (next < count && offsets[next] <= at) lines[next++] = line;
    return next < count;
  });
  for (; next < count; ++next) lines[next] = 1;
}

uint64_t LastContentLine(ZEVAFile& file, uint64_t end) {
  uint64_t last = 1;
  Walk(file, end, [&](uint64_t at, uint8_t c, uint64_t line, uint64_t) {
    if (at < end && !IsSpace(c)) last = line;
    return true;
  });
  return last;
}

std::string Token(ZEVAFile& file, uint64_t offset, bool twoWords) {
  uint8_t window[kTokenWindow];
  const size_t got = file.ReadAt(offset, window, sizeof window);
  size_t length = 0;
  while (length < got && !IsSpace(window[length])) ++length;
  if (twoWords && length > 0) {
    size_t second = length;
    while (second < got && (window[second] == ' ' || window[second] == '\t')) ++second;
    if (second > length && second < got && !IsSpace(window[second])) {
      length = second;
      while (length < got && !IsSpace(window[length])) ++length;
    }
  }
  std::string shown;
  for (size_t i = 0; i < std::min(length, kShownToken); ++i) AppendShown(shown, window[i]);
  if (length > kShownToken) shown += "...";
  return shown;
}

std::string Describe(ZEVAFile& file, const ZEVASTLTextProblem& problem) {
  switch (problem.kind) {
    case ZEVASTLTextProblem::kKeyword: {
      const Position at = Locate(file, problem.offset);
      const std::string expected = problem.expected ? problem.expected : "";
      return "Line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": expected \"" + expected +
             "\", found \"" + Token(file, problem.offset, expected.find(' ') != std::string::npos) + "\".\n";
    }
    case ZEVASTLTextProblem::kNumber: {
      const Position at = Locate(file, problem.offset);
      return "Line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": \"" +
             Token(file, problem.offset) + "\" is not a number.\n";
    }
    case ZEVASTLTextProblem::kEndInFacet:
      return "Line " + std::to_string(LastContentLine(file, problem.offset)) + ": the file ends inside a facet.\n";
    case ZEVASTLTextProblem::kNoEndSolid:
      // At the next solid's keyword, that keyword's line; at the end, the last line that says something.
      return "Line " + std::to_string(LastContentLine(file, problem.offset + 1)) + ": a solid without \"endsolid\".\n";
    case ZEVASTLTextProblem::kNone:
      break;
  }
  return {};
}

}  // namespace ZEVASTLTextPosition
