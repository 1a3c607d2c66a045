// The format writer base: its buffer and its sections, handed out in order.
#include "ZEVAFormatWriter.h"

#include "ZEVACursor.h"

// Hands out the sections of three lists, each call moving on only the cursor of its own list. A
// second pass over the sections needs PreprocessData first, which sets every cursor back to zero.
// Resolve and ReleaseEntityWriters succeed without doing anything unless overridden.
ZEVAFormatWriter::~ZEVAFormatWriter() = default;

ZEVASectionWriter* ZEVAFormatWriter::GetNextHeaderSection() { return ZEVANextItem(headerSections_, headerCursor_); }

ZEVASectionWriter* ZEVAFormatWriter::GetNextFileInfoSection() {
  return ZEVANextItem(fileInfoSections_, fileInfoCursor_);
}

ZEVASectionWriter* ZEVAFormatWriter::GetNextDataSection() { return ZEVANextItem(dataSections_, dataCursor_); }

ZEVAResult ZEVAFormatWriter::PreprocessData() {
  headerCursor_ = fileInfoCursor_ = dataCursor_ = 0;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVAFormatWriter::ReleaseEntityWriters() { return ZEVAResultCode::Success; }
ZEVAResult ZEVAFormatWriter::Resolve() { return ZEVAResultCode::Success; }

ZEVAResult ZEVAFormatWriter::ResetBufferToPosition(uint32_t position) {
  // Nothing in this base assigns buffer_, so a derived class has to set it before positioning can
  // succeed.
  if (!buffer_.IsValid()) return ZEVAResultCode::Failure;
  return buffer_->SetPosition(position);
}
