// Binary files through the document, in file mode and buffer mode: counts, colours, the colour
// flag, and counts the file cannot hold.
#include "ReaderTestSupport.h"

#include "CaseNames.h"
#include "ZEVASTLDocument.h"
#include "ZEVASTLFormat.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace readertest;
using Colors = std::vector<std::optional<ZEVARGBColor>>;

// The expected value of word 0x001F under the RGB format: its low five bits hold 31, and 31 * 8 =
// 248. Word 0x03E0 fills the next five bits and gives kGreen in the same way. Under the BGR format
// the low five bits are blue instead, so 0x801F is expected as kBlue.
constexpr ZEVARGBColor kRed(248, 0, 0, 0);
constexpr ZEVARGBColor kGreen(0, 248, 0, 0);
constexpr ZEVARGBColor kBlue(0, 0, 248, 0);

// The defaults describe a file without any colour information, so a case names only what departs
// from that. A case needs as many entries in colors as in words, nullopt included, because the
// test indexes both by the same record number.
struct BinaryCase {
  const char* name;
  std::string header;
  std::vector<uint16_t> words = {};  // one record per word
  // Handed to OptionScope. When false, the colour words and even the marker in the header are
  // expected to be ignored: the format stays undetermined and no facet has a colour.
  bool translate = true;
  ZEVASTLColorFormat colorFormat = ZEVASTLColorFormatUndetermined;
  ZEVARGBColor defaultColor = {};
  Colors colors = {};  // of the facets, as read
  // Expected once the facets do not all share one colour. A facet without colour beside a coloured
  // one counts as a difference, in either order; facets that all lack a colour do not.
  bool different = false;
  std::string trailing = {};
};

// The four bytes after the equals sign are the file's default colour: 0x10, 0x20, 0x30, 0xFF is
// the {16, 32, 48, 255} that the cases below expect.
const char kMarker[] = "COLOR=\x10\x20\x30\xFF";

// The top bit of a word means different things in the two conventions. With the marker, 0x001F is
// coloured and 0x8000 is not; with "Cube" in the header, 0x801F is coloured and 0x001F is not.
const BinaryCase kBinaryCases[] = {
    {.name = "no facet", .header = "plain"},
    {.name = "two plain records", .header = "plain", .words = {0, 0}, .colors = {std::nullopt, std::nullopt}},
    {.name = "words without a letter C in the header", .header = "plain", .words = {0x001F, 0x03E0},
     .colors = {std::nullopt, std::nullopt}},
    {.name = "one colour everywhere", .header = kMarker, .words = {0x001F, 0x001F, 0x001F},
     .colorFormat = ZEVASTLColorFormatRGB, .defaultColor = {16, 32, 48, 255}, .colors = {kRed, kRed, kRed}},
    {.name = "a different colour", .header = kMarker, .words = {0x001F, 0x001F, 0x03E0},
     .colorFormat = ZEVASTLColorFormatRGB, .defaultColor = {16, 32, 48, 255}, .colors = {kRed, kRed, kGreen},
     .different = true},
    {.name = "first without colour", .header = kMarker, .words = {0x0000, 0x001F}, .colorFormat = ZEVASTLColorFormatRGB,
     .defaultColor = {16, 32, 48, 255}, .colors = {std::nullopt, kRed}, .different = true},
    {.name = "first with colour, then none", .header = kMarker, .words = {0x001F, 0x8000},
     .colorFormat = ZEVASTLColorFormatRGB, .defaultColor = {16, 32, 48, 255}, .colors = {kRed, std::nullopt},
     .different = true},
    {.name = "Cube, other convention", .header = "Cube", .words = {0x801F, 0x801F},
     .colorFormat = ZEVASTLColorFormatBGR, .colors = {kBlue, kBlue}},
    {.name = "Cube, a word without colour", .header = "Cube", .words = {0x801F, 0x001F},
     .colorFormat = ZEVASTLColorFormatBGR, .colors = {kBlue, std::nullopt}, .different = true},
    {.name = "translation off", .header = kMarker, .words = {0x001F, 0x03E0}, .translate = false,
     .colors = {std::nullopt, std::nullopt}},
    {.name = "header starting with solid", .header = "solid body", .words = {0, 0, 0},
     .colors = {std::nullopt, std::nullopt, std::nullopt}},
    {.name = "trailing bytes", .header = "plain", .words = {0, 0}, .colors = {std::nullopt, std::nullopt},
     .trailing = "xyz"},
    // The marker's alpha is the first byte of the facet count; the data still start at byte 80.
    {.name = "marker at 71", .header = std::string(71, ' ') + "COLOR=\x01\x02\x03", .words = {0x001F, 0x001F},
     .colorFormat = ZEVASTLColorFormatRGB, .defaultColor = {1, 2, 3, 2}, .colors = {kRed, kRed}},
};

class ReaderBinaryTest : public ::testing::TestWithParam<BinaryCase> {
 protected:
  zevatest::TempDir dir_;
};

// Writes one file for the case and reads it twice, through separate documents: once as bodies with
// facets, once as a raw record buffer. Each reading is checked against the case and the written
// bytes, and at the end the two against each other.
TEST_P(ReaderBinaryTest, BothModesDeliverTheRecords) {
  const BinaryCase& c = GetParam();
  OptionScope options(c.translate);
  std::vector<Record> records;
  // The records are numbered from 1, so each is made from a number of its own and a swapped or
  // repeated record can show up in the value checks.
  for (size_t i = 0; i < c.words.size(); ++i) records.push_back(MakeRecord(static_cast<float>(i + 1), c.words[i]));
  const std::string bytes = BinaryFile(c.header, static_cast<uint32_t>(records.size()), records, c.trailing);
  const std::string path = dir_.Write("case.stl", bytes);
  const BodyReading bodies = ReadBodies(path);
  // The buffer stays the document's: it must live while the bytes after the records are looked at.
  STLDocument document = NewReadDocument(path);
  const BufferReading buffer = ReadBuffer(*document);

  EXPECT_TRUE(bodies.events.empty());
  EXPECT_EQ(bodies.form, ZEVASTLFileFormatBinary);
  EXPECT_EQ(bodies.colorFormat, c.colorFormat);
  EXPECT_EQ(bodies.defaultColor, c.defaultColor);
  // Validity is compared besides the colour itself, so a file without a default colour must also
  // report that it has none.
  EXPECT_EQ(bodies.defaultColor.IsValid(), c.defaultColor.IsValid());
  EXPECT_EQ(bodies.differentColor, c.different);
  ASSERT_EQ(bodies.bodies.size(), 1u);
  // A binary body has no name, even when the header reads "solid body".
  EXPECT_EQ(bodies.bodies[0].name, "");
  // Fatal on a mismatch, because the loop below indexes the facets by record number. The case
  // without facets still expects one body, with an empty facet list.
  ASSERT_EQ(bodies.bodies[0].facets.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    const FacetView& facet = bodies.bodies[0].facets[i];
    // The facet holds doubles and the record floats. Widening a float to double is exact, so plain
    // equality is right here and no tolerance is needed.
    for (size_t k = 0; k < 12; ++k) EXPECT_EQ(facet.values[k], static_cast<double>(records[i].values[k]));
    EXPECT_EQ(facet.hasColor, c.colors[i].has_value());
    if (c.colors[i]) {
      EXPECT_EQ(facet.color, *c.colors[i]);
    }
  }

  EXPECT_TRUE(buffer.events.empty());
  EXPECT_EQ(buffer.result, ZEVAResultCode::Success);
  EXPECT_EQ(buffer.count, records.size());
  EXPECT_EQ(buffer.size, 50 * records.size());
  // The records start at byte 84, after the 80 bytes of header and the 4 of the count. For the
  // case without facets the file ends right there, and substr at the very end yields an empty
  // string instead of throwing.
  EXPECT_EQ(std::string(buffer.records.begin(), buffer.records.end()), bytes.substr(84, buffer.size));
  // The reported size leaves the trailing bytes out, yet they must still be found in memory
  // directly behind the last record.
  if (!c.trailing.empty()) {
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data) + buffer.size, c.trailing.size()), c.trailing);
  }
  EXPECT_FALSE(buffer.differentColorBefore);
  EXPECT_EQ(buffer.differentColorAfter, c.different);
  EXPECT_TRUE(ModesAgree(bodies, buffer, false));
}

INSTANTIATE_TEST_SUITE_P(ReaderBinaries, ReaderBinaryTest, ::testing::ValuesIn(kBinaryCases),
                         zevatest::CaseName());

// Here count is what the header claims and records is what is really written, so every case has
// count greater than records.
struct CountCase {
  const char* name;
  uint32_t count;
  size_t records;
  // With 50 bytes or more, one further whole record would fit, and the expected number of kept
  // records would no longer equal the records field.
  std::string trailing = {};  // bytes after the records, fewer than a record
};

// Both modes take the count as the unsigned number it is, and keep the whole records a count
// beyond the file leaves them alike.
const CountCase kCountCases[] = {
    {"one record more than the file holds", 3, 2},
    {"count without records", 1, 0},
    {"four billion", 0xFFFFFFFFu, 2},
    {"top bit set", 0x80000001u, 2},
    {"largest positive", 0x7FFFFFFFu, 2},
    // A file cut inside its 501st record: the 500 whole records before it are there.
    {"cut inside a record", 1000, 500, std::string(20, '\x07')},
};

class ReaderCountTest : public ::testing::TestWithParam<CountCase> {
 protected:
  zevatest::TempDir dir_;
};

// Reads the same file under both settings. Lenient reading keeps the whole records and warns;
// stringent reading turns the same sentence into an error and delivers nothing.
TEST_P(ReaderCountTest, ACountBeyondTheFileKeepsTheRecordsThereOrFailsUnderTheStringentCheck) {
  const CountCase& c = GetParam();
  std::vector<Record> records;
  for (size_t i = 0; i < c.records; ++i) records.push_back(MakeRecord(static_cast<float>(i)));
  const std::string bytes = BinaryFile("plain", c.count, records, c.trailing);
  const std::string path = dir_.Write("count.stl", bytes);
  // The count is printed unsigned, so 0xFFFFFFFF must appear as 4294967295. A reader that took it
  // as a signed number would fail on this text.
  const std::string says = "The header announces " + std::to_string(c.count) + " facets, but the file holds room for " +
                           std::to_string(c.records) + ".\n";
  for (const bool stringent : {false, true}) {
    SCOPED_TRACE(stringent ? "stringent" : "lenient");
    OptionScope options(true, stringent);
    // A new document for each setting, made while the options are in force; both modes then read
    // from this one document.
    STLDocument document = NewReadDocument(path);
    const BodyReading bodies = ReadBodies(*document);
    const BufferReading buffer = ReadBuffer(*document);
    EXPECT_FALSE(bodies.complete);
    EXPECT_FALSE(buffer.complete);
    EXPECT_FALSE(bodies.differentColor);
    EXPECT_FALSE(buffer.differentColorAfter);
    EXPECT_TRUE(PositionsAsStated(bodies.events)) << "the text states no place";
    if (stringent) {
      // Nothing is made for a count the file cannot hold.
      const std::vector<std::string> errors = {says, kDataSectionError};
      EXPECT_TRUE(bodies.bodies.empty());
      // The order matters: first the reason, then the general failure of the data section.
      EXPECT_EQ(Texts(bodies.events, ZEVAEventKind::Error), errors);
      EXPECT_EQ(bodies.events.size(), 2u);
      EXPECT_EQ(buffer.result, ZEVAResultCode::Failure);
      EXPECT_EQ(buffer.data, nullptr);
      EXPECT_EQ(buffer.count, 0u);
      EXPECT_EQ(buffer.events.size(), 2u);
      EXPECT_EQ(Texts(buffer.events, ZEVAEventKind::Error), errors);
      EXPECT_TRUE(buffer.solids.empty());
      continue;
    }
    // The whole records are kept, and the read says that the count was more.
    const std::vector<std::string> warnings = {says};
    EXPECT_EQ(Texts(bodies.events, ZEVAEventKind::Warning), warnings);
    EXPECT_EQ(bodies.events.size(), 1u);
    // One body is expected even for the case that announces 1 facet and holds none; it is then
    // empty.
    ASSERT_EQ(bodies.bodies.size(), 1u);
    ASSERT_EQ(bodies.FacetCount(), c.records);
    // Calling back() on an empty vector is undefined, so the case without records skips this.
    // Value 11 is the last of a record's twelve, which shows that the final kept record was read
    // to its end.
    if (c.records > 0) {
      EXPECT_EQ(bodies.bodies[0].facets.back().values[11], static_cast<double>(records.back().values[11]));
    }
    EXPECT_EQ(buffer.result, ZEVAResultCode::Success);
    EXPECT_EQ(buffer.events.size(), 1u);
    EXPECT_EQ(Texts(buffer.events, ZEVAEventKind::Warning), warnings);
    EXPECT_EQ(buffer.count, c.records);
    // For the file cut inside its 501st record this is 50 * 500 = 25000; the 20 leftover bytes are
    // not counted.
    EXPECT_EQ(buffer.size, 50 * c.records);
    EXPECT_EQ(std::string(buffer.records.begin(), buffer.records.end()), bytes.substr(84, 50 * c.records));
    ASSERT_EQ(buffer.solids.size(), 1u);
    EXPECT_EQ(buffer.solids[0].count, c.records);
    EXPECT_TRUE(ModesAgree(bodies, buffer, false));
  }
}

INSTANTIATE_TEST_SUITE_P(ReaderCounts, ReaderCountTest, ::testing::ValuesIn(kCountCases),
                         zevatest::CaseName());

// The reverse of CountCase: the header claims no more than the file holds, and the surplus is
// given by hand as after and wholeRecords.
struct ShortCountCase {
  const char* name;
  uint32_t count;
  std::vector<Record> records;
  std::string trailing = {};
  // The bytes after the counted records; none means no warning.
  uint64_t after = 0;
  // Stays 0 when the surplus is no multiple of 50. Twelve records appended to themselves leave 84
  // + 12 * 50 = 684 bytes, which do not divide into records, so the warning names bytes only.
  uint64_t wholeRecords = 0;  // what those bytes make, when they make whole records
};

std::vector<Record> Records(size_t n, float from = 0.0f) {
  std::vector<Record> records;
  for (size_t i = 0; i < n; ++i) records.push_back(MakeRecord(from + static_cast<float>(i)));
  return records;
}


const ShortCountCase kShortCountCases[] = {
    {.name = "count 0 with 1000 records", .count = 0, .records = Records(1000), .after = 50000, .wholeRecords = 1000},
    {.name = "count 400 with 1000 records", .count = 400, .records = Records(1000), .after = 30000,
     .wholeRecords = 600},
    {.name = "count 1 with 2 records", .count = 1, .records = Records(2), .after = 50, .wholeRecords = 1},
    // Its second header and count stand after its records, then the records again.
    {.name = "appended to itself", .count = 12, .records = Records(12), .trailing = BinaryFile("plain", Records(12)),
     .after = 684},
    {.name = "a record and a half after the count", .count = 2, .records = Records(3), .trailing = std::string(25, 'x'),
     .after = 75},
    {.name = "fewer bytes than a record after the count", .count = 2, .records = Records(2),
     .trailing = std::string(49, 'x')},
};

class ReaderShortCountTest : public ::testing::TestWithParam<ShortCountCase> {
 protected:
  zevatest::TempDir dir_;
};

TEST_P(ReaderShortCountTest, TheCountedRecordsAreReadAndTheRestIsNamed) {
  const ShortCountCase& c = GetParam();
  const std::string bytes = BinaryFile("plain", c.count, c.records, c.trailing);
  const std::string path = dir_.Write("short.stl", bytes);
  // The offset of the first byte behind the counted records, widened to 64 bits before the
  // multiplication. A count of 400 gives 84 + 20000 = 20084.
  const uint64_t end = 84 + 50 * uint64_t{c.count};
  std::vector<std::string> warnings;
  if (c.after > 0) {
    // Record numbers start at 1, so the first uncounted record is count + 1. For 400 of 1000
    // records the text begins "Record 401, byte 20084" and ends "30000 bytes follow them (600
    // records)."
    std::string text = "Record " + std::to_string(c.count + 1) + ", byte " + std::to_string(end) +
                       ": the header announces " + std::to_string(c.count) + " facets, but " + std::to_string(c.after) +
                       " bytes follow them";
    if (c.wholeRecords == 1) text += " (1 record)";
    else if (c.wholeRecords > 0) text += " (" + std::to_string(c.wholeRecords) + " records)";
    warnings.push_back(text + ".\n");
  }
  // The stringent check is about what a file says it holds, which these files hold: they read
  // the same under it.
  for (const bool stringent : {false, true}) {
    SCOPED_TRACE(stringent ? "stringent" : "lenient");
    OptionScope options(true, stringent);
    STLDocument document = NewReadDocument(path);
    const BodyReading bodies = ReadBodies(*document);
    const BufferReading buffer = ReadBuffer(*document);
    for (const auto* events : {&bodies.events, &buffer.events}) {
      EXPECT_EQ(Texts(*events, ZEVAEventKind::Warning), warnings);
      EXPECT_EQ(events->size(), warnings.size());
      EXPECT_TRUE(PositionsAsStated(*events));
    }
    if (!warnings.empty()) {
      ASSERT_FALSE(bodies.events.empty());
      // The event carries the same place as numbers that its text states in words.
      EXPECT_EQ(bodies.events[0].position, (ZEVAEventPosition{.record = c.count + 1, .byte = end}));
    }
    // Surplus bytes make a reading incomplete exactly when they are warned about; 49 bytes, one
    // short of a record, leave it complete.
    EXPECT_EQ(bodies.complete, warnings.empty());
    EXPECT_EQ(buffer.complete, warnings.empty());
    EXPECT_EQ(bodies.FacetCount(), c.count);
    ASSERT_EQ(buffer.result, ZEVAResultCode::Success);
    EXPECT_EQ(buffer.count, c.count);
    EXPECT_EQ(std::string(buffer.records.begin(), buffer.records.end()), bytes.substr(84, 50 * c.count));
    EXPECT_TRUE(ModesAgree(bodies, buffer, false));
  }
}

INSTANTIATE_TEST_SUITE_P(ReaderShortCounts, ReaderShortCountTest, ::testing::ValuesIn(kShortCountCases),
                         zevatest::CaseName());

// A count of 0 is a valid answer, not a failure: one body without facets, a successful buffer of
// size 0, and no event. This sets it apart from a count of 1 without records, which is reported as
// incomplete.
TEST(ReaderCount, AnHonestEmptyFileReadsAsNoFacetInBothModes) {
  OptionScope options;
  zevatest::TempDir dir;
  // Trailing bytes too short for a record do not make the count a lie.
  const std::string path = dir.Write("empty.stl", BinaryFile("empty", 0, {}, std::string(49, '\x01')));
  STLDocument document = NewReadDocument(path);
  const BodyReading bodies = ReadBodies(*document);
  ASSERT_EQ(bodies.bodies.size(), 1u);
  EXPECT_EQ(bodies.FacetCount(), 0u);
  EXPECT_TRUE(bodies.events.empty());
  EXPECT_TRUE(bodies.complete);
  const BufferReading buffer = ReadBuffer(*document);
  EXPECT_EQ(buffer.result, ZEVAResultCode::Success);
  EXPECT_EQ(buffer.count, 0u);
  EXPECT_EQ(buffer.size, 0u);
  EXPECT_TRUE(buffer.events.empty());
  EXPECT_TRUE(buffer.complete);
  EXPECT_TRUE(ModesAgree(bodies, buffer, false));
}

}  // namespace
