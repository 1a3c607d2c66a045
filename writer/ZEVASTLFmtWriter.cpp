// The file-level writer.
#include "ZEVASTLFmtWriter.h"

#include "ZEVADefaultBinaryBuffer.h"
#include "ZEVADefaultTxtBuffer.h"
#include "ZEVASTLBufferKind.h"
#include "ZEVASTLDatSectionWriter.h"
#include "ZEVASTLHdrSectionWriter.h"

#include <utility>

// Gathers the settings of one save and builds a fresh pair of header and data sections whenever
// facets or a facet buffer arrive. Save mode, solids and precision are kept here and reach the
// data section in Write, whereas the default colour and header text go straight into the current
// header section and are lost when the pair is replaced. A section keeps the buffer it was made
// on, so UpdateBuffer has to come before the facets. Write runs the data section alone, so a
// binary file's header must already have been written.
ZEVASTLFmtWriter::ZEVASTLFmtWriter(const ZEVAFileHandle& file) : ZEVAFormatWriter(file) {
  // The buffer starts as the binary kind although saveMode_ starts as text, so a text save needs
  // UpdateBuffer as well.
  if (file.IsValid() && file->IsValidFile()) buffer_ = ZEVABufferHandle(new ZEVADefaultBinaryBuffer(file, true));
}

ZEVASTLFmtWriter::ZEVASTLFmtWriter(const ZEVASTLFmtWriter& other)
    : ZEVAFormatWriter(other),
      headerSection_(other.headerSection_),
      dataSection_(other.dataSection_),
      saveMode_(other.saveMode_),
      solids_(other.solids_),
      precision_(other.precision_) {}

ZEVASTLFmtWriter::~ZEVASTLFmtWriter() {
  dataSection_ = ZEVASTLDatSectionWriterHandle();
  headerSection_ = ZEVASTLHdrSectionWriterHandle();
}

ZEVASTLHdrSectionWriter* ZEVASTLFmtWriter::GetHeaderSection() const noexcept { return headerSection_; }
ZEVASTLDatSectionWriter* ZEVASTLFmtWriter::GetDataSection() const noexcept { return dataSection_; }

ZEVAResult ZEVASTLFmtWriter::SetSaveMode(ZEVASTLFileFormat saveMode) {
  saveMode_ = saveMode;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASTLFmtWriter::UpdateBuffer(ZEVASTLFileFormat format) {
  buffer_ = ZEVASTLBufferKind::Make(buffer_, format);
  return ZEVAResultCode::Success;
}

// The lists hold the sections as plain pointers for the framework to walk; the handles own them.
void ZEVASTLFmtWriter::CreateHdrSection() {
  auto* made = new ZEVASTLHdrSectionWriter(buffer_);
  const ZEVASTLHdrSectionWriterHandle section(made);
  // headerSection_ still owns the earlier section here, so the list drops its pointer before the
  // assignment below can delete that section.
  zevaArrayClear(headerSections_);
  zevaArrayAdd<ZEVASectionWriter>(headerSections_, made);
  headerSection_ = section;
}

void ZEVASTLFmtWriter::CreateDataSection(ZEVASTLFileFormat saveMode) {
  auto* made = new ZEVASTLDatSectionWriter(buffer_, saveMode);
  const ZEVASTLDatSectionWriterHandle section(made);
  zevaArrayClear(dataSections_);
  zevaArrayAdd<ZEVASectionWriter>(dataSections_, made);
  dataSection_ = section;
}

ZEVAResult ZEVASTLFmtWriter::SetSolids(std::vector<ZEVASTLSolidRange> solids) {
  solids_ = std::move(solids);
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASTLFmtWriter::SetTextPrecision(ZEVASTLTextPrecision precision) {
  precision_ = precision;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASTLFmtWriter::SetFacets(ZEVADynamicArray<ZEVASTLDatFacet> facets) {
  CreateHdrSection();
  CreateDataSection(saveMode_);
  return dataSection_->SetFacets(std::move(facets));
}

ZEVAResult ZEVASTLFmtWriter::SetFacetBuffer(const uint8_t* data, uint64_t size, uint64_t count) {
  CreateHdrSection();
  CreateDataSection(saveMode_);
  return dataSection_->SetFacetBuffer(data, size, count);
}

ZEVAResult ZEVASTLFmtWriter::SetDefaultColor(const ZEVARGBColor& color) {
  if (!headerSection_.IsValid()) return ZEVAResultCode::Failure;
  return headerSection_->SetDefaultColor(color);
}

ZEVAResult ZEVASTLFmtWriter::SetHeaderText(std::string_view text) {
  if (!headerSection_.IsValid()) return ZEVAResultCode::Failure;
  return headerSection_->SetText(text);
}

ZEVAResult ZEVASTLFmtWriter::Write() {
  if (!dataSection_.IsValid()) return ZEVAResultCode::Failure;
  // Overrides the mode the section was made with, so a SetSaveMode after the facets still counts;
  // the kind of the section's buffer does not follow it.
  dataSection_->SetSaveMode(saveMode_);
  // Passed as a copy, so solids_ remains for a section made later.
  dataSection_->SetSolids(solids_);
  dataSection_->SetTextPrecision(precision_);
  return dataSection_->Write();
}
