// One facet at a time: binary records with both colour conventions, text blocks into facets and
// into records.
#include "ReaderTestSupport.h"

#include "CaseNames.h"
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

// Exercises ZEVASTLFacetReader on single facets in three ways: a binary record decoded into a
// facet, a text block parsed into a facet, and the same text packed into a binary record. One
// table of attribute words covers the two colour conventions; one of text blocks runs through both
// text routes, which have to agree on success or failure. Later tests look at what a failed read
// leaves behind and at partial reads that end at the third vertex. A read advances its buffer, so
// reading the same text again needs a new one.
struct AttributeCase {
  const char* name;
  // Five bits per channel sit below the top bit and are scaled by 8: 0x5EF7 is 0 10111 10111
  // 10111, or 23 three times, which gives 184 per channel. RGB takes red from the lowest five
  // bits, BGR takes blue from them.
  uint16_t word;
  ZEVASTLColorFormat format;
  bool translate = true;
  // Empty when the facet must come out without a colour. That is not the same as black: 0x8000
  // under BGR is a valid (0, 0, 0, 0), while 0x0000 under RGB gives no colour although its top bit
  // is clear.
  std::optional<ZEVARGBColor> color;
};

// Under RGB a set top bit means "no colour"; under BGR it means "colour", and a clear one none.
const AttributeCase kAttributeCases[] = {
    {.name = "RGB red", .word = 0x001F, .format = ZEVASTLColorFormatRGB, .color = ZEVARGBColor(248, 0, 0, 0)},
    {.name = "RGB green", .word = 0x03E0, .format = ZEVASTLColorFormatRGB, .color = ZEVARGBColor(0, 248, 0, 0)},
    {.name = "RGB blue", .word = 0x7C00, .format = ZEVASTLColorFormatRGB, .color = ZEVARGBColor(0, 0, 248, 0)},
    {.name = "RGB grey", .word = 0x5EF7, .format = ZEVASTLColorFormatRGB, .color = ZEVARGBColor(184, 184, 184, 0)},
    {.name = "RGB zero word", .word = 0x0000, .format = ZEVASTLColorFormatRGB, .color = std::nullopt},
    {.name = "RGB red with the top bit", .word = 0x801F, .format = ZEVASTLColorFormatRGB, .color = std::nullopt},
    {.name = "RGB top bit only", .word = 0x8000, .format = ZEVASTLColorFormatRGB, .color = std::nullopt},
    {.name = "BGR blue", .word = 0x801F, .format = ZEVASTLColorFormatBGR, .color = ZEVARGBColor(0, 0, 248, 0)},
    {.name = "BGR red", .word = 0xFC00, .format = ZEVASTLColorFormatBGR, .color = ZEVARGBColor(248, 0, 0, 0)},
    {.name = "BGR black", .word = 0x8000, .format = ZEVASTLColorFormatBGR, .color = ZEVARGBColor(0, 0, 0, 0)},
    {.name = "BGR without the top bit", .word = 0x001F, .format = ZEVASTLColorFormatBGR, .color = std::nullopt},
    {.name = "undetermined", .word = 0x001F, .format = ZEVASTLColorFormatUndetermined, .color = std::nullopt},
    {.name = "undetermined with the top bit", .word = 0x801F, .format = ZEVASTLColorFormatUndetermined,
     .color = std::nullopt},
    {.name = "RGB translation off", .word = 0x001F, .format = ZEVASTLColorFormatRGB, .translate = false,
     .color = std::nullopt},
    {.name = "BGR translation off", .word = 0x801F, .format = ZEVASTLColorFormatBGR, .translate = false,
     .color = std::nullopt},
};

class ReaderAttributeTest : public ::testing::TestWithParam<AttributeCase> {
 protected:
  zevatest::TempDir dir_;
};

TEST_P(ReaderAttributeTest, DecodesTheRecordsColour) {
  const AttributeCase& c = GetParam();
  OptionScope options(c.translate);
  const Record written = MakeRecord(3.0f, c.word);
  // Cutting off the first 84 bytes leaves bare records, so the first one starts at byte 0. With a
  // second one behind it, a read that went too far would show in the position.
  const std::string bytes = BinaryFile("", {written, MakeRecord(4.0f)}).substr(84);
  ZEVAFileHandle file(new ZEVAFile(dir_.Write("records.bin", bytes).c_str()));
  auto* binary = new ZEVADefaultBinaryBuffer(file, false);
  ZEVABufferHandle buffer(binary);
  binary->SetEndianness(ZEVAEndianLittle);
  ZEVASTLFacetReader reader(buffer);

  ZEVASTLDatFacet* read = nullptr;
  EXPECT_EQ(reader.ReadBinaryFacet(read, c.format), ZEVAResultCode::Success);
  // The reader hands back a bare pointer that the caller owns, so it goes into a unique_ptr before
  // the ASSERT below can leave the test.
  std::unique_ptr<ZEVASTLDatFacet> facet(read);
  ASSERT_NE(facet, nullptr);
  EXPECT_EQ(buffer->GetPosition(), ZEVASTLFormat::kRecordSize);
  EXPECT_EQ(facet->HasColor(), c.color.has_value());
  ZEVARGBColor color;
  facet->GetColor(color);
  // GetColor is called either way, but what it yields for a facet without a colour is not pinned
  // down here.
  if (c.color) {
    EXPECT_EQ(color, *c.color);
  }
  ZEVAVector normal;
  ZEVAPoint3D v1, v2, v3;
  facet->GetNormal(normal);
  facet->GetVertices(v1, v2, v3);
  // The twelve floats of a record are the normal and then vertices 1 to 3, three values each, so
  // index 9 is the x of vertex 3. Exact comparison holds because a float converts to a double
  // without rounding.
  EXPECT_EQ(normal, ZEVAVector(written.values[0], written.values[1], written.values[2]));
  EXPECT_EQ(v3, ZEVAPoint3D(written.values[9], written.values[10], written.values[11]));
  // A single facet has no other to differ from, so the flag stays false with a colour or without
  // one.
  EXPECT_FALSE(reader.AtLeastOneFacetHasDifferentColor());
}

INSTANTIATE_TEST_SUITE_P(ReaderWords, ReaderAttributeTest, ::testing::ValuesIn(kAttributeCases), zevatest::CaseName());

TEST(ReaderAttribute, ExtractionIgnoresTheValidityBit) {
  struct Case {
    uint16_t word;
    ZEVARGBColor rgb, bgr;
    bool msbZero;
  };
  // 0x001F and 0x801F differ just in the top bit and give the same colours. 0x0421 has the lowest
  // bit of each channel set and gives 8, the smallest step; the largest value is 31 * 8 = 248, so
  // 255 is not reached.
  const Case cases[] = {
      {.word = 0x001F, .rgb = {248, 0, 0, 0}, .bgr = {0, 0, 248, 0}, .msbZero = true},
      {.word = 0x801F, .rgb = {248, 0, 0, 0}, .bgr = {0, 0, 248, 0}, .msbZero = false},
      {.word = 0x7FFF, .rgb = {248, 248, 248, 0}, .bgr = {248, 248, 248, 0}, .msbZero = true},
      {.word = 0x8000, .rgb = {0, 0, 0, 0}, .bgr = {0, 0, 0, 0}, .msbZero = false},
      {.word = 0x0421, .rgb = {8, 8, 8, 0}, .bgr = {8, 8, 8, 0}, .msbZero = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ZEVARGBColor color;
    // Extraction reports success even for a word that carries no valid colour. A caller has to
    // test the top bit first, with IsMSBZero and in the sense that its colour format gives the
    // bit.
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
  // Replaces file, buffer and reader together, so the text is read from its start. The returned
  // reference is dead after the next call, because reader_ then holds another object; buffer_
  // stays reachable so that a test can check where the read stopped.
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
  // The fill makes an unwritten byte stand out: the comparison of the whole record below would
  // fail if, say, the attribute word were left out.
  std::fill(std::begin(record), std::end(record), uint8_t{0xAB});
  ASSERT_EQ(Over(kUnitFacet).ReadTextFacetBuffer(record), ZEVAResultCode::Success);
  Record expected;
  expected.values = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record), sizeof record), BinaryFile("", {expected}).substr(84));
  // The buffer stands right after "endfacet".
  char next[9];
  // Eight characters and the terminator fill next. The line break after endfacet is passed over on
  // the way to endsolid.
  ASSERT_EQ(static_cast<ZEVADefaultTxtBuffer*>(buffer_.Get())->ReadAsciiStringWithoutLineFeed(next, 8),
            ZEVAResultCode::Success);
  EXPECT_STREQ(next, "endsolid");
}

TEST_F(ReaderTextFacetTest, NumbersBeyondTheFloatRangeBecomeInfinities) {
  OptionScope options;
  uint8_t record[ZEVASTLFormat::kRecordSize];
  // 1e39 lies beyond the largest float, about 3.4e38, yet the read succeeds, so a caller that
  // needs finite coordinates has to test for them itself. A leading plus sign is accepted.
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
  // The argument is checked before the buffer is touched, so the text can still be read from its
  // start. The result is InvalidArgument, apart from the Failure that unreadable text gives.
  EXPECT_EQ(Over(kUnitFacet).ReadTextFacetBuffer(nullptr), ZEVAResultCode::InvalidArgument);
  EXPECT_EQ(buffer_->GetPosition(), 0u);
}

TEST_F(ReaderTextFacetTest, ABinaryBufferIsNoTextBuffer) {
  OptionScope options;
  file_ = ZEVAFileHandle(new ZEVAFile(dir_.Write("facet.txt", kUnitFacet).c_str()));
  ZEVASTLFacetReader reader(ZEVABufferHandle(new ZEVADefaultBinaryBuffer(file_, false)));
  // A non-null marker, which shows that the failing call clears the pointer.
  ZEVASTLDatFacet* facet = reinterpret_cast<ZEVASTLDatFacet*>(1);
  uint8_t record[ZEVASTLFormat::kRecordSize];
  EXPECT_EQ(reader.ReadTextFacet(facet), ZEVAResultCode::Failure);
  EXPECT_EQ(facet, nullptr);
  EXPECT_EQ(reader.ReadTextFacetBuffer(record), ZEVAResultCode::Failure);
}

struct TextFacetCase {
  const char* name;
  std::string text;
  bool stringent = false;
  bool read = false;  // a facet comes out
};

// The stringent option decides about a misspelt keyword: nurmal passes without it and fails with
// it. Capitals are accepted even under it, and the double blank in outer loop fails in both modes.
// With two numbers for three, the word vertex stands where the third number should be, and the
// read fails. A whole facet also needs its closing word: a cut at endfac is a failure although the
// twelve numbers were there.
const TextFacetCase kTextFacetCases[] = {
    {.name = "well formed", .text = kUnitFacet, .read = true},
    {.name = "well formed, stringent", .text = kUnitFacet, .stringent = true, .read = true},
    {.name = "capitals, stringent",
     .text = " NORMAL 0 0 1 OUTER LOOP VERTEX 0 0 0 VERTEX 1 0 0 VERTEX 0 1 0 ENDLOOP ENDFACET", .stringent = true,
     .read = true},
    {.name = "misspelt normal",
     .text = " nurmal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop endfacet", .read = true},
    {.name = "misspelt normal, stringent",
     .text = " nurmal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop endfacet", .stringent = true},
    {.name = "two blanks in outer loop",
     .text = " normal 0 0 1 outer  loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop endfacet"},
    {.name = "two blanks in outer loop, stringent",
     .text = " normal 0 0 1 outer  loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop endfacet", .stringent = true},
    {.name = "a word for a number",
     .text = " normal 0 0 1 outer loop vertex 0 0 0 vertex 1 x 0 vertex 0 1 0 endloop endfacet"},
    {.name = "two numbers for three",
     .text = " normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 vertex 0 1 0 endloop endfacet"},
    {.name = "cut after the second vertex", .text = " normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0"},
    {.name = "cut inside endfacet",
     .text = " normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop endfac"},
    {.name = "empty", .text = ""},
};

// The parameter comes in through WithParamInterface because the base fixture is already a
// testing::Test; TestWithParam would bring in a second one.
class ReaderTextFacetCaseTest : public ReaderTextFacetTest, public ::testing::WithParamInterface<TextFacetCase> {};

TEST_P(ReaderTextFacetCaseTest, ReadsOrFailsWholly) {
  const TextFacetCase& c = GetParam();
  OptionScope options(true, c.stringent);
  // ReadTextFacet has to store null when it fails. If it left this marker in place, the unique_ptr
  // below would try to delete address 1.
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
  // The first read has moved its buffer on, so Over builds a fresh one. Facet and record have to
  // judge the text alike, which means that a parsing rule changed for one must hold for the other.
  EXPECT_EQ(Over(c.text).ReadTextFacetBuffer(record), result);
}

INSTANTIATE_TEST_SUITE_P(ReaderTextFacets, ReaderTextFacetCaseTest, ::testing::ValuesIn(kTextFacetCases),
                         zevatest::CaseName());

TEST_F(ReaderTextFacetTest, AFailedRecordKeepsWhatWasStoredAndNoAttributeWord) {
  OptionScope options;
  uint8_t record[ZEVASTLFormat::kRecordSize];
  std::fill(std::begin(record), std::end(record), uint8_t{0xAB});
  // The normal and vertex 1 are complete, and vertex 2 breaks at x after its first number. A
  // vertex is stored once its three numbers are there, so the 1 already parsed does not reach
  // values[6]. After a Failure the record is a mix of new and old bytes, and a caller has to
  // discard it.
  ASSERT_EQ(Over(" normal 0 0 1 outer loop vertex 2 3 4 vertex 1 x 0").ReadTextFacetBuffer(record), ZEVAResultCode::Failure);
  const ZEVASTLFormat::Record read = ZEVASTLFormat::LoadRecord(record);
  EXPECT_EQ(read.values[2], 1.0f);
  EXPECT_EQ(read.values[3], 2.0f);
  EXPECT_EQ(read.values[5], 4.0f);
  // Vertex 2 was never stored, nor was it filled in from vertex 1.
  EXPECT_EQ(std::bit_cast<uint32_t>(read.values[6]), 0xABABABABu);
  // The attribute word still has the fill, so it is not written ahead of a facet that turns out to
  // be broken.
  EXPECT_EQ(read.attribute, 0xABAB);
}

// The parts that a read takes a facet again with stop after the third vertex, and say whether a
// problem lies in the normal.
TEST_F(ReaderTextFacetTest, PartsOfAFacetStopAfterTheThirdVertex) {
  OptionScope options;
  struct Case {
    const char* name;
    std::string text;
    bool fromLoop;  // ReadTextLoopToLastVertex, else ReadTextFacetToLastVertex
    bool read;
    bool inNormal = false;  // of the problem, when not read
  };
  // The first text closes with endlupe and is read all the same, because the closing words are not
  // looked at. A bad vertex reports inNormal as false from either entry point; just the x inside
  // the normal sets it.
  const Case cases[] = {
      {"to the last vertex", " normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endlupe", false, true},
      {"from the loop", " outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop", true, true},
      {"a word in the normal", " normal 0 x 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0", false, false, true},
      {"a word in a vertex", " normal 0 0 1 outer loop vertex 0 0 0 vertex 1 x 0 vertex 0 1 0", false, false, false},
      {"a word in a vertex from the loop", " outer loop vertex 0 0 0 vertex 1 x 0 vertex 0 1 0", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZEVASTLFacetReader& reader = Over(c.text);
    // Starting from zero shows what each entry point writes: from the loop on, the slots of the
    // normal are left alone and values[2] stays 0.0, while the whole facet puts 1.0 there. The
    // slots are doubles, unlike the floats of a record.
    double values[ZEVASTLFormat::kRecordFloats] = {};
    const ZEVAResult result = c.fromLoop ? reader.ReadTextLoopToLastVertex(values) : reader.ReadTextFacetToLastVertex(values);
    ASSERT_EQ(result, c.read ? ZEVAResultCode::Success : ZEVAResultCode::Failure);
    if (!c.read) {
      // The result says no more than Failure; the kind and place of the problem are fetched from
      // the same reader afterwards, before Over replaces it.
      EXPECT_EQ(reader.GetLastProblem().kind, ZEVASTLTextProblem::kNumber);
      EXPECT_EQ(reader.GetLastProblem().inNormal, c.inNormal);
      continue;
    }
    EXPECT_EQ(values[2], c.fromLoop ? 0.0 : 1.0);
    // Index 6 is the x of vertex 2 and index 10 the y of vertex 3, in the order that a record
    // uses.
    EXPECT_EQ(values[6], 1.0);
    EXPECT_EQ(values[10], 1.0);
    // Whatever follows the third vertex is left as it stands.
    EXPECT_EQ(c.text.substr(buffer_->GetPosition()), c.fromLoop ? " endloop" : " endlupe");
  }
}

}  // namespace
