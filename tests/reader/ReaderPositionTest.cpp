// Where a read says its problems are, text files that start with white space or a byte-order
// mark, the solids and lines a read lets a host find again, and reads that see one file while
// another takes its name.
#include "ReaderTestSupport.h"

#include "CaseNames.h"
#include "ZEVAFile.h"
#include "ZEVASTLDocument.h"
#include "ZEVASTLFormat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace readertest;

// Replaces the first occurrence only.
std::string ReplaceFirst(std::string text, std::string_view from, std::string_view to) {
  // When from does not occur, the text comes back unchanged and nothing says so. A case whose
  // pattern no longer matches what TextFacet writes then reads as a sound file and fails on its
  // missing events.
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string Solid(const std::string& name, int first, int facets, std::string_view eol = "\n") {
  std::string text = "solid " + name + std::string(eol);
  // Seeds run upwards from first. With the two solid lines the text has 7 * facets + 2 lines,
  // which is 16 for two facets.
  for (int i = 0; i < facets; ++i) text += TextFacet(MakeRecord(static_cast<float>(first + i)), eol);
  return text + "endsolid " + name + std::string(eol);
}

std::string Incomplete(int line) {
  return "Incomplete facet in text data at line " + std::to_string(line) + "; facets before it are kept.\n";
}

std::string Skipped(int line) {
  return "Facet skipped in text data at line " + std::to_string(line) + "; the read goes on after it.\n";
}

std::string ZeroNormal(int line) {
  return "Facet kept in text data at line " + std::to_string(line) + "; its normal is read as (0, 0, 0).\n";
}

// Each facet of TextFacet takes seven lines: facet, outer loop, three vertices, endloop, endfacet.
struct PositionCase {
  const char* name;
  std::string text;
  bool stringent = false;
  // The warnings of a read that keeps what it could, or the errors before the data section's.
  std::vector<std::string> events;
};

// These texts must stand above the case table, which is built from them: objects of one source
// file are initialised in the order of their definitions. Columns count from 1. Six blanks and
// "vertex " take 13, so 1.25 starts at column 14; two blanks and "facet normal " take 15, so the
// normal starts at column 16.
const std::string kTwo = Solid("p", 1, 2);
const std::string kTwoCrLf = Solid("p", 1, 2, "\r\n");
// CR LF and a lone CR end one line each, just as LF does, so the same problem has the same line
// number in all three texts.
const std::string kTwoCr = Solid("p", 1, 2, "\r");

// The lines of kTwo: 1 "solid p", 2-8 the first facet ("  facet normal -0.5 -0.375 -0.25",
// "    outer loop", "      vertex -0.125 0 0.125", "      vertex 0.25 0.375 0.5", ...), 9-15 the
// second ("      vertex 1.25 1.375 1.5" on line 12), 16 "endsolid p".
const PositionCase kPositionCases[] = {
    {.name = "on the first line", .text = "solid lonely", .stringent = true,
     .events = {"Line 1: a solid without \"endsolid\".\n"}},
    {.name = "number after CR LF", .text = ReplaceFirst(kTwoCrLf, "vertex 1.25", "vertex 1.2x"),
     .events = {"Line 12, column 14: \"1.2x\" is not a number.\n", Skipped(9)}},
    {.name = "number after lone CR", .text = ReplaceFirst(kTwoCr, "vertex 1.25", "vertex 1.2x"),
     .events = {"Line 12, column 14: \"1.2x\" is not a number.\n", Skipped(9)}},
    {.name = "number cut by the end of the data after CR LF",
     .text = kTwoCrLf.substr(0, kTwoCrLf.find("vertex 1.25")) + "vertex 1.2x",
     .events = {"Line 12, column 14: \"1.2x\" is not a number.\n", Incomplete(9)}},
    {.name = "mixed line ends",
     .text = ReplaceFirst(ReplaceFirst(ReplaceFirst(kTwo, "-0.25\n", "-0.25\r"), "outer loop\n", "outer loop\r\n"),
                          "endloop", "endlupe"),
     .stringent = true, .events = {"Line 7, column 5: expected \"endloop\", found \"endlupe\".\n"}},
    {.name = "keyword on the last line without a line end", .text = ReplaceFirst(kTwo, "endsolid p\n", "endsolix p"),
     .stringent = true, .events = {"Line 16, column 1: expected \"endsolid\", found \"endsolix\".\n"}},
    {.name = "end of data after the last line", .text = kTwo.substr(0, kTwo.find("    endloop", kTwo.find("endfacet"))),
     .events = {"Line 13: the file ends inside a facet.\n", Incomplete(9)}},
    {.name = "end of data on the last line", .text = kTwo.substr(0, kTwo.find(" 1.75 1.875")),
     .events = {"Line 13: the file ends inside a facet.\n", Incomplete(9)}},
    {.name = "tabs count one column each", .text = ReplaceFirst(kTwo, "      vertex 0.25 ", "\t\tvertex\t0.25q "),
     .events = {"Line 5, column 10: \"0.25q\" is not a number.\n", Skipped(2)}},
    {.name = "long token", .text = ReplaceFirst(kTwo, "-0.5 ", std::string(40, '7') + "z "),
     .events = {"Line 2, column 16: \"" + std::string(32, '7') + "...\" is not a number.\n", ZeroNormal(2)}},
    {.name = "bytes outside printable ASCII", .text = ReplaceFirst(kTwo, "-0.5 ", "\x01\xFF\"\\a "),
     .events = {"Line 2, column 16: \"\\x01\\xFF\\x22\\x5Ca\" is not a number.\n", ZeroNormal(2)}},
    {.name = "token of 32 bytes is shown whole", .text = ReplaceFirst(kTwo, "-0.5 ", std::string(31, '7') + "z "),
     .events = {"Line 2, column 16: \"" + std::string(31, '7') + "z\" is not a number.\n", ZeroNormal(2)}},
    {.name = "a fourth vertex after CR LF",
     .text = ReplaceFirst(kTwoCrLf, "    endloop\r\n  endfacet\r\n  facet", "      vertex 1 2 3\r\n    endloop\r\n  endfacet\r\n  facet"),
     .events = {"Line 7, column 7: a facet with more than three vertices; the first three are kept.\n"}},
    {.name = "a fourth vertex, stringent",
     .text = ReplaceFirst(kTwoCrLf, "    endloop\r\n  endfacet\r\n  facet", "      vertex 1 2 3\r\n    endloop\r\n  endfacet\r\n  facet"),
     .stringent = true, .events = {"Line 7, column 7: expected \"endloop\", found \"vertex\".\n"}},
    {.name = "words after endfacet after lone CR", .text = ReplaceFirst(kTwoCr, "endfacet\r", "endfacet \tx y\r"),
     .events = {"Line 8, column 13: \"x\" after \"endfacet\" is ignored.\n"}},
    {.name = "a word between facets after mixed line ends",
     .text = ReplaceFirst(ReplaceFirst(kTwo, "solid p\n", "solid p\r\n"), "endfacet\n", "endfacet\r\n\rjunk\n"),
     .events = {"Line 10, column 1: expected \"facet\" or \"endsolid\", found \"junk\".\n"}},
    {.name = "end of the data inside endsolid", .text = ReplaceFirst(kTwoCrLf, "endsolid p\r\n", "\r\nendso"),
     .events = {"Line 17: the file ends inside a keyword.\n"}},
    {.name = "end of the data inside endsolid, stringent", .text = ReplaceFirst(kTwoCrLf, "endsolid p\r\n", "\r\nendso"),
     .stringent = true, .events = {"Line 17: the file ends inside a keyword.\n"}},
    {.name = "a facet without endloop after lone CR", .text = ReplaceFirst(kTwoCr, "    endloop\r", ""),
     .events = {"Line 7, column 3: expected \"endloop\", found \"endfacet\".\n", Skipped(2)}},
};

class ReaderPositionTest : public ::testing::TestWithParam<PositionCase> {
 protected:
  zevatest::TempDir dir_;
};

TEST_P(ReaderPositionTest, BothModesSayWhere) {
  const PositionCase& c = GetParam();
  OptionScope options(true, c.stringent);
  const std::string path = dir_.Write("case.stl", c.text);
  // Both ways of reading get the same file and must report the same problems, message for message.
  const BodyReading bodies = ReadBodies(path);
  const BufferReading buffer = ReadBuffer(path);
  ASSERT_EQ(bodies.form, ZEVASTLFileFormatText);
  if (c.stringent) {
    // A stringent read fails at its first problem, and the data section then adds its own error,
    // so that one comes last.
    std::vector<std::string> errors = c.events;
    errors.push_back(kDataSectionError);
    EXPECT_EQ(Texts(bodies.events, ZEVAEventKind::Error), errors);
    EXPECT_EQ(Texts(buffer.events, ZEVAEventKind::Error), errors);
    EXPECT_EQ(buffer.result, ZEVAResultCode::Failure);
  } else {
    EXPECT_EQ(Texts(bodies.events, ZEVAEventKind::Warning), c.events);
    EXPECT_EQ(Texts(buffer.events, ZEVAEventKind::Warning), c.events);
    EXPECT_TRUE(Texts(bodies.events, ZEVAEventKind::Error).empty());
    EXPECT_TRUE(ModesAgree(bodies, buffer, true));
  }
  // This holds also where no facet is lost, as with a fourth vertex or words after endfacet: text
  // was passed over. Solids that merely lack their endsolid leave a lenient read complete, as a
  // later test shows.
  EXPECT_FALSE(bodies.complete);
  EXPECT_FALSE(buffer.complete);
  EXPECT_TRUE(PositionsAsStated(bodies.events));
  EXPECT_TRUE(PositionsAsStated(buffer.events));
}

INSTANTIATE_TEST_SUITE_P(ReaderPositions, ReaderPositionTest, ::testing::ValuesIn(kPositionCases),
                         zevatest::CaseName());

struct IndentCase {
  const char* name;
  std::string prefix;
  // Moves the expected line of an error. "\n\r\n\r" makes three: LF, CR LF as one, and a lone CR.
  int lines;  // line ends in the prefix
};

const IndentCase kIndentCases[] = {
    {"nothing", "", 0},
    {"blank", " ", 0},
    {"blank lines", "\n\r\n\r", 3},
    {"byte-order mark", "\xEF\xBB\xBF", 0},
    {"byte-order mark, tab and blank line", "\xEF\xBB\xBF\t\n  ", 1},
};

class ReaderIndentTest : public ::testing::TestWithParam<IndentCase> {
 protected:
  zevatest::TempDir dir_;
};

TEST_P(ReaderIndentTest, TextAfterWhiteSpaceReadsInBothModesWithLinesFromTheFileStart) {
  const IndentCase& c = GetParam();
  for (const bool stringent : {false, true}) {
    SCOPED_TRACE(stringent ? "stringent" : "lenient");
    OptionScope options(true, stringent);
    // Shorter than a binary header, and long enough to be taken for one by its first bytes.
    for (const std::string& text : {std::string("solid x\nendsolid x\n"), Solid("a", 1, 2) + Solid("b", 3, 1)}) {
      const std::string path = dir_.Write("indented.stl", c.prefix + text);
      const BodyReading bodies = ReadBodies(path);
      const BufferReading buffer = ReadBuffer(path);
      EXPECT_EQ(bodies.form, ZEVASTLFileFormatText);
      EXPECT_TRUE(bodies.events.empty());
      EXPECT_TRUE(buffer.events.empty());
      EXPECT_EQ(buffer.result, ZEVAResultCode::Success);
      EXPECT_TRUE(ModesAgree(bodies, buffer, true));
      EXPECT_TRUE(bodies.complete);
      // Picks the second text; the first is 19 bytes long and has no facets. The prefix is not
      // part of this size, so the choice is the same in each case.
      if (text.size() > 100) {
        ASSERT_EQ(bodies.bodies.size(), 2u);
        EXPECT_EQ(bodies.bodies[0].name, "a");
        EXPECT_EQ(bodies.FacetCount(), 3u);
      }
    }
    // "outer lump" is as long as "outer loop", which is why the same file fails in one mode and
    // reads whole in the other.
    const std::string broken = c.prefix + ReplaceFirst(Solid("a", 1, 2), "outer loop", "outer lump");
    const std::string path = dir_.Write("broken.stl", broken);
    const BodyReading bodies = ReadBodies(path);
    const BufferReading buffer = ReadBuffer(path);
    const std::string where = "Line " + std::to_string(3 + c.lines) + ", column 5: expected \"outer loop\", found \"outer lump\".\n";
    if (stringent) {
      const std::vector<std::string> errors = {where, kDataSectionError};
      EXPECT_EQ(Texts(bodies.events, ZEVAEventKind::Error), errors);
      EXPECT_EQ(Texts(buffer.events, ZEVAEventKind::Error), errors);
      // Calling front() on an empty list is undefined, so the test has to stop here first.
      ASSERT_FALSE(bodies.events.empty());
      EXPECT_EQ(bodies.events.front().position,
                (ZEVAEventPosition{.line = static_cast<uint64_t>(3 + c.lines), .column = 5}))
          << "lines counted from the file's start, the mark and blank lines included";
      EXPECT_TRUE(PositionsAsStated(buffer.events));
    } else {
      // Without the check a keyword is taken by its length: the file reads whole.
      EXPECT_TRUE(bodies.events.empty());
      EXPECT_EQ(bodies.FacetCount(), 2u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ReaderIndents, ReaderIndentTest, ::testing::ValuesIn(kIndentCases),
                         zevatest::CaseName());

TEST(ReaderIndent, TheFormatOfTheDocumentIsText) {
  OptionScope options;
  zevatest::TempDir dir;
  // The three bytes of the mark stand before "solid"; they must not make the file pass for a
  // binary one.
  STLDocument document = NewReadDocument(dir.Write("bom.stl", "\xEF\xBB\xBF" + Solid("a", 1, 1)));
  const uint8_t* data = nullptr;
  uint64_t size = 0, count = 0;
  ASSERT_EQ(document->GetFacetBuffer(data, size, count), ZEVAResultCode::Success);
  EXPECT_EQ(document->GetFileFormat(), ZEVASTLFileFormatText);
  EXPECT_EQ(count, 1u);
  // A text file has no binary header.
  EXPECT_EQ(document->GetLastReadHeader(), "");
}

TEST(ReaderPositions, ManyProblemsInOneFileCostOneWalkAndSayTheirLines) {
  OptionScope options;
  zevatest::TempDir dir;
  // Solids of one facet each, none with its end: eight lines a solid.
  constexpr int kSolids = 20000;
  std::string text;
  for (int i = 0; i < kSolids; ++i) text += "solid s\n" + TextFacet(MakeRecord(static_cast<float>(i)));
  const std::string path = dir.Write("ends.stl", text);
  for (const BodyReading& reading : {ReadBodies(path)}) {
    const std::vector<std::string> warnings = Texts(reading.events, ZEVAEventKind::Warning);
    // None is held back: the limit on reported problems that the next test meets does not apply to
    // a missing endsolid.
    ASSERT_EQ(warnings.size(), size_t{kSolids});
    // The 21 samples run from 0 to 19940 and do not reach the last solid, which is checked after
    // the loop.
    for (int i = 0; i < kSolids; i += 997) {
      // At the next solid's line; the last one at the last line of the file.
      const int line = i + 1 < kSolids ? 8 * (i + 1) + 1 : 8 * kSolids;
      ASSERT_EQ(warnings[i], "Line " + std::to_string(line) + ": a solid without \"endsolid\".\n") << i;
    }
    EXPECT_EQ(warnings.back(), "Line " + std::to_string(8 * kSolids) + ": a solid without \"endsolid\".\n");
    EXPECT_TRUE(PositionsAsStated(reading.events));
    EXPECT_EQ(reading.FacetCount(), size_t{kSolids});
    // A missing endsolid costs no facet, so the read counts as complete despite its 20000
    // warnings.
    EXPECT_TRUE(reading.complete);
  }
  EXPECT_EQ(Texts(ReadBuffer(path).events, ZEVAEventKind::Warning).size(), size_t{kSolids});
}

TEST(ReaderPositions, ProblemsBeyondAHundredAreCountedOnce) {
  zevatest::TempDir dir;
  // 150 facets whose normals are words: each is kept, and each says so.
  constexpr int kFacets = 150;
  std::string text = "solid s\n";
  // The word goes in ahead of the three numbers, at column 16, so the vertices stay sound and only
  // the normal is lost.
  for (int i = 0; i < kFacets; ++i) text += ReplaceFirst(TextFacet(MakeRecord(static_cast<float>(i))), "normal", "normal x");
  text += "endsolid s\n";
  const std::string path = dir.Write("broken.stl", text);
  for (const bool stringent : {false, true}) {
    SCOPED_TRACE(stringent ? "stringent" : "lenient");
    OptionScope options(true, stringent);
    const BodyReading bodies = ReadBodies(path);
    const BufferReading buffer = ReadBuffer(path);
    if (stringent) {
      // The first problem fails the read.
      EXPECT_EQ(Texts(bodies.events, ZEVAEventKind::Error),
                (std::vector<std::string>{"Line 2, column 16: \"x\" is not a number.\n", kDataSectionError}));
      EXPECT_EQ(buffer.result, ZEVAResultCode::Failure);
      continue;
    }
    const std::vector<std::string> warnings = Texts(bodies.events, ZEVAEventKind::Warning);
    EXPECT_EQ(Texts(buffer.events, ZEVAEventKind::Warning), warnings);
    // Of 150 problems, 100 are reported with two messages each, and one message stands for the
    // other 50: 2 * 100 + 1 = 201.
    ASSERT_EQ(warnings.size(), 201u);
    for (int i = 0; i < 100; i += 33) {
      const int line = 2 + 7 * i;
      EXPECT_EQ(warnings[2 * i], "Line " + std::to_string(line) + ", column 16: \"x\" is not a number.\n");
      EXPECT_EQ(warnings[2 * i + 1], "Facet kept in text data at line " + std::to_string(line) +
                                         "; its normal is read as (0, 0, 0).\n");
    }
    EXPECT_EQ(warnings.back(), "50 more problems in text data were not reported one by one.\n");
    EXPECT_TRUE(PositionsAsStated(bodies.events));
    // The limit is on messages, not on facets: all 150 are kept, although their broken normals
    // leave the read incomplete.
    EXPECT_EQ(bodies.FacetCount(), size_t{kFacets});
    EXPECT_FALSE(bodies.complete);
    EXPECT_TRUE(ModesAgree(bodies, buffer, true));
  }
}

TEST(ReaderShortBinary, AFileTooShortForAHeaderSaysHowLongItIs) {
  OptionScope options;
  zevatest::TempDir dir;
  // The 84 bytes are 80 of header and 4 of count. The lengths stand for an empty file, one a byte
  // short of the header and one a byte short of the end of the count.
  for (const size_t length : {0u, 79u, 83u}) {
    SCOPED_TRACE(length);
    const std::string path = dir.Write("short.stl", std::string(length, '\x01'));
    const std::string says =
        "The file is " + std::to_string(length) + " bytes long, shorter than the 84 bytes of a binary header.\n";
    for (const auto& events : {ReadBodies(path).events, ReadBuffer(path).events}) {
      ASSERT_FALSE(events.empty());
      // Before anything else the read reports.
      EXPECT_EQ(events.front().kind, ZEVAEventKind::Error);
      EXPECT_EQ(events.front().text, says);
      // The general error of the data section closes the list here too, as it does for broken text
      // in a stringent read.
      EXPECT_EQ(Texts(events, ZEVAEventKind::Error).back(), kDataSectionError);
      EXPECT_TRUE(PositionsAsStated(events)) << "its length is no place in it";
    }
  }
}

TEST(ReaderSolidRanges, TheBufferReadNamesTheSolidsAsTheBodiesDo) {
  OptionScope options;
  zevatest::TempDir dir;
  const std::string text = Solid("first", 1, 2) + "solid empty\nendsolid empty\n" + Solid("  spaced  name ", 3, 1, "\r\n") +
                           "solid\n" + TextFacet(MakeRecord(4.0f)) + TextFacet(MakeRecord(5.0f)) + "endsolid\n";
  STLDocument document = NewReadDocument(dir.Write("solids.stl", text));
  const BufferReading buffer = ReadBuffer(*document);
  ASSERT_EQ(buffer.result, ZEVAResultCode::Success);
  // The empty solid gets no range, a name loses the blanks at its ends but keeps the two inside,
  // and a solid without a name still has its range. The second member counts records over the
  // whole file: 0 + 2 = 2, then 2 + 1 = 3.
  const std::vector<std::tuple<std::string, uint64_t, uint64_t>> expected = {
      {"first", 0, 2}, {"spaced  name", 2, 1}, {"", 3, 2}};
  std::vector<std::tuple<std::string, uint64_t, uint64_t>> got;
  for (const ZEVASTLSolidRange& range : document->GetFacetBufferSolids()) got.emplace_back(range.name, range.first, range.count);
  EXPECT_EQ(got, expected);
  // The bodies come from a second read of the same document, compared with the buffer reading
  // taken before it.
  EXPECT_TRUE(ModesAgree(ReadBodies(*document), buffer, true));

  // A binary file is one unnamed range over all records, also when it holds none.
  for (const size_t records : {3u, 0u}) {
    std::vector<Record> list;
    for (size_t i = 0; i < records; ++i) list.push_back(MakeRecord(static_cast<float>(i)));
    // The header begins with "solid" as a text file would, yet the file is read as binary and
    // these words do not become the name of a solid.
    STLDocument binary = NewReadDocument(dir.Write("binary.stl", BinaryFile("solid named in the header", list)));
    ASSERT_EQ(ReadBuffer(*binary).result, ZEVAResultCode::Success);
    ASSERT_EQ(binary->GetFacetBufferSolids().size(), 1u);
    EXPECT_EQ(binary->GetFacetBufferSolids()[0].name, "");
    EXPECT_EQ(binary->GetFacetBufferSolids()[0].first, 0u);
    // Without records the one range stays, with count 0, whereas an empty solid in a text file
    // gets none.
    EXPECT_EQ(binary->GetFacetBufferSolids()[0].count, records);
  }
}

TEST(ReaderFacetLines, FacetsAreFoundAgainByTheirRecordIndex) {
  OptionScope options;
  zevatest::TempDir dir;
  // After a byte-order mark and a blank line, solid a: facets 0 and 1 at lines 3 and 10; the
  // empty solid at 18-19; solid b (CR LF): facet 2 at line 21; then lone carriage returns: facet
  // 3 at line 30.
  const std::string text = "\n" + Solid("a", 1, 2) + "solid e\nendsolid e\n" + Solid("b", 3, 1, "\r\n") +
                           Solid("c", 4, 1, "\r");
  STLDocument document = NewReadDocument(dir.Write("lines.stl", "\xEF\xBB\xBF" + text));
  // The indices are out of order and 0 comes twice: each answer must land in the place of its
  // question, so the lines come back unsorted.
  const uint64_t indices[] = {3, 0, 2, 1, 0};
  uint64_t lines[5] = {};

  // Before any read there is nothing to find.
  EXPECT_EQ(document->GetFacetLines(indices, 5, lines), ZEVAResultCode::Failure);
  ASSERT_EQ(ReadBuffer(*document).count, 4u);
  ASSERT_EQ(document->GetFacetLines(indices, 5, lines), ZEVAResultCode::Success);
  EXPECT_EQ(std::vector<uint64_t>(lines, lines + 5), (std::vector<uint64_t>{30, 3, 21, 10, 3}));
  // Four facets have the indices 0 to 3. Index 1 alone would be found, but 4 fails the call as a
  // whole.
  const uint64_t beyond[] = {1, 4};
  EXPECT_EQ(document->GetFacetLines(beyond, 2, lines), ZEVAResultCode::Failure);

  // After a read into bodies just the same.
  ASSERT_EQ(ReadBodies(*document).FacetCount(), 4u);
  uint64_t line = 0;
  const uint64_t last = 3;
  ASSERT_EQ(document->GetFacetLines(&last, 1, &line), ZEVAResultCode::Success);
  EXPECT_EQ(line, 30u);
  // Asking for no facets succeeds, and both pointers may then be null.
  EXPECT_EQ(document->GetFacetLines(nullptr, 0, nullptr), ZEVAResultCode::Success);

  // A read that kept the facets before a broken one finds those.
  const std::string brokenPath = dir.Write("broken.stl", ReplaceFirst(Solid("a", 1, 3), "vertex 1.875", "vertex x"));
  STLDocument broken = NewReadDocument(brokenPath);
  ASSERT_EQ(ReadBuffer(*broken).count, 2u);
  const uint64_t kept[] = {1};
  ASSERT_EQ(broken->GetFacetLines(kept, 1, &line), ZEVAResultCode::Success);
  EXPECT_EQ(line, 9u);

  // A read that dropped facets and went on finds the facets it kept, by their indices among those.
  // Solid a: facet 0 at line 2; a broken vertex at line 9 (dropped); a facet without "endloop"
  // at line 16 (dropped once read); words at line 22; facet 1 at line 23. Solid b: facet 2 at 32.
  const std::string dropping = "solid a\n" + TextFacet(MakeRecord(1.0f)) +
                               ReplaceFirst(TextFacet(MakeRecord(2.0f)), "vertex 1.25", "vertex x") +
                               ReplaceFirst(TextFacet(MakeRecord(3.0f)), "    endloop\n", "") + "  some words\n" +
                               TextFacet(MakeRecord(4.0f)) + "endsolid a\n" + Solid("b", 5, 1);
  // Three of the five facets are left and their indices close up, so the fourth facet of the text
  // is found as index 1.
  STLDocument dropped = NewReadDocument(dir.Write("dropped.stl", dropping));
  // Both kinds of read must number the kept facets alike, or a host could not use the indices of
  // one with the other.
  for (const bool buffered : {true, false}) {
    SCOPED_TRACE(buffered ? "after a buffer read" : "after a read into bodies");
    ASSERT_EQ(buffered ? ReadBuffer(*dropped).count : ReadBodies(*dropped).FacetCount(), 3u);
    EXPECT_FALSE(dropped->IsLastReadComplete());
    const uint64_t all[] = {2, 0, 1};
    uint64_t found[3] = {};
    ASSERT_EQ(dropped->GetFacetLines(all, 3, found), ZEVAResultCode::Success);
    EXPECT_EQ(std::vector<uint64_t>(found, found + 3), (std::vector<uint64_t>{32, 2, 23}));
  }

  // Binary files have no lines.
  STLDocument binary = NewReadDocument(dir.Write("binary.stl", BinaryFile("b", {MakeRecord(1.0f)})));
  ASSERT_EQ(ReadBuffer(*binary).count, 1u);
  const uint64_t first = 0;
  EXPECT_EQ(binary->GetFacetLines(&first, 1, &line), ZEVAResultCode::Failure);
}

// Two binary files that differ in header, count and records, so that a read mixing them shows.
struct TwoFiles {
  // File a has two records and a marker, so its format is RGB. File b has three records and no
  // letter C in its header, so its format stays undetermined. Records begin at byte 84, which is
  // why the tests compare substr(84).
  std::string a = BinaryFile("COLOR=\x01\x02\x03\x04 file a", {MakeRecord(1.0f, 0x001F), MakeRecord(2.0f, 0x03E0)});
  std::string b = BinaryFile("file b", {MakeRecord(7.0f), MakeRecord(8.0f), MakeRecord(9.0f)});
};

TEST(ReaderOneFile, ARenameDuringTheReadChangesNothingItReads) {
  OptionScope options;
  zevatest::TempDir dir;
  const TwoFiles files;
  for (const bool buffered : {false, true}) {
    SCOPED_TRACE(buffered ? "buffer" : "bodies");
    const std::string path = dir.Write("model.stl", files.a);
    STLDocument document = NewReadDocument(path);
    // The read's descriptor is open before the other file takes the name.
    ASSERT_EQ(document->GetFileHandle()->GetSize(), files.a.size());
    // The rename puts file b under the name while the document holds file a open. On POSIX systems
    // an open descriptor stays with the file it was opened on, so the read below still gets a.
    std::filesystem::rename(dir.Write("other.stl", files.b), path);
    if (buffered) {
      const BufferReading buffer = ReadBuffer(*document);
      ASSERT_EQ(buffer.result, ZEVAResultCode::Success);
      EXPECT_EQ(std::string(buffer.records.begin(), buffer.records.end()), files.a.substr(84));
    } else {
      // Two facets and RGB can come only from file a; b would give three facets and no format.
      const BodyReading bodies = ReadBodies(*document);
      EXPECT_EQ(bodies.FacetCount(), 2u);
      EXPECT_EQ(bodies.colorFormat, ZEVASTLColorFormatRGB);
    }
    EXPECT_EQ(document->GetLastReadHeader(), files.a.substr(0, 80));
    // The next read opens the file that has the name now.
    EXPECT_EQ(ReadBuffer(*document).count, 3u);
    // Count and header are both those of b now, so nothing of the first read is left in the
    // document.
    EXPECT_EQ(document->GetLastReadHeader(), files.b.substr(0, 80));
  }
}

TEST(ReaderOneFile, ReadsWhileOtherFilesAreRenamedOverThePathSeeOneFileEach) {
  OptionScope options;
  zevatest::TempDir dir;
  const TwoFiles files;
  // The path must exist before the thread starts and the loop opens it. From then on each rename
  // replaces the file under that name.
  const std::string path = dir.Write("model.stl", files.a);
  std::atomic<bool> stop{false};
  // The thread uses stop, dir, files and path by reference, so it has to be joined before they go
  // out of scope.
  std::thread renamer([&] {
    for (int i = 0; !stop.load(); ++i) {
      // The file is written under a side name and renamed only when it is whole, so a reader does
      // not open a half-written one. The first turn brings file b, because the path starts out
      // with a.
      const std::string next = dir.Write("next.stl", i % 2 ? files.a : files.b);
      std::filesystem::rename(next, path);
    }
  });
  // Mismatches are counted and checked after the join. An ASSERT inside the loop would return with
  // the thread still running, and destroying a joinable std::thread ends the program.
  int mixed = 0;
  for (int i = 0; i < 300; ++i) {
    // A new document for each turn opens the path again, so the 300 reads can meet either file.
    STLDocument document = NewReadDocument(path);
    const BufferReading buffer = ReadBuffer(*document);
    const std::string records(buffer.records.begin(), buffer.records.end());
    const std::string header = document->GetLastReadHeader();
    // Colour format, records and header must all come from one file. The header of a with the
    // records of b makes both isA and isB false and counts as mixed.
    const bool isA = document->GetColorFormat() == ZEVASTLColorFormatRGB && records == files.a.substr(84) &&
                     header == files.a.substr(0, 80);
    const bool isB = document->GetColorFormat() == ZEVASTLColorFormatUndetermined && records == files.b.substr(84) &&
                     header == files.b.substr(0, 80);
    if (buffer.result.IsFailure() || !(isA || isB)) ++mixed;
  }
  // This must come before the join: the renamer loops until it sees the flag, and the join would
  // otherwise wait for ever.
  stop = true;
  renamer.join();
  EXPECT_EQ(mixed, 0);
}

}  // namespace
