// The STL document: the object through which the host reads or writes one STL file.
#pragma once

#include "ZEVADocument.h"
#include "ZEVADynamicArray.h"
#include "ZEVARGBColor.h"
#include "ZEVAReader.h"
#include "ZEVASTLDatBody.h"
#include "ZEVASTLDatFacet.h"
#include "ZEVASTLExport.h"
#include "ZEVASTLSolidRange.h"
#include "ZEVASTLTypes.h"

#include <cstdint>
#include <vector>

class ZEVASTLFmtRdr;

// One class serves reading and writing; the factory sets the mode. Loading is lazy: bodies,
// facets and the facet buffer are read from the file, anew, whenever they are asked for. Every
// read keeps its readers (and so its bodies and facets) and its facet buffer until the document
// is destroyed, so that whatever an earlier call handed out stays valid as long as the document.
// The document owns the facets handed to AddFacets and the facet buffer. Nothing thrown inside a
// read or a save leaves the document: it becomes a failure result and an event.
class ZEVASTL_API ZEVASTLDocument : public ZEVADocument {
 public:
  ZEVASTLDocument(bool reading, bool writing);
  ~ZEVASTLDocument() override;

  ZEVAResult GetType(ZEVAString& type) const override;
  ZEVAResult Initialize() override;
  ZEVAResult ProcessUserOptions() override;
  ZEVAResult GetSupportedExportRepTypes(ZEVARepTypes& types) override;
  ZEVAResult GetSupportedImportRepTypes(ZEVARepTypes& requested, ZEVARepTypes& supported) override;
  ZEVAResult GetPreferredExportRepTypes(ZEVARepTypes& types) override;
  bool IsThreadSafe() const override;
  ZEVAResult GetQuorvalExportRep(ZEVARepType& type, ZEVAExportRepresentation*& representation) override;
  ZEVAResult GetQuorvalImportRep(ZEVARepType& type, ZEVAImportRepresentation*& representation) override;
  ZEVAResult DoLoadHeader() override;
  ZEVAResult DoLoad() override;
  // Writes the document's facet buffer, or else its facets, in its save mode. 0 on success;
  // 0x1000001 with an error event when the path is not valid or the file cannot be written.
  ZEVAResult DoSave() override;

  // Appends the pointers in order; the document owns those facets from now on.
  ZEVAResult AddFacets(ZEVADynamicArray<ZEVASTLDatFacet>& facets);
  // A reading document first reads its file (failures show only in events); the read does not
  // add to this list. The list itself is returned, and its facets stay the document's.
  ZEVADynamicArray<ZEVASTLDatFacet>& GetFacets();
  bool AtLeastOneFacetHasDifferentColor() const noexcept { return differentColor_; }
  ZEVAResult GetDefaultColor(ZEVARGBColor& color) const;
  ZEVAResult SetDefaultColor(const ZEVARGBColor& color);
  // Reading document only: reads the file into one buffer of 50-byte records and hands out data,
  // size in bytes and count; the buffer stays the document's. The arguments are untouched unless
  // the read succeeded. 0x1000001 without reading in a document that is not reading.
  ZEVAResult GetFacetBuffer(const uint8_t*& data, uint64_t& size, uint64_t& count);
  // After a successful GetFacetBuffer: the solids its read met, in order, as ranges of the
  // buffer's records, named as GetAllSolidBodies names its bodies and without the solids it makes
  // no body for (those without facets); for a binary file one range with the empty name over all
  // records. Empty after a failed buffer read, and until the first one.
  const std::vector<ZEVASTLSolidRange>& GetFacetBufferSolids() const noexcept { return bufferSolids_; }
  // False when the last read, of either kind, failed or dropped a facet (a facet cut short, or a
  // facet count the file has no room for); true otherwise, and before any read.
  bool IsLastReadComplete() const noexcept { return lastReadComplete_; }
  // For the last read, when it read a text file and succeeded: lines[i] becomes the line (from 1)
  // of the "facet" keyword of record indices[i], counted over all solids in file order as the
  // buffer and the bodies hold them. The file is read again to find them. 0; 0x1000001 (lines
  // then unspecified) after a read of a binary file or a failed read, for an index not below the
  // last read's facet count, or when the file no longer holds that facet.
  ZEVAResult GetFacetLines(const uint64_t* indices, uint64_t n, uint64_t* lines);
  // Writing document only: the document takes the buffer (allocated with new[]) and releases the
  // previous one. 0x1000001 and no change in a document that is not writing.
  ZEVAResult SetFacetBuffer(uint8_t* data, uint64_t size, uint64_t count);

  // Reads the file into bodies, one per solid; an empty list on any failure. The bodies and
  // their facets stay with the document.
  ZEVADynamicArray<ZEVASTLDatBody> GetAllSolidBodies();
  // Brings the different-colour flag up to date with the last read; always 0.
  ZEVAResult PopulateEntities();

  ZEVASTLFileFormat GetFileFormat() const noexcept { return fileFormat_; }
  ZEVASTLByteAlignment GetByteAlignment() const noexcept { return byteAlignment_; }
  ZEVASTLColorFormat GetColorFormat() const noexcept { return colorFormat_; }

 protected:
  ZEVAResult UpdateFileHeaderInfo() override;

 private:
  ZEVAResult FinalizeVisualization() override;

  ZEVAResult ReadFacets();
  ZEVAResult ReadFacetBuffer();
  // Makes a new format reader and framework reader the current pair; the earlier pair stays.
  void StartRead();

  ZEVAReader* reader_ = nullptr;
  ZEVASTLFmtRdr* formatReader_ = nullptr;  // kept alive by reader_
  ZEVASTLFileFormat fileFormat_ = ZEVASTLFileFormatBinary;
  ZEVASTLByteAlignment byteAlignment_ = ZEVASTLByteAlignmentDefault;
  ZEVADynamicArray<ZEVASTLDatFacet> facets_;
  ZEVARGBColor defaultColor_;
  ZEVASTLColorFormat colorFormat_ = ZEVASTLColorFormatUndetermined;
  bool differentColor_ = false;
  uint8_t* bufferData_ = nullptr;
  uint64_t bufferSize_ = 0;
  uint64_t bufferCount_ = 0;
  std::vector<ZEVASTLSolidRange> bufferSolids_;
  bool lastReadComplete_ = true;
  bool lastReadText_ = false;     // the last read succeeded on a text file
  uint64_t lastReadFacets_ = 0;  // the facets it delivered
  std::vector<ZEVAReader*> earlierReaders_;
  std::vector<uint8_t*> earlierBuffers_;
};
