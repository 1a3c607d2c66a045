// The header section of a binary STL file: one header entity reader.
#pragma once

#include "ZEVARGBColor.h"
#include "ZEVASTLExport.h"
#include "ZEVASTLTypes.h"
#include "ZEVASectionReader.h"

// Keeps the buffer it was made on for good, so it goes on reading through it when the format
// reader moves on to another buffer. Owns its entity reader; the framework's Read runs it.
class ZEVASTL_API ZEVASTLHdrSectionRdr : public ZEVASectionReader {
 public:
  explicit ZEVASTLHdrSectionRdr(const ZEVABufferHandle& buffer);
  ZEVASTLHdrSectionRdr(const ZEVASTLHdrSectionRdr&) = delete;
  ZEVASTLHdrSectionRdr& operator=(const ZEVASTLHdrSectionRdr&) = delete;
  ~ZEVASTLHdrSectionRdr() override;

  // The entity reader's findings: ZEVASTLColorFormatUndetermined and a default colour that is
  // not valid until the header was read. GetDefaultColor returns 0.
  ZEVASTLColorFormat GetColorFormat() const noexcept;
  ZEVAResult GetDefaultColor(ZEVARGBColor& color) const noexcept;
};
