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
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class ZEVASTLFmtRdr;

// One class serves reading and writing; the factory sets the mode. Loading is lazy: bodies,
// facets and the facet buffer are read from the file, anew, whenever they are asked for. Every
// read keeps its readers (and so its bodies and facets) and its facet buffer until the document
// is destroyed, so that whatever an earlier call handed out stays valid as long as the document.
// The document owns the facets handed to AddFacets and the facet buffer of SetFacetBuffer (a
// view of SetFacetBufferView stays the caller's). Nothing thrown inside an operation leaves the
// document: it becomes the operation's failure result and an error event.
// A document may be shared between threads: its operations take a lock of its own, one at a
// time. From ProcessUserOptions on, the document saves in the mode and translates colour as that
// run found them, whatever other documents store into the process-wide options later. Its reads
// use the threads of its user option ZEVASTLOptionDoc::kThreadsUserKey (0: one per core), or the
// process-wide option's; whatever the count, a read delivers what the sequential read does.
class ZEVASTL_API ZEVASTLDocument : public ZEVADocument {
 public:
  ZEVASTLDocument(bool reading, bool writing);
  ~ZEVASTLDocument() override;

  ZEVAResult GetType(ZEVAString& type) const override;
  ZEVAResult Initialize() override;
  // Takes the user options and the environment variable OMX_SAVE_MODE, which decides the save
  // mode when it holds 0 (text) or 2 (binary); any other value that is not empty says so in a
  // warning, with the value and the two it takes, and leaves the save mode as it was. 0.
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

  // Appends the pointers in order; the document owns those facets from now on. A text save
  // writes them as one solid of the writer's fixed name.
  ZEVAResult AddFacets(ZEVADynamicArray<ZEVASTLDatFacet>& facets);
  // Appends the bodies in order (null entries are skipped); the document owns those bodies, and
  // so their facets, from now on, and keeps them until it is destroyed. A text save writes one
  // solid per body with the body's name, after the solid of the facets of AddFacets if there are
  // any (that one then ends with the fixed name too); a binary save writes the facets of
  // AddFacets and then those of the bodies, in order, as one list of records.
  ZEVAResult AddSolidBodies(ZEVADynamicArray<ZEVASTLDatBody>& bodies);
  // A reading document first reads its file (failures show only in events); the read does not
  // add to this list. The list itself is returned, and its facets stay the document's.
  ZEVADynamicArray<ZEVASTLDatFacet>& GetFacets();
  bool AtLeastOneFacetHasDifferentColor() const {
    std::lock_guard lock(mutex_);
    return differentColor_;
  }
  ZEVAResult GetDefaultColor(ZEVARGBColor& color) const;
  ZEVAResult SetDefaultColor(const ZEVARGBColor& color);
  // Writing document only: a binary save writes text at the start of its header in place of the
  // writer's identifying text, then the colour marker and colour as ever. 0x1000001 and no change
  // in a document that is not writing, or when ZEVASTLFormat::HeaderTextProblem finds one for text
  // without the colour marker; a binary save with colour translation fails, with its error event,
  // when the text leaves the marker no room (more than 70 bytes).
  ZEVAResult SetHeaderText(const std::string& text);
  // Reading document only: reads the file into one buffer of 50-byte records and hands out data,
  // size in bytes and count; the buffer stays the document's. The arguments are untouched unless
  // the read succeeded. 0x1000001 without reading in a document that is not reading.
  ZEVAResult GetFacetBuffer(const uint8_t*& data, uint64_t& size, uint64_t& count);
  // After a successful GetFacetBuffer: the solids its read met, in order, as ranges of the
  // buffer's records, named as GetAllSolidBodies names its bodies and without the solids it makes
  // no body for (those without facets); for a binary file one range with the empty name over all
  // records. Empty after a failed buffer read, and until the first one. In a writing document,
  // what SetFacetBufferSolids set. The list is the document's and changes with its next read: a
  // host that shares the document between threads copies it under its own order.
  const std::vector<ZEVASTLSolidRange>& GetFacetBufferSolids() const noexcept { return bufferSolids_; }
  // False when the last read, of either kind, failed, dropped a facet or passed over anything the
  // file holds (a text facet cut short or broken, words it passed over, a fourth vertex; a binary
  // count the file has no room for, or one with records' worth of bytes after its records); true
  // otherwise, and before any read.
  bool IsLastReadComplete() const noexcept {
    std::lock_guard lock(mutex_);
    return lastReadComplete_;
  }
  // For the last read, when it read a text file and succeeded: lines[i] becomes the line (from 1)
  // of the "facet" keyword of record indices[i], counted over all solids in file order as the
  // buffer and the bodies hold them. The file is read again to find them. 0; 0x1000001 (lines
  // then unspecified) after a read of a binary file or a failed read, for an index not below the
  // last read's facet count, or when the file no longer holds that facet.
  ZEVAResult GetFacetLines(const uint64_t* indices, uint64_t n, uint64_t* lines);
  // The 80 header bytes of the last read of a binary file, as that read saw them (through the
  // descriptor it took the facets from, so that they belong to the same file however the path
  // changed meanwhile); empty after a read of a text file, a file shorter than a header, a read
  // that did not get that far, and before any read.
  std::string GetLastReadHeader() const;
  // Writing document only: the document takes the buffer (allocated with new[]) and releases the
  // previous one; a view set by SetFacetBufferView is dropped. 0x1000001 and no change in a
  // document that is not writing.
  ZEVAResult SetFacetBuffer(uint8_t* data, uint64_t size, uint64_t count);
  // Writing document only: saves write these records where the caller keeps them, without a
  // copy and without taking them: the caller owns data, keeps it alive and unchanged until
  // DoSave returns, and may free it once the view is replaced or the save is over. The view
  // replaces the buffer of SetFacetBuffer, which the document releases (or, where the view
  // points into it, keeps until the document is destroyed), and is replaced in turn
  // by the next SetFacetBuffer or SetFacetBufferView; a null data clears it, and saves then write
  // the facets. size and count mean what they mean for SetFacetBuffer. The ranges of
  // SetFacetBufferSolids apply to the view as to an owned buffer. 0x1000001 and no change in a
  // document that is not writing.
  ZEVAResult SetFacetBufferView(const uint8_t* data, uint64_t size, uint64_t count);
  // Writing document only: a text save of the facet buffer writes these ranges of its records
  // as named solids, in order; they must cover the records in order, each starting where the one
  // before ended, or the save fails. Without ranges (the start, or after an empty list) a text
  // save writes the records as one solid of the fixed name. Binary saves write every record
  // whatever the ranges say. The ranges stay until they are replaced, a new buffer included.
  // 0x1000001 and no change in a document that is not writing.
  ZEVAResult SetFacetBufferSolids(const std::vector<ZEVASTLSolidRange>& solids);

  // How a text save writes numbers: the shortest form that reads back to the same double (the
  // start), or to the same float. Also set by ProcessUserOptions from the user option
  // ZEVASTLOptionDoc::kTextPrecisionUserKey with the text kTextPrecisionDouble or
  // kTextPrecisionFloat (ASCII case ignored); the value belongs to this document alone.
  ZEVAResult SetTextPrecision(ZEVASTLTextPrecision precision);
  ZEVASTLTextPrecision GetTextPrecision() const {
    std::lock_guard lock(mutex_);
    return textPrecision_;
  }

  // Reads the file into bodies, one per solid; an empty list on any failure. The bodies and
  // their facets stay with the document.
  ZEVADynamicArray<ZEVASTLDatBody> GetAllSolidBodies();
  // Brings the different-colour flag up to date with the last read; always 0.
  ZEVAResult PopulateEntities();

  // Inline, for hosts that reach the document only through dlopen; each takes the lock, so that
  // they may be asked while another thread reads or saves the document.
  ZEVASTLFileFormat GetFileFormat() const {
    std::lock_guard lock(mutex_);
    return fileFormat_;
  }
  ZEVASTLByteAlignment GetByteAlignment() const {
    std::lock_guard lock(mutex_);
    return byteAlignment_;
  }
  ZEVASTLColorFormat GetColorFormat() const {
    std::lock_guard lock(mutex_);
    return colorFormat_;
  }

 protected:
  ZEVAResult UpdateFileHeaderInfo() override;

 private:
  ZEVAResult FinalizeVisualization() override;

  void ProcessTextPrecisionOption();
  ZEVADynamicArray<ZEVASTLDatFacet> FacetsToWrite(std::vector<ZEVASTLSolidRange>& solids) const;
  ZEVAResult ReadFacets();
  ZEVAResult ReadFacetBuffer();
  // Makes a new format reader and framework reader the current pair; the earlier pair stays.
  void StartRead();
  // Takes the document's own choice of flushing its saves to the disk from its user options.
  void TakeFlushOption();
  // Takes the document's own thread count for its reads from its user options.
  void TakeThreadsOption();
  ZEVAResult UpdateFileHeaderEntries();
  ZEVAResult Save();

  // Runs one operation at the plug-in's boundary: under the document's lock, with the document's
  // own colour translation, and with anything thrown turned into failure and the text's event.
  template <class Result, class Body>
  Result Guarded(const char* text, Result failure, Body&& body) const noexcept;

  // Recursive: representation libraries and derived classes call back into the document from
  // within its operations.
  mutable std::recursive_mutex mutex_;
  int8_t translateAttributes_ = -1;  // taken by ProcessUserOptions; -1: the process-wide option

  std::unique_ptr<ZEVAReader> reader_;
  ZEVASTLFmtRdr* formatReader_ = nullptr;  // kept alive by reader_
  ZEVASTLFileFormat fileFormat_ = ZEVASTLFileFormatBinary;
  ZEVASTLByteAlignment byteAlignment_ = ZEVASTLByteAlignmentDefault;
  ZEVADynamicArray<ZEVASTLDatFacet> facets_;
  ZEVARGBColor defaultColor_;
  std::optional<std::string> headerText_;  // SetHeaderText's
  ZEVASTLColorFormat colorFormat_ = ZEVASTLColorFormatUndetermined;
  bool differentColor_ = false;
  std::unique_ptr<uint8_t[]> bufferData_;
  const uint8_t* bufferView_ = nullptr;  // the caller's records, written in place of bufferData_
  uint64_t bufferSize_ = 0;
  uint64_t bufferCount_ = 0;
  ZEVADynamicArray<ZEVASTLDatBody> bodies_;
  // Reading: the solids of the last buffer read; writing: the solids a text save writes.
  std::vector<ZEVASTLSolidRange> bufferSolids_;
  ZEVASTLTextPrecision textPrecision_ = ZEVASTLTextPrecisionDouble;
  // After a binary buffer read: its records' colours, compared on the first PopulateEntities
  // with the colour format and translation setting the read had.
  enum class BufferColors { None, Pending, Compared };
  BufferColors bufferColors_ = BufferColors::None;
  bool bufferTranslate_ = false;
  bool bufferDifferentColor_ = false;
  ZEVASTLColorFormat bufferColorFormat_ = ZEVASTLColorFormatUndetermined;
  bool lastReadComplete_ = true;
  bool lastReadText_ = false;     // the last read succeeded on a text file
  uint64_t lastReadFacets_ = 0;  // the facets it delivered
  std::string lastHeader_;
  std::vector<std::unique_ptr<ZEVAReader>> earlierReaders_;
  std::vector<std::unique_ptr<uint8_t[]>> earlierBuffers_;
  int8_t flushToDisk_ = -1;  // -1: the process-wide option decides
  int32_t threads_ = -1;     // the threads of a read; -1: the process-wide option decides
};
