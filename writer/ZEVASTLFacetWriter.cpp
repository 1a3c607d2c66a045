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
  uint8_t bytes[kRecordSize];
  RenderBinaryFacet(facet, translateAttributes, bytes);
  return buffer_->WriteBytes(bytes, kRecordSize);
}

size_t ZEVASTLFacetWriter::RenderBinaryFacet(const ZEVASTLDatFacet* facet, bool translateAttributes,
                                             uint8_t* out) noexcept {
  if (!facet) return 0;
  double values[kRecordFloats];
  facet->GetValues(values);
  // IEEE narrowing rounds to nearest and takes values beyond the float range to infinities.
  ZEVASTLFormat::Record record;
  for (size_t v = 0; v < kRecordFloats; ++v) record.values[v] = static_cast<float>(values[v]);
  record.attribute = AttributeWord(*facet, translateAttributes);
  ZEVASTLFormat::StoreRecord(out, record);
  return kRecordSize;
}

ZEVAResult ZEVASTLFacetWriter::WriteBinaryFacetBuffer(const uint8_t* data, uint64_t size) {
  if (!buffer_ || !data) return ZEVAResultCode::Success;
  return buffer_->WriteBytes(data, size);
}

namespace {

// The longest shortest form of a double has 24 characters, of a float 15.
constexpr size_t kNumberRoom = 24;
constexpr size_t kBlockRoom = ZEVASTLWrittenForm::kFacetNormal.size() + ZEVASTLWrittenForm::kOuterLoopFirstVertex.size() +
                              2 * ZEVASTLWrittenForm::kNextVertex.size() + ZEVASTLWrittenForm::kEndFacet.size() +
                              kRecordFloats * (kNumberRoom + 1);

// One text block at out, which has room for kBlockRoom bytes; its end.
template <class Number>
char* RenderTextBlock(const Number (&values)[kRecordFloats], char* out) noexcept {
  using namespace ZEVASTLWrittenForm;
  char* const limit = out + kBlockRoom;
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
  return out;
}

// A facet's block at the precision: a float one narrowed as the binary form narrows, to the
// nearest float, beyond its range to infinities.
char* RenderFacetBlock(const ZEVASTLDatFacet& facet, ZEVASTLTextPrecision precision, char* out) noexcept {
  double values[kRecordFloats];
  facet.GetValues(values);
  if (precision == ZEVASTLTextPrecisionDouble) return RenderTextBlock(values, out);
  float narrowed[kRecordFloats];
  for (size_t v = 0; v < kRecordFloats; ++v) narrowed[v] = static_cast<float>(values[v]);
  return RenderTextBlock(narrowed, out);
}

}  // namespace

// A whole block is composed on the stack and handed to the buffer in one write: the numbers'
// conversions dominate, and a single copy per block keeps the rest out of their way.
template <class Number>
ZEVAResult ZEVASTLFacetWriter::WriteTextBlock(const Number (&values)[kRecordFloats]) {
  char block[kBlockRoom];
  const char* const end = RenderTextBlock(values, block);
  return text_->WriteBytes(block, static_cast<uint64_t>(end - block));
}

ZEVAResult ZEVASTLFacetWriter::WriteTextFacet(ZEVASTLDatFacet* const& facet) {
  if (!buffer_ || !facet) return ZEVAResultCode::Success;
  if (!text_) return ZEVAResultCode::Failure;
  char block[kBlockRoom];
  const char* const end = RenderFacetBlock(*facet, precision_, block);
  return text_->WriteBytes(block, static_cast<uint64_t>(end - block));
}

size_t ZEVASTLFacetWriter::RenderTextFacet(const ZEVASTLDatFacet* facet, ZEVASTLTextPrecision precision,
                                           char* out) noexcept {
  if (!facet) return 0;
  return static_cast<size_t>(RenderFacetBlock(*facet, precision, out) - out);
}

size_t ZEVASTLFacetWriter::TextFacetRoom() noexcept { return kBlockRoom; }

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
