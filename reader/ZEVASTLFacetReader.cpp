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

// Always inlined, as are the facet read and its steps: with the keyword's length a constant,
// taking the keyword is one load and one store, in place of a copy of a length known only when it
// runs, and a call, seven times a facet.
[[gnu::always_inline]] inline KeywordRead ReadKeyword(ZEVADefaultTxtBuffer& text, const char* keyword, size_t length,
                                                      bool stringent) {
  char taken[kLongestKeyword + 1];
  if (text.ReadAsciiStringWithoutLineFeed(taken, length).IsFailure()) return KeywordRead::kEndOfData;
  if (stringent && _stricmp(taken, keyword) != 0) return KeywordRead::kOther;
  return KeywordRead::kTaken;
}

// What stopped a facet, noted apart from the facet's read so that the path of a sound facet
// keeps no more values alive across its calls than the reads themselves need.
[[gnu::cold, gnu::noinline]] void NoteKeywordProblem(ZEVADefaultTxtBuffer& text, KeywordRead read, const char* expected,
                                                     size_t length, ZEVASTLTextProblem& problem) {
  const uint64_t at = text.GetPosition();
  const bool inNormal = expected == kNormal;
  problem = read == KeywordRead::kEndOfData
                ? ZEVASTLTextProblem{ZEVASTLTextProblem::kEndInFacet, at, expected, inNormal}
                : ZEVASTLTextProblem{ZEVASTLTextProblem::kKeyword, at - length, expected, inNormal};
}

[[gnu::cold, gnu::noinline]] void NoteNumberProblem(ZEVADefaultTxtBuffer& text, ZEVASTLTextProblem& problem,
                                                    bool inNormal) {
  // A failed number is not consumed: the buffer stands at it, or at the end of the data.
  const bool atEnd = text.PeekChar() < 0;
  problem = {atEnd ? ZEVASTLTextProblem::kEndInFacet : ZEVASTLTextProblem::kNumber, text.GetPosition(), nullptr,
             inNormal};
}

// The parts of a facet's token sequence that a read takes: the whole facet after its "facet", or
// only some of it for the reads that take a facet again after a problem.
enum class Parts {
  kWhole,             // "normal" to "endfacet"
  kToLastVertex,      // "normal" to the third vertex's numbers
  kLoopToLastVertex,  // "outer loop" to the third vertex's numbers
};

// The token sequence of one text facet after its "facet"; the normal goes to values[0..2] and
// vertex k to values[3k..3k+2], and stored(index) follows each triple as soon as it is read
// (index 0 the normal, 1 to 3 the vertices). Any failure is 0x1000001, with what went wrong in
// problem. The four triples are spelt out: as
// a loop, the loop's pointers would have to outlive every call of the reads.
template <Parts kParts, class Stored>
[[gnu::always_inline]] inline ZEVAResult ReadTextFacetValues(ZEVADefaultTxtBuffer& text, ZEVASTLTextProblem& problem,
                                                             double* values, Stored&& stored) {
  const bool stringent = ZEVASTLOptionDoc::StringentFormatCheck();
  const auto keyword = [&](const char* expected, size_t length) __attribute__((always_inline)) {
    const KeywordRead read = ReadKeyword(text, expected, length, stringent);
    if (read == KeywordRead::kTaken) [[likely]]
      return true;
    NoteKeywordProblem(text, read, expected, length, problem);
    return false;
  };
  const auto triple = [&](size_t index) __attribute__((always_inline)) {
    double* const at = values + 3 * index;
    if (text.Read3Doubles(at[0], at[1], at[2]).IsSuccess()) [[likely]] {
      stored(index);
      return true;
    }
    NoteNumberProblem(text, problem, index == 0);
    return false;
  };
  const auto normal = [&]() __attribute__((always_inline)) {
    return keyword(kNormal, KeywordLength(kNormal)) && triple(0);
  };
  const auto vertices = [&]() __attribute__((always_inline)) {
    return keyword(kOuterLoop, KeywordLength(kOuterLoop)) && keyword(kVertex, KeywordLength(kVertex)) && triple(1) &&
           keyword(kVertex, KeywordLength(kVertex)) && triple(2) && keyword(kVertex, KeywordLength(kVertex)) &&
           triple(3);
  };
  const auto end = [&]() __attribute__((always_inline)) {
    return keyword(kEndLoop, KeywordLength(kEndLoop)) && keyword(kEndFacet, KeywordLength(kEndFacet));
  };
  bool read;
  if constexpr (kParts == Parts::kWhole) read = normal() && vertices() && end();
  else if constexpr (kParts == Parts::kToLastVertex) read = normal() && vertices();
  else read = vertices();
  if (read) [[likely]]
    return ZEVAResultCode::Success;
  return ZEVAResultCode::Failure;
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
  uint8_t bytes[kRecordSize] = {};
  if (buffer_) buffer_->ReadBytes(bytes, kRecordSize);
  facet = MakeBinaryFacet(bytes, format, ZEVASTLOptionDoc::TranslateAttributes());
  return ZEVAResultCode::Success;
}

ZEVASTLDatFacet* ZEVASTLFacetReader::MakeBinaryFacet(const uint8_t* bytes, ZEVASTLColorFormat format, bool translate) {
  const Record record = LoadRecord(bytes);
  ZEVARGBColor color;
  if (translate) color = DecodeAttribute(record.attribute, format);
  auto* facet = new ZEVASTLDatFacet(record.values);
  if (color.IsValid()) {
    ZEVARGBColor* const given = &color;
    facet->SetColor(given);
  }
  return facet;
}

ZEVAResult ZEVASTLFacetReader::ReadTextFacet(ZEVASTLDatFacet*& facet) {
  facet = nullptr;
  if (!text_) return ZEVAResultCode::Failure;
  double v[kRecordFloats];
  const ZEVAResult result = ReadTextFacetValues<Parts::kWhole>(*text_, problem_, v, [](size_t) {});
  if (result.IsFailure()) return result;
  facet = new ZEVASTLDatFacet(v);
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASTLFacetReader::ReadTextFacetBuffer(uint8_t* record) {
  if (!record) return ZEVAResultCode::InvalidArgument;
  if (!text_) return ZEVAResultCode::Failure;
  // Each triple goes to the record once read, so that a failed facet leaves what it read.
  double v[kRecordFloats];
  const ZEVAResult result = ReadTextFacetValues<Parts::kWhole>(*text_, problem_, v, [&](size_t index) {
    for (size_t i = 3 * index; i < 3 * index + 3; ++i)
      StoreLE32(record + 4 * i, std::bit_cast<uint32_t>(static_cast<float>(v[i])));
  });
  if (result.IsFailure()) return result;
  StoreLE16(record + kAttributeOffset, 0);
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASTLFacetReader::ReadTextFacetToLastVertex(double* values) {
  if (!text_ || !values) return ZEVAResultCode::Failure;
  return ReadTextFacetValues<Parts::kToLastVertex>(*text_, problem_, values, [](size_t) {});
}

ZEVAResult ZEVASTLFacetReader::ReadTextLoopToLastVertex(double* values) {
  if (!text_ || !values) return ZEVAResultCode::Failure;
  return ReadTextFacetValues<Parts::kLoopToLastVertex>(*text_, problem_, values, [](size_t) {});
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
