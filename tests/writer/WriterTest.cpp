// The writing pipeline byte for byte: header, records, text blocks, facet buffers, and saves
// that fail.
#include "WriterTestSupport.h"

#include "ZEVADefaultBinaryBuffer.h"
#include "ZEVADefaultTxtBuffer.h"
#include "ZEVASTLDatSectionWriter.h"
#include "ZEVASTLFacetWriter.h"
#include "ZEVASTLFmtWriter.h"
#include "ZEVASTLHdrSectionWriter.h"
#include "ZEVAWriter.h"

#include <gtest/gtest.h>

#include <bit>
#include <csignal>
#include <filesystem>
#include <functional>
#include <limits>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace writertest;
using zevatest::TempDir;

// The result a failed save is expected to return. The tests compare it exactly, so a save that
// fails with a different code also breaks them.
constexpr uint32_t kFailure = 0x1000001;
// The newline belongs to the message, since the recorded event texts are compared whole.
constexpr char kUnableToWrite[] = "Unable to write file.\n";
constexpr char kTextWarning[] = "File save mode is Text. Attributes will not get translated.";
// What a text save without facets holds: the opening and closing lines, with no name after
// endsolid and no newline at the end.
const std::string kEmptyText = "solid QUORVAL OMNIXEL\nendsolid";

// Twelve values in the order of a record: the normal first, then the three vertices. Here the
// normal is 0 0 1 and the corners are 0 0 0, 1 0 0 and 0 1 0.
const Values kUnitFacet = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};

// The names in a folder, to show that a save leaves no temporary file behind.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory iterator gives its entries in no particular order, so two listings can be compared
  // only once they are sorted.
  std::sort(names.begin(), names.end());
  return names;
}

using WriterTest = WriterFixture;

// ---- header ----

TEST_F(WriterTest, HeaderCarriesTheDefaultColourOnlyWithTranslation) {
  struct Case {
    const char* name;
    bool translate;
    bool setColor;
    ZEVARGBColor color;
    std::array<uint8_t, 4> written;  // the colour bytes expected after the marker
  };
  // An unset colour and an invalid one both fall back to 191 191 191 255. Black with alpha 0 is
  // the telling case: its four bytes are all zero, yet it is a valid colour and has to be written
  // as given instead of being taken for unset.
  const Case cases[] = {
      {.name = "translation on, no default colour", .translate = true, .setColor = false, .color = {},
       .written = {191, 191, 191, 255}},
      {.name = "translation on, invalid default colour", .translate = true, .setColor = true, .color = ZEVARGBColor(),
       .written = {191, 191, 191, 255}},
      {.name = "translation on, colour with alpha", .translate = true, .setColor = true,
       .color = ZEVARGBColor(10, 20, 30, 40), .written = {0x0A, 0x14, 0x1E, 0x28}},
      {.name = "translation on, black", .translate = true, .setColor = true, .color = ZEVARGBColor(0, 0, 0, 0),
       .written = {0, 0, 0, 0}},
      {.name = "translation on, white", .translate = true, .setColor = true, .color = ZEVARGBColor(255, 255, 255, 255),
       .written = {255, 255, 255, 255}},
      {.name = "translation off, no default colour", .translate = false, .setColor = false, .color = {}, .written = {}},
      {.name = "translation off, valid default colour", .translate = false, .setColor = true,
       .color = ZEVARGBColor(10, 20, 30, 40), .written = {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetTranslateAttributes(c.translate);
    const std::string path = dir_.File("header.stl");
    STLDocument document = NewWriteDocument(path, ZEVASTLFileFormatBinary);
    // Cases without a colour skip the call altogether, which keeps "never set" apart from "set to
    // an invalid colour".
    if (c.setColor) document->SetDefaultColor(c.color);
    ASSERT_EQ(document->DoSave(), 0u);
    // An empty facet list: the header and a count of 0, nothing else.
    EXPECT_EQ(Bytes(path), ExpectedHeader(c.translate, c.written) + Le32(0));
  }
  EXPECT_TRUE(events_.Events().empty());
}

// The marker and colour take 6 + 4 = 10 of the header's 80 bytes. With translation on, 70 bytes of
// text just fit and 71 do not, but SetHeaderText accepts both, so the 71-byte text shows up only
// as a failed save. A text that SetHeaderText refuses does no harm: the save goes through with the
// writer's own text.
TEST_F(WriterTest, HeaderTextTakesThePlaceOfTheWritersOwnWhenItFits) {
  struct Case {
    const char* name;
    bool translate;
    std::string text;
    bool taken;  // SetHeaderText succeeds
    bool saved;  // and so does the save, writing text, then marker and colour when translating
  };
  const Case cases[] = {
      {"short, with the marker", true, "bracket v2, mm", true, true},
      {"70 bytes, with the marker", true, std::string(70, 'x'), true, true},
      {"71 bytes leave the marker no room", true, std::string(71, 'x'), true, false},
      {"80 bytes without the marker", false, std::string(80, 'x'), true, true},
      {"81 bytes", false, std::string(81, 'x'), false, true},
      {"a marker of its own", false, "part COLOR=red", false, true},
      {"read as text by other readers", true, "  Solid part", false, true},
      {"empty", true, "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetTranslateAttributes(c.translate);
    const std::string path = dir_.File("header.stl");
    // The cases share one path. Removing the file first keeps a save that wrongly fails from being
    // judged by the bytes an earlier case left there.
    std::remove(path.c_str());
    STLDocument document = NewWriteDocument(path, ZEVASTLFileFormatBinary);
    document->SetDefaultColor(ZEVARGBColor(1, 2, 3, 4));
    EXPECT_EQ(document->SetHeaderText(c.text) == 0u, c.taken);
    // A refused text leaves the writer's own in place. The empty text counts as taken, so that
    // header begins directly with the marker.
    const std::string text = c.taken ? c.text : "QUORVAL OMNIXEL STL WRITER ";
    EXPECT_EQ(document->DoSave() == 0u, c.saved);
    // After a save that is meant to fail there is no header to compare.
    if (!c.saved) continue;
    std::string header = text;
    if (c.translate) header += std::string("COLOR=") + '\x01' + '\x02' + '\x03' + '\x04';
    // Spaces fill whatever text and marker leave of the 80 bytes: "bracket v2, mm" takes 14, the
    // marker and colour 10, and 56 spaces follow.
    header.resize(80, ' ');
    EXPECT_EQ(Bytes(path), header + Le32(0));
  }
  // A reading document takes no header text.
  EXPECT_NE(NewReadDocument(dir_.File("header.stl"))->SetHeaderText("x"), 0u);
  SetTranslateAttributes(true);
}

// ---- binary records ----

TEST_F(WriterTest, BinaryRecordIsNormalVerticesAndAttributeWordLittleEndian) {
  const std::string path = dir_.File("record.stl");
  STLDocument document = NewWriteDocument(path, ZEVASTLFileFormatBinary);
  // The alpha of 77 is there to be dropped: the word expected below is 0x001F, the same as for an
  // opaque red.
  const ZEVARGBColor red(255, 0, 0, 77);
  // 1e39 and -1e39 lie beyond the range of a float and have to come out as infinities, not as the
  // largest float.
  AddFacets(*document, {MakeFacet({0, 0, 1, 1, -2.5, 0.5, 2, 3, -1, 0.1, 1e39, -1e39}, &red)});
  ASSERT_EQ(document->DoSave(), 0u);

  // The lengths are given because the literals hold zero bytes, at which a string built from the
  // bare literal would end. The bytes run from low to high: 1.0 is 0x3F800000 and so is written 00
  // 00 80 3F.
  const std::string record =
      std::string("\x00\x00\x00\x00" "\x00\x00\x00\x00" "\x00\x00\x80\x3F", 12) +  // normal 0 0 1
      std::string("\x00\x00\x80\x3F" "\x00\x00\x20\xC0" "\x00\x00\x00\x3F", 12) +  // 1 -2.5 0.5
      std::string("\x00\x00\x00\x40" "\x00\x00\x40\x40" "\x00\x00\x80\xBF", 12) +  // 2 3 -1
      std::string("\xCD\xCC\xCC\x3D" "\x00\x00\x80\x7F" "\x00\x00\x80\xFF", 12) +  // 0.1 +inf -inf
      std::string("\x1F\x00", 2);                                                   // red, no alpha
  EXPECT_EQ(Bytes(path), ExpectedHeader(true, {191, 191, 191, 255}) + Le32(1) + record);
}

// Coordinates come in as doubles and leave as floats rounded to nearest. Values too small become a
// zero that keeps its sign, values too large become an infinity, and 1e-45 rounds up to the
// smallest float above zero instead of vanishing. The largest float still takes in what lies less
// than half a step above it.
TEST_F(WriterTest, CoordinatesNarrowToTheNearestFloat) {
  struct Case {
    double value;
    // Bit patterns are compared instead of floats, because 0 and -0 compare equal as numbers.
    uint32_t bits;
  };
  const Case cases[] = {
      {0.1, 0x3DCCCCCD},         {-2.5, 0xC0200000},   {1e-50, 0x00000000},
      {-1e-50, 0x80000000},      {1e-45, 0x00000001},  {3.4028235e38, 0x7F7FFFFF},
      {3.40282356e38, 0x7F7FFFFF},  // just below half a step beyond the largest float
      {3.5e38, 0x7F800000},      {-1e300, 0xFF800000}, {std::numeric_limits<double>::infinity(), 0x7F800000},
      {-0.0, 0x80000000},
  };
  const std::string path = dir_.File("narrow.stl");
  STLDocument document = NewWriteDocument(path, ZEVASTLFileFormatBinary);
  std::vector<ZEVASTLDatFacet*> facets;
  // The value goes into the first and the last of the twelve numbers, so both ends of the record
  // are checked: byte 0 for the normal's x and byte 11 * 4 = 44 for the last vertex's z.
  for (const Case& c : cases) facets.push_back(MakeFacet({c.value, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, c.value}));
  AddFacets(*document, facets);
  ASSERT_EQ(document->DoSave(), 0u);
  const std::string bytes = Bytes(path);
  // 84 is the 80-byte header plus the 4-byte count; a record is 12 floats of 4 bytes plus a 2-byte
  // word, 50 in all.
  ASSERT_EQ(bytes.size(), 84 + 50 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].value);
    EXPECT_EQ(bytes.substr(84 + 50 * i, 4), Le32(cases[i].bits));
    EXPECT_EQ(bytes.substr(84 + 50 * i + 44, 4), Le32(cases[i].bits));
  }
  // NaN stays NaN.
  STLDocument nanDocument = NewWriteDocument(path, ZEVASTLFileFormatBinary);
  AddFacets(*nanDocument, {MakeFacet({std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})});
  ASSERT_EQ(nanDocument->DoSave(), 0u);
  const std::string nanBytes = Bytes(path);
  uint32_t bits = 0;
  // Puts the little-endian float together from its highest byte, at offset 3, down to its lowest.
  for (int b = 3; b >= 0; --b) bits = (bits << 8) | static_cast<uint8_t>(nanBytes[84 + b]);
  // NaN has many bit patterns, so only what makes it one is checked: an exponent of all ones and,
  // in the next line, a mantissa that is not zero. A zero mantissa would mean infinity.
  EXPECT_EQ(bits & 0x7F800000u, 0x7F800000u);
  EXPECT_NE(bits & 0x007FFFFFu, 0u);
}

// The expected words follow from scaling a channel to 0..31 as c * 31 / 255 and dropping the
// fraction, with red in bits 0 to 4, green in 5 to 9 and blue in 10 to 14. For 128 64 32 that
// gives 15, 7 and 3, and 15 + 7 * 32 + 3 * 1024 = 0x0CEF.
TEST_F(WriterTest, AttributeWordQuantisesEachChannelDropsAlphaAndMarksFacetsWithoutColour) {
  // Word with translation on; with it off every word is 0. Black keeps the colour layout and so
  // the word 0; a facet without a colour says "use the default colour" with bit 15 alone.
  struct Case {
    const char* name;
    bool hasColor;
    ZEVARGBColor color;
    uint16_t word;
  };
  // 9 and 8 sit on either side of the first step: 9 * 31 / 255 is 1.09 and gives 1, while 8 * 31 /
  // 255 is 0.97 and gives 0. A plain shift by three bits would turn 8 into 1, and 128 into 16
  // instead of 15.
  const Case cases[] = {
      {.name = "red", .hasColor = true, .color = ZEVARGBColor(255, 0, 0, 255), .word = 0x001F},
      {.name = "green", .hasColor = true, .color = ZEVARGBColor(0, 255, 0, 255), .word = 0x03E0},
      {.name = "blue", .hasColor = true, .color = ZEVARGBColor(0, 0, 255, 255), .word = 0x7C00},
      {.name = "white", .hasColor = true, .color = ZEVARGBColor(255, 255, 255, 255), .word = 0x7FFF},
      {.name = "grey 191", .hasColor = true, .color = ZEVARGBColor(191, 191, 191, 255), .word = 0x5EF7},
      {.name = "128 64 32", .hasColor = true, .color = ZEVARGBColor(128, 64, 32, 255), .word = 0x0CEF},
      {.name = "9 9 9", .hasColor = true, .color = ZEVARGBColor(9, 9, 9, 255), .word = 0x0421},
      {.name = "8 8 8", .hasColor = true, .color = ZEVARGBColor(8, 8, 8, 255), .word = 0x0000},
      {.name = "black", .hasColor = true, .color = ZEVARGBColor(0, 0, 0, 255), .word = 0x0000},
      {.name = "red, alpha 0", .hasColor = true, .color = ZEVARGBColor(255, 0, 0, 0), .word = 0x001F},
      {.name = "white, alpha 0", .hasColor = true, .color = ZEVARGBColor(255, 255, 255, 0), .word = 0x7FFF},
      {.name = "no colour", .hasColor = false, .color = ZEVARGBColor(), .word = 0x8000},
      {.name = "invalid colour", .hasColor = true, .color = ZEVARGBColor(), .word = 0x8000},
  };
  for (bool translate : {true, false}) {
    SCOPED_TRACE(translate ? "translation on" : "translation off");
    SetTranslateAttributes(translate);
    const std::string path = dir_.File("words.stl");
    STLDocument document = NewWriteDocument(path, ZEVASTLFileFormatBinary);
    std::vector<ZEVASTLDatFacet*> facets;
    // A null pointer makes a facet without a colour, as opposed to one that carries an invalid
    // colour. Both must end up as 0x8000.
    for (const Case& c : cases) facets.push_back(MakeFacet(kUnitFacet, c.hasColor ? &c.color : nullptr));
    AddFacets(*document, facets);
    ASSERT_EQ(document->DoSave(), 0u);
    const std::string bytes = Bytes(path);
    ASSERT_EQ(bytes.size(), 84 + 50 * std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].name);
      // The word follows the twelve floats, so it sits 48 bytes into its record.
      EXPECT_EQ(bytes.substr(84 + 50 * i + 48, 2), Le16(translate ? cases[i].word : 0));
    }
  }
}

// ---- text ----

TEST_F(WriterTest, TextFacetBlockByteForByte) {
  const std::string path = dir_.File("text.stl");
  STLDocument document = NewWriteDocument(path, ZEVASTLFileFormatText);
  const ZEVARGBColor red(255, 0, 0, 255);
  // Text keeps the full double, unlike a binary record: 1e300 stays finite, 5e-324 does not become
  // 0, and -0 keeps its sign. Numbers are written with the fewest digits that read back as the
  // same double, so 0.1 is not padded out. The facet's colour leaves no trace in the text.
  AddFacets(*document, {MakeFacet({0, 0, 1, 1, -2.5, 0.1, 1e300, -0.0, 123456789.125, 5e-324, 0.3, -7}, &red),
                        MakeFacet({-1, 0, 0, 100, 2e-7, 1.0 / 3, 0, 0, 0, 1, 1, 1})});
  ASSERT_EQ(document->DoSave(), 0u);
  EXPECT_EQ(Bytes(path),
            "solid QUORVAL OMNIXEL\n"
            "\tfacet normal 0 0 1\n"
            "\t\touter loop\n"
            "\t\t\tvertex 1 -2.5 0.1\n"
            "\t\t\tvertex 1e+300 -0 123456789.125\n"
            "\t\t\tvertex 5e-324 0.3 -7\n"
            "\t\tendloop\n"
            "\tendfacet\n"
            "\tfacet normal -1 0 0\n"
            "\t\touter loop\n"
            "\t\t\tvertex 100 2e-07 0.3333333333333333\n"
            "\t\t\tvertex 0 0 0\n"
            "\t\t\tvertex 1 1 1\n"
            "\t\tendloop\n"
            "\tendfacet\n"
            "endsolid");
}

// Without facets a binary file is 84 bytes, the header and a count of 0, and a text file is its
// opening and closing lines. Both saves succeed: an empty document is not an error.
TEST_F(WriterTest, EmptySavesHoldOnlyTheFrame) {
  const std::string binaryPath = dir_.File("empty-binary.stl");
  ASSERT_EQ(NewWriteDocument(binaryPath, ZEVASTLFileFormatBinary)->DoSave(), 0u);
  EXPECT_EQ(Bytes(binaryPath), ExpectedHeader(true, {191, 191, 191, 255}) + Le32(0));

  const std::string textPath = dir_.File("empty-text.stl");
  ASSERT_EQ(NewWriteDocument(textPath, ZEVASTLFileFormatText)->DoSave(), 0u);
  EXPECT_EQ(Bytes(textPath), kEmptyText);
}

TEST_F(WriterTest, TextSaveWarnsOnceWhenColoursWouldBeTranslated) {
  struct Case {
    ZEVASTLFileFormat mode;
    bool translate;
    size_t warnings;
  };
  const Case cases[] = {
      {.mode = ZEVASTLFileFormatText, .translate = true, .warnings = 1},
      {.mode = ZEVASTLFileFormatText, .translate = false, .warnings = 0},
      {.mode = ZEVASTLFileFormatBinary, .translate = true, .warnings = 0},
      {.mode = ZEVASTLFileFormatBinary, .translate = false, .warnings = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode == ZEVASTLFileFormatText ? "text" : "binary") + (c.translate ? ", on" : ", off"));
    SetTranslateAttributes(c.translate);
    // The recorded events pile up over the cases, so they are cleared before each one to keep the
    // counts apart.
    events_.Clear();
    const std::string path = dir_.File("warn.stl");
    STLDocument document = NewWriteDocument(path, c.mode);
    const ZEVARGBColor red(255, 0, 0, 255);
    // Two coloured facets, so that a warning fired once per facet instead of once per save would
    // show up as a second one.
    AddFacets(*document, {MakeFacet(kUnitFacet, &red), MakeFacet(kUnitFacet, &red), MakeFacet(kUnitFacet)});
    ASSERT_EQ(document->DoSave(), 0u);
    // Builds a list of one or zero copies of the warning. The next line counts events of every
    // kind, so nothing else may have been fired either.
    EXPECT_EQ(events_.Texts(ZEVAEventKind::Warning), std::vector<std::string>(c.warnings, kTextWarning));
    EXPECT_EQ(events_.Events().size(), c.warnings);
  }
}

// ---- facet buffers ----

TEST_F(WriterTest, BinaryFacetBufferWritesTheRecordsItHoldsAndCountsThem) {
  // The number of records written is the smaller of the count and the whole records the size
  // holds. With 160 bytes and a count of 4 that is min(160 / 50, 4) = 3, and the last 10 bytes are
  // left out. The count in the file is the number written, not the one claimed, or a reader would
  // run past the end.
  struct Case {
    const char* name;
    size_t bytes;  // of the buffer given
    uint64_t size;
    uint64_t count;
    uint32_t written;  // records expected after the count
  };
  const Case cases[] = {
      {"three records", 150, 150, 3, 3},
      {"empty", 0, 0, 0, 0},
      {"count beyond the size", 150, 150, 5, 3},
      {"size beyond the count", 250, 250, 2, 2},
      {"size not a multiple of 50", 160, 160, 4, 3},
      {"less than one record", 49, 49, 1, 0},
      {"count 0 with records", 150, 150, 0, 0},
      {"several blocks", 50 * 50000, 50 * 50000, 50000, 50000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File("buffer.stl");
    STLDocument document = NewWriteDocument(path, ZEVASTLFileFormatBinary);
    // Rounds up to whole records so that there are enough pattern bytes, then cuts to the exact
    // length: 160 bytes come from 4 records, that is 200 bytes.
    const std::string records = PatternRecords((c.bytes + 49) / 50, 3).substr(0, c.bytes);
    GiveFacetBuffer(*document, records, c.size, c.count);
    ASSERT_EQ(document->DoSave(), 0u);
    EXPECT_EQ(Bytes(path), ExpectedHeader(true, {191, 191, 191, 255}) + Le32(c.written) + records.substr(0, 50 * c.written));
  }
  EXPECT_TRUE(events_.Events().empty());
}

TEST_F(WriterTest, FacetBufferWinsOverFacetsInBothForms) {
  // Floats chosen so that their widening to double shows in the text.
  std::string record;
  for (uint32_t bits : {0x00000000u, 0x00000000u, 0x3F800000u,    // 0 0 1
                        0x3DCCCCCDu, 0x3FC00000u, 0xC0000000u,    // 0.1f 1.5 -2
                        0x7F7FFFFFu, 0x00000001u, 0x80000000u,    // largest float, smallest, -0
                        0x7F800000u, 0xFF800000u, 0x41200000u}) {  // inf -inf 10
    record += Le32(bits);
  }
  // A word with bit 15 and red bits both set is not one the facet tests expect for any colour, so
  // finding it unchanged shows that records are copied and not encoded anew.
  record += Le16(0x801F);  // kept as it stands in binary

  const std::string binaryPath = dir_.File("both.stl");
  STLDocument binary = NewWriteDocument(binaryPath, ZEVASTLFileFormatBinary);
  // Two facets against one record in the buffer: if the facets were written, or both sources were,
  // the count and the length would differ.
  AddFacets(*binary, {MakeFacet(kUnitFacet), MakeFacet(kUnitFacet)});
  GiveFacetBuffer(*binary, record, 50, 1);
  ASSERT_EQ(binary->DoSave(), 0u);
  EXPECT_EQ(Bytes(binaryPath), ExpectedHeader(true, {191, 191, 191, 255}) + Le32(1) + record);

  const std::string textPath = dir_.File("both.txt.stl");
  STLDocument text = NewWriteDocument(textPath, ZEVASTLFileFormatText);
  AddFacets(*text, {MakeFacet(kUnitFacet), MakeFacet(kUnitFacet)});
  // Two records and a count of 3: the size holds only two.
  GiveFacetBuffer(*text, record + record, 100, 3);
  ASSERT_EQ(text->DoSave(), 0u);
  // The buffer's floats are widened to double before they are printed, hence 0.10000000149011612
  // and not 0.1. The attribute word has no place in the text form.
  const std::string block =
      "\tfacet normal 0 0 1\n"
      "\t\touter loop\n"
      "\t\t\tvertex 0.10000000149011612 1.5 -2\n"
      "\t\t\tvertex 3.4028234663852886e+38 1.401298464324817e-45 -0\n"
      "\t\t\tvertex inf -inf 10\n"
      "\t\tendloop\n"
      "\tendfacet\n";
  EXPECT_EQ(Bytes(textPath), "solid QUORVAL OMNIXEL\n" + block + block + "endsolid");
}

// ---- facet buffer views ----

// Records the caller keeps: the document must write them as they stand and never free them
// (AddressSanitizer reports a free of memory that new[] did not give).
std::vector<uint8_t> CallersRecords(size_t records, uint8_t seed) {
  const std::string bytes = PatternRecords(records, seed);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Turns a caller's bytes into the string type that the file contents are compared in.
std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(WriterTest, FacetBufferViewWritesTheCallersRecordsAndLeavesThemTheCallers) {
  struct Case {
    const char* name;
    size_t records;
    uint64_t count;
    uint32_t written;
  };
  // Past the size of a block the records go to the file without passing through one.
  const Case cases[] = {{"three", 3, 3, 3}, {"count beyond the size", 3, 7, 3}, {"count 0", 3, 0, 0},
                        {"several blocks", 50000, 50000, 50000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> records = CallersRecords(c.records, 5);
    // A copy taken before the save, to be compared with the records after the document is gone.
    const std::vector<uint8_t> before = records;
    const std::string path = dir_.File("view.stl");
    {
      // The document lives only in this inner block. Its destructor has therefore run by the time
      // the records are compared, and a document that altered or freed them would be caught.
      STLDocument document = NewWriteDocument(path, ZEVASTLFileFormatBinary);
      // This facet must not appear in the file, since a view takes precedence over facets just as
      // an owned buffer does.
      AddFacets(*document, {MakeFacet(kUnitFacet)});
      ASSERT_EQ(document->SetFacetBufferView(records.data(), records.size(), c.count), 0u);
      ASSERT_EQ(document->DoSave(), 0u);
      EXPECT_EQ(Bytes(path), ExpectedHeader(true, {191, 191, 191, 255}) + Le32(c.written) +
                                 AsText(records).substr(0, 50 * c.written));
      // A second save writes the same view again.
      ASSERT_EQ(document->DoSave(), 0u);
      EXPECT_EQ(Bytes(path).size(), 84u + 50 * c.written);
    }
    EXPECT_EQ(records, before) << "the records are read, never written, and outlive the document";
  }
  EXPECT_TRUE(events_.Events().empty());
}

TEST_F(WriterTest, FacetBufferViewGivesTheTextAndSolidsAnOwnedBufferGives) {
  const std::vector<uint8_t> records = CallersRecords(3, 9);
  // A range is a name, its first record and its number of records: "two" starts at record 1 and
  // covers records 1 and 2. An empty list gives the usual single solid.
  const std::vector<std::vector<ZEVASTLSolidRange>> solidLists = {{}, {{"one", 0, 1}, {"two", 1, 2}}};
  for (const auto& solids : solidLists) {
    SCOPED_TRACE(solids.empty() ? "one solid" : "named solids");
    const std::string owned = dir_.File("owned.stl"), viewed = dir_.File("viewed.stl");
    STLDocument a = NewWriteDocument(owned, ZEVASTLFileFormatText);
    GiveFacetBuffer(*a, AsText(records), records.size(), 3);
    ASSERT_EQ(a->SetFacetBufferSolids(solids), 0u);
    ASSERT_EQ(a->DoSave(), 0u);
    STLDocument b = NewWriteDocument(viewed, ZEVASTLFileFormatText);
    // The solids are set before the view here but after the buffer for the first document. The
    // files must still be equal, so the order of the two calls does not matter and setting a view
    // does not discard the solids.
    ASSERT_EQ(b->SetFacetBufferSolids(solids), 0u);
    ASSERT_EQ(b->SetFacetBufferView(records.data(), records.size(), 3), 0u);
    ASSERT_EQ(b->DoSave(), 0u);
    const std::string text = Bytes(viewed);
    EXPECT_EQ(text, Bytes(owned));
    // A facet block has 7 lines, so three give 21 newlines. The single solid adds 1, for its
    // closing line ends without one; the two named solids add 4, an opening and a closing line
    // each.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 * 7 + (solids.empty() ? 1 : 4));
  }
}

// Whichever of the buffer operations came last decides what a save writes; a null view leaves
// the facets. Every buffer the document was given is released once, whatever replaced it.
TEST_F(WriterTest, TheLastBufferOperationDecidesWhatIsWritten) {
  const std::vector<uint8_t> first = CallersRecords(2, 1), second = CallersRecords(3, 2);
  const std::string ownedBytes = PatternRecords(4, 3);
  enum class Step { Owned, FirstView, SecondView, NullView, ViewIntoOwned };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string written;  // the records after the count; empty: the one facet of AddFacets
  };
  // Empty, which serves as the sign that the facet is expected in the file instead of records from
  // a buffer.
  const std::string facetOnly;  // the one facet of AddFacets
  const Case cases[] = {
      {"owned, then a view", {Step::Owned, Step::FirstView}, AsText(first)},
      {"a view, then owned", {Step::FirstView, Step::Owned}, ownedBytes},
      {"a view, then another", {Step::FirstView, Step::SecondView}, AsText(second)},
      {"a view, then null", {Step::FirstView, Step::NullView}, facetOnly},
      {"owned, then null", {Step::Owned, Step::NullView}, facetOnly},
      {"a view into the owned buffer", {Step::Owned, Step::ViewIntoOwned}, ownedBytes.substr(50)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File("last.stl");
    STLDocument document = NewWriteDocument(path, ZEVASTLFileFormatBinary);
    AddFacets(*document, {MakeFacet(kUnitFacet)});
    uint8_t* owned = nullptr;
    for (Step step : c.steps) {
      switch (step) {
        case Step::Owned:
          // The document takes this array over and releases it, so the test keeps the pointer only
          // to build a view into it and does not delete it.
          owned = new uint8_t[ownedBytes.size()];
          std::copy(ownedBytes.begin(), ownedBytes.end(), owned);
          ASSERT_EQ(document->SetFacetBuffer(owned, ownedBytes.size(), 4), 0u);
          break;
        case Step::FirstView:
          ASSERT_EQ(document->SetFacetBufferView(first.data(), first.size(), 2), 0u);
          break;
        case Step::SecondView:
          ASSERT_EQ(document->SetFacetBufferView(second.data(), second.size(), 3), 0u);
          break;
        case Step::NullView:
          // The size and count are those of a real buffer on purpose: the null pointer alone has
          // to switch the document back to its facets.
          ASSERT_EQ(document->SetFacetBufferView(nullptr, 150, 3), 0u);
          break;
        case Step::ViewIntoOwned:
          // Views the last three of the four owned records, so it needs an Owned step before it.
          // The document must keep the owned array alive although a view has replaced it, since
          // the save reads the records from there.
          ASSERT_EQ(document->SetFacetBufferView(owned + 50, 150, 3), 0u);
          break;
      }
    }
    ASSERT_EQ(document->DoSave(), 0u);
    if (c.written.empty()) {
      // The same facet saved by a document that was given no buffer at all is the measure for the
      // null view, so no earlier buffer may leave anything behind in the file.
      const std::string reference = dir_.File("facet-only.stl");
      STLDocument facetOnly = NewWriteDocument(reference, ZEVASTLFileFormatBinary);
      AddFacets(*facetOnly, {MakeFacet(kUnitFacet)});
      ASSERT_EQ(facetOnly->DoSave(), 0u);
      EXPECT_EQ(Bytes(path), Bytes(reference));
      // 84 + 50 bytes for one facet. Without this check two files that were both wrongly empty
      // would compare as equal.
      EXPECT_EQ(Bytes(path).size(), 134u);
    } else {
      EXPECT_EQ(Bytes(path), ExpectedHeader(true, {191, 191, 191, 255}) +
                                 Le32(static_cast<uint32_t>(c.written.size() / 50)) + c.written);
    }
  }
}

TEST_F(WriterTest, AReadingDocumentTakesNoView) {
  // Even a valid view is refused by a document made for reading, with the same result as a failed
  // save.
  STLDocument reading = NewBareDocument(&ZEVASTLCreateReadDocument);
  const std::vector<uint8_t> records = CallersRecords(1, 4);
  EXPECT_EQ(reading->SetFacetBufferView(records.data(), records.size(), 1), kFailure);
}

// ---- facet lists ----

TEST_F(WriterTest, NullEntriesOfTheFacetListAreSkippedAndNotCounted) {
  const ZEVARGBColor blue(0, 0, 255, 255);
  const std::string binaryPath = dir_.File("nulls.stl");
  STLDocument binary = NewWriteDocument(binaryPath, ZEVASTLFileFormatBinary);
  // Nulls stand at the start, in a row in the middle and at the end, so that neither the count nor
  // the position of a record may depend on where they are.
  AddFacets(*binary, {nullptr, MakeFacet(kUnitFacet, &blue), nullptr, nullptr, MakeFacet(kUnitFacet), nullptr});
  ASSERT_EQ(binary->DoSave(), 0u);
  const std::string bytes = Bytes(binaryPath);
  ASSERT_EQ(bytes.size(), 84u + 2 * 50);
  EXPECT_EQ(bytes.substr(80, 4), Le32(2));
  EXPECT_EQ(bytes.substr(84 + 48, 2), Le16(0x7C00));
  // The second record starts at 84 + 50 = 134. Its word of 0x8000 shows that it is the facet
  // without a colour, so the two facets kept their order.
  EXPECT_EQ(bytes.substr(134 + 48, 2), Le16(0x8000));

  const std::string textPath = dir_.File("nulls.txt.stl");
  STLDocument text = NewWriteDocument(textPath, ZEVASTLFileFormatText);
  // A list of nothing but nulls saves like an empty one.
  AddFacets(*text, {nullptr, nullptr});
  ASSERT_EQ(text->DoSave(), 0u);
  EXPECT_EQ(Bytes(textPath), kEmptyText);
}

TEST_F(WriterTest, SaveLeavesTheDocumentAsItWas) {
  const std::string path = dir_.File("state.stl");
  STLDocument document = NewWriteDocument(path, ZEVASTLFileFormatBinary);
  // The pointers are kept so that the list can be checked for the very same facets after a save,
  // not merely for equal ones.
  std::vector<ZEVASTLDatFacet*> facets = {MakeFacet(kUnitFacet), MakeFacet(kUnitFacet)};
  AddFacets(*document, facets);
  const ZEVARGBColor color(1, 2, 3, 4);
  document->SetDefaultColor(color);
  // The second round shows that a save uses nothing up: it has to find the same facets, colour and
  // format, and write a file of the same length.
  for (int save = 0; save < 2; ++save) {
    SCOPED_TRACE(save);
    ASSERT_EQ(document->DoSave(), 0u);
    ZEVADynamicArray<ZEVASTLDatFacet>& kept = document->GetFacets();
    ASSERT_EQ(kept.Count(), 2u);
    EXPECT_EQ(kept[0], facets[0]);
    EXPECT_EQ(kept[1], facets[1]);
    ZEVARGBColor after;
    document->GetDefaultColor(after);
    EXPECT_EQ(after, color);
    EXPECT_EQ(document->GetFileFormat(), ZEVASTLFileFormatBinary);
    EXPECT_EQ(Bytes(path).size(), 84u + 100);
  }
}

TEST_F(WriterTest, ManyFacetsSpanSeveralBufferBlocks) {
  constexpr size_t kFacets = 60000;  // about 3 MB, beyond the buffer's block
  const std::string path = dir_.File("many.stl");
  STLDocument document = NewWriteDocument(path, ZEVASTLFileFormatBinary);
  std::vector<ZEVASTLDatFacet*> facets;
  for (size_t i = 0; i < kFacets; ++i) {
    const double v = static_cast<double>(i);
    // The facet's number stands in four places of its record, once negated, so a record that is
    // shifted, lost or written twice cannot match. Numbers below 60000 are exact as floats, so
    // rounding plays no part.
    facets.push_back(MakeFacet({v, 0, 0, 0, v, 0, 0, 0, v, -v, 0, 0}));
  }
  AddFacets(*document, facets);
  ASSERT_EQ(document->DoSave(), 0u);
  const std::string bytes = Bytes(path);
  ASSERT_EQ(bytes.size(), 84 + 50 * kFacets);
  EXPECT_EQ(bytes.substr(80, 4), Le32(kFacets));
  // Besides the ends, this picks the records around 1 MiB of record data. Record 20971 begins at
  // 20971 * 50 = 1048550 and ends at 1048600, so it lies across 1048576.
  for (size_t i : {size_t{0}, size_t{1}, size_t{20971}, size_t{20972}, kFacets - 1}) {
    SCOPED_TRACE(i);
    const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(i));
    const uint32_t negative = std::bit_cast<uint32_t>(-static_cast<float>(i));
    const std::string z = Le32(0);
    EXPECT_EQ(bytes.substr(84 + 50 * i, 50), Le32(bits) + z + z + z + Le32(bits) + z + z + z + Le32(bits) +
                                                 Le32(negative) + z + z + Le16(0x8000));
  }
}

// ---- failed saves ----

TEST_F(WriterTest, FailedSaveReturnsFailureAndTellsTheHost) {
  struct Case {
    const char* name;
    // A function, because most of these targets are built from the fixture's temporary folder,
    // which exists only once the test runs.
    std::function<std::string(const TempDir&)> target;
    ZEVASTLFileFormat mode;
  };
  // The failures strike at different moments: a folder that does not exist cannot take the file at
  // all, while /dev/full can be opened but reports a full disk on every write.
  const Case cases[] = {
      {"folder that does not exist", [](const TempDir& d) { return d.File("missing/out.stl"); }, ZEVASTLFileFormatBinary},
      {"folder that does not exist, text", [](const TempDir& d) { return d.File("missing/out.stl"); }, ZEVASTLFileFormatText},
      {"full disk", [](const TempDir&) { return std::string("/dev/full"); }, ZEVASTLFileFormatBinary},
      {"full disk, text", [](const TempDir&) { return std::string("/dev/full"); }, ZEVASTLFileFormatText},
      {"directory as the target", [](const TempDir& d) { return d.Path().string(); }, ZEVASTLFileFormatBinary},
      {"empty path", [](const TempDir&) { return std::string(); }, ZEVASTLFileFormatBinary},
  };
  SetTranslateAttributes(false);  // so that the only event a text save fires is the failure's
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events_.Clear();
    const std::vector<std::string> before = FolderEntries(dir_.Path());
    STLDocument document = NewWriteDocument(c.target(dir_), c.mode);
    AddFacets(*document, {MakeFacet(kUnitFacet), MakeFacet(kUnitFacet)});
    EXPECT_EQ(document->DoSave(), kFailure);
    EXPECT_EQ(events_.Texts(ZEVAEventKind::Error), std::vector<std::string>{kUnableToWrite});
    EXPECT_EQ(events_.Events().size(), 1u);
    // A failed save has to clear up after itself: neither the target nor a temporary file may be
    // added to the folder.
    EXPECT_EQ(FolderEntries(dir_.Path()), before);
  }
}

TEST_F(WriterTest, DocumentWithoutFileFailsToSave) {
  // This document was never given a file, which has to end in the same result and message as a
  // file that cannot be written.
  STLDocument document = NewBareDocument(&ZEVASTLCreateWriteDocument);
  EXPECT_EQ(document->DoSave(), kFailure);
  EXPECT_EQ(events_.Texts(ZEVAEventKind::Error), std::vector<std::string>{kUnableToWrite});
}

// Lowers the largest file this process may write, as a full disk would, for one scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // A write past the limit raises SIGXFSZ, which ends the process by default. While the signal
    // is ignored the write fails with an error instead, and that is what the save has to handle.
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered. The hard one stays, so the destructor may raise the soft
    // limit again without special rights.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Both settings belong to the whole process, so they have to be put back or later tests could
  // not write large files. The limit goes first, so that the signal is still ignored while the
  // limit is in force.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

TEST_F(WriterTest, FailedSaveLeavesAnExistingFileAsItWas) {
  struct Case {
    const char* name;
    ZEVASTLFileFormat mode;
    bool hugeCount;  // a buffer claiming more records than a 32-bit count can say
  };
  const Case cases[] = {
      {.name = "disk full, binary", .mode = ZEVASTLFileFormatBinary, .hugeCount = false},
      {.name = "disk full, text", .mode = ZEVASTLFileFormatText, .hugeCount = false},
      {.name = "too many records for the count", .mode = ZEVASTLFileFormatBinary, .hugeCount = true},
  };
  SetTranslateAttributes(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events_.Clear();
    const std::string original = "an earlier file that must survive";
    const std::string path = dir_.Write("existing.stl", original);
    const std::vector<std::string> before = FolderEntries(dir_.Path());
    STLDocument document = NewWriteDocument(path, c.mode);
    ZEVAResult result;
    if (c.hugeCount) {
      // 2^32 is the first number that no longer fits: a 32-bit count ends at 4294967295, and this
      // one would be cut to 0.
      const uint64_t records = uint64_t{1} << 32;
      // Only two records really exist behind the claimed size. The save has to fail on the count
      // before it reads on, since the memory ends after 100 bytes.
      GiveFacetBuffer(*document, PatternRecords(2, 0), records * 50, records);
      result = document->DoSave();
    } else {
      std::vector<ZEVASTLDatFacet*> facets;
      // In binary these facets take 84 + 20000 * 50 = 1000084 bytes, and more as text, far beyond
      // the 64 KiB allowed below. The write therefore breaks off partway through the data.
      for (int i = 0; i < 20000; ++i) facets.push_back(MakeFacet(kUnitFacet));
      AddFacets(*document, facets);
      // Made after the earlier file is written and gone at the end of this block, so the limit
      // applies to the save alone and not to the checks that follow.
      FileSizeLimit limit(64 * 1024);
      result = document->DoSave();
    }
    EXPECT_EQ(result, kFailure);
    EXPECT_EQ(events_.Texts(ZEVAEventKind::Error), std::vector<std::string>{kUnableToWrite});
    // The earlier content must be there byte for byte, so a save may not open the target for
    // writing before the new content is complete.
    EXPECT_EQ(Bytes(path), original);
    EXPECT_EQ(FolderEntries(dir_.Path()), before);
  }
}

// A reading document is tied to its input file, so a save that went ahead would overwrite the very
// data it was read from.
TEST_F(WriterTest, ReadingDocumentRefusesToSaveOverItsFile) {
  const std::string original = "solid kept\nendsolid kept\n";
  const std::string path = dir_.Write("input.stl", original);
  STLDocument document = NewReadDocument(path);
  EXPECT_EQ(document->DoSave(), kFailure);
  EXPECT_EQ(events_.Texts(ZEVAEventKind::Error), std::vector<std::string>{kUnableToWrite});
  EXPECT_EQ(Bytes(path), original);
}

TEST_F(WriterTest, SuccessfulSaveReplacesAnExistingFileWhole) {
  // Far longer than the text that replaces it, so any old bytes left behind the new ones would
  // show.
  const std::string path = dir_.Write("existing.stl", std::string(10000, 'x'));
  // Set by hand so that the mode does not depend on the umask. The replaced file has to keep these
  // permissions.
  chmod(path.c_str(), 0640);
  STLDocument document = NewWriteDocument(path, ZEVASTLFileFormatText);
  ASSERT_EQ(document->DoSave(), 0u);
  EXPECT_EQ(Bytes(path), kEmptyText);
  EXPECT_EQ(FolderEntries(dir_.Path()), std::vector<std::string>{"existing.stl"});
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type, which st_mode holds in its higher bits.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// ---- the classes below the document ----

// A format writer on a file, driven as the document drives it; the file is committed at the end.
class FormatWriterTest : public WriterFixture {
 protected:
  // Sets up both modes, lets the caller hand over its facets or buffer, then writes the header if
  // wanted and the data after it. The buffer mode chooses the kind of buffer and the save mode the
  // form of the data, so a test can set them apart. The inner block ends the writers before the
  // file is closed, and the bytes are read only after that.
  std::string WriteFile(ZEVASTLFileFormat bufferMode, ZEVASTLFileFormat saveMode,
                        const std::function<void(ZEVASTLFmtWriter&)>& handOver, bool header) {
    const std::string path = dir_.File("format.stl");
    ZEVAFileHandle file = FileAt(path);
    {
      ZEVASTLFmtWriterHandle formatWriter(new ZEVASTLFmtWriter(file));
      EXPECT_EQ(formatWriter->SetSaveMode(saveMode), 0u);
      EXPECT_EQ(formatWriter->UpdateBuffer(bufferMode), 0u);
      ZEVAWriter writer{ZEVAFormatWriterHandle(formatWriter)};
      handOver(*formatWriter);
      if (header) {
        EXPECT_EQ(writer.WriteHeaderSection(), 0u);
      }
      EXPECT_EQ(formatWriter->Write(), 0u);
    }
    EXPECT_EQ(file->Close(), 0u);
    return Bytes(path);
  }

  // The lists hold bare pointers. The facets are owned here, so they live until the test ends,
  // longer than any writer that uses them.
  std::vector<std::unique_ptr<ZEVASTLDatFacet>> owned_;
  ZEVADynamicArray<ZEVASTLDatFacet> Facets(std::initializer_list<Values> values) {
    ZEVADynamicArray<ZEVASTLDatFacet> list;
    for (const Values& v : values) {
      owned_.emplace_back(MakeFacet(v));
      list.Add(owned_.back().get());
    }
    return list;
  }
};

// A facet buffer beyond 2^31 bytes goes out whole. Its pages are never written, so they cost no
// memory, and the file is a pipe whose reader keeps only the ends and the length.
TEST_F(FormatWriterTest, FacetBufferBeyondTwoGigabytesIsWrittenWhole) {
  // 2^31 + 120 = 2147483768 bytes hold 42949675 whole records and 18 bytes more. The size is thus
  // beyond a signed 32-bit number and not a multiple of 50, and those 18 bytes must not be
  // written.
  constexpr uint64_t kSize = (uint64_t{1} << 31) + 120;
  constexpr uint64_t kRecords = kSize / 50;
  void* mapped = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* data = static_cast<uint8_t*>(mapped);
  const std::string first = PatternRecords(1, 1), last = PatternRecords(1, 2);
  std::copy(first.begin(), first.end(), data);
  // The last whole record ends 18 bytes before the end of the mapping, so its place is worked out
  // from the number of records and not from the size.
  std::copy(last.begin(), last.end(), data + (kRecords - 1) * 50);

  const std::string pipe = dir_.File("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  uint64_t received = 0;
  std::string head, tail;
  // The reader needs a thread of its own: opening a pipe waits for the other end, and a write
  // stops once the pipe is full, so a single thread would wait for itself forever.
  std::thread drain([&] {
    const int fd = ::open(pipe.c_str(), O_RDONLY);
    if (fd < 0) return;
    std::vector<char> chunk(1 << 20);
    for (;;) {
      const ssize_t got = ::read(fd, chunk.data(), chunk.size());
      // A read gives 0 once the writing end is closed, which is how the thread learns that the
      // file is complete.
      if (got <= 0) break;
      // 134 bytes are the header, the count and the first record. They may arrive in several
      // reads, so only what is still lacking is taken.
      if (head.size() < 134) head.append(chunk.data(), std::min<size_t>(got, 134 - head.size()));
      tail.append(chunk.data(), static_cast<size_t>(got));
      // Cutting from the front after every read keeps just the last 50 bytes seen, which at the
      // end are the last record.
      if (tail.size() > 50) tail.erase(0, tail.size() - 50);
      received += static_cast<uint64_t>(got);
    }
    ::close(fd);
  });
  ZEVAFileHandle file = FileAt(pipe);
  {
    ZEVASTLFmtWriterHandle formatWriter(new ZEVASTLFmtWriter(file));
    formatWriter->SetSaveMode(ZEVASTLFileFormatBinary);
    formatWriter->UpdateBuffer(ZEVASTLFileFormatBinary);
    ZEVAWriter writer{ZEVAFormatWriterHandle(formatWriter)};
    // A count beyond what the size holds: the records the size holds are written, and counted.
    formatWriter->SetFacetBuffer(data, kSize, kRecords + 1000);
    EXPECT_EQ(writer.WriteHeaderSection(), 0u);
    EXPECT_EQ(formatWriter->Write(), 0u);
  }
  // Closing has to come before the join, as the reader goes on until the writing end is closed.
  // The values it collects are read only after the join, so they need no lock.
  EXPECT_EQ(file->Close(), 0u);
  drain.join();
  munmap(mapped, kSize);
  EXPECT_EQ(received, 84 + 50 * kRecords);
  EXPECT_EQ(head, ExpectedHeader(true, {191, 191, 191, 255}) + Le32(kRecords) + first);
  EXPECT_EQ(tail, last);
}

TEST_F(FormatWriterTest, BufferKindFollowsTheMode) {
  ZEVAFileHandle file = FileAt(dir_.File("kind.stl"));
  ZEVASTLFmtWriterHandle formatWriter(new ZEVASTLFmtWriter(file));
  // A new writer on a usable file already has a binary buffer, before any mode is set.
  EXPECT_NE(dynamic_cast<ZEVADefaultBinaryBuffer*>(formatWriter->GetBufferHandle().Get()), nullptr);
  formatWriter->UpdateBuffer(ZEVASTLFileFormatText);
  EXPECT_NE(dynamic_cast<ZEVADefaultTxtBuffer*>(formatWriter->GetBufferHandle().Get()), nullptr);
  formatWriter->UpdateBuffer(ZEVASTLFileFormatBinary);
  auto* binary = dynamic_cast<ZEVADefaultBinaryBuffer*>(formatWriter->GetBufferHandle().Get());
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(binary->GetEndianness(), ZEVAEndianLittle);
  // An unknown mode takes the buffer away, and the valid mode that follows does not bring it back.
  // Once the buffer is lost, the writer stays without one.
  formatWriter->UpdateBuffer(static_cast<ZEVASTLFileFormat>(5));
  EXPECT_FALSE(formatWriter->GetBufferHandle().IsValid());
  formatWriter->UpdateBuffer(ZEVASTLFileFormatBinary);
  EXPECT_FALSE(formatWriter->GetBufferHandle().IsValid());

  // With an empty path there is no buffer from the start.
  ZEVASTLFmtWriterHandle invalid(new ZEVASTLFmtWriter(FileAt("")));
  EXPECT_FALSE(invalid->GetBufferHandle().IsValid());
  // Nothing to write with and no section yet: both report it instead of pretending.
  EXPECT_EQ(invalid->SetDefaultColor(ZEVARGBColor(1, 2, 3, 4)), kFailure);
  EXPECT_EQ(invalid->Write(), kFailure);
}

TEST_F(FormatWriterTest, LaterHandOverReplacesTheSections) {
  // The digit 9 occurs nowhere in the text expected for the unit facet, so a single 9 in the file
  // gives away a facet from the first list.
  const Values first = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  const std::string twice = WriteFile(ZEVASTLFileFormatText, ZEVASTLFileFormatText, [&](ZEVASTLFmtWriter& w) {
    w.SetFacets(Facets({first, first}));
    w.SetFacets(Facets({kUnitFacet}));
  }, false);
  EXPECT_EQ(twice.find("9"), std::string::npos);
  // One line opens the solid and the single facet takes 7, so 8 newlines mean that exactly one
  // facet was written.
  EXPECT_EQ(std::count(twice.begin(), twice.end(), '\n'), 8);

  const std::string records = PatternRecords(2, 5);
  const std::string buffer = WriteFile(ZEVASTLFileFormatBinary, ZEVASTLFileFormatBinary, [&](ZEVASTLFmtWriter& w) {
    w.SetFacets(Facets({first}));
    // The string outlives the call to WriteFile, so the pointer is still good when the records are
    // written.
    w.SetFacetBuffer(reinterpret_cast<const uint8_t*>(records.data()), 100, 2);
  }, true);
  EXPECT_EQ(buffer, ExpectedHeader(true, {191, 191, 191, 255}) + Le32(2) + records);
}

TEST_F(FormatWriterTest, DefaultColourBelongsToTheLastSections) {
  const std::string last = WriteFile(ZEVASTLFileFormatBinary, ZEVASTLFileFormatBinary, [&](ZEVASTLFmtWriter& w) {
    w.SetFacets(Facets({}));
    EXPECT_EQ(w.SetDefaultColor(ZEVARGBColor(1, 2, 3, 4)), 0u);
    // Between two colours for the same sections the later one wins.
    EXPECT_EQ(w.SetDefaultColor(ZEVARGBColor(5, 6, 7, 8)), 0u);
  }, true);
  EXPECT_EQ(last, ExpectedHeader(true, {5, 6, 7, 8}) + Le32(0));

  const std::string lost = WriteFile(ZEVASTLFileFormatBinary, ZEVASTLFileFormatBinary, [&](ZEVASTLFmtWriter& w) {
    w.SetFacets(Facets({}));
    w.SetDefaultColor(ZEVARGBColor(1, 2, 3, 4));
    // New facets bring new sections, and the colour set before goes with the old ones. A caller
    // therefore has to set the default colour after the last hand-over.
    w.SetFacets(Facets({}));
  }, true);
  EXPECT_EQ(lost, ExpectedHeader(true, {191, 191, 191, 255}) + Le32(0));
}

TEST_F(FormatWriterTest, SaveModeOtherThanTextWritesBinary) {
  // 7 is no known mode. Only the text mode selects text, so any other value falls through to
  // binary.
  const std::string bytes = WriteFile(ZEVASTLFileFormatBinary, static_cast<ZEVASTLFileFormat>(7),
                                      [&](ZEVASTLFmtWriter& w) { w.SetFacets(Facets({kUnitFacet})); }, true);
  EXPECT_EQ(bytes.size(), 134u);
  EXPECT_EQ(bytes.substr(80, 4), Le32(1));
}

TEST_F(FormatWriterTest, TextSaveNeverWritesTheHeader) {
  const std::string bytes = WriteFile(ZEVASTLFileFormatText, ZEVASTLFileFormatText, [&](ZEVASTLFmtWriter& w) {
    w.SetFacets(Facets({}));
    // The colour is given to show that nothing of it reaches the text.
    w.SetDefaultColor(ZEVARGBColor(1, 2, 3, 4));
  }, false);
  EXPECT_EQ(bytes, kEmptyText);
}

TEST_F(FormatWriterTest, DataSectionHoldingBothWritesTheBuffer) {
  const std::string records = PatternRecords(1, 11);
  ZEVAFileHandle file = FileAt(dir_.File("section.stl"));
  {
    auto* buffer = new ZEVADefaultBinaryBuffer(file, true);
    const ZEVABufferHandle handle(buffer);
    ZEVASTLDatSectionWriter section(handle, ZEVASTLFileFormatBinary);
    section.SetFacetBuffer(reinterpret_cast<const uint8_t*>(records.data()), 50, 1);
    // The facets come after the buffer and still do not count. In the data section the buffer wins
    // whatever the order, whereas in the format writer the later hand-over replaces the earlier
    // one.
    section.SetFacets(Facets({kUnitFacet, kUnitFacet}));
    EXPECT_EQ(section.SetColorFormat(ZEVASTLColorFormatBGR), 0u);
    EXPECT_EQ(section.GetColorFormat(), ZEVASTLColorFormatBGR);
    // A copy has to carry over the colour format that was set, not start again from the default.
    const ZEVASTLDatSectionWriter copy(section);
    EXPECT_EQ(copy.GetColorFormat(), ZEVASTLColorFormatBGR);
    EXPECT_EQ(section.Write(), 0u);
  }
  ASSERT_EQ(file->Close(), 0u);
  // The section writes no header, so the file begins with the count. The record is unchanged by
  // the BGR setting, because records from a buffer are not encoded again.
  EXPECT_EQ(Bytes(dir_.File("section.stl")), Le32(1) + records);
}

TEST_F(FormatWriterTest, FacetWriterWritesNothingForNothing) {
  ZEVAFileHandle file = FileAt(dir_.File("facet.stl"));
  {
    const ZEVABufferHandle binary(new ZEVADefaultBinaryBuffer(file, true));
    ZEVASTLFacetWriter facetWriter(binary);
    // A typed variable for the null facet, which is valid input: it writes nothing and counts as
    // success.
    ZEVASTLDatFacet* none = nullptr;
    EXPECT_EQ(facetWriter.WriteBinaryFacet(none), 0u);
    // Either a null pointer or a size of 0 is enough to mean that there is nothing to write, even
    // when the other argument looks usable.
    EXPECT_EQ(facetWriter.WriteBinaryFacetBuffer(nullptr, 50), 0u);
    const uint8_t byte = 0;
    EXPECT_EQ(facetWriter.WriteBinaryFacetBuffer(&byte, 0), 0u);
    EXPECT_EQ(facetWriter.Write(), 0u);
    // A text block needs the text buffer: on a binary one it fails and writes nothing.
    std::unique_ptr<ZEVASTLDatFacet> facet(MakeFacet(kUnitFacet));
    EXPECT_EQ(facetWriter.WriteTextFacet(facet.get()), kFailure);
    // The null facet is noticed before the kind of buffer matters, so this succeeds on the same
    // binary buffer that has just failed a real facet.
    EXPECT_EQ(facetWriter.WriteTextFacet(none), 0u);
    EXPECT_EQ(binary->FlushBuffer(), 0u);

    // Having no buffer at all is not an error here: both forms report success, while a buffer of
    // the wrong kind made the text form fail.
    ZEVASTLFacetWriter withoutBuffer{ZEVABufferHandle()};
    EXPECT_EQ(withoutBuffer.WriteBinaryFacet(facet.get()), 0u);
    EXPECT_EQ(withoutBuffer.WriteTextFacet(facet.get()), 0u);
  }
  ASSERT_EQ(file->Close(), 0u);
  // Since no byte was written, even flushing the buffer and closing the file must not create one.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("facet.stl")));
}

}  // namespace
