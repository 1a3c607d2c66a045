// The file-level reader of an STL file.
#include "ZEVASTLFmtRdr.h"

#include "ZEVADefaultBinaryBuffer.h"
#include "ZEVADefaultTxtBuffer.h"
#include "ZEVAEvent.h"
#include "ZEVAException.h"
#include "ZEVAPlatform.h"
#include "ZEVASTLBufferKind.h"
#include "ZEVASTLDatSectionRdr.h"
#include "ZEVASTLFormat.h"
#include "ZEVASTLHdrSectionRdr.h"

namespace {

using namespace ZEVASTLFormat;

constexpr char kReadError[] = "Error while reading file.\n";

// Up to count bytes, fewer only where the file ends: detection decides on what the file holds,
// however short it is.
size_t ReadAvailable(ZEVABuffer& buffer, char* out, size_t count) {
  size_t got = 0;
  while (got < count && buffer.PeekChar() >= 0) out[got++] = buffer.ReadChar();
  return got;
}

// The bytes after the header of a file that starts with "solid": in a binary file they are the
// facet count and the first record, which hardly ever look like text all through.
bool LookAheadIsText(ZEVABuffer& buffer) {
  for (size_t i = 0; i < kLookAheadSize; ++i) {
    const int byte = buffer.PeekChar();
    if (byte < 0) return true;
    buffer.ReadChar();
    if (!IsTextByte(static_cast<uint8_t>(byte))) return false;
  }
  return true;
}

}  // namespace

ZEVASTLFmtRdr::ZEVASTLFmtRdr(const ZEVAFileHandle& file) : ZEVAFormatReader(file) {
  if (file.IsValid() && file->IsValidFile()) buffer_ = ZEVABufferHandle(new ZEVADefaultBinaryBuffer(file, false));
  CreateHdrSection();
}

ZEVASTLFmtRdr::ZEVASTLFmtRdr(const ZEVASTLFmtRdr& other) = default;

ZEVASTLFmtRdr::~ZEVASTLFmtRdr() {
  dataSection_ = ZEVASTLDatSectionRdrHandle();
  headerSection_ = ZEVASTLHdrSectionRdrHandle();
}

void ZEVASTLFmtRdr::CreateHdrSection() {
  ZEVASTLHdrSectionRdrHandle section(new ZEVASTLHdrSectionRdr(buffer_));
  zevaArrayClear(headerSections_);
  headerSection_ = section;
  zevaArrayAdd(headerSections_, static_cast<ZEVASectionReader*>(section));
}

void ZEVASTLFmtRdr::CreateDataSection(ZEVASTLFileFormat format) {
  ZEVASTLDatSectionRdrHandle section(new ZEVASTLDatSectionRdr(buffer_, format));
  zevaArrayClear(dataSections_);
  dataSection_ = section;
  zevaArrayAdd(dataSections_, static_cast<ZEVASectionReader*>(section));
}

ZEVAResult ZEVASTLFmtRdr::DetermineFileType(ZEVASTLFileFormat& fileFormat, ZEVASTLByteAlignment& byteAlignment) {
  byteAlignment = ZEVASTLByteAlignmentDefault;
  fileFormat = ZEVASTLFileFormatText;
  auto* buffer = dynamic_cast<ZEVADefaultBinaryBuffer*>(buffer_.Get());
  if (!buffer) {
    ZEVAErrorEvent::Fire(kReadError);
    return ZEVAResultCode::Failure;
  }
  try {
    buffer->SetEndianness(ZEVAEndianLittle);
    char start[kHeaderSize + 1];
    const size_t keyword = KeywordLength(kSolid);
    const size_t got = ReadAvailable(*buffer, start, keyword);
    start[got] = '\0';
    if (got < keyword || _stricmp(start, kSolid) != 0) {
      fileFormat = ZEVASTLFileFormatBinary;
    } else if (ReadAvailable(*buffer, start + keyword, kHeaderSize - keyword) == kHeaderSize - keyword &&
               !LookAheadIsText(*buffer)) {
      fileFormat = ZEVASTLFileFormatBinary;
    }
  } catch (const ZEVAException&) {
    ZEVAErrorEvent::Fire(kReadError);
    ResetBufferToPosition(0);
    fileFormat = ZEVASTLFileFormatText;
    return ZEVAResultCode::Failure;
  }
  ResetBufferToPosition(0);
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASTLFmtRdr::UpdateBuffer(ZEVASTLFileFormat format) {
  buffer_ = ZEVASTLBufferKind::Make(buffer_, format);
  CreateDataSection(format);
  return ZEVAResultCode::Success;
}

ZEVASTLColorFormat ZEVASTLFmtRdr::GetColorFormat() {
  const ZEVASTLColorFormat format =
      headerSection_.IsValid() ? headerSection_->GetColorFormat() : ZEVASTLColorFormatUndetermined;
  if (dataSection_.IsValid()) dataSection_->SetColorFormat(format);
  return format;
}

ZEVAResult ZEVASTLFmtRdr::GetDefaultColor(ZEVARGBColor& color) const {
  if (headerSection_.IsValid()) headerSection_->GetDefaultColor(color);
  return ZEVAResultCode::Success;
}

ZEVADynamicArray<ZEVASTLDatBody> ZEVASTLFmtRdr::GetSolidBodies() const {
  if (!dataSection_.IsValid()) return {};
  return dataSection_->GetSolidBodies();
}

bool ZEVASTLFmtRdr::AtLeastOneFacetHasDifferentColor() {
  return dataSection_.IsValid() && dataSection_->AtLeastOneFacetHasDifferentColor();
}
