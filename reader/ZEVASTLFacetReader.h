// Reads one facet at a time: a 50-byte binary record into a facet with its colour, or a text
// facet block into a facet or straight into a 50-byte record.
#pragma once

#include "ZEVARGBColor.h"
#include "ZEVASTLDatFacet.h"
#include "ZEVASTLEntityReader.h"
#include "ZEVASTLExport.h"
#include "ZEVASTLTextPosition.h"
#include "ZEVASTLTypes.h"

#include <cstdint>

class ZEVABuffer;
class ZEVADefaultTxtBuffer;

// The binary operation needs a buffer standing at the start of a record, the text operations a
// text buffer standing just after the keyword "facet" of a facet. A facet handed out belongs to
// the caller. Keywords are taken by their length after white space and compared (ASCII case
// ignored) only under the stringent check. A text number that cannot be read fails the facet:
// no number is ever filled in from an earlier one.
class ZEVASTL_API ZEVASTLFacetReader : public ZEVASTLEntityReader {
 public:
  explicit ZEVASTLFacetReader(const ZEVABufferHandle& buffer);
  ZEVASTLFacetReader(const ZEVASTLFacetReader& other);
  ~ZEVASTLFacetReader() override;

  // Reads exactly one record and leaves the buffer at the next. facet becomes a new facet with
  // the record's normal and vertices widened to double, and with the colour its attribute word
  // carries under format when colour translation is on (the option is read at every record).
  // Always 0: callers check the facet count against the file's length first, so the end of the
  // data inside a record is a ZEVAException from the buffer, as is a failed allocation a
  // std::bad_alloc. Without a buffer the facet has zero coordinates and no colour.
  ZEVAResult ReadBinaryFacet(ZEVASTLDatFacet*& facet, ZEVASTLColorFormat format);
  // The facet of the 50-byte record at bytes, as ReadBinaryFacet makes it, with translate in
  // place of the option: for reads whose threads cannot see the document's own setting. The
  // caller owns it; std::bad_alloc when memory runs out.
  static ZEVASTLDatFacet* MakeBinaryFacet(const uint8_t* bytes, ZEVASTLColorFormat format, bool translate);

  // Reads "normal" and three numbers, "outer loop", three times "vertex" and three numbers,
  // "endloop" and "endfacet", and leaves the buffer just after "endfacet". 0 and a new facet
  // without colour; otherwise facet is null and the result is 0x1000001: the data ended inside
  // the facet, a number could not be read, a keyword differed under the stringent check, or the
  // reader has no text buffer.
  ZEVAResult ReadTextFacet(ZEVASTLDatFacet*& facet);

  // The same facet into the 50 bytes at record, in the binary layout: the numbers narrowed to
  // float as they are read, then the attribute word 0 once "endfacet" was read. Results as for
  // ReadTextFacet, and 0x100000b (nothing read) for a null record. A failed facet leaves in the
  // record what was stored before the failure.
  ZEVAResult ReadTextFacetBuffer(uint8_t* record);

  // Parts of the same sequence, for the reads that take a facet again after a problem: from
  // "normal", or from "outer loop", up to the third vertex's numbers, which go to values[0..11]
  // (values[3..11] from "outer loop"), leaving the buffer after them. Results and problems as for
  // ReadTextFacet; 0x1000001 without a text buffer or values.
  ZEVAResult ReadTextFacetToLastVertex(double* values);
  ZEVAResult ReadTextLoopToLastVertex(double* values);

  // The colour of the word with red in bits 0-4, green 5-9, blue 10-14 (each 5-bit value times
  // 8, alpha 0), whatever bit 15 holds; 0.
  static ZEVAResult ExtractColorRGB(const uint16_t& word, ZEVARGBColor& color) noexcept;
  // The same with blue in bits 0-4 and red in bits 10-14; 0.
  static ZEVAResult ExtractColorBGR(const uint16_t& word, ZEVARGBColor& color) noexcept;
  static bool IsMSBZero(const uint16_t& word) noexcept;

  // What made the last failed text facet fail, and where (inNormal when it lies in the normal);
  // what it was before for a facet that failed without a text buffer.
  const ZEVASTLTextProblem& GetLastProblem() const noexcept { return problem_; }

  // Always false: the flag that callers use is the data section reader's.
  bool AtLeastOneFacetHasDifferentColor() const noexcept { return differentColor_; }

 private:
  bool differentColor_ = false;
  // Typed views of the base's buffer, taken once: the base's handle keeps the buffer alive.
  ZEVABuffer* buffer_ = nullptr;
  ZEVADefaultTxtBuffer* text_ = nullptr;
  ZEVASTLTextProblem problem_;
};
