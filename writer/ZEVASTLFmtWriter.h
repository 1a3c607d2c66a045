// The file-level writer: owns the file's buffer and its header and data sections.
#pragma once

#include "ZEVADynamicArray.h"
#include "ZEVAFormatWriter.h"
#include "ZEVARGBColor.h"
#include "ZEVASTLDatFacet.h"
#include "ZEVASTLExport.h"
#include "ZEVASTLSolidRange.h"
#include "ZEVASTLTypedHandle.h"
#include "ZEVASTLTypes.h"

#include <cstdint>
#include <string_view>
#include <vector>

// One save: construct on the output file, SetSaveMode and UpdateBuffer with the same mode, hand
// over the facets or a facet buffer (this makes a fresh header and data section on the current
// buffer, replacing any earlier pair together with a default colour set on it), then, for a
// binary file, SetDefaultColor and the framework writer's WriteHeaderSection, and last Write.
// The facets and the facet buffer stay the caller's and must outlive Write. Without a valid file,
// or after UpdateBuffer with a mode other than text and binary, there is no buffer and nothing is
// written.
class ZEVASTL_API ZEVASTLFmtWriter : public ZEVAFormatWriter {
 public:
  explicit ZEVASTLFmtWriter(const ZEVAFileHandle& file);
  // Shares the sections and the buffer of the other writer.
  ZEVASTLFmtWriter(const ZEVASTLFmtWriter& other);
  ZEVASTLFmtWriter& operator=(const ZEVASTLFmtWriter&) = delete;
  ~ZEVASTLFmtWriter() override;

  ZEVAResult SetSaveMode(ZEVASTLFileFormat saveMode);
  ZEVASTLFileFormat GetSaveMode() const noexcept { return saveMode_; }
  // Replaces the buffer by one of the mode's kind at the same place: text for text, little-endian
  // binary for binary, none for any other mode. Sections made before keep the earlier buffer.
  ZEVAResult UpdateBuffer(ZEVASTLFileFormat format);

  // Text only: the named solids, as ranges of the facets or the buffer's records handed over
  // (see ZEVASTLDatSectionWriter), and the precision of the numbers. Both are kept by the format
  // writer and given to the data section when it is written, so they may come before or after
  // the facets.
  ZEVAResult SetSolids(std::vector<ZEVASTLSolidRange> solids);
  ZEVAResult SetTextPrecision(ZEVASTLTextPrecision precision);

  ZEVAResult SetFacets(ZEVADynamicArray<ZEVASTLDatFacet> facets);
  ZEVAResult SetFacetBuffer(const uint8_t* data, uint64_t size, uint64_t count);
  // The colour the binary header announces; a failure, with nothing kept, before there are
  // sections.
  ZEVAResult SetDefaultColor(const ZEVARGBColor& color);
  // The binary header's text in place of the identifying one (ZEVASTLHdrEntWriter::SetText).
  ZEVAResult SetHeaderText(std::string_view text);

  // Writes the data section in the recorded save mode and flushes the buffer: success when every
  // byte reached the file's output, otherwise the first failure; a failure before there are
  // sections.
  ZEVAResult Write();

  // The current sections, null before facets or a facet buffer were handed over; they stay the
  // format writer's.
  ZEVASTLHdrSectionWriter* GetHeaderSection() const noexcept;
  ZEVASTLDatSectionWriter* GetDataSection() const noexcept;

 protected:
  virtual void CreateDataSection(ZEVASTLFileFormat saveMode);

 private:
  void CreateHdrSection();

  ZEVASTLHdrSectionWriterHandle headerSection_;
  ZEVASTLDatSectionWriterHandle dataSection_;
  ZEVASTLFileFormat saveMode_ = ZEVASTLFileFormatText;
  std::vector<ZEVASTLSolidRange> solids_;
  ZEVASTLTextPrecision precision_ = ZEVASTLTextPrecisionDouble;
};
