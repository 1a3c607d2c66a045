// Looks at text tokens one by one, for the reads that find their way again after a broken facet.
#include "ZEVASTLTextToken.h"

#include "ZEVADefaultTxtBuffer.h"

#include <cstring>

namespace {

bool IsSpace(int c) noexcept { return ZEVATextDetail::kSpace[static_cast<unsigned char>(c)]; }

char Lower(int c) noexcept { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

}  // namespace

ZEVASTLTextToken ZEVASTLTextToken::Next(ZEVADefaultTxtBuffer& text) {
  ZEVASTLTextToken token;
  int c = text.PeekChar();
  for (; c >= 0 && IsSpace(c); c = text.PeekChar()) {
    if (c == '\n' || c == '\r') token.afterLineEnd = true;
    text.ReadChar();
  }
  if (c < 0) return token;
  token.found = true;
  token.offset = text.GetPosition();
  // Only the kept bytes are looked at: the rest of a long token is left for SkipIn, so that a
  // token is walked once however long it is.
  for (; token.length <= kKept; ++token.length) {
    c = text.PeekChar();
    if (c < 0) {
      token.endsData = true;
      break;
    }
    if (IsSpace(c)) break;
    if (token.length < kKept) token.lower[token.length] = Lower(c);
    text.ReadChar();
  }
  text.SetPosition(token.offset);
  return token;
}

void ZEVASTLTextToken::SkipIn(ZEVADefaultTxtBuffer& text) const {
  if (!found) return;
  text.SetPosition(offset);
  for (int c = text.PeekChar(); c >= 0 && !IsSpace(c); c = text.PeekChar()) text.ReadChar();
}

bool ZEVASTLTextToken::StartsWith(const char* keyword) const noexcept {
  const size_t length = std::strlen(keyword);
  return found && length <= this->length && length <= kKept && std::memcmp(lower, keyword, length) == 0;
}

bool ZEVASTLTextToken::IsCutOf(const char* keyword) const noexcept {
  const size_t length = std::strlen(keyword);
  return found && endsData && this->length < length && std::memcmp(lower, keyword, this->length) == 0;
}
