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

#include <cstring>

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

// Whether the file's length agrees with the facet count at offset 80, as that of every binary
// file does. The buffer stands anywhere afterwards.
bool CouldBeBinary(ZEVADefaultBinaryBuffer& buffer) {
  const uint64_t size = buffer.GetFileSize();
  if (size < kDataOffset) return false;
  buffer.SetPosition(kHeaderSize);
  return BinaryRecordsFit(buffer.ReadULngInt(), size);
}

// The offset of a "solid" that stands after an optional UTF-8 byte-order mark and blanks, tabs and
// line ends at the file's start, as other programs write text files; false when there is none.
bool FindIndentedSolid(ZEVABuffer& buffer, uint64_t& start) {
  buffer.SetPosition(0);
  char mark[kByteOrderMarkSize];
  if (ReadAvailable(buffer, mark, sizeof mark) != sizeof mark || std::memcmp(mark, kByteOrderMark, sizeof mark) != 0)
    buffer.SetPosition(0);
  for (int byte = buffer.PeekChar(); byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
       byte = buffer.PeekChar())
    buffer.ReadChar();
  start = buffer.GetPosition();
  char keyword[KeywordLength(kSolid) + 1];
  const size_t got = ReadAvailable(buffer, keyword, KeywordLength(kSolid));
  keyword[got] = '\0';
  return got == KeywordLength(kSolid) && _stricmp(keyword, kSolid) == 0;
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
  textStart_ = 0;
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
    // A file the binary form cannot describe is not binary, whatever its first bytes: when it is
    // text that merely does not start with its keyword, it is read from that keyword.
    uint64_t solid = 0;
    if (fileFormat == ZEVASTLFileFormatBinary && !CouldBeBinary(*buffer) && FindIndentedSolid(*buffer, solid)) {
      fileFormat = ZEVASTLFileFormatText;
      textStart_ = solid;
    }
  } catch (const ZEVAException&) {
    ZEVAErrorEvent::Fire(kReadError);
    textStart_ = 0;
    ResetBufferToPosition(0);
    fileFormat = ZEVASTLFileFormatText;
    return ZEVAResultCode::Failure;
  }
  ResetBufferToPosition(fileFormat == ZEVASTLFileFormatText ? textStart_ : 0);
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

bool ZEVASTLFmtRdr::IsDataComplete() const noexcept { return dataSection_.IsValid() && dataSection_->IsComplete(); }

ZEVAResult ZEVASTLFmtRdr::ReadTextFacetLines(const uint64_t* indices, uint64_t n, uint64_t* lines) {
  if (!dataSection_.IsValid()) return ZEVAResultCode::Failure;
  return dataSection_->ReadTextFacetLines(indices, n, lines);
}
