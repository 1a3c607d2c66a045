// The text form through the document, in file mode and buffer mode alike: keywords, line ends,
// names, several solids, empty solids, missing ends, incomplete facets, the stringent check.
#include "ReaderTestSupport.h"

#include "CaseNames.h"
#include "ZEVASTLDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace readertest;

// A solid of facets made from seeds first, first + 1, ...; the end line is omitted when end is
// null.
std::string Solid(const std::string& line, int first, int facets, const char* end = "endsolid", std::string_view eol = "\n") {
  std::string text = line + std::string(eol);
  for (int i = 0; i < facets; ++i) text += TextFacet(MakeRecord(static_cast<float>(first + i)), eol);
  if (end) text += std::string(end) + std::string(eol);
  return text;
}

// Changes the solid's name along with the keywords, which is why the cases of capital keywords
// expect the body PART. The lambda takes unsigned char because toupper is undefined for negative
// char values other than EOF.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// The search resumes behind the text just put in, so a replacement that contains what it replaces,
// such as "vertex" by "vertex x", comes to an end. from must not be empty, since an empty match is
// found again at each new position and the loop would not stop.
std::string Replace(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string ReplaceFirst(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The facet of seed's record, seven lines: facet, outer loop, three vertices, endloop, endfacet.
std::string Facet(float seed) { return TextFacet(MakeRecord(seed)); }

// Facets of seeds 1, 2 and 3 in solid p, the second of them changed from one text to another:
// its lines are 9 to 15, "facet" on line 9.
std::string WithSecond(std::string_view from, std::string_view to, const char* end = "endsolid p\n") {
  return "solid p\n" + Facet(1.0f) + ReplaceFirst(Facet(2.0f), from, to) + Facet(3.0f) + end;
}

using Bodies = std::vector<std::pair<std::string, size_t>>;

// One file text and what both modes must make of it. The defaults describe a lenient read that
// succeeds, delivers no body and fires no warning, so a case names only what differs. The table
// uses designated initialisers, which C++ accepts only in the order of declaration: a field moved
// here has to be moved in the cases too. When seeds is empty, only the first facet is compared,
// against seed 1.
struct TextCase {
  const char* name;
  std::string text;
  bool stringent = false;
  bool succeeds = true;
  Bodies bodies = {};
  // The warnings of a read that succeeds; the errors before the data section's of one that fails.
  std::vector<std::string> events = {};
  // Whether the read says it kept everything, when it succeeds.
  bool complete = true;
  // The seeds of the records of the facets delivered, over all solids, when they are checked one
  // by one; and the indices of those whose normal is read as (0, 0, 0).
  std::vector<float> seeds = {};
  std::vector<size_t> zeroNormals = {};
};

std::string Incomplete(int line) {
  return "Incomplete facet in text data at line " + std::to_string(line) + "; facets before it are kept.\n";
}

std::string Skipped(int line) {
  return "Facet skipped in text data at line " + std::to_string(line) + "; the read goes on after it.\n";
}

// For a facet whose normal alone is unreadable. If a vertex is broken as well, Skipped takes its
// place and the facet is lost, as the case with both faults shows.
std::string ZeroNormal(int line) {
  return "Facet kept in text data at line " + std::to_string(line) + "; its normal is read as (0, 0, 0).\n";
}

std::string CutKeyword(int line) { return "Line " + std::to_string(line) + ": the file ends inside a keyword.\n"; }

constexpr char kFourthVertex[] = "      vertex 9 9 9\n";

const std::string kThree = Solid("solid part", 1, 3, "endsolid part");
const std::string kTwoSolids = Solid("solid a", 1, 2, "endsolid a") + Solid("solid b", 3, 1, "endsolid b");
const std::string kMissingEnd = Solid("solid m", 1, 2, nullptr);
const std::string kBrokenThird =
    Solid("solid p", 1, 2, nullptr) + Replace(TextFacet(MakeRecord(3.0f)), "vertex", "vertex x") + "endsolid p\n";

// Where a file has a lenient and a stringent case, the pair shows what the check changes: a fault
// that a lenient read passes over, or warns of and reads past, ends a stringent read with an error
// and no bodies. A keyword misspelt at its right length, such as "endlupe" for "endloop", passes a
// lenient read without a warning.
const TextCase kTextCases[] = {
    {.name = "one solid", .text = kThree, .bodies = {{"part", 3}}},
    {.name = "one solid, stringent", .text = kThree, .stringent = true, .bodies = {{"part", 3}}},
    {.name = "capital keywords", .text = Upper(kThree), .bodies = {{"PART", 3}}},
    {.name = "capital keywords, stringent", .text = Upper(kThree), .stringent = true, .bodies = {{"PART", 3}}},
    {.name = "carriage return and line feed", .text = Solid("solid part", 1, 3, "endsolid part", "\r\n"),
     .stringent = true, .bodies = {{"part", 3}}},
    {.name = "lone carriage returns",
     .text = Solid("solid part", 1, 3, "endsolid part", "\r") + Solid("solid q", 4, 1, "endsolid", "\r"),
     .stringent = true, .bodies = {{"part", 3}, {"q", 1}}},
    {.name = "tabs", .text = Replace(Replace(kThree, "  ", "\t"), " ", "\t"), .bodies = {{"part", 3}}},
    {.name = "several solids", .text = kTwoSolids, .bodies = {{"a", 2}, {"b", 1}}},
    {.name = "several solids, stringent", .text = kTwoSolids, .stringent = true, .bodies = {{"a", 2}, {"b", 1}}},
    {.name = "several solids with CR LF, stringent", .text = Replace(kTwoSolids, "\n", "\r\n"), .stringent = true,
     .bodies = {{"a", 2}, {"b", 1}}},
    {.name = "blank lines between solids", .text = Replace(kTwoSolids, "endsolid a\n", "endsolid a\n\n  \n"),
     .stringent = true, .bodies = {{"a", 2}, {"b", 1}}},
    {.name = "bare endsolid without line end", .text = Solid("solid x", 1, 2, nullptr) + "endsolid", .stringent = true,
     .bodies = {{"x", 2}}},
    {.name = "empty solid before another", .text = "solid e\nendsolid e\n" + Solid("solid f", 1, 2, "endsolid f"),
     .stringent = true, .bodies = {{"f", 2}}},
    {.name = "empty solid after another", .text = Solid("solid f", 1, 2, "endsolid f") + "solid e\nendsolid e\n",
     .stringent = true, .bodies = {{"f", 2}}},
    {.name = "the writer's empty solid", .text = "solid QUORVAL OMNIXEL\nendsolid", .stringent = true},
    {.name = "solid line only", .text = "solid lonely\n"},
    {.name = "solid line only, stringent", .text = "solid lonely\n", .stringent = true, .succeeds = false,
     .events = {"Line 1: a solid without \"endsolid\".\n"}},
    {.name = "missing endsolid", .text = kMissingEnd, .bodies = {{"m", 2}},
     .events = {"Line 15: a solid without \"endsolid\".\n"}},
    {.name = "missing endsolid, stringent", .text = kMissingEnd, .stringent = true, .succeeds = false,
     .events = {"Line 15: a solid without \"endsolid\".\n"}},
    {.name = "missing endsolid before the next solid", .text = kMissingEnd + Solid("solid n", 3, 1),
     .bodies = {{"m", 2}, {"n", 1}}, .events = {"Line 16: a solid without \"endsolid\".\n"}},
    {.name = "missing endsolid before the next solid, stringent", .text = kMissingEnd + Solid("solid n", 3, 1),
     .stringent = true, .succeeds = false, .events = {"Line 16, column 1: expected \"endsolid\", found \"solid\".\n"}},
    {.name = "misspelt endsolid", .text = Solid("solid m", 1, 2, "endsolix m"), .bodies = {{"m", 2}}},
    {.name = "misspelt endsolid, stringent", .text = Solid("solid m", 1, 2, "endsolix m"), .stringent = true,
     .succeeds = false, .events = {"Line 16, column 1: expected \"endsolid\", found \"endsolix\".\n"}},
    {.name = "trailing text ends the read", .text = kThree + "garbage\n" + Solid("solid z", 4, 1), .stringent = true,
     .bodies = {{"part", 3}}},
    {.name = "name between blanks", .text = Solid("solid   part  ", 1, 1), .bodies = {{"part", 1}}},
    {.name = "name after a tab", .text = Solid("solid\tpart", 1, 1), .bodies = {{"part", 1}}},
    {.name = "no separator before the name", .text = Solid("solidpart", 1, 1), .bodies = {{"art", 1}}},
    {.name = "no name", .text = Solid("solid", 1, 1), .bodies = {{"", 1}}},
    {.name = "UTF-8 name", .text = Solid("solid \xE6\x9C\x88\xE7\x90\x83", 1, 1),
     .bodies = {{"\xE6\x9C\x88\xE7\x90\x83", 1}}},
    {.name = "UTF-8 letter right after the keyword", .text = Solid("solid\xC3\xA9t\xC3\xA9", 1, 1),
     .bodies = {{"t\xC3\xA9", 1}}},
    {.name = "name with an invalid byte", .text = Solid("solid a\xFF b ", 1, 1), .bodies = {{"a\xFF b", 1}}},
    {.name = "misspelt keyword of the right length", .text = Replace(kThree, "endloop", "endlupe"),
     .bodies = {{"part", 3}}},
    {.name = "misspelt keyword of the right length, stringent", .text = Replace(kThree, "endloop", "endlupe"),
     .stringent = true, .succeeds = false, .events = {"Line 7, column 5: expected \"endloop\", found \"endlupe\".\n"}},
    {.name = "misspelt keyword in the second solid, stringent",
     .text = Solid("solid a", 1, 2) + Replace(Solid("solid b", 3, 1), "normal", "nurmal"), .stringent = true,
     .succeeds = false, .events = {"Line 18, column 9: expected \"normal\", found \"nurmal\".\n"}},
    {.name = "misspelt two-word keyword, stringent", .text = Replace(kThree, "outer loop", "outer lump"),
     .stringent = true, .succeeds = false,
     .events = {"Line 3, column 5: expected \"outer loop\", found \"outer lump\".\n"}},
    {.name = "number that is no number", .text = kBrokenThird, .bodies = {{"p", 2}},
     .events = {"Line 18, column 14: \"x\" is not a number.\n", Skipped(16)}, .complete = false},
    {.name = "number that is no number, stringent", .text = kBrokenThird, .stringent = true, .succeeds = false,
     .events = {"Line 18, column 14: \"x\" is not a number.\n"}},
    // A normal that is not three numbers is the facet's only fault.
    {.name = "broken first facet", .text = Replace(kThree, "normal", "normal x"), .bodies = {{"part", 3}},
     .events = {"Line 2, column 16: \"x\" is not a number.\n", ZeroNormal(2),
                "Line 9, column 16: \"x\" is not a number.\n", ZeroNormal(9),
                "Line 16, column 16: \"x\" is not a number.\n", ZeroNormal(16)},
     .complete = false, .seeds = {1, 2, 3}, .zeroNormals = {0, 1, 2}},
    {.name = "broken facet in the second solid",
     .text = Solid("solid a", 1, 2) + Replace(Solid("solid b", 3, 1), "normal", "normal x"),
     .bodies = {{"a", 2}, {"b", 1}}, .events = {"Line 18, column 16: \"x\" is not a number.\n", ZeroNormal(18)},
     .complete = false, .seeds = {1, 2, 3}, .zeroNormals = {2}},
    {.name = "end of data inside a facet", .text = kMissingEnd + "  facet normal 1 2", .bodies = {{"m", 2}},
     .events = {"Line 16: the file ends inside a facet.\n", Incomplete(16)}, .complete = false},
    {.name = "end of data inside a facet, stringent", .text = kMissingEnd + "  facet normal 1 2", .stringent = true,
     .succeeds = false, .events = {"Line 16: the file ends inside a facet.\n"}},
    {.name = "end of data inside a facet, then blank lines",
     .text = kMissingEnd + "  facet normal 1 2 3\n    outer loop\n\n\n", .bodies = {{"m", 2}},
     .events = {"Line 17: the file ends inside a facet.\n", Incomplete(16)}, .complete = false},
    {.name = "a broken facet that the data end after", .text = Solid("solid p", 1, 1, nullptr) +
                                                              ReplaceFirst(Facet(2.0f), "vertex 1.25", "vertex x"),
     .bodies = {{"p", 1}}, .events = {"Line 12, column 14: \"x\" is not a number.\n", Incomplete(9)},
     .complete = false},

    // The end of the data inside a keyword.
    {.name = "end of data inside the keyword of a facet", .text = kMissingEnd + "  fa", .bodies = {{"m", 2}},
     .events = {CutKeyword(16)}, .complete = false},
    {.name = "end of data inside the keyword of a facet, stringent", .text = kMissingEnd + "  fa", .stringent = true,
     .succeeds = false, .events = {CutKeyword(16)}},
    {.name = "end of data inside endsolid", .text = kMissingEnd + "endso", .bodies = {{"m", 2}},
     .events = {CutKeyword(16)}, .complete = false},
    {.name = "end of data inside endsolid, stringent", .text = kMissingEnd + "endso", .stringent = true,
     .succeeds = false, .events = {CutKeyword(16)}},
    {.name = "end of data inside the next solid's keyword", .text = kThree + "sol", .bodies = {{"part", 3}},
     .events = {CutKeyword(24)}, .complete = false},
    {.name = "end of data inside the next solid's keyword, stringent", .text = kThree + "sol", .stringent = true,
     .succeeds = false, .events = {CutKeyword(24)}},

    // Facets with more than three vertices keep the first three.
    {.name = "four vertices", .text = WithSecond("    endloop", std::string(kFourthVertex) + "    endloop"),
     .bodies = {{"p", 3}},
     .events = {"Line 14, column 7: a facet with more than three vertices; the first three are kept.\n"},
     .complete = false, .seeds = {1, 2, 3}},
    {.name = "five vertices", .text = WithSecond("    endloop", std::string(kFourthVertex) + kFourthVertex + "    endloop"),
     .bodies = {{"p", 3}},
     .events = {"Line 14, column 7: a facet with more than three vertices; the first three are kept.\n"},
     .complete = false, .seeds = {1, 2, 3}},
    {.name = "four vertices in the last facet", .text = Solid("solid p", 1, 1) + ReplaceFirst(Solid("solid q", 2, 1),
                                                                                            "    endloop",
                                                                                            std::string(kFourthVertex) +
                                                                                                "    endloop"),
     .bodies = {{"p", 1}, {"q", 1}},
     .events = {"Line 16, column 7: a facet with more than three vertices; the first three are kept.\n"},
     .complete = false, .seeds = {1, 2}},
    {.name = "four vertices, stringent", .text = WithSecond("    endloop", std::string(kFourthVertex) + "    endloop"),
     .stringent = true, .succeeds = false,
     .events = {"Line 14, column 7: expected \"endloop\", found \"vertex\".\n"}},

    // Words after an ending keyword on its line are passed over.
    {.name = "words after endloop and endfacet",
     .text = WithSecond("endloop\n  endfacet\n", "endloop foo\n  endfacet bar baz\n"), .bodies = {{"p", 3}},
     .events = {"Line 14, column 13: \"foo\" after \"endloop\" is ignored.\n",
                "Line 15, column 12: \"bar\" after \"endfacet\" is ignored.\n"},
     .complete = false, .seeds = {1, 2, 3}},
    {.name = "words after the last endfacet",
     .text = Solid("solid p", 1, 2, nullptr) + ReplaceFirst(Facet(3.0f), "endfacet\n", "endfacet blah\n") + "endsolid p\n",
     .bodies = {{"p", 3}}, .events = {"Line 22, column 12: \"blah\" after \"endfacet\" is ignored.\n"},
     .complete = false, .seeds = {1, 2, 3}},
    {.name = "words after endfacet, stringent", .text = WithSecond("endfacet\n", "endfacet bar\n"), .stringent = true,
     .succeeds = false, .events = {"Line 15, column 12: expected \"endsolid\", found \"bar\".\n"}},

    // A facet with a broken vertex or keyword is dropped, and the read goes on after it.
    {.name = "a vertex that is not three numbers", .text = WithSecond("vertex 1.25 1.375", "vertex 1.25 x"),
     .bodies = {{"p", 2}}, .events = {"Line 12, column 19: \"x\" is not a number.\n", Skipped(9)},
     .complete = false, .seeds = {1, 3}},
    {.name = "a vertex that is not three numbers, stringent", .text = WithSecond("vertex 1.25 1.375", "vertex 1.25 x"),
     .stringent = true, .succeeds = false, .events = {"Line 12, column 19: \"x\" is not a number.\n"}},
    {.name = "a normal without its keyword", .text = WithSecond("facet normal", "facet"), .bodies = {{"p", 3}},
     .events = {"Line 9, column 9: expected \"normal\", found \"0.5\".\n", ZeroNormal(9)}, .complete = false,
     .seeds = {1, 2, 3}, .zeroNormals = {1}},
    {.name = "a misspelt normal of the right length with a word in it", .text = WithSecond("normal 0.5", "nurmal x"),
     .bodies = {{"p", 3}}, .events = {"Line 9, column 16: \"x\" is not a number.\n", ZeroNormal(9)},
     .complete = false, .seeds = {1, 2, 3}, .zeroNormals = {1}},
    {.name = "a normal of infinities and a word", .text = WithSecond("normal 0.5 0.625 0.75", "normal +inf -inf weirdvalue"),
     .bodies = {{"p", 3}}, .events = {"Line 9, column 26: \"weirdvalue\" is not a number.\n", ZeroNormal(9)},
     .complete = false, .seeds = {1, 2, 3}, .zeroNormals = {1}},
    {.name = "a broken normal and a broken vertex",
     .text = "solid p\n" + Facet(1.0f) + ReplaceFirst(ReplaceFirst(Facet(2.0f), "normal 0.5", "normal q"), "vertex 1.25", "vertex x") +
             Facet(3.0f) + "endsolid p\n",
     .bodies = {{"p", 2}},
     .events = {"Line 9, column 16: \"q\" is not a number.\n", "Line 12, column 14: \"x\" is not a number.\n", Skipped(9)},
     .complete = false, .seeds = {1, 3}},
    {.name = "two blanks in outer loop", .text = WithSecond("outer loop", "outer  loop"), .bodies = {{"p", 2}},
     .events = {"Line 11, column 7: \"vertex\" is not a number.\n", Skipped(9)}, .complete = false,
     .seeds = {1, 3}},
    {.name = "two blanks in outer loop, stringent", .text = WithSecond("outer loop", "outer  loop"), .stringent = true,
     .succeeds = false, .events = {"Line 10, column 5: expected \"outer loop\", found \"outer  loop\".\n"}},
    {.name = "a missing outer loop", .text = WithSecond("    outer loop\n", ""), .bodies = {{"p", 2}},
     .events = {"Line 11, column 7: \"vertex\" is not a number.\n", Skipped(9)}, .complete = false,
     .seeds = {1, 3}},
    {.name = "a missing endloop", .text = WithSecond("    endloop\n", ""), .bodies = {{"p", 2}},
     .events = {"Line 14, column 3: expected \"endloop\", found \"endfacet\".\n", Skipped(9)}, .complete = false,
     .seeds = {1, 3}},
    {.name = "a missing endfacet", .text = WithSecond("  endfacet\n", ""), .bodies = {{"p", 2}},
     .events = {"Line 15, column 3: expected \"endfacet\", found \"facet\".\n", Skipped(9)}, .complete = false,
     .seeds = {1, 3}},
    {.name = "a missing endfacet, stringent", .text = WithSecond("  endfacet\n", ""), .stringent = true,
     .succeeds = false, .events = {"Line 15, column 3: expected \"endfacet\", found \"facet\".\n"}},
    {.name = "a missing endfacet before endsolid",
     .text = Solid("solid p", 1, 1, nullptr) + ReplaceFirst(Facet(2.0f), "  endfacet\n", "") + "endsolid\n",
     .bodies = {{"p", 1}},
     .events = {"Line 15, column 1: expected \"endfacet\", found \"endsolid\".\n", Skipped(9)},
     .complete = false, .seeds = {1}},
    {.name = "a broken facet in a solid between others",
     .text = Solid("solid a", 1, 1) + ReplaceFirst(Solid("solid b", 2, 2), "vertex 1.25", "vertex x") + Solid("solid c", 4, 1),
     .bodies = {{"a", 1}, {"b", 1}, {"c", 1}},
     .events = {"Line 14, column 14: \"x\" is not a number.\n", Skipped(11)}, .complete = false,
     .seeds = {1, 3, 4}},

    // Whatever stands between facets is passed over to the next facet.
    {.name = "words between facets", .text = "solid p\n" + Facet(1.0f) + "  junk words\n" + Facet(2.0f) + "endsolid p\n",
     .bodies = {{"p", 2}}, .events = {"Line 9, column 3: expected \"facet\" or \"endsolid\", found \"junk\".\n"},
     .complete = false, .seeds = {1, 2}},
    {.name = "a word of the length of endsolid before a facet",
     .text = "solid p\n" + Facet(1.0f) + "  junkjunk\n" + Facet(2.0f) + "endsolid p\n", .bodies = {{"p", 2}},
     .events = {"Line 9, column 3: expected \"facet\" or \"endsolid\", found \"junkjunk\".\n"},
     .complete = false, .seeds = {1, 2}},
    {.name = "words between facets, stringent",
     .text = "solid p\n" + Facet(1.0f) + "  junk words\n" + Facet(2.0f) + "endsolid p\n", .stringent = true,
     .succeeds = false, .events = {"Line 9, column 3: expected \"endsolid\", found \"junk\".\n"}},
    {.name = "signs, exponents and infinities",
     .text = "solid n\nfacet normal +1 -0 1e-3\nouter loop\nvertex +inf -INF 1E+2\nvertex NaN 0.5 -2\nvertex 3 4 5\n"
             "endloop\nendfacet\nendsolid n\n",
     .stringent = true, .bodies = {{"n", 1}}},
};

class ReaderTextGrammarTest : public ::testing::TestWithParam<TextCase> {
 protected:
  zevatest::TempDir dir_;
};

// Writes the case to a file and reads it twice, each time through a new document, once into bodies
// and once into the buffer. Checks that hold for good and bad files come first; a failing case
// then has its errors checked and returns, and a succeeding one goes on to bodies, warnings,
// agreement of the modes and values. ModesAgree only compares the readings with each other, so the
// comparisons with MakeRecord are what ties them to the text.
TEST_P(ReaderTextGrammarTest, BothModesDeliverTheSameFacets) {
  const TextCase& c = GetParam();
  // Has to outlive both reads, since the stringent flag is static. The destructor puts the
  // defaults back on the early return and after a failed assertion too.
  OptionScope options(true, c.stringent);
  const std::string path = dir_.Write("case.stl", c.text);
  const BodyReading bodies = ReadBodies(path);
  const BufferReading buffer = ReadBuffer(path);
  const std::vector<std::string>& warnings = c.events;

  EXPECT_EQ(bodies.form, ZEVASTLFileFormatText);
  EXPECT_EQ(bodies.colorFormat, ZEVASTLColorFormatUndetermined);
  EXPECT_FALSE(bodies.defaultColor.IsValid());
  EXPECT_FALSE(bodies.differentColor);
  EXPECT_TRUE(Texts(bodies.events, ZEVAEventKind::Message).empty());
  EXPECT_TRUE(Texts(buffer.events, ZEVAEventKind::Message).empty());
  EXPECT_TRUE(PositionsAsStated(bodies.events));
  EXPECT_TRUE(PositionsAsStated(buffer.events));
  if (!c.succeeds) {
    // c.events holds only the errors special to the case; the general data section error closes
    // the list in both modes, so it is appended here.
    std::vector<std::string> errors = c.events;
    errors.push_back(kDataSectionError);
    EXPECT_TRUE(bodies.bodies.empty());
    EXPECT_EQ(Texts(bodies.events, ZEVAEventKind::Error), errors);
    EXPECT_TRUE(Texts(bodies.events, ZEVAEventKind::Warning).empty());
    EXPECT_EQ(buffer.result, ZEVAResultCode::Failure);
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(Texts(buffer.events, ZEVAEventKind::Error), errors);
    EXPECT_TRUE(Texts(buffer.events, ZEVAEventKind::Warning).empty());
    EXPECT_FALSE(bodies.complete);
    EXPECT_FALSE(buffer.complete);
    EXPECT_TRUE(buffer.solids.empty());
    return;
  }
  Bodies delivered;
  // Only solids that hold facets are listed: "solid e" followed at once by "endsolid e" leaves no
  // entry. The names show how the solid line is read: blanks around the name go, and the character
  // after the keyword counts as a separator, so "solidpart" gives "art" and an accented letter of
  // two bytes is dropped whole.
  for (const BodyView& body : bodies.bodies) delivered.emplace_back(body.name, body.facets.size());
  EXPECT_EQ(delivered, c.bodies);
  EXPECT_TRUE(Texts(bodies.events, ZEVAEventKind::Error).empty());
  EXPECT_EQ(Texts(bodies.events, ZEVAEventKind::Warning), warnings);
  EXPECT_EQ(buffer.result, ZEVAResultCode::Success);
  EXPECT_NE(buffer.data, nullptr);
  EXPECT_TRUE(Texts(buffer.events, ZEVAEventKind::Error).empty());
  EXPECT_EQ(Texts(buffer.events, ZEVAEventKind::Warning), warnings);
  EXPECT_TRUE(ModesAgree(bodies, buffer, true));
  EXPECT_FALSE(buffer.differentColorAfter);
  // A warning alone does not decide this: a missing "endsolid" brings one and leaves the read
  // complete, while a skipped facet brings one and does not.
  EXPECT_EQ(bodies.complete, c.complete);
  EXPECT_EQ(buffer.complete, c.complete);
  if (!c.seeds.empty()) {
    // The bodies are joined into one list because seeds runs over all solids: for solids a, b and
    // c with seeds 1, 3 and 4 the list has three facets, and the absent seed 2 is the dropped one.
    std::vector<FacetView> facets;
    for (const BodyView& body : bodies.bodies) facets.insert(facets.end(), body.facets.begin(), body.facets.end());
    ASSERT_EQ(facets.size(), c.seeds.size());
    for (size_t i = 0; i < facets.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "facet " << i);
      const Record record = MakeRecord(c.seeds[i]);
      const bool zero = std::find(c.zeroNormals.begin(), c.zeroNormals.end(), i) != c.zeroNormals.end();
      // Only values 0 to 2 are expected as 0; the vertices must keep the values of the seed even
      // where the normal was unreadable. Narrowing to float loses nothing here, since the seeds
      // give multiples of 0.125.
      for (size_t k = 0; k < 12; ++k)
        EXPECT_EQ(static_cast<float>(facets[i].values[k]), k < 3 && zero ? 0.0f : record.values[k]);
    }
  } else if (!bodies.bodies.empty() && c.text.find("inf") == std::string::npos) {
    // Cases without seeds have a first delivered facet of seed 1. The search for "inf" in the
    // condition leaves out the case written by hand with infinities and a NaN, whose facet does
    // not come from MakeRecord.
    const Record first = MakeRecord(1.0f);
    for (size_t k = 0; k < 12; ++k) EXPECT_EQ(static_cast<float>(bodies.bodies[0].facets[0].values[k]), first.values[k]);
  }
}

INSTANTIATE_TEST_SUITE_P(ReaderTexts, ReaderTextGrammarTest, ::testing::ValuesIn(kTextCases),
                         zevatest::CaseName());

// A 20 mm cube written as a slicer's test file has it: numbers as "%e" prints them, a normal of
// two infinities and a word, words after "endloop" and "endfacet", and words after "endsolid".
TEST(ReaderTextNonstandard, WordsAfterEndingKeywordsAndANormalOfWordsLoadTheWholeMesh) {
  zevatest::TempDir dir;
  const std::vector<std::array<int, 9>> corners = {
      {20, 20, 0, 20, 0, 0, 0, 0, 0},     {20, 20, 0, 0, 0, 0, 0, 20, 0},     {20, 20, 20, 0, 20, 20, 0, 0, 20},
      {20, 20, 20, 0, 0, 20, 20, 0, 20},  {20, 20, 0, 20, 20, 20, 20, 0, 20}, {20, 20, 0, 20, 0, 20, 20, 0, 0},
      {20, 0, 0, 20, 0, 20, 0, 0, 20},    {20, 0, 0, 0, 0, 20, 0, 0, 0},      {0, 0, 0, 0, 0, 20, 0, 20, 20},
      {0, 0, 0, 0, 20, 20, 0, 20, 0},     {20, 20, 20, 20, 20, 0, 0, 20, 0},  {20, 20, 20, 0, 20, 0, 0, 20, 20},
  };
  // "%e" writes 20 as 2.000000e+01, which reads back as exactly 20, so the vertices can be
  // compared with the integers.
  const auto printed = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%e", value);
    return std::string(text);
  };
  std::string text = "solid STL generated by MeshLab\n";
  for (size_t i = 0; i < corners.size(); ++i) {
    text += i == 8 ? "  facet normal +inf  -inf  weirdvalue\n" : "  facet normal  0.000000e+00  0.000000e+00  1.000000e+00\n";
    text += "    outer loop\n";
    for (size_t v = 0; v < 3; ++v) {
      text += "      vertex  ";
      for (size_t k = 0; k < 3; ++k) text += " " + printed(corners[i][3 * v + k]);
      text += "\n";
    }
    text += i >= 10 ? "    endloop foo\n" : "    endloop\n";
    text += i == 9 ? "  endfacet blah\n" : i >= 10 ? "  endfacet bar \n" : "  endfacet\n";
  }
  // Words after "endsolid" bring no warning, unlike those after the other two keywords, and the
  // body's name is expected from the first line, not from here.
  text += "endsolid some blah blah\n";
  const std::string path = dir.Write("20mmbox.stl", text);
  for (const bool stringent : {false, true}) {
    SCOPED_TRACE(stringent ? "stringent" : "lenient");
    OptionScope options(true, stringent);
    const BodyReading bodies = ReadBodies(path);
    const BufferReading buffer = ReadBuffer(path);
    if (stringent) {
      // A stringent read ends at its first fault: the text that the lenient read gives as a
      // warning comes as an error, and the extra words further down are not reported.
      EXPECT_EQ(Texts(bodies.events, ZEVAEventKind::Error),
                (std::vector<std::string>{"Line 58, column 28: \"weirdvalue\" is not a number.\n", kDataSectionError}));
      EXPECT_EQ(buffer.result, ZEVAResultCode::Failure);
      continue;
    }
    // Two warnings for the one bad normal, the fault and its consequence, then one for each line
    // with extra words. For "endfacet bar " the blank at the end is not part of the quoted word.
    EXPECT_EQ(Texts(bodies.events, ZEVAEventKind::Warning),
              (std::vector<std::string>{"Line 58, column 28: \"weirdvalue\" is not a number.\n",
                                        "Facet kept in text data at line 58; its normal is read as (0, 0, 0).\n",
                                        "Line 71, column 12: \"blah\" after \"endfacet\" is ignored.\n",
                                        "Line 77, column 13: \"foo\" after \"endloop\" is ignored.\n",
                                        "Line 78, column 12: \"bar\" after \"endfacet\" is ignored.\n",
                                        "Line 84, column 13: \"foo\" after \"endloop\" is ignored.\n",
                                        "Line 85, column 12: \"bar\" after \"endfacet\" is ignored.\n"}));
    EXPECT_EQ(Texts(buffer.events, ZEVAEventKind::Warning), Texts(bodies.events, ZEVAEventKind::Warning));
    EXPECT_TRUE(PositionsAsStated(bodies.events));
    ASSERT_EQ(bodies.bodies.size(), 1u);
    EXPECT_EQ(bodies.bodies[0].name, "STL generated by MeshLab");
    ASSERT_EQ(bodies.FacetCount(), corners.size());
    for (size_t i = 0; i < corners.size(); ++i)
      for (size_t k = 0; k < 9; ++k) EXPECT_EQ(bodies.bodies[0].facets[i].values[3 + k], corners[i][k]) << i;
    // Had the readable part of the normal been kept, this would be +inf: an unreadable normal is
    // replaced as a whole.
    EXPECT_EQ(bodies.bodies[0].facets[8].values[0], 0.0);
    EXPECT_FALSE(bodies.complete);
    EXPECT_FALSE(buffer.complete);
    EXPECT_TRUE(ModesAgree(bodies, buffer, true));
  }
}

TEST(ReaderTextNumbers, ReadExactlyAndWhateverTheLocale) {
  OptionScope options;
  zevatest::TempDir dir;
  const std::string path =
      dir.Write("n.stl", "solid n\nfacet normal +1 -0 1e-3\nouter loop\nvertex +inf -INF 1E+2\nvertex NaN 0.5 -2\n"
                         "vertex 0.1 4 5\nendloop\nendfacet\nendsolid n\n");
  // Copied at once into a string, because setlocale returns a pointer to storage that a later call
  // may overwrite.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  // A locale whose decimal separator is a comma, when the machine has one.
  const char* comma = std::setlocale(LC_ALL, "de_DE.UTF-8");
  // With this fallback the point stays the decimal separator; the test then shows only that the
  // reads leave the locale alone and that the numbers are exact.
  if (!comma) comma = std::setlocale(LC_ALL, "C.UTF-8");
  if (!comma) GTEST_SKIP() << "no locale to switch to";
  const std::string chosen = std::setlocale(LC_NUMERIC, nullptr);

  // Both reads run under the switched locale. A conversion that followed a comma locale would stop
  // at the point of "0.5" and deliver 0.
  const BodyReading bodies = ReadBodies(path);
  const BufferReading buffer = ReadBuffer(path);
  // Read before the locale is put back, which in turn happens before the first assertion: a failed
  // ASSERT returns at once and would leave later tests in the switched locale.
  const std::string after = std::setlocale(LC_NUMERIC, nullptr);
  std::setlocale(LC_ALL, before.c_str());

  EXPECT_EQ(after, chosen);
  ASSERT_EQ(bodies.FacetCount(), 1u);
  const auto& v = bodies.bodies[0].facets[0].values;
  EXPECT_EQ(v[0], 1.0);
  // -0 compares equal to 0, so the sign has to be looked at.
  EXPECT_TRUE(std::signbit(v[1]));
  EXPECT_EQ(v[2], 1e-3);
  EXPECT_EQ(v[3], std::numeric_limits<double>::infinity());
  EXPECT_EQ(v[4], -std::numeric_limits<double>::infinity());
  EXPECT_EQ(v[5], 100.0);
  EXPECT_TRUE(std::isnan(v[6]));
  EXPECT_EQ(v[7], 0.5);
  // Shows that the text is read as a double: 0.1 taken through a float would come out as about
  // 0.1000000015 and differ. The same holds for 1e-3 above.
  EXPECT_EQ(v[9], 0.1);
  EXPECT_TRUE(ModesAgree(bodies, buffer, true));
}

// Enough facets that the buffer read gathers its records in several pieces: every facet arrives
// once, in file order, across both solids.
TEST(ReaderTextVolume, ManyFacetsOverTwoSolidsArriveInOrderInBothModes) {
  OptionScope options;
  zevatest::TempDir dir;
  constexpr int kFacets = 300000;
  std::string text = "solid a\n";
  text.reserve(size_t{kFacets} * 96);
  for (int i = 0; i < kFacets; ++i) {
    // The first solid ends before facet 100000, so it holds facets 0 to 99999 and the second the
    // other 200000.
    if (i == kFacets / 3) text += "endsolid a\nsolid b\n";
    const std::string x = std::to_string(i);
    // The index is the x of all three vertices, which marks each facet with its place in the file.
    // Whole numbers up to 16777216 are exact in a float, so 299999 survives the buffer.
    text += "facet normal 0 0 1\nouter loop\nvertex " + x + " 0 0\nvertex " + x + " 1 0\nvertex " + x +
            " 0 1\nendloop\nendfacet\n";
  }
  text += "endsolid b\n";
  const std::string path = dir.Write("many.stl", text);

  const BodyReading bodies = ReadBodies(path);
  const BufferReading buffer = ReadBuffer(path);
  ASSERT_EQ(bodies.bodies.size(), 2u);
  EXPECT_EQ(bodies.bodies[0].facets.size(), size_t{kFacets / 3});
  ASSERT_EQ(buffer.result, ZEVAResultCode::Success);
  ASSERT_EQ(buffer.count, uint64_t{kFacets});
  EXPECT_EQ(buffer.size, uint64_t{kFacets} * 50);
  EXPECT_TRUE(ModesAgree(bodies, buffer, true));
  // ModesAgree cannot see an order that is wrong in both modes alike; this loop ties the records
  // to the text. The step takes 301 samples, from facet 0 to facet 299100.
  for (int i = 0; i < kFacets; i += 997) {
    float x = 0;
    // The first vertex's x follows the three floats of the normal, at byte 12 of the record.
    // Records of 50 bytes do not keep their floats aligned to four bytes, hence memcpy instead of
    // a cast.
    std::memcpy(&x, buffer.records.data() + size_t{50} * i + 12, sizeof x);
    ASSERT_EQ(x, static_cast<float>(i)) << i;
  }
}

}  // namespace
