// The file-level reader of an STL file: detection of the form, the buffer for that form, and the
// header and data sections.
#pragma once

#include "ZEVADynamicArray.h"
#include "ZEVAFile.h"
#include "ZEVAFormatReader.h"
#include "ZEVARGBColor.h"
#include "ZEVASTLDatBody.h"
#include "ZEVASTLExport.h"
#include "ZEVASTLTypedHandle.h"
#include "ZEVASTLTypes.h"

// Used in this order: DetermineFileType, UpdateBuffer with the form found, for a binary file the
// framework reader's header read, ResetBufferToPosition(80), GetColorFormat and GetDefaultColor,
// then the data read (the framework reader's, or the data section's buffer mode), then
// AtLeastOneFacetHasDifferentColor and GetSolidBodies. The reader owns its two sections; the
// header section keeps reading through the buffer of construction after UpdateBuffer, the data
// section through the buffer current when it was made.
class ZEVASTL_API ZEVASTLFmtRdr : public ZEVAFormatReader {
 public:
  // A binary buffer on the file when the file has a valid path, otherwise no buffer.
  explicit ZEVASTLFmtRdr(const ZEVAFileHandle& file);
  // Shares the other's buffer and both its sections.
  ZEVASTLFmtRdr(const ZEVASTLFmtRdr& other);
  ZEVASTLFmtRdr& operator=(const ZEVASTLFmtRdr&) = delete;
  ~ZEVASTLFmtRdr() override;

  // Text when the file's first five bytes are "solid" (ASCII case ignored) and the bytes from
  // offset 80 to 179, as far as the file goes, are tab, line feed, vertical tab, form feed,
  // carriage return or printable ASCII; a file starting with "solid" that is shorter than 80
  // bytes is text. A file that this makes binary but that cannot be binary (shorter than 84
  // bytes, or too short for the count at offset 80) is text all the same when, after an optional
  // UTF-8 byte-order mark and any blanks, tabs and line ends, it starts with "solid": its text
  // then starts at that keyword. Every other file, one shorter than five bytes included, is
  // binary. The buffer stands at the start of the text afterwards (byte 0 but for such a file,
  // and for a binary file) and the alignment is ZEVASTLByteAlignmentDefault. 0; when the file
  // cannot be read, or there is no buffer: 0x1000001, an error event "Error while reading
  // file.\n", and the format text.
  ZEVAResult DetermineFileType(ZEVASTLFileFormat& fileFormat, ZEVASTLByteAlignment& byteAlignment);
  // The offset at which the last detection found the text to start; 0 for a binary file.
  uint64_t GetTextStart() const noexcept { return textStart_; }
  // A new current buffer of the kind for format (none for formats other than text and binary),
  // reading from where the current one stands, and a new data section on it; 0.
  ZEVAResult UpdateBuffer(ZEVASTLFileFormat format);

  // The header's colour convention, which the data section takes for its binary facets too.
  ZEVASTLColorFormat GetColorFormat();
  // color becomes the header's default colour, valid or not; 0.
  ZEVAResult GetDefaultColor(ZEVARGBColor& color) const;
  // The data section's bodies (pointers only; the bodies stay the section's); empty before
  // UpdateBuffer.
  ZEVADynamicArray<ZEVASTLDatBody> GetSolidBodies() const;
  // The data section's different-colour flag; false before UpdateBuffer.
  bool AtLeastOneFacetHasDifferentColor();
  // Whether the data section's read kept every facet; false before UpdateBuffer.
  bool IsDataComplete() const noexcept;
  // The data section's ReadTextFacetLines; 0x1000001 before UpdateBuffer.
  ZEVAResult ReadTextFacetLines(const uint64_t* indices, uint64_t n, uint64_t* lines);

 protected:
  virtual void CreateDataSection(ZEVASTLFileFormat format);

 private:
  void CreateHdrSection();

  ZEVASTLHdrSectionRdrHandle headerSection_;
  ZEVASTLDatSectionRdrHandle dataSection_;
  uint64_t textStart_ = 0;
};
