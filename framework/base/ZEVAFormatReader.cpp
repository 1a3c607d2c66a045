// The format reader base: its buffer and its sections, handed out in order.
#include "ZEVAFormatReader.h"

#include "ZEVACursor.h"

// Walks three section lists, each with its own cursor, so progress through one leaves the others
// where they are. PreprocessData rewinds all three together, while resolving and releasing do
// nothing here and report success, leaving the work to overrides.
ZEVAFormatReader::~ZEVAFormatReader() = default;

ZEVASectionReader* ZEVAFormatReader::GetNextHeaderSection() { return ZEVANextItem(headerSections_, headerCursor_); }

ZEVASectionReader* ZEVAFormatReader::GetNextFileInfoSection() {
  return ZEVANextItem(fileInfoSections_, fileInfoCursor_);
}

ZEVASectionReader* ZEVAFormatReader::GetNextDataSection() { return ZEVANextItem(dataSections_, dataCursor_); }

ZEVAResult ZEVAFormatReader::PreprocessData() {
  // The cursors are private, so an override can rewind them only by calling this version.
  headerCursor_ = fileInfoCursor_ = dataCursor_ = 0;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVAFormatReader::ReleaseEntityReaders() { return ZEVAResultCode::Success; }
ZEVAResult ZEVAFormatReader::Resolve() { return ZEVAResultCode::Success; }

ZEVAResult ZEVAFormatReader::ResetBufferToPosition(uint64_t position) {
  if (!buffer_.IsValid()) return ZEVAResultCode::Failure;
  return buffer_->SetPosition(position);
}
