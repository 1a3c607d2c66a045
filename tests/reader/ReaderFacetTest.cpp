// One facet at a time: binary records with both colour conventions, text blocks into facets and
// into records.
#include "ReaderTestSupport.h"

#include "ZEVADefaultBinaryBuffer.h"
#include "ZEVADefaultTxtBuffer.h"
#include "ZEVAFile.h"
#include "ZEVASTLFacetReader.h"
#include "ZEVASTLFormat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace readertest;

struct AttributeCase {
  uint16_t word;
  ZEVASTLColorFormat format;
  bool translate;
  std::optional<ZEVARGBColor> color;
};

const AttributeCase kAttributeCases[] = {
    {0x001F, ZEVASTLColorFormatRGB, true, ZEVARGBColor(248, 0, 0, 0)},
    {0x03E0, ZEVASTLColorFormatRGB, true, ZEVARGBColor(0, 248, 0, 0)},
    {0x7C00, ZEVASTLColorFormatRGB, true, ZEVARGBColor(0, 0, 248, 0)},
    {0x5EF7, ZEVASTLColorFormatRGB, true, ZEVARGBColor(184, 184, 184, 0)},
    {0x0000, ZEVASTLColorFormatRGB, true, std::nullopt},
    {0x801F, ZEVASTLColorFormatRGB, true, std::nullopt},
    {0x8000, ZEVASTLColorFormatRGB, true, std::nullopt},
    {0x801F, ZEVASTLColorFormatBGR, true, ZEVARGBColor(0, 0, 248, 0)},
    {0xFC00, ZEVASTLColorFormatBGR, true, ZEVARGBColor(248, 0, 0, 0)},
    {0x8000, ZEVASTLColorFormatBGR, true, ZEVARGBColor(0, 0, 0, 0)},
    {0x001F, ZEVASTLColorFormatBGR, true, std::nullopt},
    {0x001F, ZEVASTLColorFormatUndetermined, true, std::nullopt},
    {0x801F, ZEVASTLColorFormatUndetermined, true, std::nullopt},
    {0x001F, ZEVASTLColorFormatRGB, false, std::nullopt},
    {0x801F, ZEVASTLColorFormatBGR, false, std::nullopt},
};

class ReaderAttributeTest : public ::testing::TestWithParam<AttributeCase> {
 protected:
  zevatest::TempDir dir_;
};

TEST_P(ReaderAttributeTest, DecodesTheRecordsColour) {
  const AttributeCase& c = GetParam();
  OptionScope options(c.translate);
  const Record written = MakeRecord(3.0f, c.word);
  const std::string bytes = BinaryFile("", {written, MakeRecord(4.0f)}).substr(84);
  ZEVAFileHandle file(new ZEVAFile(dir_.Write("records.bin", bytes).c_str()));
  auto* binary = new ZEVADefaultBinaryBuffer(file, false);
  ZEVABufferHandle buffer(binary);
  binary->SetEndianness(ZEVAEndianLittle);
  ZEVASTLFacetReader reader(buffer);

  ZEVASTLDatFacet* read = nullptr;
  EXPECT_EQ(reader.ReadBinaryFacet(read, c.format), ZEVAResultCode::Success);
  std::unique_ptr<ZEVASTLDatFacet> facet(read);
  ASSERT_NE(facet, nullptr);
  EXPECT_EQ(buffer->GetPosition(), ZEVASTLFormat::kRecordSize);
  EXPECT_EQ(facet->HasColor(), c.color.has_value());
  ZEVARGBColor color;
  facet->GetColor(color);
  if (c.color) {
    EXPECT_EQ(color, *c.color);
  }
  ZEVAVector normal;
  ZEVAPoint3D v1, v2, v3;
  facet->GetNormal(normal);
  facet->GetVertices(v1, v2, v3);
  EXPECT_EQ(normal, ZEVAVector(written.values[0], written.values[1], written.values[2]));
  EXPECT_EQ(v3, ZEVAPoint3D(written.values[9], written.values[10], written.values[11]));
  EXPECT_FALSE(reader.AtLeastOneFacetHasDifferentColor());
}

INSTANTIATE_TEST_SUITE_P(ReaderWords, ReaderAttributeTest, ::testing::ValuesIn(kAttributeCases));

TEST(ReaderAttribute, ExtractionIgnoresTheValidityBit) {
  struct Case {
    uint16_t word;
    ZEVARGBColor rgb, bgr;
    bool msbZero;
  };
  const Case cases[] = {
      {0x001F, {248, 0, 0, 0}, {0, 0, 248, 0}, true},
      {0x801F, {248, 0, 0, 0}, {0, 0, 248, 0}, false},
      {0x7FFF, {248, 248, 248, 0}, {248, 248, 248, 0}, true},
      {0x8000, {0, 0, 0, 0}, {0, 0, 0, 0}, false},
      {0x0421, {8, 8, 8, 0}, {8, 8, 8, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ZEVARGBColor color;
    EXPECT_EQ(ZEVASTLFacetReader::ExtractColorRGB(c.word, color), ZEVAResultCode::Success);
    EXPECT_EQ(color, c.rgb);
    EXPECT_EQ(ZEVASTLFacetReader::ExtractColorBGR(c.word, color), ZEVAResultCode::Success);
    EXPECT_EQ(color, c.bgr);
    EXPECT_EQ(ZEVASTLFacetReader::IsMSBZero(c.word), c.msbZero);
  }
}

TEST(ReaderBinaryFacet, WidensExactly) {
  OptionScope options;
  zevatest::TempDir dir;
  Record record;
  record.values = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  ZEVAFileHandle file(new ZEVAFile(dir.Write("one.bin", BinaryFile("", {record}).substr(84)).c_str()));
  auto* binary = new ZEVADefaultBinaryBuffer(file, false);
  ZEVABufferHandle buffer(binary);
  binary->SetEndianness(ZEVAEndianLittle);
  ZEVASTLFacetReader reader(buffer);
  ZEVASTLDatFacet* read = nullptr;
  ASSERT_EQ(reader.ReadBinaryFacet(read, ZEVASTLColorFormatRGB), ZEVAResultCode::Success);
  std::unique_ptr<ZEVASTLDatFacet> facet(read);
  ZEVAVector normal;
  ZEVAPoint3D v1, v2, v3;
  facet->GetNormal(normal);
  facet->GetVertices(v1, v2, v3);
  EXPECT_EQ(normal, ZEVAVector(0, 0, 1));
  EXPECT_EQ(v1, ZEVAPoint3D(0, 0, 0));
  EXPECT_EQ(v2, ZEVAPoint3D(1, 0, 0));
  EXPECT_EQ(v3, ZEVAPoint3D(0, 1, 0));
  EXPECT_FALSE(facet->HasColor());
}

// A text facet reader over the given text, which starts just after a facet's "facet".
class ReaderTextFacetTest : public ::testing::Test {
 protected:
  ZEVASTLFacetReader& Over(const std::string& text) {
    file_ = ZEVAFileHandle(new ZEVAFile(dir_.Write("facet.txt", text).c_str()));
    buffer_ = ZEVABufferHandle(new ZEVADefaultTxtBuffer(file_, false));
    reader_ = std::make_unique<ZEVASTLFacetReader>(buffer_);
    return *reader_;
  }

  zevatest::TempDir dir_;
  ZEVAFileHandle file_;
  ZEVABufferHandle buffer_;
  std::unique_ptr<ZEVASTLFacetReader> reader_;
};

const char kUnitFacet[] =
    " normal 0 0 1\n outer loop\n vertex 0 0 0\n vertex 1 0 0\n vertex 0 1 0\n endloop\nendfacet\nendsolid\n";

TEST_F(ReaderTextFacetTest, RecordMatchesTheBinaryLayout) {
  OptionScope options;
  uint8_t record[ZEVASTLFormat::kRecordSize];
  std::fill(std::begin(record), std::end(record), uint8_t{0xAB});
  ASSERT_EQ(Over(kUnitFacet).ReadTextFacetBuffer(record), ZEVAResultCode::Success);
  Record expected;
  expected.values = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record), sizeof record), BinaryFile("", {expected}).substr(84));
  // The buffer stands right after "endfacet".
  char next[9];
  ASSERT_EQ(static_cast<ZEVADefaultTxtBuffer*>(buffer_.Get())->ReadAsciiStringWithoutLineFeed(next, 8),
            ZEVAResultCode::Success);
  EXPECT_STREQ(next, "endsolid");
}

TEST_F(ReaderTextFacetTest, NumbersBeyondTheFloatRangeBecomeInfinities) {
  OptionScope options;
  uint8_t record[ZEVASTLFormat::kRecordSize];
  ASSERT_EQ(Over(" normal 1e39 -1e39 +2.5\n outer loop\n vertex 0 0 0\n vertex 1 0 0\n vertex 0 1 0\n endloop\n endfacet")
                .ReadTextFacetBuffer(record),
            ZEVAResultCode::Success);
  const ZEVASTLFormat::Record read = ZEVASTLFormat::LoadRecord(record);
  EXPECT_EQ(read.values[0], std::numeric_limits<float>::infinity());
  EXPECT_EQ(read.values[1], -std::numeric_limits<float>::infinity());
  EXPECT_EQ(read.values[2], 2.5f);
}

TEST_F(ReaderTextFacetTest, ANullRecordReadsNothing) {
  OptionScope options;
  EXPECT_EQ(Over(kUnitFacet).ReadTextFacetBuffer(nullptr), ZEVAResultCode::InvalidArgument);
  EXPECT_EQ(buffer_->GetPosition(), 0u);
}

TEST_F(ReaderTextFacetTest, ABinaryBufferIsNoTextBuffer) {
  OptionScope options;
  file_ = ZEVAFileHandle(new ZEVAFile(dir_.Write("facet.txt", kUnitFacet).c_str()));
  ZEVASTLFacetReader reader(ZEVABufferHandle(new ZEVADefaultBinaryBuffer(file_, false)));
  ZEVASTLDatFacet* facet = reinterpret_cast<ZEVASTLDatFacet*>(1);
  uint8_t record[ZEVASTLFormat::kRecordSize];
  EXPECT_EQ(reader.ReadTextFacet(facet), ZEVAResultCode::Failure);
  EXPECT_EQ(facet, nullptr);
  EXPECT_EQ(reader.ReadTextFacetBuffer(record), ZEVAResultCode::Failure);
}

struct TextFacetCase {
  const char* name;
  std::string text;
  bool stringent;
  bool read;
};

const TextFacetCase kTextFacetCases[] = {
    {"well formed", kUnitFacet, false, true},
    {"well formed, stringent", kUnitFacet, true, true},
    {"capitals, stringent", " NORMAL 0 0 1 OUTER LOOP VERTEX 0 0 0 VERTEX 1 0 0 VERTEX 0 1 0 ENDLOOP ENDFACET", true, true},
    {"misspelt normal", " nurmal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop endfacet", false, true},
    {"misspelt normal, stringent", " nurmal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop endfacet", true,
     false},
    {"two blanks in outer loop", " normal 0 0 1 outer  loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop endfacet", false,
     false},
    {"two blanks in outer loop, stringent",
     " normal 0 0 1 outer  loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop endfacet", true, false},
    {"a word for a number", " normal 0 0 1 outer loop vertex 0 0 0 vertex 1 x 0 vertex 0 1 0 endloop endfacet", false, false},
    {"two numbers for three", " normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 vertex 0 1 0 endloop endfacet", false, false},
    {"cut after the second vertex", " normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0", false, false},
    {"cut inside endfacet", " normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop endfac", false, false},
    {"empty", "", false, false},
};

class ReaderTextFacetCaseTest : public ReaderTextFacetTest, public ::testing::WithParamInterface<TextFacetCase> {};

TEST_P(ReaderTextFacetCaseTest, ReadsOrFailsWholly) {
  const TextFacetCase& c = GetParam();
  OptionScope options(true, c.stringent);
  ZEVASTLDatFacet* read = reinterpret_cast<ZEVASTLDatFacet*>(1);
  const ZEVAResult result = Over(c.text).ReadTextFacet(read);
  std::unique_ptr<ZEVASTLDatFacet> facet(read);
  EXPECT_EQ(result, c.read ? ZEVAResultCode::Success : ZEVAResultCode::Failure);
  EXPECT_EQ(facet != nullptr, c.read);
  if (facet) {
    ZEVAVector normal;
    ZEVAPoint3D v1, v2, v3;
    facet->GetNormal(normal);
    facet->GetVertices(v1, v2, v3);
    EXPECT_EQ(normal, ZEVAVector(0, 0, 1));
    EXPECT_EQ(v2, ZEVAPoint3D(1, 0, 0));
    EXPECT_EQ(v3, ZEVAPoint3D(0, 1, 0));
    EXPECT_FALSE(facet->HasColor());
  }
  uint8_t record[ZEVASTLFormat::kRecordSize];
  EXPECT_EQ(Over(c.text).ReadTextFacetBuffer(record), result);
}

INSTANTIATE_TEST_SUITE_P(ReaderTextFacets, ReaderTextFacetCaseTest, ::testing::ValuesIn(kTextFacetCases),
                         [](const ::testing::TestParamInfo<TextFacetCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST_F(ReaderTextFacetTest, AFailedRecordKeepsWhatWasStoredAndNoAttributeWord) {
  OptionScope options;
  uint8_t record[ZEVASTLFormat::kRecordSize];
  std::fill(std::begin(record), std::end(record), uint8_t{0xAB});
  ASSERT_EQ(Over(" normal 0 0 1 outer loop vertex 2 3 4 vertex 1 x 0").ReadTextFacetBuffer(record), ZEVAResultCode::Failure);
  const ZEVASTLFormat::Record read = ZEVASTLFormat::LoadRecord(record);
  EXPECT_EQ(read.values[2], 1.0f);
  EXPECT_EQ(read.values[3], 2.0f);
  EXPECT_EQ(read.values[5], 4.0f);
  // Vertex 2 was never stored, nor was it filled in from vertex 1.
  EXPECT_EQ(std::bit_cast<uint32_t>(read.values[6]), 0xABABABABu);
  EXPECT_EQ(read.attribute, 0xABAB);
}

}  // namespace
