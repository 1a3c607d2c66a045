// The text form through the document, in file mode and buffer mode alike: keywords, line ends,
// names, several solids, empty solids, missing ends, incomplete facets, the stringent check.
#include "ReaderTestSupport.h"

#include "CaseNames.h"
#include "ZEVASTLDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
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

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::string Replace(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

using Bodies = std::vector<std::pair<std::string, size_t>>;

struct TextCase {
  const char* name;
  std::string text;
  bool stringent = false;
  bool succeeds = true;
  Bodies bodies = {};
  // The warnings of a read that succeeds; the errors before the data section's of one that fails.
  std::vector<std::string> events = {};
};

std::string Incomplete(int line) {
  return "Incomplete facet in text data at line " + std::to_string(line) + "; facets before it are kept.\n";
}

const std::string kThree = Solid("solid part", 1, 3, "endsolid part");
const std::string kTwoSolids = Solid("solid a", 1, 2, "endsolid a") + Solid("solid b", 3, 1, "endsolid b");
const std::string kMissingEnd = Solid("solid m", 1, 2, nullptr);
const std::string kBrokenThird =
    Solid("solid p", 1, 2, nullptr) + Replace(TextFacet(MakeRecord(3.0f)), "vertex", "vertex x") + "endsolid p\n";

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
     .events = {"Line 18, column 14: \"x\" is not a number.\n", Incomplete(16)}},
    {.name = "number that is no number, stringent", .text = kBrokenThird, .stringent = true, .succeeds = false,
     .events = {"Line 18, column 14: \"x\" is not a number.\n"}},
    {.name = "broken first facet", .text = Replace(kThree, "normal", "normal x"),
     .events = {"Line 2, column 16: \"x\" is not a number.\n", Incomplete(2)}},
    {.name = "broken facet in the second solid",
     .text = Solid("solid a", 1, 2) + Replace(Solid("solid b", 3, 1), "normal", "normal x"), .bodies = {{"a", 2}},
     .events = {"Line 18, column 16: \"x\" is not a number.\n", Incomplete(18)}},
    {.name = "end of data inside a facet", .text = kMissingEnd + "  facet normal 1 2", .bodies = {{"m", 2}},
     .events = {"Line 16: the file ends inside a facet.\n", Incomplete(16)}},
    {.name = "end of data inside a facet, stringent", .text = kMissingEnd + "  facet normal 1 2", .stringent = true,
     .succeeds = false, .events = {"Line 16: the file ends inside a facet.\n"}},
    {.name = "end of data inside a facet, then blank lines",
     .text = kMissingEnd + "  facet normal 1 2 3\n    outer loop\n\n\n", .bodies = {{"m", 2}},
     .events = {"Line 17: the file ends inside a facet.\n", Incomplete(16)}},
    {.name = "signs, exponents and infinities",
     .text = "solid n\nfacet normal +1 -0 1e-3\nouter loop\nvertex +inf -INF 1E+2\nvertex NaN 0.5 -2\nvertex 3 4 5\n"
             "endloop\nendfacet\nendsolid n\n",
     .stringent = true, .bodies = {{"n", 1}}},
};

class ReaderTextGrammarTest : public ::testing::TestWithParam<TextCase> {
 protected:
  zevatest::TempDir dir_;
};

TEST_P(ReaderTextGrammarTest, BothModesDeliverTheSameFacets) {
  const TextCase& c = GetParam();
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
  // A facet was dropped exactly when the read says so.
  const bool dropped = !warnings.empty() && warnings.back().rfind("Incomplete facet", 0) == 0;
  EXPECT_EQ(bodies.complete, !dropped);
  EXPECT_EQ(buffer.complete, !dropped);
  if (!bodies.bodies.empty() && c.text.find("inf") == std::string::npos) {
    const Record first = MakeRecord(1.0f);
    for (size_t k = 0; k < 12; ++k) EXPECT_EQ(static_cast<float>(bodies.bodies[0].facets[0].values[k]), first.values[k]);
  }
}

INSTANTIATE_TEST_SUITE_P(ReaderTexts, ReaderTextGrammarTest, ::testing::ValuesIn(kTextCases),
                         zevatest::CaseName());

TEST(ReaderTextNumbers, ReadExactlyAndWhateverTheLocale) {
  OptionScope options;
  zevatest::TempDir dir;
  const std::string path =
      dir.Write("n.stl", "solid n\nfacet normal +1 -0 1e-3\nouter loop\nvertex +inf -INF 1E+2\nvertex NaN 0.5 -2\n"
                         "vertex 0.1 4 5\nendloop\nendfacet\nendsolid n\n");
  const std::string before = std::setlocale(LC_ALL, nullptr);
  // A locale whose decimal separator is a comma, when the machine has one.
  const char* comma = std::setlocale(LC_ALL, "de_DE.UTF-8");
  if (!comma) comma = std::setlocale(LC_ALL, "C.UTF-8");
  if (!comma) GTEST_SKIP() << "no locale to switch to";
  const std::string chosen = std::setlocale(LC_NUMERIC, nullptr);

  const BodyReading bodies = ReadBodies(path);
  const BufferReading buffer = ReadBuffer(path);
  const std::string after = std::setlocale(LC_NUMERIC, nullptr);
  std::setlocale(LC_ALL, before.c_str());

  EXPECT_EQ(after, chosen);
  ASSERT_EQ(bodies.FacetCount(), 1u);
  const auto& v = bodies.bodies[0].facets[0].values;
  EXPECT_EQ(v[0], 1.0);
  EXPECT_TRUE(std::signbit(v[1]));
  EXPECT_EQ(v[2], 1e-3);
  EXPECT_EQ(v[3], std::numeric_limits<double>::infinity());
  EXPECT_EQ(v[4], -std::numeric_limits<double>::infinity());
  EXPECT_EQ(v[5], 100.0);
  EXPECT_TRUE(std::isnan(v[6]));
  EXPECT_EQ(v[7], 0.5);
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
    if (i == kFacets / 3) text += "endsolid a\nsolid b\n";
    const std::string x = std::to_string(i);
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
  for (int i = 0; i < kFacets; i += 997) {
    float x = 0;
    std::memcpy(&x, buffer.records.data() + size_t{50} * i + 12, sizeof x);
    ASSERT_EQ(x, static_cast<float>(i)) << i;
  }
}

}  // namespace
