// The data section of an STL file: its facets, as bodies of facet objects (file mode) or as one
// buffer of 50-byte binary records (buffer mode).
#pragma once

#include "ZEVADynamicArray.h"
#include "ZEVAFile.h"
#include "ZEVASTLDatBody.h"
#include "ZEVASTLExport.h"
#include "ZEVASTLSolidRange.h"
#include "ZEVASTLTypes.h"
#include "ZEVASectionReader.h"

#include <cstdint>
#include <utility>
#include <vector>

// A binary file is read from the buffer's position (byte 80, after the header); a text file from
// the buffer's position (the file's first byte), solid by solid. The section owns the bodies it
// read, and they stay valid as long as the section; lists handed out hold the same pointers.
// Numbers in text are read the same way whatever the process locale, which is never changed.
//
// Text, in both modes: a solid is its "solid" line (the name is the line from its seventh
// character on, trimmed), its facets, and an "endsolid" line, whose rest is skipped. After it,
// a next "solid" starts the next solid; the end of the data or any other text ends the read. A
// solid without facets gives no body. A line ends at a line feed, a carriage return and line
// feed, or a lone carriage return. Facet keywords are taken by their length, whatever they say,
// unless the stringent check is on.
//
// Under the stringent check the first problem fails the read, with an error event that says
// where, fired before the document's own: a keyword that differs (a missing or misspelt
// "endsolid" too), a number that is not one, the end of the data inside a facet or a keyword, or
// a solid without "endsolid".
//
// Without it, problems are warnings and the read goes on where it can; every one of them but a
// solid without "endsolid" makes the read incomplete. A facet whose only fault is its normal is
// kept with the normal (0, 0, 0) and "Facet kept in text data at line L; its normal is read as
// (0, 0, 0).\n"; a fourth vertex, and words after "endloop" or "endfacet" on its line, are passed
// over; a facet with a vertex that is not three numbers, or a missing or misspelt keyword, is
// dropped with "Facet skipped in text data at line L; the read goes on after it.\n", and the
// read goes on at the next "facet", "endsolid" or "solid"; words where "facet" or "endsolid"
// should stand are passed over up to the next of those; a word of the length of "endsolid" there
// that no facet follows ends the solid, as a misspelt "endsolid". The first 100 such problems
// are reported one by one and the rest counted in one warning at the end, "N more problems in
// text data were not reported one by one.\n". A facet that the data end inside ends the read,
// keeping every facet before it, with "Incomplete facet in text data at line L; facets before it
// are kept.\n"; the data ending inside a keyword after a facet or a solid end it too; a solid
// with facets that ends at the end of the data or at the next "solid", without "endsolid", is
// kept with "Line L: a solid without "endsolid".\n". L is the line of the facet's keyword.
//
// Each problem has an event of its own that says where: "Line L, column C: expected "KEYWORD",
// found "TOKEN".\n", "Line L, column C: "TOKEN" is not a number.\n", "Line L: the file ends
// inside a facet.\n", "Line L: the file ends inside a keyword.\n", "Line L, column C: a facet with
// more than three vertices; the first three are kept.\n", "Line L, column C: "TOKEN" after
// "KEYWORD" is ignored.\n", "Line L, column C: expected "facet" or "endsolid", found "TOKEN".\n"
// and the one above. Positions are found by reading the file again from its start when a problem
// is reported; a sound file's read never counts lines.
//
// Binary, in both modes: a count the file has no room for fails the read under the stringent
// check, with an error event "The header announces N facets, but the file holds room for M.\n";
// without it, the M whole records there are read, with the same text as a warning. A count that
// leaves a record's worth of bytes or more after its records reads the counted records, with a
// warning "Record R, byte B: the header announces N facets, but M bytes follow them.\n" (R and B
// where the bytes start; ", K records" before the full stop when they make K whole records).
// Both make the read incomplete.
//
// With a thread count other than 1 (ZEVASTLOptionDoc::Threads) a file from the parallel threshold
// on is read in ranges on those threads, binary and text, in both modes; what the read delivers,
// fires and returns is what the sequential read does.
class ZEVASTL_API ZEVASTLDatSectionRdr : public ZEVASectionReader {
 public:
  ZEVASTLDatSectionRdr(const ZEVABufferHandle& buffer, ZEVASTLFileFormat format);
  // The copy has bodies of its own, copies of the other's.
  ZEVASTLDatSectionRdr(const ZEVASTLDatSectionRdr& other);
  ZEVASTLDatSectionRdr& operator=(const ZEVASTLDatSectionRdr&) = delete;
  ~ZEVASTLDatSectionRdr() override;

  // File mode: ReadBinaryFile for every format but ZEVASTLFileFormatText, ReadTextFile for it.
  ZEVAResult Read() override;
  // The facet count and then every record into one body with the empty name, each facet with
  // the colour its attribute word carries under the colour format; for a count beyond the file,
  // the records there. 0x1000001, before any facet is made, when the section's buffer is not
  // binary, or under the stringent check when the file holds fewer bytes than the count needs.
  // The end of the file before the count throws ZEVAException (the framework reader turns it
  // into a failure).
  ZEVAResult ReadBinaryFile();
  // One body per solid that has facets, named by its solid line. 0 or 0x1000001.
  ZEVAResult ReadTextFile();

  // Buffer mode, binary: the unsigned facet count at the buffer's position, then the file's
  // bytes from offset 84 to its end in one read, through the descriptor the buffer reads, into
  // one new array. N, the records read, is the count, or the whole records there for a count
  // beyond the file. N of 0: count and size 0, data untouched, 0. Success: data is the array (its
  // owner is the caller, who releases it with delete[]; it holds any bytes after the last record
  // too), count N, size 50 * N. Failure (no file, a count beyond the file under the stringent
  // check, a short read, the end of the file before the count, no memory): 0x1000001, count and
  // size 0, data null. Never throws.
  ZEVAResult ReadBinaryBuffer(ZEVAFileHandle& file, uint64_t& count, uint8_t*& data, uint64_t& size);
  // Buffer mode, text: every facet of every solid as a record (numbers narrowed to float,
  // attribute word 0), in file order, in one new array of exactly 50 * count bytes, allocated
  // also for no facet, which the caller owns and releases with delete[]. 0; 0x1000001 with count,
  // data and size untouched when the buffer is not a text buffer, the text fails the stringent
  // check, or memory runs out. Never throws.
  ZEVAResult ReadTextBuffer(uint64_t& count, uint8_t*& data, uint64_t& size);
  // After a successful buffer read: the solids it met, in order, as ranges of records, named as
  // the file-mode read names its bodies, without the solids that would give no body; for a binary
  // file one range with the empty name over all records. Empty after a failed buffer read. The
  // list moves to the caller, without an allocation, so that taking it cannot fail once the
  // records were handed out.
  std::vector<ZEVASTLSolidRange> TakeBufferSolids() noexcept { return std::move(solids_); }
  // False once a read of this section dropped a facet, passed over anything the file holds, or
  // failed.
  bool IsComplete() const noexcept { return complete_; }

  // A text file read again from the buffer's position, without events and without the stringent
  // check: lines[i] becomes the line of the "facet" keyword of facet indices[i], counted over all
  // solids in file order. 0; 0x1000001 when the buffer is not text or a facet is not in the file.
  // Never throws.
  ZEVAResult ReadTextFacetLines(const uint64_t* indices, uint64_t n, uint64_t* lines);

  // The attribute-word colour convention for the binary facets read after this; 0.
  ZEVAResult SetColorFormat(ZEVASTLColorFormat format) noexcept;
  ZEVASTLColorFormat GetColorFormat() const noexcept { return colorFormat_; }
  // A new list of the bodies' pointers; the bodies stay the section's.
  ZEVADynamicArray<ZEVASTLDatBody> GetSolidBodies() const;
  // True when some facet of a binary file read in file mode has a colour (or none) other than the
  // first facet's. A buffer read leaves it false: the buffer's owner compares its records with
  // RecordsHaveDifferentColors when it needs to.
  bool AtLeastOneFacetHasDifferentColor() const noexcept { return differentColor_; }
  // Whether some of count consecutive 50-byte records has an attribute word that decodes, under
  // the colour format, to another colour (or none) than the first record's.
  static bool RecordsHaveDifferentColors(const uint8_t* records, uint64_t count, ZEVASTLColorFormat format) noexcept;

 private:
  void DestroyBodies() noexcept;
  // How many records a binary read of a file of size bytes, whose header announces count, takes;
  // the events of a count that does not match the file. False when the read fails.
  bool RecordsToRead(uint32_t count, uint64_t size, uint64_t& records);

  ZEVASTLFileFormat fileFormat_;
  ZEVADynamicArray<ZEVASTLDatBody> bodies_;
  ZEVASTLColorFormat colorFormat_ = ZEVASTLColorFormatUndetermined;
  bool differentColor_ = false;
  std::vector<ZEVASTLSolidRange> solids_;
  bool complete_ = true;
};
