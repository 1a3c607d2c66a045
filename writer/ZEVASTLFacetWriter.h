// Encodes facets into the file's buffer: 50-byte binary records, text facet blocks, and whole
// facet buffers.
#pragma once

#include "ZEVARGBColor.h"
#include "ZEVASTLDatFacet.h"
#include "ZEVASTLEntityWriter.h"
#include "ZEVASTLExport.h"
#include "ZEVASTLFormat.h"
#include "ZEVASTLTypes.h"

#include <cstddef>
#include <cstdint>

class ZEVABuffer;
class ZEVADefaultTxtBuffer;

// Writes what it is given and nothing about the file's structure (header, count, solid lines).
// It never changes, keeps or frees a facet or a facet buffer. Every operation returns the
// buffer's write state: success, or the buffer's first failure, which also means that what was
// passed may not have reached the file. Without a buffer nothing is written and the result is
// success; a null facet or a null facet buffer writes nothing. The text operations need the
// text buffer kind and fail without writing on any other; the binary ones take either kind.
class ZEVASTL_API ZEVASTLFacetWriter : public ZEVASTLEntityWriter {
 public:
  explicit ZEVASTLFacetWriter(const ZEVABufferHandle& buffer);
  ZEVASTLFacetWriter(const ZEVASTLFacetWriter& other);
  ~ZEVASTLFacetWriter() override;

  // One record: the normal and the three vertices narrowed to float (beyond the float range to
  // an infinity of their sign), and the facet's colour in the attribute word when colour
  // translation is on. Reads the translation option at every call.
  ZEVAResult WriteBinaryFacet(ZEVASTLDatFacet* const& facet);
  // The same with the option's value given, so that one file's records all follow the one value
  // its header was written with, and a loop over many facets reads the option once.
  ZEVAResult WriteBinaryFacet(ZEVASTLDatFacet* const& facet, bool translateAttributes);
  // The size bytes at data, unchanged, in one write; any size. They must already be records.
  ZEVAResult WriteBinaryFacetBuffer(const uint8_t* data, uint64_t size);

  // One text block from "facet normal" to "endfacet" and its line feed, the numbers in the
  // shortest form that reads back to the same value at the writer's text precision (double
  // unless set). Colour is never written.
  ZEVAResult WriteTextFacet(ZEVASTLDatFacet* const& facet);
  // The first count records at data as text blocks: at double precision each float widened
  // exactly, at float precision the float itself.
  ZEVAResult WriteTextFacetBuffer(const uint8_t* data, uint64_t count);

  // The bytes WriteBinaryFacet and WriteTextFacet write for facet, put at out instead, for writes
  // that render facets on several threads; the count of bytes put, 0 for a null facet. out has
  // room for kRecordSize bytes (binary) or TextFacetRoom() bytes (text).
  static size_t RenderBinaryFacet(const ZEVASTLDatFacet* facet, bool translateAttributes, uint8_t* out) noexcept;
  static size_t RenderTextFacet(const ZEVASTLDatFacet* facet, ZEVASTLTextPrecision precision, char* out) noexcept;
  static size_t TextFacetRoom() noexcept;

  void SetTextPrecision(ZEVASTLTextPrecision precision) noexcept { precision_ = precision; }
  ZEVASTLTextPrecision GetTextPrecision() const noexcept { return precision_; }

  // The attribute word for a facet: its colour's channels quantised to 5 bits, red in the low
  // bits, bit 15 clear (every colour whose channels all quantise to 0, black among them, gives
  // 0). Without translation the word is 0. With translation a facet without a valid colour gets
  // bit 15 alone: the header then announces a default colour, and readers of that convention
  // take the word 0 as black but bit 15 as "use the default colour".
  static uint16_t AttributeWord(const ZEVASTLDatFacet& facet, bool translateAttributes) noexcept {
    if (!translateAttributes) return 0;
    ZEVARGBColor color;
    facet.GetColor(color);
    if (!color.IsValid()) return ZEVASTLFormat::kRed0Green5Blue10NoColor;
    int16_t red, green, blue, alpha;
    color.GetRGBA(red, green, blue, alpha);
    return ZEVASTLFormat::EncodeRed0Green5Blue10(red, green, blue);
  }

 private:
  template <class Number>
  ZEVAResult WriteTextBlock(const Number (&values)[ZEVASTLFormat::kRecordFloats]);

  ZEVABuffer* buffer_;          // kept alive by the handle the base holds; null without one
  ZEVADefaultTxtBuffer* text_;  // the same buffer when it is of the text kind, otherwise null
  ZEVASTLTextPrecision precision_ = ZEVASTLTextPrecisionDouble;
};
