// The STL file layout that reader and writer share: sizes and offsets of the binary form, the
// colour marker, the text keywords, and the two 5-bit attribute-word colour codecs.
#pragma once

#include "ZEVARGBColor.h"
#include "ZEVASTLTypes.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ZEVASTLFormat {

// Binary form: an 80-byte header, a little-endian 32-bit facet count, then 50-byte records.
inline constexpr size_t kHeaderSize = 80;
inline constexpr size_t kCountSize = 4;
inline constexpr size_t kDataOffset = kHeaderSize + kCountSize;
inline constexpr size_t kRecordSize = 50;
inline constexpr size_t kRecordFloats = 12;          // normal, then vertices 1, 2, 3
inline constexpr size_t kAttributeOffset = 48;

// Detection: a file starting with "solid" is text only when each of the bytes at these offsets
// looks like text.
inline constexpr size_t kLookAheadOffset = kHeaderSize;
inline constexpr size_t kLookAheadSize = 100;

// Whether a file of size bytes holds the records of a count read at offset 80.
constexpr bool BinaryRecordsFit(uint32_t count, uint64_t size) noexcept {
  return size >= kDataOffset && uint64_t{count} * kRecordSize <= size - kDataOffset;
}
// How many whole records a file of size bytes has room for after the header and count.
constexpr uint64_t BinaryRecordRoom(uint64_t size) noexcept { return size < kDataOffset ? 0 : (size - kDataOffset) / kRecordSize; }

// A UTF-8 byte-order mark, which some programs put before a text file's first keyword.
inline constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
inline constexpr size_t kByteOrderMarkSize = 3;

constexpr bool IsTextByte(uint8_t byte) noexcept { return (byte >= 9 && byte <= 13) || (byte >= 32 && byte <= 126); }

// The default-colour marker of a binary header, followed by red, green, blue and alpha bytes.
inline constexpr char kColorMarker[] = "COLOR=";
inline constexpr size_t kColorMarkerLength = sizeof(kColorMarker) - 1;
inline constexpr size_t kColorBytes = 4;
// The last offset at which a marker and its four bytes still fit inside the header.
inline constexpr size_t kLastInsideMarkerOffset = kHeaderSize - kColorMarkerLength - kColorBytes;

// Why text cannot begin a written binary header, or null when it can: it must leave room for the
// colour marker and its colour when there is one (colorMarker), hold no marker of its own (a
// reader would take the colour from it) and not begin with "solid" (many readers would take the
// file for text).
inline const char* HeaderTextProblem(std::string_view text, bool colorMarker) noexcept {
  static_assert(kLastInsideMarkerOffset == 70 && kHeaderSize == 80, "the texts below name the sizes");
  const size_t room = colorMarker ? kLastInsideMarkerOffset : kHeaderSize;
  if (text.size() > room) return colorMarker ? "is longer than the 70 bytes beside the colour marker"
                                             : "is longer than the 80 bytes of a header";
  if (text.find(kColorMarker) != std::string_view::npos) return "holds the colour marker COLOR=";
  size_t first = 0;
  while (first < text.size() && (text[first] == ' ' || text[first] == '\t')) ++first;
  bool solid = text.size() - first >= 5;
  for (size_t i = 0; solid && i < 5; ++i) solid = (text[first + i] | 0x20) == "solid"[i];
  return solid ? "begins with \"solid\", which readers take for a text file" : nullptr;
}

// Text keywords as read: after white space, exactly this many characters are taken.
inline constexpr char kSolid[] = "solid";
inline constexpr char kFacet[] = "facet";
inline constexpr char kNormal[] = "normal";
inline constexpr char kOuterLoop[] = "outer loop";
inline constexpr char kVertex[] = "vertex";
inline constexpr char kEndLoop[] = "endloop";
inline constexpr char kEndFacet[] = "endfacet";
inline constexpr char kEndSolid[] = "endsolid";
template <size_t N>
constexpr size_t KeywordLength(const char (&)[N]) noexcept {
  return N - 1;
}
inline constexpr size_t kLongestKeyword = KeywordLength(kOuterLoop);
// White space between tokens of the text form.
inline constexpr char kWhiteSpace[] = " \t\n\r";

// One 50-byte record, values as they stand in the file.
struct Record {
  float values[kRecordFloats];  // normal x y z, vertex 1 x y z, vertex 2 x y z, vertex 3 x y z
  uint16_t attribute;
};

inline uint32_t LoadLE32(const uint8_t* p) noexcept {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}
inline uint16_t LoadLE16(const uint8_t* p) noexcept {
  uint16_t v;
  std::memcpy(&v, p, 2);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap16(v);
  return v;
}
inline void StoreLE32(uint8_t* p, uint32_t v) noexcept {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}
inline void StoreLE16(uint8_t* p, uint16_t v) noexcept {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap16(v);
  std::memcpy(p, &v, 2);
}

inline Record LoadRecord(const uint8_t* bytes) noexcept {
  Record record;
  for (size_t i = 0; i < kRecordFloats; ++i) record.values[i] = std::bit_cast<float>(LoadLE32(bytes + 4 * i));
  record.attribute = LoadLE16(bytes + kAttributeOffset);
  return record;
}

inline void StoreRecord(uint8_t* bytes, const Record& record) noexcept {
  for (size_t i = 0; i < kRecordFloats; ++i) StoreLE32(bytes + 4 * i, std::bit_cast<uint32_t>(record.values[i]));
  StoreLE16(bytes + kAttributeOffset, record.attribute);
}

// Attribute words carry 5 bits per channel. A 5-bit value v reads as v * 8; an 8-bit channel c is
// written as c * 31 / 255, truncated.
inline constexpr uint16_t kChannelMask = 0x1F;
inline constexpr uint16_t kTopBit = 0x8000;
inline constexpr uint16_t kColorBits = 0x7FFF;

constexpr uint16_t ExpandChannel(uint16_t fiveBits) noexcept { return static_cast<uint16_t>((fiveBits & kChannelMask) * 8); }
// The inverse of ExpandChannel: a channel read from a word back to its 5 bits.
constexpr uint16_t ContractChannel(int32_t expanded) noexcept {
  return static_cast<uint16_t>((expanded / 8) & kChannelMask);
}
constexpr uint16_t QuantizeChannel(int32_t eightBits) noexcept {
  const int32_t c = eightBits < 0 ? 0 : (eightBits > 255 ? 255 : eightBits);
  return static_cast<uint16_t>(c * 31 / 255);
}

// Red in bits 0-4, green 5-9, blue 10-14; the word carries a colour when bit 15 is clear and the
// word is not 0. This is the only layout the writer produces.
constexpr ZEVARGBColor DecodeRed0Green5Blue10(uint16_t word) noexcept {
  return ZEVARGBColor(ExpandChannel(word), ExpandChannel(word >> 5), ExpandChannel(word >> 10), 0);
}
constexpr bool Red0Green5Blue10HasColor(uint16_t word) noexcept { return word != 0 && (word & kTopBit) == 0; }
// The word of a facet without a colour of its own. Readers of files whose header announces a
// default colour take bit 15 set as "use the default colour", and a word 0 as black.
inline constexpr uint16_t kRed0Green5Blue10NoColor = kTopBit;
constexpr uint16_t EncodeRed0Green5Blue10(int32_t red, int32_t green, int32_t blue) noexcept {
  return static_cast<uint16_t>((QuantizeChannel(red) | (QuantizeChannel(green) << 5) | (QuantizeChannel(blue) << 10)) &
                               kColorBits);
}

// The word, in this layout, of a colour that was decoded from a word of either layout: its
// channels go back unchanged, where EncodeRed0Green5Blue10 would quantise them anew.
constexpr uint16_t ReencodeRed0Green5Blue10(int32_t red, int32_t green, int32_t blue) noexcept {
  return static_cast<uint16_t>(ContractChannel(red) | (ContractChannel(green) << 5) | (ContractChannel(blue) << 10));
}

// Blue in bits 0-4, green 5-9, red 10-14; the word carries a colour when bit 15 is set.
constexpr ZEVARGBColor DecodeBlue0Green5Red10(uint16_t word) noexcept {
  return ZEVARGBColor(ExpandChannel(word >> 10), ExpandChannel(word >> 5), ExpandChannel(word), 0);
}
constexpr bool Blue0Green5Red10HasColor(uint16_t word) noexcept { return (word & kTopBit) != 0; }
constexpr uint16_t EncodeBlue0Green5Red10(int32_t red, int32_t green, int32_t blue) noexcept {
  return static_cast<uint16_t>(kTopBit | QuantizeChannel(blue) | (QuantizeChannel(green) << 5) |
                               (QuantizeChannel(red) << 10));
}

// The colour a word carries under a file's colour format; not valid when it carries none.
constexpr ZEVARGBColor DecodeAttribute(uint16_t word, ZEVASTLColorFormat format) noexcept {
  switch (format) {
    case ZEVASTLColorFormatRGB:
      return Red0Green5Blue10HasColor(word) ? DecodeRed0Green5Blue10(word) : ZEVARGBColor();
    case ZEVASTLColorFormatBGR:
      return Blue0Green5Red10HasColor(word) ? DecodeBlue0Green5Red10(word) : ZEVARGBColor();
    default:
      return ZEVARGBColor();
  }
}

}  // namespace ZEVASTLFormat
