// Encoding of binary records, text facet blocks and facet buffers.
#include "ZEVASTLFacetWriter.h"

#include "ZEVADefaultTxtBuffer.h"
#include "ZEVAGeometry.h"
#include "ZEVASTLFormat.h"
#include "ZEVASTLOptionDoc.h"
#include "ZEVASTLWrittenForm.h"

namespace {

using ZEVASTLFormat::kRecordFloats;
using ZEVASTLFormat::kRecordSize;

// Normal, then the three vertices, in record order.
void GatherValues(const ZEVASTLDatFacet& facet, double (&values)[kRecordFloats]) noexcept {
  ZEVAVector normal;
  ZEVAPoint3D vertices[3];
  facet.GetNormal(normal);
  facet.GetVertices(vertices[0], vertices[1], vertices[2]);
  for (size_t axis = 0; axis < 3; ++axis) values[axis] = normal[axis];
  for (size_t vertex = 0; vertex < 3; ++vertex)
    for (size_t axis = 0; axis < 3; ++axis) values[3 + 3 * vertex + axis] = vertices[vertex][axis];
}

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
  ZEVAVector normal;
  ZEVAPoint3D vertices[3];
  facet->GetNormal(normal);
  facet->GetVertices(vertices[0], vertices[1], vertices[2]);
  // IEEE narrowing rounds to nearest and takes values beyond the float range to infinities.
  ZEVASTLFormat::Record record;
  for (size_t axis = 0; axis < 3; ++axis) record.values[axis] = static_cast<float>(normal[axis]);
  for (size_t vertex = 0; vertex < 3; ++vertex)
    for (size_t axis = 0; axis < 3; ++axis)
      record.values[3 + 3 * vertex + axis] = static_cast<float>(vertices[vertex][axis]);
  record.attribute = AttributeWord(*facet, translateAttributes);
  uint8_t bytes[kRecordSize];
  ZEVASTLFormat::StoreRecord(bytes, record);
  return buffer_->WriteBytes(bytes, kRecordSize);
}

ZEVAResult ZEVASTLFacetWriter::WriteBinaryFacetBuffer(const uint8_t* data, uint64_t size) {
  if (!buffer_ || !data) return ZEVAResultCode::Success;
  return buffer_->WriteBytes(data, size);
}

ZEVAResult ZEVASTLFacetWriter::WriteTextBlock(const double (&values)[kRecordFloats]) {
  using namespace ZEVASTLWrittenForm;
  text_->WriteAsciiString(kFacetNormal);
  text_->Write3Doubles(values[0], values[1], values[2]);
  text_->WriteAsciiString(kOuterLoopFirstVertex);
  text_->Write3Doubles(values[3], values[4], values[5]);
  text_->WriteAsciiString(kNextVertex);
  text_->Write3Doubles(values[6], values[7], values[8]);
  text_->WriteAsciiString(kNextVertex);
  text_->Write3Doubles(values[9], values[10], values[11]);
  // The buffer keeps its first failure, so the last write reports any of the block's.
  return text_->WriteAsciiString(kEndFacet);
}

ZEVAResult ZEVASTLFacetWriter::WriteTextFacet(ZEVASTLDatFacet* const& facet) {
  if (!buffer_ || !facet) return ZEVAResultCode::Success;
  if (!text_) return ZEVAResultCode::Failure;
  double values[kRecordFloats];
  GatherValues(*facet, values);
  return WriteTextBlock(values);
}

ZEVAResult ZEVASTLFacetWriter::WriteTextFacetBuffer(const uint8_t* data, uint64_t count) {
  if (!buffer_ || !data) return ZEVAResultCode::Success;
  if (!text_) return ZEVAResultCode::Failure;
  ZEVAResult result;
  for (uint64_t i = 0; i < count && result.IsSuccess(); ++i) {
    const ZEVASTLFormat::Record record = ZEVASTLFormat::LoadRecord(data + i * kRecordSize);
    double values[kRecordFloats];
    for (size_t v = 0; v < kRecordFloats; ++v) values[v] = record.values[v];
    result = WriteTextBlock(values);
  }
  return result;
}
