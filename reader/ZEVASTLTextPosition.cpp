// Lines and columns of problems in text files, counted from the file's start when asked for.
#include "ZEVASTLTextPosition.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Turns the byte offset of a text problem into an event text with its line and, where a token is
// at fault, its column. Describe picks the question for each kind of problem. It asks the Locator,
// which counts line ends in blocks up to the offset and keeps its state for the next question, and
// it quotes the bytes there through Token. Offsets in ascending order therefore cost one walk,
// while a smaller one starts again from byte 0.
constexpr size_t kBlock = size_t{1} << 18;
constexpr size_t kShownToken = 32;
// Enough for two words of a shown token and the blanks between them.
constexpr size_t kTokenWindow = 256;

// Vertical tab and form feed separate tokens but end no line in WalkTo.
constexpr bool IsSpace(uint8_t c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

void AppendShown(std::string& out, uint8_t c) {
  if (c >= 32 && c < 127 && c != '"' && c != '\\') {
    out += static_cast<char>(c);
  } else {
    char escape[8];
    // The longest result, such as \x1B, takes four characters and the terminator, so it fits the
    // eight bytes.
    std::snprintf(escape, sizeof escape, "\\x%02X", c);
    out += escape;
  }
}

}  // namespace

namespace ZEVASTLTextPosition {

// Takes in the bytes from at_ up to but not including offset, so line_ and lineStart_ then
// describe the byte at offset itself. Stopping exactly there matters, because the state cannot be
// wound back, only reset.
void Locator::WalkTo(uint64_t offset) {
  if (offset < at_) {
    at_ = 0;
    line_ = 1;
    lineStart_ = 0;
    contentLine_ = 1;
    afterCarriageReturn_ = false;
  }
  while (at_ < offset) {
    if (!block_) block_.reset(new uint8_t[kBlock]);
    const uint8_t* const block = block_.get();
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, offset - at_));
    const size_t got = file_.ReadAt(at_, block_.get(), want);
    // line_ and contentLine_ stay as the last byte left them.
    if (got == 0) {
      // Past the end of the file: the position just after its last byte.
      at_ = offset;
      return;
    }
    for (size_t i = 0; i < got; ++i) {
      const uint8_t c = block[i];
      const uint64_t here = at_ + i;
      if (afterCarriageReturn_) {
        afterCarriageReturn_ = false;
        // The line feed of a carriage return and line feed belongs to the line the return ended.
        if (c == '\n') {
          lineStart_ = here + 1;
          continue;
        }
      }
      // Trailing blank lines raise line_ but not this: after "a\n\n" line_ is 3 and contentLine_
      // still 1.
      if (!IsSpace(c)) contentLine_ = line_;
      if (c == '\n' || c == '\r') {
        ++line_;
        lineStart_ = here + 1;
        afterCarriageReturn_ = c == '\r';
      }
    }
    at_ += got;
  }
}

Position Locator::Locate(uint64_t offset) {
  WalkTo(offset);
  // With a line starting at offset 10, offset 12 gives column 3.
  return Position{line_, offset - lineStart_ + 1};
}

uint64_t Locator::LastContentLine(uint64_t end) {
  WalkTo(end);
  return contentLine_;
}

void LocateLines(ZEVAFile& file, const uint64_t* offsets, size_t count, uint64_t* lines) {
  Locator locator(file);
  for (size_t i = 0; i < count; ++i) lines[i] = locator.Locate(offsets[i]).line;
}

std::string Token(ZEVAFile& file, uint64_t offset, bool twoWords) {
  uint8_t window[kTokenWindow];
  const size_t got = file.ReadAt(offset, window, sizeof window);
  size_t length = 0;
  while (length < got && !IsSpace(window[length])) ++length;
  if (twoWords && length > 0) {
    size_t second = length;
    while (second < got && (window[second] == ' ' || window[second] == '\t')) ++second;
    // A line end stops the scan for blanks and is refused here, so the second word is taken only
    // from the same line.
    if (second > length && second < got && !IsSpace(window[second])) {
      length = second;
      while (length < got && !IsSpace(window[length])) ++length;
    }
  }
  std::string shown;
  for (size_t i = 0; i < std::min(length, kShownToken); ++i) AppendShown(shown, window[i]);
  // The limit counts bytes of the file, so a token of escaped bytes can show up to 128 characters
  // before the dots.
  if (length > kShownToken) shown += "...";
  return shown;
}

ProblemEvent Describe(Locator& locator, const ZEVASTLTextProblem& problem) {
  ZEVAFile& file = locator.File();
  // The numbers go into the text and beside it, from the one place.
  const auto lineAndColumn = [](const Position& at) {
    return ZEVAEventPosition{.line = at.line, .column = at.column};
  };
  const auto prefix = [](const ZEVAEventPosition& at) {
    // Reads line unchecked, so each case must set it; column may stay empty.
    std::string text = "Line " + std::to_string(*at.line);
    if (at.column) text += ", column " + std::to_string(*at.column);
    return text + ": ";
  };
  switch (problem.kind) {
    case ZEVASTLTextProblem::kKeyword: {
      const ZEVAEventPosition at = lineAndColumn(locator.Locate(problem.offset));
      // A blank in the expected keyword makes Token show two words, so that like is compared with
      // like.
      const std::string expected = problem.expected ? problem.expected : "";
      return {prefix(at) + "expected \"" + expected + "\", found \"" +
                  Token(file, problem.offset, expected.find(' ') != std::string::npos) + "\".\n",
              at};
    }
    case ZEVASTLTextProblem::kNumber: {
      const ZEVAEventPosition at = lineAndColumn(locator.Locate(problem.offset));
      return {prefix(at) + "\"" + Token(file, problem.offset) + "\" is not a number.\n", at};
    }
    case ZEVASTLTextProblem::kEndInFacet: {
      // The end of the data has no token, hence no column, and blank lines at the end are not
      // counted.
      const ZEVAEventPosition at{.line = locator.LastContentLine(problem.offset)};
      return {prefix(at) + "the file ends inside a facet.\n", at};
    }
    case ZEVASTLTextProblem::kEndInKeyword: {
      const ZEVAEventPosition at{.line = locator.Locate(problem.offset).line};
      return {prefix(at) + "the file ends inside a keyword.\n", at};
    }
    case ZEVASTLTextProblem::kMoreVertices: {
      const ZEVAEventPosition at = lineAndColumn(locator.Locate(problem.offset));
      return {prefix(at) + "a facet with more than three vertices; the first three are kept.\n", at};
    }
    case ZEVASTLTextProblem::kWordsAfter: {
      const ZEVAEventPosition at = lineAndColumn(locator.Locate(problem.offset));
      const std::string keyword = problem.expected ? problem.expected : "";
      return {prefix(at) + "\"" + Token(file, problem.offset) + "\" after \"" + keyword + "\" is ignored.\n", at};
    }
    case ZEVASTLTextProblem::kFacetExpected: {
      const ZEVAEventPosition at = lineAndColumn(locator.Locate(problem.offset));
      return {prefix(at) + "expected \"facet\" or \"endsolid\", found \"" + Token(file, problem.offset) + "\".\n", at};
    }
    // The walk excludes its end, so the added 1 takes in the keyword's first byte: for a keyword
    // at offset 80 it runs to 81. Without it the line would be that of the content before the
    // keyword.
    case ZEVASTLTextProblem::kNoEndSolid: {
      // At the next solid's keyword, that keyword's line; at the end, the last line that says something.
      const ZEVAEventPosition at{.line = locator.LastContentLine(problem.offset + 1)};
      return {prefix(at) + "a solid without \"endsolid\".\n", at};
    }
    case ZEVASTLTextProblem::kNone:
      break;
  }
  return {};
}

}  // namespace ZEVASTLTextPosition
