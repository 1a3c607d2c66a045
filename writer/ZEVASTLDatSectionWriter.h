// The data section: the facet count and records of a binary file, or the whole text file.
#pragma once

#include "ZEVADynamicArray.h"
#include "ZEVASTLDatFacet.h"
#include "ZEVASTLExport.h"
#include "ZEVASTLSolidRange.h"
#include "ZEVASTLTypes.h"
#include "ZEVASectionWriter.h"

#include <cstdint>
#include <vector>

class ZEVASTLFacetWriter;

// The facets come either as a list of facet pointers or as a facet buffer (consecutive 50-byte
// records: data, size in bytes, record count). When both are set the buffer is written. Neither
// the facets nor the buffer's bytes are copied or freed here: they stay the caller's and must
// live, unchanged, until Write has returned.
//
// Binary: a 32-bit count, then exactly that many records. From a buffer these are its first
// min(count, size / 50) records; from a list every facet that is not null. Every value of the save
// mode other than text is written as binary.
//
// Text without solids: one solid of the writer's fixed name, one block per facet (from a buffer,
// one per record), closed by the bare "endsolid". Text with solids: one block from "solid NAME"
// to "endsolid NAME" per solid, in order, each line ended by a line feed ("solid" and "endsolid"
// alone for an empty name; every line end in a name, LF, CR LF or a lone CR, becomes one blank, so
// that the file reads back as the same solids). The solids are ranges of the facet list's entries
// or of the buffer's records, whichever is written; they must cover them in order, each starting
// where the one before ended, or the text write fails with an error event and writes nothing.
// Binary takes no notice of solids. Numbers follow the text precision (double unless set).
//
// Write ends with the buffer's flush. Its result is success only when every byte reached the
// file's output; otherwise the first failure of the buffer or the file. A binary file that would
// need more records than its 32-bit count can say is not written and fails.
class ZEVASTL_API ZEVASTLDatSectionWriter : public ZEVASectionWriter {
 public:
  ZEVASTLDatSectionWriter(const ZEVABufferHandle& buffer, ZEVASTLFileFormat saveMode);
  // Shares the facet buffer's bytes; the facet list is a new list of the same pointers.
  ZEVASTLDatSectionWriter(const ZEVASTLDatSectionWriter& other);
  ZEVASTLDatSectionWriter& operator=(const ZEVASTLDatSectionWriter&) = delete;
  ~ZEVASTLDatSectionWriter() override;

  // Replaces the facet list by the argument's pointers; the facet buffer is untouched.
  ZEVAResult SetFacets(ZEVADynamicArray<ZEVASTLDatFacet> facets);
  // Records the facet buffer; the facet list is untouched.
  ZEVAResult SetFacetBuffer(const uint8_t* data, uint64_t size, uint64_t count);
  ZEVAResult SetSaveMode(ZEVASTLFileFormat saveMode);
  // Ranges of the facet list or the buffer's records that text writes as named solids; an empty
  // list writes one solid of the fixed name.
  ZEVAResult SetSolids(std::vector<ZEVASTLSolidRange> solids);
  ZEVAResult SetTextPrecision(ZEVASTLTextPrecision precision);
  // Recorded only: the writer produces one attribute-word layout whatever this says.
  ZEVAResult SetColorFormat(ZEVASTLColorFormat colorFormat);

  ZEVASTLFileFormat GetSaveMode() const noexcept { return saveMode_; }
  ZEVASTLColorFormat GetColorFormat() const noexcept { return colorFormat_; }
  const std::vector<ZEVASTLSolidRange>& GetSolids() const noexcept { return solids_; }
  ZEVASTLTextPrecision GetTextPrecision() const noexcept { return precision_; }

  // Text mode warns once, before writing, when colour translation is on: text carries no colour.
  ZEVAResult Write() override;
  ZEVAResult WriteBinaryFile();
  ZEVAResult WriteTextFile();

 private:
  // The records of the facet buffer that are written: no more than its count, and no more than
  // its size holds.
  uint64_t BufferRecords() const noexcept;
  ZEVAResult WriteNamedSolids(ZEVASTLFacetWriter& facetWriter);
  // The count facets of the list from first on as text blocks, after what result says of the
  // write so far (nothing is written after a failure): on the threads of the thread count for
  // a large write, rendered in chunks and written in order, otherwise one by one.
  ZEVAResult WriteTextFacets(ZEVASTLFacetWriter& facetWriter, uint64_t first, uint64_t count, ZEVAResult result);

  ZEVASTLFileFormat saveMode_;
  ZEVADynamicArray<ZEVASTLDatFacet> facets_;
  ZEVASTLColorFormat colorFormat_ = ZEVASTLColorFormatUndetermined;
  const uint8_t* bufferData_ = nullptr;
  uint64_t bufferSize_ = 0;
  uint64_t bufferCount_ = 0;
  std::vector<ZEVASTLSolidRange> solids_;
  ZEVASTLTextPrecision precision_ = ZEVASTLTextPrecisionDouble;
};
