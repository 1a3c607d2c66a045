// Named solids in the text form, from bodies and from facet buffer ranges, and the precision of
// written numbers: exact bytes, round trips through the reader, and refused input.
#include "WriterTestSupport.h"

#include "ZEVASTLDatBody.h"
#include "ZEVASTLFormat.h"
#include "ZEVASTLSolidRange.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <random>

namespace {

using namespace writertest;

// The numbers have short exact forms, so the text of the facet, kUnitBlock below, can be spelled
// out; the two have to change together.
const Values kUnitFacet = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
const Values kOtherFacet = {1, 0, 0, 0, 0.5, 0.25, -1, 2, 3, 4, 5, 6};

const char kUnitBlock[] =
    "\tfacet normal 0 0 1\n"
    "\t\touter loop\n"
    "\t\t\tvertex 0 0 0\n"
    "\t\t\tvertex 1 0 0\n"
    "\t\t\tvertex 0 1 0\n"
    "\t\tendloop\n"
    "\tendfacet\n";

Values ValuesOf(const ZEVASTLDatFacet& facet) {
  ZEVAVector normal;
  ZEVAPoint3D v[3];
  facet.GetNormal(normal);
  facet.GetVertices(v[0], v[1], v[2]);
  return {normal[0], normal[1], normal[2], v[0][0], v[0][1], v[0][2], v[1][0], v[1][1], v[1][2], v[2][0], v[2][1], v[2][2]};
}

// Bits instead of ==, which would take -0.0 for 0.0 and call a NaN unequal to itself.
void ExpectSameBits(const Values& actual, const Values& expected) {
  for (size_t i = 0; i < expected.size(); ++i) {
    if (std::isnan(expected[i])) EXPECT_TRUE(std::isnan(actual[i])) << "value " << i;
    else EXPECT_EQ(std::bit_cast<uint64_t>(actual[i]), std::bit_cast<uint64_t>(expected[i])) << "value " << i;
  }
}

// A body to build: its name in UTF-8 and its facets, of which there may be none; that still has to
// give a solid in the text.
struct BodyValues {
  std::string name;
  std::vector<Values> facets;
};

// The document owns the bodies, and so their facets, from here on.
void AddBodies(ZEVASTLDocument& document, const std::vector<BodyValues>& wantedBodies) {
  ZEVADynamicArray<ZEVASTLDatBody> bodies;
  for (const BodyValues& wanted : wantedBodies) {
    auto* body = new ZEVASTLDatBody(ZEVAString::FromUtf8(wanted.name));
    for (const Values& values : wanted.facets) body->AddFacet(MakeFacet(values));
    bodies.Add(body);
  }
  // ASSERT_EQ leaves this helper, not the test that called it, so the test still goes on to save.
  ASSERT_EQ(document.AddSolidBodies(bodies), 0u);
}

// Records of floats of every kind: ordinary, tiny, subnormal, huge, signed zeros, infinities,
// and arbitrary finite bit patterns.
std::string AwkwardRecords(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  // Given as bit patterns, so that no conversion can alter them: 0x00000001 is the smallest
  // subnormal, 0x007FFFFF the largest, 0x00800000 the smallest normal float, and 0x4B800001 is
  // 16777218, the next float after 2^24, from where they lie 2 apart. The list fills the first
  // record and three numbers of the second.
  const uint32_t fixed[] = {0x00000000u, 0x80000000u, 0x3F800000u, 0x3DCCCCCDu, 0x41E9D0E5u, 0x00000001u,
                            0x80000001u, 0x007FFFFFu, 0x00800000u, 0x7F7FFFFFu, 0xFF7FFFFFu, 0x7F800000u,
                            0xFF800000u, 0x3EAAAAABu, 0x4B800001u};
  std::string bytes;
  size_t next = 0;
  for (size_t r = 0; r < count; ++r) {
    for (size_t v = 0; v < 12; ++v) {
      uint32_t bits;
      if (next < std::size(fixed)) {
        bits = fixed[next++];
      } else {
        // A NaN is drawn again because its payload would not survive as text, where the comparison
        // is byte by byte. Infinities come from the fixed list alone.
        do bits = random(); while (!std::isfinite(std::bit_cast<float>(bits)));
      }
      bytes += Le32(bits);
    }
    // The attribute word is the record's index, so that records mixed up or words reset would show
    // in a comparison of whole records.
    bytes += Le16(static_cast<uint16_t>(r));
  }
  return bytes;
}

std::string ReadBuffer(ZEVASTLDocument& document) {
  const uint8_t* data = nullptr;
  uint64_t size = 0, count = 0;
  EXPECT_EQ(document.GetFacetBuffer(data, size, count), 0u);
  return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
}

// The 48 bytes of numbers of each record: what a text round trip must keep.
std::vector<std::string> Numbers(const std::string& records) {
  std::vector<std::string> numbers;
  // Leaves out the attribute word, the last 2 of the 50 bytes, as the text has no place for it.
  // Bytes short of a whole record at the end are ignored.
  for (size_t at = 0; at + 50 <= records.size(); at += 50) numbers.push_back(records.substr(at, 48));
  return numbers;
}

class WriterSolidsTest : public WriterFixture {
 protected:
  void SetUp() override {
    WriterFixture::SetUp();
    SetTranslateAttributes(false);  // so that a text save fires no warning of its own
  }
};

// ---- solids from bodies ----

TEST_F(WriterSolidsTest, TextWritesOneNamedSolidPerBodyInOrder) {
  const std::string path = dir_.File("bodies.stl");
  STLDocument document = NewWriteDocument(path, ZEVASTLFileFormatText);
  // The names try what may go on the solid line: an empty one leaves no blank behind the keyword,
  // and \r\n, \n and a lone \r each become one blank, also at the very end. A body without facets
  // keeps its two lines.
  AddBodies(*document, {{"first part", {kUnitFacet, kUnitFacet}},
                        {"", {kUnitFacet}},
                        {"two\nlines\r\nand\ra lone cr\n", {}},
                        {"last", {kUnitFacet}}});
  ASSERT_EQ(document->DoSave(), 0u);
  const std::string block = kUnitBlock;
  EXPECT_EQ(Bytes(path), "solid first part\n" + block + block + "endsolid first part\n" +
                             "solid\n" + block + "endsolid\n" +
                             "solid two lines and a lone cr \nendsolid two lines and a lone cr \n" +
                             "solid last\n" + block + "endsolid last\n");
  EXPECT_TRUE(events_.Events().empty());
}

TEST_F(WriterSolidsTest, FacetsOfAddFacetsKeepTheFixedSolidAheadOfTheBodies) {
  const std::string path = dir_.File("mixed.stl");
  STLDocument document = NewWriteDocument(path, ZEVASTLFileFormatText);
  AddFacets(*document, {MakeFacet(kUnitFacet)});
  AddBodies(*document, {{"named", {kUnitFacet}}});
  ASSERT_EQ(document->DoSave(), 0u);
  const std::string block = kUnitBlock;
  // With named solids after it, the fixed solid repeats its name on the end line and closes that
  // line, so that the next solid starts on a line of its own. Alone, it ends the file with a bare
  // endsolid, as other tests here expect.
  EXPECT_EQ(Bytes(path), "solid QUORVAL OMNIXEL\n" + block + "endsolid QUORVAL OMNIXEL\nsolid named\n" + block +
                             "endsolid named\n");
  // The list of AddFacets stays the document's and holds only its own facets.
  EXPECT_EQ(document->GetFacets().Count(), 1u);
}

TEST_F(WriterSolidsTest, BinaryWritesTheFacetsOfEveryBodyAsOneList) {
  // SetUp turned this off; with it on, a facet without colour gets the word 0x8000 checked below.
  SetTranslateAttributes(true);
  const std::string path = dir_.File("bodies-binary.stl");
  STLDocument document = NewWriteDocument(path, ZEVASTLFileFormatBinary);
  AddFacets(*document, {MakeFacet(kOtherFacet)});
  AddBodies(*document, {{"a", {kUnitFacet, kOtherFacet}}, {"empty", {}}, {"b", {kUnitFacet}}});
  ASSERT_EQ(document->DoSave(), 0u);
  const std::string bytes = Bytes(path);
  // 80 bytes of header, 4 of count and 50 for each of the 4 facets: 284. The body without facets
  // adds nothing, and the count stands at byte 80.
  ASSERT_EQ(bytes.size(), 84u + 4 * 50);
  EXPECT_EQ(bytes.substr(80, 4), Le32(4));
  STLDocument back = NewReadDocument(path);
  const ZEVADynamicArray<ZEVASTLDatBody> bodies = back->GetAllSolidBodies();
  // The binary form has no place for solids or their names, so the list and the three bodies come
  // back as one body, in the order list, a, b.
  ASSERT_EQ(bodies.Count(), 1u);
  ASSERT_EQ(bodies[0]->GetFacetCount(), 4u);
  const Values expected[] = {kOtherFacet, kUnitFacet, kOtherFacet, kUnitFacet};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ExpectSameBits(ValuesOf(*bodies[0]->GetFacet(i)), expected[i]);
    // The word follows the 48 bytes of numbers in its record; for facet 0 that is byte 84 + 48 =
    // 132.
    EXPECT_EQ(bytes.substr(84 + 50 * i + 48, 2), Le16(0x8000));
  }
}

TEST_F(WriterSolidsTest, NamedSolidsReadBackAsTheSameSolids) {
  // Doubles that no float holds, so that the text keeps them and shows that it did.
  const Values precise = {0.1, 1.0 / 3, -2.5e-300, 1e300, 123456789.123456789, -0.0, 5e-324, 7, 8, 9, 10, 11};
  const std::vector<BodyValues> written = {
      {"first", {precise, kUnitFacet}},
      {"", {kOtherFacet}},
      {"with\r\nline ends\n", {kUnitFacet, precise, kOtherFacet}},
      {"name with  inner   blanks", {precise}},
  };
  // The third name loses its final line end for good: it is written as a blank at the end of the
  // line, which the reader drops. Blanks inside a name stay, two or three in a row as well.
  const char* expectedNames[] = {"first", "", "with line ends", "name with  inner   blanks"};
  const std::string path = dir_.File("round.stl");
  STLDocument document = NewWriteDocument(path, ZEVASTLFileFormatText);
  AddBodies(*document, written);
  ASSERT_EQ(document->DoSave(), 0u);

  STLDocument back = NewReadDocument(path);
  const ZEVADynamicArray<ZEVASTLDatBody> bodies = back->GetAllSolidBodies();
  EXPECT_EQ(back->GetFileFormat(), ZEVASTLFileFormatText);
  ASSERT_EQ(bodies.Count(), written.size());
  for (size_t b = 0; b < written.size(); ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(bodies[b]->GetSolidBodyName().ToUtf8(), expectedNames[b]);
    ASSERT_EQ(bodies[b]->GetFacetCount(), written[b].facets.size());
    for (size_t f = 0; f < written[b].facets.size(); ++f) ExpectSameBits(ValuesOf(*bodies[b]->GetFacet(f)), written[b].facets[f]);
  }
}

TEST_F(WriterSolidsTest, NamesGoOutByteForByte) {
  // Not UTF-8, and UTF-8 beyond ASCII: a name comes back as the bytes it was read from.
  const std::string latin1 = "caf\xE9";
  // Split after \xBC, as a hex escape takes in all hex digits that follow, and b and e are such
  // digits.
  const std::string utf8 = "\xC3\xBC" "ber \xE2\x82\xAC";
  for (const std::string& name : {latin1, utf8}) {
    // Facets enough that the end line lies past the bytes that detection wants to be ASCII.
    const std::string block = kUnitBlock;
    const std::string source = dir_.Write("named.stl", "solid " + name + "\n" + block + block + block + "endsolid " + name + "\n");
    STLDocument reading = NewReadDocument(source);
    ZEVADynamicArray<ZEVASTLDatBody> copies;
    // Copies, since the reading document keeps its bodies while the writing one takes over what it
    // is given.
    for (const ZEVASTLDatBody* body : reading->GetAllSolidBodies()) copies.Add(new ZEVASTLDatBody(*body));
    ASSERT_EQ(copies.Count(), 1u);
    const std::string path = dir_.File("copy.stl");
    STLDocument writing = NewWriteDocument(path, ZEVASTLFileFormatText);
    ASSERT_EQ(writing->AddSolidBodies(copies), 0u);
    ASSERT_EQ(writing->DoSave(), 0u);
    // Can match byte for byte because the source was laid out as the writer does it: tabs, line
    // ends and the name repeated after endsolid.
    EXPECT_EQ(Bytes(path), Bytes(source));
  }
}

// ---- solids from a facet buffer ----

TEST_F(WriterSolidsTest, FacetBufferRangesBecomeNamedSolids) {
  std::string record;
  for (uint32_t bits : {0x00000000u, 0x00000000u, 0x3F800000u, 0x3DCCCCCDu, 0x3FC00000u, 0xC0000000u, 0x00000000u,
                        0x00000000u, 0x00000000u, 0x7F800000u, 0xFF800000u, 0x41200000u})
    record += Le32(bits);
  // Not zero, and without effect on the text: neither block below shows it.
  record += Le16(0x1234);
  // 0x3DCCCCCD, the float nearest 0.1, is where the two texts part: at double precision it is
  // written with the digits of its widened value, at float precision as 0.1. The other numbers
  // look the same in both.
  const std::string blockDouble =
      "\tfacet normal 0 0 1\n\t\touter loop\n\t\t\tvertex 0.10000000149011612 1.5 -2\n\t\t\tvertex 0 0 0\n"
      "\t\t\tvertex inf -inf 10\n\t\tendloop\n\tendfacet\n";
  const std::string blockFloat =
      "\tfacet normal 0 0 1\n\t\touter loop\n\t\t\tvertex 0.1 1.5 -2\n\t\t\tvertex 0 0 0\n"
      "\t\t\tvertex inf -inf 10\n\t\tendloop\n\tendfacet\n";
  for (ZEVASTLTextPrecision precision : {ZEVASTLTextPrecisionDouble, ZEVASTLTextPrecisionFloat}) {
    SCOPED_TRACE(precision);
    const std::string& block = precision == ZEVASTLTextPrecisionFloat ? blockFloat : blockDouble;
    const std::string path = dir_.File("ranges.stl");
    STLDocument document = NewWriteDocument(path, ZEVASTLFileFormatText);
    ASSERT_EQ(document->SetTextPrecision(precision), 0u);
    GiveFacetBuffer(*document, record + record + record, 150, 3);
    // A range is a name, a first record and a count. These cover record 0, nothing, and records 1
    // and 2; the empty range starts where the next one does and still gives a solid without
    // facets.
    ASSERT_EQ(document->SetFacetBufferSolids({{"one", 0, 1}, {"", 1, 0}, {"two\nlines", 1, 2}}), 0u);
    ASSERT_EQ(document->DoSave(), 0u);
    EXPECT_EQ(Bytes(path), "solid one\n" + block + "endsolid one\nsolid\nendsolid\nsolid two lines\n" + block + block +
                               "endsolid two lines\n");

    // Without ranges the records form the one solid of the fixed name, as before.
    ASSERT_EQ(document->SetFacetBufferSolids({}), 0u);
    // The same document can be saved again, and this save replaces the file of the first.
    ASSERT_EQ(document->DoSave(), 0u);
    EXPECT_EQ(Bytes(path), "solid QUORVAL OMNIXEL\n" + block + block + block + "endsolid");
  }
  EXPECT_TRUE(events_.Events().empty());
}

TEST_F(WriterSolidsTest, BinarySaveOfAFacetBufferTakesNoNoticeOfRanges) {
  SetTranslateAttributes(true);
  const std::string path = dir_.File("ranges-binary.stl");
  STLDocument document = NewWriteDocument(path, ZEVASTLFileFormatBinary);
  // Words 0 and others: a buffer goes out unchanged, whatever the translation.
  const std::string records = PatternRecords(4, 0) + AwkwardRecords(2, 1);
  GiveFacetBuffer(*document, records, records.size(), 6);
  // Covers 2 of the 6 records, which would make a text save fail; the binary save does not look at
  // it.
  ASSERT_EQ(document->SetFacetBufferSolids({{"only part", 0, 2}}), 0u);
  ASSERT_EQ(document->DoSave(), 0u);
  // The count of 6 takes in the records outside the range too, and the attribute words 0 and 1 of
  // the last two go out as they came, although translation is on.
  EXPECT_EQ(Bytes(path), ExpectedHeader(true, {191, 191, 191, 255}) + Le32(6) + records);
}

TEST_F(WriterSolidsTest, RangesThatDoNotCoverTheRecordsInOrderFailTheTextSave) {
  struct Case {
    const char* name;
    std::vector<ZEVASTLSolidRange> solids;
  };
  // Three records are given, so the ranges must run from 0 to 3 without a break. In the last row 1
  // plus the largest uint64_t wraps round to 0, so a check that adds first and then compares with
  // 3 would not see it go past the end.
  const Case cases[] = {
      {"short of the end", {{"a", 0, 2}}},
      {"past the end", {{"a", 0, 4}}},
      {"a gap", {{"a", 0, 1}, {"b", 2, 1}}},
      {"an overlap", {{"a", 0, 2}, {"b", 1, 2}}},
      {"out of order", {{"b", 1, 2}, {"a", 0, 1}}},
      {"a count that wraps", {{"a", 0, 1}, {"b", 1, std::numeric_limits<uint64_t>::max()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Something for the failed save to spoil: the file has to hold the same text afterwards.
    const std::string path = dir_.Write("kept.stl", "what was there");
    STLDocument document = NewWriteDocument(path, ZEVASTLFileFormatText);
    GiveFacetBuffer(*document, PatternRecords(3, 1), 150, 3);
    // Takes bad ranges without complaint; they are checked against the records when saving.
    ASSERT_EQ(document->SetFacetBufferSolids(c.solids), 0u);
    events_.Clear();
    EXPECT_EQ(document->DoSave(), 0x1000001u);
    EXPECT_EQ(Bytes(path), "what was there");
    EXPECT_EQ(events_.Texts(ZEVAEventKind::Error),
              (std::vector<std::string>{"The solids do not cover the facets to write in order.\n", "Unable to write file.\n"}));
  }
}

TEST_F(WriterSolidsTest, OnlyAWritingDocumentTakesRanges) {
  STLDocument reading = NewBareDocument(&ZEVASTLCreateReadDocument);
  EXPECT_EQ(reading->SetFacetBufferSolids({{"a", 0, 1}}), 0x1000001u);
}

// ---- precision of numbers ----

TEST_F(WriterSolidsTest, TextPrecisionComesFromTheUserOption) {
  struct Case {
    const char* name;
    std::optional<ZEVAValue> value;
    ZEVASTLTextPrecision before;
    ZEVASTLTextPrecision after;
    bool refused;
  };
  // The precision before differs from the one after where the option must change something, so a
  // call that did nothing would fail. Upper or lower case does not matter; another text or another
  // type brings a warning and keeps the value.
  const Case cases[] = {
      {.name = "no option", .value = std::nullopt, .before = ZEVASTLTextPrecisionFloat,
       .after = ZEVASTLTextPrecisionFloat, .refused = false},
      {.name = "float", .value = ZEVAValue(ZEVAString("float")), .before = ZEVASTLTextPrecisionDouble,
       .after = ZEVASTLTextPrecisionFloat, .refused = false},
      {.name = "FLOAT", .value = ZEVAValue(ZEVAString("FLOAT")), .before = ZEVASTLTextPrecisionDouble,
       .after = ZEVASTLTextPrecisionFloat, .refused = false},
      {.name = "double", .value = ZEVAValue(ZEVAString("double")), .before = ZEVASTLTextPrecisionFloat,
       .after = ZEVASTLTextPrecisionDouble, .refused = false},
      {.name = "another text", .value = ZEVAValue(ZEVAString("half")), .before = ZEVASTLTextPrecisionFloat,
       .after = ZEVASTLTextPrecisionFloat, .refused = true},
      {.name = "a number", .value = ZEVAValue(int32_t{1}), .before = ZEVASTLTextPrecisionDouble,
       .after = ZEVASTLTextPrecisionDouble, .refused = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    STLDocument document = NewWriteDocument(dir_.File("option.stl"), ZEVASTLFileFormatText);
    EXPECT_EQ(document->GetTextPrecision(), ZEVASTLTextPrecisionDouble);
    document->SetTextPrecision(c.before);
    if (c.value) document->SetUserOption(ZEVAString(ZEVASTLOptionDoc::kTextPrecisionUserKey), *c.value);
    events_.Clear();
    // A refused value is a warning and no failure: the call returns 0 for it as well.
    EXPECT_EQ(document->ProcessUserOptions(), 0u);
    EXPECT_EQ(document->GetTextPrecision(), c.after);
    const std::vector<std::string> refusal = {
        "The text precision option takes \"double\" or \"float\"; the precision stays as it was.\n"};
    EXPECT_EQ(events_.Texts(ZEVAEventKind::Warning), c.refused ? refusal : std::vector<std::string>{});
  }
  // The value is the document's own: a new document starts at double again.
  STLDocument later = NewWriteDocument(dir_.File("later.stl"), ZEVASTLFileFormatText);
  EXPECT_EQ(later->GetTextPrecision(), ZEVASTLTextPrecisionDouble);
}

TEST_F(WriterSolidsTest, FloatPrecisionWritesTheShortestFormOfEachFloat) {
  // Values as a binary file holds them, given as doubles: every one is a float exactly.
  const Values fromFloats = {static_cast<float>(0.1),        static_cast<float>(29.226991653442383), -0.0f,
                             1e-45f,                          3.4028235e38f,                         1.0f / 3,
                             static_cast<float>(-1.17549435e-38), 16777217.0f,                        100.0f,
                             std::numeric_limits<float>::infinity(), 0.0f,                            -2.5f};
  // The shortest digits that lead back to the same float: 1e-45 is enough for the smallest
  // subnormal, whose value is about 1.4e-45. 16777217 lies between two floats and is already
  // 16777216 once it is a float literal, so both texts show that.
  const char expectedFloat[] =
      "\tfacet normal 0.1 29.226992 -0\n"
      "\t\touter loop\n"
      "\t\t\tvertex 1e-45 3.4028235e+38 0.33333334\n"
      "\t\t\tvertex -1.1754944e-38 16777216 100\n"
      "\t\t\tvertex inf 0 -2.5\n"
      "\t\tendloop\n"
      "\tendfacet\n";
  const char expectedDouble[] =
      "\tfacet normal 0.10000000149011612 29.226991653442383 -0\n"
      "\t\touter loop\n"
      "\t\t\tvertex 1.401298464324817e-45 3.4028234663852886e+38 0.3333333432674408\n"
      "\t\t\tvertex -1.1754943508222875e-38 16777216 100\n"
      "\t\t\tvertex inf 0 -2.5\n"
      "\t\tendloop\n"
      "\tendfacet\n";
  for (ZEVASTLTextPrecision precision : {ZEVASTLTextPrecisionDouble, ZEVASTLTextPrecisionFloat}) {
    SCOPED_TRACE(precision);
    const std::string path = dir_.File("precision.stl");
    STLDocument document = NewWriteDocument(path, ZEVASTLFileFormatText);
    document->SetTextPrecision(precision);
    AddFacets(*document, {MakeFacet(fromFloats)});
    ASSERT_EQ(document->DoSave(), 0u);
    EXPECT_EQ(Bytes(path), std::string("solid QUORVAL OMNIXEL\n") +
                               (precision == ZEVASTLTextPrecisionFloat ? expectedFloat : expectedDouble) + "endsolid");
  }
}

TEST_F(WriterSolidsTest, FloatPrecisionNarrowsDoublesAsTheBinaryFormDoes) {
  const Values doubles = {0.1, 1e300, -1e300, 1e-300, std::numeric_limits<double>::quiet_NaN(), 1.0 / 3, 0, 0, 0, 0, 0, 0};
  const std::string path = dir_.File("narrowed.stl");
  STLDocument document = NewWriteDocument(path, ZEVASTLFileFormatText);
  document->SetTextPrecision(ZEVASTLTextPrecisionFloat);
  AddFacets(*document, {MakeFacet(doubles)});
  ASSERT_EQ(document->DoSave(), 0u);
  // The first 50 bytes, 22 of the solid line and 28 after it, end with the first tab of the line
  // after the normal. 1e300 and -1e300 lie beyond a float and go out as infinities.
  EXPECT_EQ(Bytes(path).substr(0, 50), "solid QUORVAL OMNIXEL\n\tfacet normal 0.1 inf -inf\n\t");
  STLDocument back = NewReadDocument(path);
  const ZEVADynamicArray<ZEVASTLDatBody> bodies = back->GetAllSolidBodies();
  ASSERT_EQ(bodies.Count(), 1u);
  ASSERT_EQ(bodies[0]->GetFacetCount(), 1u);
  // What is read is the double of the float's shortest text: it narrows to that float again.
  const Values read = ValuesOf(*bodies[0]->GetFacet(0));
  for (size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    if (std::isnan(doubles[i])) EXPECT_TRUE(std::isnan(read[i]));
    else EXPECT_EQ(std::bit_cast<uint32_t>(static_cast<float>(read[i])), std::bit_cast<uint32_t>(static_cast<float>(doubles[i])));
  }
}

// Binary, to text at float precision (from records or from facet objects), and back to binary:
// every float comes back bit for bit, and the text is shorter than at double precision.
TEST_F(WriterSolidsTest, BinaryThroughFloatTextAndBackKeepsEveryFloat) {
  const std::string records = AwkwardRecords(2000, 5);
  const std::string binary = dir_.File("source.stl");
  {
    STLDocument document = NewWriteDocument(binary, ZEVASTLFileFormatBinary);
    GiveFacetBuffer(*document, records, records.size(), records.size() / 50);
    ASSERT_EQ(document->DoSave(), 0u);
  }
  // Indexed by a bool and by the precision itself, so the double and float constants have to be 0
  // and 1; the trace text below relies on it too.
  uint64_t sizes[2][2] = {};  // [through facets][float]
  for (bool throughFacets : {false, true}) {
    for (ZEVASTLTextPrecision precision : {ZEVASTLTextPrecisionDouble, ZEVASTLTextPrecisionFloat}) {
      SCOPED_TRACE(std::string(throughFacets ? "facets, " : "buffer, ") + (precision ? "float" : "double"));
      const std::string text = dir_.File("as-text.stl");
      {
        STLDocument reading = NewReadDocument(binary);
        STLDocument writing = NewWriteDocument(text, ZEVASTLFileFormatText);
        writing->SetTextPrecision(precision);
        if (throughFacets) {
          std::vector<ZEVASTLDatFacet*> copies;
          for (ZEVASTLDatBody* body : reading->GetAllSolidBodies())
            for (size_t i = 0; i < body->GetFacetCount(); ++i) copies.push_back(new ZEVASTLDatFacet(*body->GetFacet(i)));
          AddFacets(*writing, copies);
        } else {
          const std::string buffer = ReadBuffer(*reading);
          GiveFacetBuffer(*writing, buffer, buffer.size(), buffer.size() / 50);
        }
        ASSERT_EQ(writing->DoSave(), 0u);
      }
      sizes[throughFacets][precision] = Bytes(text).size();
      STLDocument back = NewReadDocument(text);
      // Whole records would differ: the source numbers its records in the attribute word, which
      // the text drops.
      EXPECT_EQ(Numbers(ReadBuffer(*back)), Numbers(records));
    }
  }
  // The two ways write the same text; floats take fewer characters than their widened doubles.
  EXPECT_EQ(sizes[0][0], sizes[1][0]);
  EXPECT_EQ(sizes[0][1], sizes[1][1]);
  // A ratio in whole numbers: the float text must be less than 80 percent as long as the double
  // text.
  EXPECT_LT(sizes[0][1] * 10, sizes[0][0] * 8);
}

}  // namespace
