// The data section: binary count and records, or the text solid.
#include "ZEVASTLDatSectionWriter.h"

#include "ZEVAEvent.h"
#include "ZEVASTLFacetWriter.h"
#include "ZEVASTLFormat.h"
#include "ZEVASTLOptionDoc.h"
#include "ZEVASTLWrittenForm.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

constexpr char kTextHasNoColorWarning[] = "File save mode is Text. Attributes will not get translated.";

}  // namespace

ZEVASTLDatSectionWriter::ZEVASTLDatSectionWriter(const ZEVABufferHandle& buffer, ZEVASTLFileFormat saveMode)
    : ZEVASectionWriter(buffer), saveMode_(saveMode) {}

ZEVASTLDatSectionWriter::ZEVASTLDatSectionWriter(const ZEVASTLDatSectionWriter& other)
    : ZEVASectionWriter(other),
      saveMode_(other.saveMode_),
      facets_(zevaArrayCopy(other.facets_)),
      colorFormat_(other.colorFormat_),
      bufferData_(other.bufferData_),
      bufferSize_(other.bufferSize_),
      bufferCount_(other.bufferCount_) {}

ZEVASTLDatSectionWriter::~ZEVASTLDatSectionWriter() {
  bufferData_ = nullptr;
  zevaArrayFree(facets_);
}

ZEVAResult ZEVASTLDatSectionWriter::SetFacets(ZEVADynamicArray<ZEVASTLDatFacet> facets) {
  facets_ = std::move(facets);
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASTLDatSectionWriter::SetFacetBuffer(const uint8_t* data, uint64_t size, uint64_t count) {
  bufferData_ = data;
  bufferSize_ = size;
  bufferCount_ = count;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASTLDatSectionWriter::SetSaveMode(ZEVASTLFileFormat saveMode) {
  saveMode_ = saveMode;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASTLDatSectionWriter::SetColorFormat(ZEVASTLColorFormat colorFormat) {
  colorFormat_ = colorFormat;
  return ZEVAResultCode::Success;
}

uint64_t ZEVASTLDatSectionWriter::BufferRecords() const noexcept {
  return std::min(bufferCount_, bufferSize_ / ZEVASTLFormat::kRecordSize);
}

ZEVAResult ZEVASTLDatSectionWriter::Write() {
  if (saveMode_ != ZEVASTLFileFormatText) return WriteBinaryFile();
  if (ZEVASTLOptionDoc::TranslateAttributes()) ZEVAWarningEvent::Fire(kTextHasNoColorWarning);
  // Numbers are written independently of the process locale, which is therefore left alone.
  return WriteTextFile();
}

ZEVAResult ZEVASTLDatSectionWriter::WriteBinaryFile() {
  const ZEVABufferHandle buffer = GetBuffer();
  const bool fromBuffer = bufferData_ != nullptr;
  uint64_t records = 0;
  if (fromBuffer) {
    records = BufferRecords();
  } else {
    for (ZEVASTLDatFacet* facet : facets_)
      if (facet) ++records;
  }
  if (records > std::numeric_limits<uint32_t>::max()) return ZEVAResultCode::Failure;

  ZEVAResult result;
  if (buffer.IsValid()) {
    uint8_t count[ZEVASTLFormat::kCountSize];
    ZEVASTLFormat::StoreLE32(count, static_cast<uint32_t>(records));
    result &= buffer->WriteBytes(count, sizeof count);
  }
  ZEVASTLFacetWriter facetWriter(buffer);
  if (fromBuffer) {
    result &= facetWriter.WriteBinaryFacetBuffer(bufferData_, records * ZEVASTLFormat::kRecordSize);
  } else {
    // One option value for the whole file, the same one its header was written with.
    const bool translate = ZEVASTLOptionDoc::TranslateAttributes();
    for (ZEVASTLDatFacet* facet : facets_) {
      if (result.IsFailure()) break;
      result &= facetWriter.WriteBinaryFacet(facet, translate);
    }
  }
  if (buffer.IsValid()) result &= buffer->FlushBuffer();
  return result;
}

ZEVAResult ZEVASTLDatSectionWriter::WriteTextFile() {
  const ZEVABufferHandle buffer = GetBuffer();
  ZEVAResult result;
  if (buffer.IsValid()) result &= buffer->WriteAsciiString(ZEVASTLWrittenForm::kSolidLine);
  ZEVASTLFacetWriter facetWriter(buffer);
  if (bufferData_) {
    result &= facetWriter.WriteTextFacetBuffer(bufferData_, BufferRecords());
  } else {
    for (ZEVASTLDatFacet* facet : facets_) {
      if (result.IsFailure()) break;
      result &= facetWriter.WriteTextFacet(facet);
    }
  }
  if (buffer.IsValid()) {
    result &= buffer->WriteAsciiString(ZEVASTLFormat::kEndSolid);
    result &= buffer->FlushBuffer();
  }
  return result;
}
