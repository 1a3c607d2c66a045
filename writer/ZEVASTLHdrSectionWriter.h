// The header section of a binary file: owns the one header entity writer that writes it.
#pragma once

#include "ZEVARGBColor.h"
#include "ZEVASTLExport.h"
#include "ZEVASectionWriter.h"

#include <string_view>

class ZEVASTLHdrEntWriter;

// The framework's section write runs the entity writer of the list, which is exactly one header
// entity writer, made with the section on the section's buffer and deleted with it.
class ZEVASTL_API ZEVASTLHdrSectionWriter : public ZEVASectionWriter {
 public:
  explicit ZEVASTLHdrSectionWriter(const ZEVABufferHandle& buffer);
  ZEVASTLHdrSectionWriter(const ZEVASTLHdrSectionWriter&) = delete;
  ZEVASTLHdrSectionWriter& operator=(const ZEVASTLHdrSectionWriter&) = delete;
  ~ZEVASTLHdrSectionWriter() override;

  // Hands the colour to the header entity writer; the last colour set is the one written.
  ZEVAResult SetDefaultColor(const ZEVARGBColor& color);
  // The header's text (ZEVASTLHdrEntWriter::SetText).
  ZEVAResult SetText(std::string_view text);

  // The header entity writer; it stays the section's.
  ZEVASTLHdrEntWriter* GetHeaderEntityWriter() const noexcept;
};
