// The header section of a binary file.
#include "ZEVASTLHdrSectionWriter.h"

#include "ZEVASTLHdrEntWriter.h"

#include <memory>

// Makes one header entity writer on the section's buffer, forwards the text and default colour to
// it, and deletes it with the section.
ZEVASTLHdrSectionWriter::ZEVASTLHdrSectionWriter(const ZEVABufferHandle& buffer) : ZEVASectionWriter(buffer) {
  auto entity = std::make_unique<ZEVASTLHdrEntWriter>(GetBuffer());
  // The unique_ptr keeps ownership until the list holds the pointer, so an exception from Add
  // leaks nothing.
  entities_.Add(entity.get());
  entity.release();
}

ZEVASTLHdrSectionWriter::~ZEVASTLHdrSectionWriter() {
  zevaArrayDeleteAll(entities_);
  entities_.Free();
}

ZEVASTLHdrEntWriter* ZEVASTLHdrSectionWriter::GetHeaderEntityWriter() const noexcept {
  // The cast relies on the first entry being the one the constructor added.
  return entities_.IsEmpty() ? nullptr : static_cast<ZEVASTLHdrEntWriter*>(entities_[0]);
}

ZEVAResult ZEVASTLHdrSectionWriter::SetText(std::string_view text) {
  ZEVASTLHdrEntWriter* entity = GetHeaderEntityWriter();
  if (!entity) return ZEVAResultCode::Failure;
  return entity->SetText(text);
}

ZEVAResult ZEVASTLHdrSectionWriter::SetDefaultColor(const ZEVARGBColor& color) {
  ZEVASTLHdrEntWriter* entity = GetHeaderEntityWriter();
  if (!entity) return ZEVAResultCode::Failure;
  return entity->SetDefaultColor(color);
}
