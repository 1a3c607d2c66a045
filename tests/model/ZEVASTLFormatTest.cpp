// The shared STL layout: attribute-word colour codecs of both conventions, the 50-byte record and
// the bytes that count as text.
#include "ZEVASTLFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using namespace ZEVASTLFormat;

// Comparing words as hex text makes a failure show the bit pattern. The text takes six characters
// and a terminator, which fits the eight bytes.
std::string Hex(uint16_t word) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", word);
  return text;
}

TEST(ColorCodec, EncodingKeepsFiveBitsPerChannelRedFirst) {
  struct Case {
    int r, g, b;
    uint16_t word;
    uint16_t backR, backG, backB;  // what the word reads back as
  };
  // A channel is clamped to 0..255, scaled by 31/255 and truncated: 128 gives 15, 64 gives 7 and
  // 32 gives 3, so the word is 15 | 7 << 5 | 3 << 10 = 0x0CEF. Decoding multiplies by 8, hence
  // 120, 56, 24, and full intensity reads back as 248. In the last case 300 counts as 255 and -5
  // as 0.
  const Case cases[] = {
      {255, 0, 0, 0x001F, 248, 0, 0},          {255, 255, 255, 0x7FFF, 248, 248, 248},
      {191, 191, 191, 0x5EF7, 184, 184, 184},  {9, 9, 9, 0x0421, 8, 8, 8},
      {128, 64, 32, 0x0CEF, 120, 56, 24},      {0, 255, 0, 0x03E0, 0, 248, 0},
      {0, 0, 255, 0x7C00, 0, 0, 248},          {300, -5, 255, 0x7C1F, 248, 0, 248},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
    const uint16_t word = EncodeRed0Green5Blue10(c.r, c.g, c.b);
    EXPECT_EQ(Hex(c.word), Hex(word));
    ASSERT_TRUE(Red0Green5Blue10HasColor(word));
    const ZEVARGBColor back = DecodeAttribute(word, ZEVASTLColorFormatRGB);
    ASSERT_TRUE(back.IsValid());
    EXPECT_EQ(c.backR, back.Red());
    EXPECT_EQ(c.backG, back.Green());
    EXPECT_EQ(c.backB, back.Blue());
    EXPECT_EQ(0, back.Alpha());
  }
}

TEST(ColorCodec, ColoursBelowOneStepEncodeAsNoColour) {
  // 8 * 31 / 255 is just under 1 and truncates to 0, while 9 gives 1. A word of 0 means no colour
  // in this layout, so black and nearly black colours are lost.
  for (int c : {0, 8}) {
    SCOPED_TRACE(c);
    const uint16_t word = EncodeRed0Green5Blue10(c, c, c);
    EXPECT_EQ(0, word);
    EXPECT_FALSE(DecodeAttribute(word, ZEVASTLColorFormatRGB).IsValid());
  }
}

TEST(ColorCodec, DecodingUnderEachConvention) {
  struct Case {
    uint16_t word;
    ZEVASTLColorFormat format;
    bool hasColor;
    uint16_t r = 0, g = 0, b = 0;
  };
  // The top bit has opposite meanings. RGB needs it clear and the word nonzero; BGR needs it set,
  // so 0x8000 is a real black there. The low five bits are red in RGB and blue in BGR. An
  // undetermined format yields no colour for either word.
  const Case cases[] = {
      {.word = 0x001F, .format = ZEVASTLColorFormatRGB, .hasColor = true, .r = 248, .g = 0, .b = 0},
      {.word = 0x801F, .format = ZEVASTLColorFormatRGB, .hasColor = false},
      {.word = 0x0000, .format = ZEVASTLColorFormatRGB, .hasColor = false},
      {.word = 0x8000, .format = ZEVASTLColorFormatRGB, .hasColor = false},
      {.word = 0x7FFF, .format = ZEVASTLColorFormatRGB, .hasColor = true, .r = 248, .g = 248, .b = 248},
      {.word = 0x0CEF, .format = ZEVASTLColorFormatRGB, .hasColor = true, .r = 120, .g = 56, .b = 24},
      {.word = 0x801F, .format = ZEVASTLColorFormatBGR, .hasColor = true, .r = 0, .g = 0, .b = 248},
      {.word = 0x001F, .format = ZEVASTLColorFormatBGR, .hasColor = false},
      {.word = 0x8000, .format = ZEVASTLColorFormatBGR, .hasColor = true, .r = 0, .g = 0, .b = 0},
      {.word = 0xFC00, .format = ZEVASTLColorFormatBGR, .hasColor = true, .r = 248, .g = 0, .b = 0},
      {.word = 0x83E0, .format = ZEVASTLColorFormatBGR, .hasColor = true, .r = 0, .g = 248, .b = 0},
      {.word = 0x001F, .format = ZEVASTLColorFormatUndetermined, .hasColor = false},
      {.word = 0x801F, .format = ZEVASTLColorFormatUndetermined, .hasColor = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.word) + " in format " + std::to_string(c.format));
    const ZEVARGBColor color = DecodeAttribute(c.word, c.format);
    ASSERT_EQ(c.hasColor, color.IsValid());
    if (!c.hasColor) continue;
    EXPECT_EQ(c.r, color.Red());
    EXPECT_EQ(c.g, color.Green());
    EXPECT_EQ(c.b, color.Blue());
    EXPECT_EQ(0, color.Alpha()) << "alpha is never carried in a word";
  }
}

TEST(ColorCodec, TheOtherConventionSetsTheTopBitAndPutsRedHigh) {
  const uint16_t word = EncodeBlue0Green5Red10(255, 128, 9);
  // The arguments are still red, green, blue; only their places in the word change. 255, 128 and 9
  // scale to 31, 15 and 1, which gives 0xFDE1.
  EXPECT_EQ(Hex(0x8000 | (31 << 10) | (15 << 5) | 1), Hex(word));
  const ZEVARGBColor back = DecodeAttribute(word, ZEVASTLColorFormatBGR);
  ASSERT_TRUE(back.IsValid());
  EXPECT_EQ(248, back.Red());
  EXPECT_EQ(120, back.Green());
  EXPECT_EQ(8, back.Blue());
}

// A colour decoded from a word of either layout goes back, in the writer's layout, to the same
// channels: no quantising step in between.
TEST(ColorCodec, ADecodedColourReencodesToTheSameChannels) {
  // The counter is wider than the word: a 16-bit one would wrap after 0xFFFF and never end the
  // loop.
  for (uint32_t word = 0; word <= 0xFFFF; ++word) {
    for (ZEVASTLColorFormat format : {ZEVASTLColorFormatRGB, ZEVASTLColorFormatBGR}) {
      const ZEVARGBColor color = DecodeAttribute(static_cast<uint16_t>(word), format);
      if (!color.IsValid()) continue;
      // The ordinary encoder would not do here: a decoded 248 scales to 30, not 31, and each round
      // trip would darken the colour.
      const uint16_t again = ReencodeRed0Green5Blue10(color.Red(), color.Green(), color.Blue());
      // Decodes the layout directly, since DecodeAttribute takes 0 as no colour and black from the
      // BGR word 0x8000 re-encodes to 0.
      const ZEVARGBColor back = DecodeRed0Green5Blue10(again);
      ASSERT_TRUE(back.Red() == color.Red() && back.Green() == color.Green() && back.Blue() == color.Blue())
          << std::hex << word << " under " << format;
      ASSERT_EQ(0, again & kTopBit);
    }
  }
  // Contracting undoes expanding for each five-bit value, for example 31 to 248 and back to 31.
  for (uint16_t v = 0; v < 32; ++v) EXPECT_EQ(v, ContractChannel(ExpandChannel(v)));
}

TEST(Record, LoadAndStoreFollowTheLittleEndianLayout) {
  std::array<uint8_t, kRecordSize> bytes{};
  // Includes values that a conversion or an ordinary comparison could blur: negative zero, the
  // smallest denormal and infinity.
  const float values[kRecordFloats] = {0.0f, -0.0f, 1.0f, -2.5f, std::numeric_limits<float>::denorm_min(),
                                       std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
                                       1e-30f, 3.25f, -7.0f, 100.5f, 0.1f};
  for (size_t i = 0; i < kRecordFloats; ++i) {
    const uint32_t bits = std::bit_cast<uint32_t>(values[i]);
    // Shifting out the low byte first gives little-endian bytes whatever the byte order of the
    // host. 1.0f is 0x3F800000, so bytes 8 to 11 become 00 00 80 3F.
    for (size_t k = 0; k < 4; ++k) bytes[4 * i + k] = static_cast<uint8_t>(bits >> (8 * k));
  }
  // The attribute word follows the twelve floats, low byte first, and reads as 0x801F.
  bytes[48] = 0x1F;
  bytes[49] = 0x80;
  ASSERT_EQ(0x00u, bytes[8]);
  ASSERT_EQ(0x80u, bytes[10]);
  ASSERT_EQ(0x3Fu, bytes[11]) << "1.0f sits little-endian at offset 8";

  const Record record = LoadRecord(bytes.data());
  for (size_t i = 0; i < kRecordFloats; ++i)
    EXPECT_EQ(std::bit_cast<uint32_t>(values[i]), std::bit_cast<uint32_t>(record.values[i])) << "float " << i;
  EXPECT_EQ(0x801F, record.attribute);

  std::array<uint8_t, kRecordSize> stored{};
  // The filler makes a byte that StoreRecord fails to write stand out; zeros could match by
  // chance.
  stored.fill(0xEE);
  StoreRecord(stored.data(), record);
  EXPECT_EQ(bytes, stored);
}

TEST(Record, AQuietNaNKeepsItsBits) {
  std::array<uint8_t, kRecordSize> bytes{};
  // All exponent bits and the top mantissa bit are set, which makes it a quiet NaN, and 0x1234 is
  // a payload that must survive. It is stored as the fourth float, at offset 12. The check
  // compares bytes because a NaN never equals itself.
  const uint32_t nan = 0x7FC01234;
  for (size_t k = 0; k < 4; ++k) bytes[12 + k] = static_cast<uint8_t>(nan >> (8 * k));
  std::array<uint8_t, kRecordSize> stored{};
  StoreRecord(stored.data(), LoadRecord(bytes.data()));
  EXPECT_EQ(bytes, stored);
}

TEST(Layout, BytesThatCountAsText) {
  for (int b = 0; b < 256; ++b) {
    // Tab to carriage return and space to tilde count; 127 and the bytes from 128 up don't, so
    // UTF-8 text beyond ASCII contains bytes that fail the check.
    const bool text = (b >= 9 && b <= 13) || (b >= 32 && b <= 126);
    EXPECT_EQ(text, IsTextByte(static_cast<uint8_t>(b))) << "byte " << b;
  }
  // A binary STL has an 80-byte header and a four-byte facet count before the first record; a
  // record is twelve four-byte floats and a two-byte attribute.
  EXPECT_EQ(84u, kDataOffset);
  EXPECT_EQ(50u, kRecordSize);
  EXPECT_EQ(std::string("COLOR="), std::string(kColorMarker, kColorMarkerLength));
  EXPECT_EQ(10u, KeywordLength(kOuterLoop));
  EXPECT_EQ(70u, kLastInsideMarkerOffset);
}

}  // namespace
