// A broken text facet looked at again, token by token: kept, passed over in part, or dropped.
#include "ZEVASTLFacetRecovery.h"

#include "ZEVADefaultTxtBuffer.h"
#include "ZEVASTLFacetReader.h"
#include "ZEVASTLTextToken.h"

namespace {

using namespace ZEVASTLFormat;
using Problem = ZEVASTLTextProblem;
using Token = ZEVASTLTextToken;

// "outer loop" is found by its first word, which is how a broken normal ends.
constexpr char kOuter[] = "outer";

// The keywords that cannot belong to a facet's normal: met before "outer loop", they say that the
// facet has none.
bool IsKeywordAfterNormal(const Token& token) noexcept {
  for (const char* keyword : {kVertex, kEndLoop, kEndFacet, kFacet, kEndSolid, kSolid})
    if (token.StartsWith(keyword)) return true;
  return false;
}

bool StartsWithKeyword(const Token& token) noexcept {
  for (const char* keyword : {kSolid, kFacet, kNormal, kOuter, kVertex, kEndLoop, kEndFacet, kEndSolid})
    if (token.StartsWith(keyword)) return true;
  return false;
}

// Whether the token can stand for keyword: it starts with it, or it has its length, as the facet
// read, which takes any characters of the right count, would take it, and is no other keyword.
template <size_t N>
bool Fits(const Token& token, const char (&keyword)[N]) noexcept {
  return token.StartsWith(keyword) || (token.length == KeywordLength(keyword) && !StartsWithKeyword(token));
}

// Takes keyword from the token's start: what follows it in the same token is a word of its own.
template <size_t N>
void Take(ZEVADefaultTxtBuffer& text, const Token& token, const char (&keyword)[N]) {
  if (token.StartsWith(keyword)) text.SetPosition(token.offset + KeywordLength(keyword));
  else token.SkipIn(text);
}

}  // namespace

void ZEVASTLFacetRecovery::FindNextFacet(ZEVADefaultTxtBuffer& text) {
  for (;;) {
    const Token token = Token::Next(text);
    if (!token.found) return;
    for (const char* keyword : {kFacet, kEndSolid, kSolid})
      if (token.StartsWith(keyword) || token.IsCutOf(keyword)) return;
    token.SkipIn(text);
  }
}

void ZEVASTLFacetRecovery::Skip(Outcome& outcome) {
  FindNextFacet(text_);
  // Without anything after it, the facet is one that the data end inside of.
  outcome.verdict = text_.SkipWhiteSpace() ? Verdict::kSkipped : Verdict::kEnded;
}

void ZEVASTLFacetRecovery::End(Outcome& outcome, uint64_t at) {
  outcome.verdict = Verdict::kEnded;
  outcome.problems.push_back({Problem::kEndInFacet, at, nullptr});
}

ZEVASTLFacetRecovery::Outcome ZEVASTLFacetRecovery::AfterFailedRead(uint64_t facetAt) {
  Outcome outcome;
  const Problem first = reader_.GetLastProblem();
  outcome.problems.push_back(first);
  if (first.kind == Problem::kEndInFacet) {
    outcome.verdict = Verdict::kEnded;
    return outcome;
  }
  // A fault outside the normal drops the facet; the read goes on from where the fault stands.
  if (!first.inNormal) {
    Skip(outcome);
    return outcome;
  }
  // The normal runs from after "facet" to "outer loop", whatever stands between. Without its
  // keyword, the facet read took the start of the numbers for it: that is what went wrong.
  text_.SetPosition(facetAt + KeywordLength(kFacet));
  for (bool start = true;; start = false) {
    const Token token = Token::Next(text_);
    // The data end before the facet could: what ended it is the fault already found.
    if (!token.found) {
      outcome.verdict = Verdict::kEnded;
      return outcome;
    }
    if (start && !Fits(token, kNormal)) outcome.problems.front() = {Problem::kKeyword, token.offset, kNormal, true};
    if (token.StartsWith(kOuter)) break;
    if (IsKeywordAfterNormal(token)) {
      if (!start) outcome.problems.push_back({Problem::kKeyword, token.offset, kOuterLoop});
      Skip(outcome);
      return outcome;
    }
    token.SkipIn(text_);
  }
  if (reader_.ReadTextLoopToLastVertex(outcome.values).IsFailure()) {
    const Problem& later = reader_.GetLastProblem();
    if (later.kind == Problem::kEndInFacet) {
      outcome.verdict = Verdict::kEnded;
      return outcome;
    }
    outcome.problems.push_back(later);
    Skip(outcome);
    return outcome;
  }
  for (size_t i = 0; i < 3; ++i) outcome.values[i] = 0.0;
  outcome.zeroNormal = true;
  ReadEnd(outcome);
  return outcome;
}

ZEVASTLFacetRecovery::Outcome ZEVASTLFacetRecovery::AfterTakenFacet(uint64_t facetAt) {
  Outcome outcome;
  text_.SetPosition(facetAt + KeywordLength(kFacet));
  // The same reads as before, over the same bytes: they take the facet as they did the first time.
  double values[kRecordFloats];
  if (reader_.ReadTextFacetToLastVertex(values).IsFailure()) {
    outcome.problems.push_back(reader_.GetLastProblem());
    Skip(outcome);
    return outcome;
  }
  ReadEnd(outcome);
  return outcome;
}

void ZEVASTLFacetRecovery::ReadEnd(Outcome& outcome) {
  // "endloop", after any vertices beyond the third, which are passed over with their numbers.
  bool moreVertices = false;
  for (;;) {
    const Token token = Token::Next(text_);
    if (!token.found) return End(outcome, text_.GetPosition());
    if (token.StartsWith(kVertex)) {
      if (!moreVertices) outcome.problems.push_back({Problem::kMoreVertices, token.offset, nullptr});
      moreVertices = true;
      Take(text_, token, kVertex);
      double number;
      for (size_t i = 0; i < 3 && text_.ReadDouble(number).IsSuccess(); ++i) {
      }
      continue;
    }
    if (Fits(token, kEndLoop)) {
      Take(text_, token, kEndLoop);
      break;
    }
    if (token.IsCutOf(kEndLoop) || token.IsCutOf(kVertex)) return End(outcome, token.offset + token.length);
    outcome.problems.push_back({Problem::kKeyword, token.offset, kEndLoop});
    return Skip(outcome);
  }
  // "endfacet"; words on the line of "endloop" before it are passed over.
  bool onKeywordLine = true;
  bool wordsAfter = false;
  for (;;) {
    const Token token = Token::Next(text_);
    if (!token.found) return End(outcome, text_.GetPosition());
    onKeywordLine = onKeywordLine && !token.afterLineEnd;
    if (Fits(token, kEndFacet)) {
      Take(text_, token, kEndFacet);
      break;
    }
    if (token.IsCutOf(kEndFacet)) return End(outcome, token.offset + token.length);
    if (!onKeywordLine) {
      outcome.problems.push_back({Problem::kKeyword, token.offset, kEndFacet});
      return Skip(outcome);
    }
    if (!wordsAfter) outcome.problems.push_back({Problem::kWordsAfter, token.offset, kEndLoop});
    wordsAfter = true;
    token.SkipIn(text_);
  }
  // The words on the line of "endfacet"; what stands on a later line is the read's to look at.
  outcome.verdict = Verdict::kKept;
  wordsAfter = false;
  for (;;) {
    const Token token = Token::Next(text_);
    if (!token.found || token.afterLineEnd) return;
    for (const char* keyword : {kFacet, kEndSolid, kSolid})
      if (token.StartsWith(keyword) || token.IsCutOf(keyword)) return;
    if (!wordsAfter) outcome.problems.push_back({Problem::kWordsAfter, token.offset, kEndFacet});
    wordsAfter = true;
    token.SkipIn(text_);
  }
}
