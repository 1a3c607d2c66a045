// Encoding of binary records, text facet blocks and facet buffers.
#include "ZEVASTLFacetWriter.h"

#include "ZEVADefaultTxtBuffer.h"
#include "ZEVAGeometry.h"
#include "ZEVASTLFormat.h"
#include "ZEVASTLOptionDoc.h"
#include "ZEVASTLWrittenForm.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace {

using ZEVASTLFormat::kRecordFloats;
using ZEVASTLFormat::kRecordSize;


}  // namespace

ZEVASTLFacetWriter::ZEVASTLFacetWriter(const ZEVABufferHandle& buffer)
    : ZEVASTLEntityWriter(buffer), buffer_(buffer.Get()), text_(dynamic_cast<ZEVADefaultTxtBuffer*>(buffer.Get())) {}

ZEVASTLFacetWriter::ZEVASTLFacetWriter(const ZEVASTLFacetWriter& other) = default;

ZEVASTLFacetWriter::~ZEVASTLFacetWriter() = default;

ZEVAResult ZEVASTLFacetWriter::WriteBinaryFacet(ZEVASTLDatFacet* const& facet) {
  return WriteBinaryFacet(facet, ZEVASTLOptionDoc::TranslateAttributes());
}

ZEVAResult ZEVASTLFacetWriter::WriteBinaryFacet(ZEVASTLDatFacet* const& facet, bool translateAttributes) {
  if (!buffer_ || !facet) return ZEVAResultCode::Success;
  double values[kRecordFloats];
  facet->GetValues(values);
  // IEEE narrowing rounds to nearest and takes values beyond the float range to infinities.
  ZEVASTLFormat::Record record;
  for (size_t v = 0; v < kRecordFloats; ++v) record.values[v] = static_cast<float>(values[v]);
  record.attribute = AttributeWord(*facet, translateAttributes);
  uint8_t bytes[kRecordSize];
  ZEVASTLFormat::StoreRecord(bytes, record);
  return buffer_->WriteBytes(bytes, kRecordSize);
}

ZEVAResult ZEVASTLFacetWriter::WriteBinaryFacetBuffer(const uint8_t* data, uint64_t size) {
  if (!buffer_ || !data) return ZEVAResultCode::Success;
  return buffer_->WriteBytes(data, size);
}

// A whole block is composed on the stack and handed to the buffer in one write: the numbers'
// conversions dominate, and a single copy per block keeps the rest out of their way.
template <class Number>
ZEVAResult ZEVASTLFacetWriter::WriteTextBlock(const Number (&values)[kRecordFloats]) {
  using namespace ZEVASTLWrittenForm;
  // The longest shortest form of a double has 24 characters, of a float 15.
  constexpr size_t kNumberRoom = 24;
  constexpr size_t kBlockRoom = kFacetNormal.size() + kOuterLoopFirstVertex.size() + 2 * kNextVertex.size() +
                                kEndFacet.size() + kRecordFloats * (kNumberRoom + 1);
  char block[kBlockRoom];
  char* const limit = block + kBlockRoom;
  char* out = block;
  const auto literal = [&out](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    out += text.size();
  };
  const auto triple = [&out, limit](const Number* v) {
    out = std::to_chars(out, limit, v[0]).ptr;
    *out++ = ' ';
    out = std::to_chars(out, limit, v[1]).ptr;
    *out++ = ' ';
    out = std::to_chars(out, limit, v[2]).ptr;
  };
  literal(kFacetNormal);
  triple(values);
  literal(kOuterLoopFirstVertex);
  triple(values + 3);
  literal(kNextVertex);
  triple(values + 6);
  literal(kNextVertex);
  triple(values + 9);
  literal(kEndFacet);
  return text_->WriteBytes(block, static_cast<uint64_t>(out - block));
}

ZEVAResult ZEVASTLFacetWriter::WriteTextFacet(ZEVASTLDatFacet* const& facet) {
  if (!buffer_ || !facet) return ZEVAResultCode::Success;
  if (!text_) return ZEVAResultCode::Failure;
  double values[kRecordFloats];
  facet->GetValues(values);
  if (precision_ == ZEVASTLTextPrecisionDouble) return WriteTextBlock(values);
  // Narrowed as the binary form narrows: to the nearest float, beyond its range to infinities.
  float narrowed[kRecordFloats];
  for (size_t v = 0; v < kRecordFloats; ++v) narrowed[v] = static_cast<float>(values[v]);
  return WriteTextBlock(narrowed);
}

ZEVAResult ZEVASTLFacetWriter::WriteTextFacetBuffer(const uint8_t* data, uint64_t count) {
  if (!buffer_ || !data) return ZEVAResultCode::Success;
  if (!text_) return ZEVAResultCode::Failure;
  ZEVAResult result;
  for (uint64_t i = 0; i < count && result.IsSuccess(); ++i) {
    const ZEVASTLFormat::Record record = ZEVASTLFormat::LoadRecord(data + i * kRecordSize);
    if (precision_ == ZEVASTLTextPrecisionFloat) {
      result = WriteTextBlock(record.values);
    } else {
      double values[kRecordFloats];
      for (size_t v = 0; v < kRecordFloats; ++v) values[v] = record.values[v];
      result = WriteTextBlock(values);
    }
  }
  return result;
}
