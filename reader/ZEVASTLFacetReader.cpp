// Facets of both forms: binary records with their colours, and text facet blocks.
#include "ZEVASTLFacetReader.h"

#include "ZEVABuffer.h"
#include "ZEVADefaultTxtBuffer.h"
#include "ZEVAGeometry.h"
#include "ZEVAPlatform.h"
#include "ZEVASTLFormat.h"
#include "ZEVASTLOptionDoc.h"

#include <bit>

namespace {

using namespace ZEVASTLFormat;

enum class KeywordRead { kTaken, kEndOfData, kOther };

KeywordRead ReadKeyword(ZEVADefaultTxtBuffer& text, const char* keyword, size_t length, bool stringent) {
  char taken[kLongestKeyword + 1];
  if (text.ReadAsciiStringWithoutLineFeed(taken, length).IsFailure()) return KeywordRead::kEndOfData;
  if (stringent && _stricmp(taken, keyword) != 0) return KeywordRead::kOther;
  return KeywordRead::kTaken;
}

// The token sequence of one text facet after its "facet"; store(index, x, y, z) receives the
// normal (index 0) and vertices 1 to 3 as soon as each is read. Any failure is 0x1000001, with
// what went wrong in problem.
template <class Store>
ZEVAResult ReadTextFacetValues(ZEVADefaultTxtBuffer& text, ZEVASTLTextProblem& problem, Store&& store) {
  const bool stringent = ZEVASTLOptionDoc::StringentFormatCheck();
  // Only a failure notes what and where it was; the success path notes nothing.
  const auto keyword = [&](const char* expected, size_t length) {
    const KeywordRead read = ReadKeyword(text, expected, length, stringent);
    if (read == KeywordRead::kTaken) [[likely]]
      return true;
    const uint64_t at = text.GetPosition();
    problem = read == KeywordRead::kEndOfData ? ZEVASTLTextProblem{ZEVASTLTextProblem::kEndInFacet, at, expected}
                                              : ZEVASTLTextProblem{ZEVASTLTextProblem::kKeyword, at - length, expected};
    return false;
  };
  const auto triple = [&](size_t index) {
    double x, y, z;
    if (text.Read3Doubles(x, y, z).IsFailure()) [[unlikely]] {
      // A failed number is not consumed: the buffer stands at it, or at the end of the data.
      const bool atEnd = text.PeekChar() < 0;
      problem = {atEnd ? ZEVASTLTextProblem::kEndInFacet : ZEVASTLTextProblem::kNumber, text.GetPosition(), nullptr};
      return false;
    }
    store(index, x, y, z);
    return true;
  };
  if (!keyword(kNormal, KeywordLength(kNormal)) || !triple(0)) return ZEVAResultCode::Failure;
  if (!keyword(kOuterLoop, KeywordLength(kOuterLoop))) return ZEVAResultCode::Failure;
  for (size_t vertex = 1; vertex <= 3; ++vertex)
    if (!keyword(kVertex, KeywordLength(kVertex)) || !triple(vertex)) return ZEVAResultCode::Failure;
  if (!keyword(kEndLoop, KeywordLength(kEndLoop))) return ZEVAResultCode::Failure;
  if (!keyword(kEndFacet, KeywordLength(kEndFacet))) return ZEVAResultCode::Failure;
  return ZEVAResultCode::Success;
}

}  // namespace

ZEVASTLFacetReader::ZEVASTLFacetReader(const ZEVABufferHandle& buffer) : ZEVASTLEntityReader(buffer) {
  buffer_ = buffer.Get();
  text_ = dynamic_cast<ZEVADefaultTxtBuffer*>(buffer_);
}

ZEVASTLFacetReader::ZEVASTLFacetReader(const ZEVASTLFacetReader& other) = default;

ZEVASTLFacetReader::~ZEVASTLFacetReader() = default;

ZEVAResult ZEVASTLFacetReader::ReadBinaryFacet(ZEVASTLDatFacet*& facet, ZEVASTLColorFormat format) {
  facet = nullptr;
  Record record{};
  if (buffer_) {
    uint8_t bytes[kRecordSize];
    buffer_->ReadBytes(bytes, kRecordSize);
    record = LoadRecord(bytes);
  }
  ZEVARGBColor color;
  if (ZEVASTLOptionDoc::TranslateAttributes()) color = DecodeAttribute(record.attribute, format);
  facet = new ZEVASTLDatFacet(record.values);
  if (color.IsValid()) {
    ZEVARGBColor* const given = &color;
    facet->SetColor(given);
  }
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASTLFacetReader::ReadTextFacet(ZEVASTLDatFacet*& facet) {
  facet = nullptr;
  if (!text_) return ZEVAResultCode::Failure;
  double v[kRecordFloats];
  const ZEVAResult result = ReadTextFacetValues(*text_, problem_, [&](size_t index, double x, double y, double z) {
    v[3 * index] = x;
    v[3 * index + 1] = y;
    v[3 * index + 2] = z;
  });
  if (result.IsFailure()) return result;
  facet = new ZEVASTLDatFacet(v);
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASTLFacetReader::ReadTextFacetBuffer(uint8_t* record) {
  if (!record) return ZEVAResultCode::InvalidArgument;
  if (!text_) return ZEVAResultCode::Failure;
  const ZEVAResult result = ReadTextFacetValues(*text_, problem_, [&](size_t index, double x, double y, double z) {
    uint8_t* at = record + 12 * index;
    StoreLE32(at, std::bit_cast<uint32_t>(static_cast<float>(x)));
    StoreLE32(at + 4, std::bit_cast<uint32_t>(static_cast<float>(y)));
    StoreLE32(at + 8, std::bit_cast<uint32_t>(static_cast<float>(z)));
  });
  if (result.IsFailure()) return result;
  StoreLE16(record + kAttributeOffset, 0);
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASTLFacetReader::ExtractColorRGB(const uint16_t& word, ZEVARGBColor& color) noexcept {
  color = DecodeRed0Green5Blue10(word);
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASTLFacetReader::ExtractColorBGR(const uint16_t& word, ZEVARGBColor& color) noexcept {
  color = DecodeBlue0Green5Red10(word);
  return ZEVAResultCode::Success;
}

bool ZEVASTLFacetReader::IsMSBZero(const uint16_t& word) noexcept { return (word & kTopBit) == 0; }
