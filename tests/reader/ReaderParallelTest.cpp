// Reads on several threads against the same reads on one: files split into tiny ranges deliver
// the same bodies, records, solids, events and results, sound files and broken ones alike; and
// the thread count as a document's option.
#include "ReaderTestSupport.h"

#include "EventCapture.h"
#include "ZEVASTLDocument.h"
#include "ZEVASTLOptionDoc.h"
#include "ZEVAScopeGuard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace readertest;

// A solid of count facets made from seed on, with line end eol.
std::string TextSolid(const std::string& name, size_t count, float seed, std::string_view eol = "\n") {
  std::string text = "solid " + name + std::string(eol);
  // Each facet gets its own seed, seed + i, so facets delivered in the wrong order differ from the
  // sequential read.
  for (size_t i = 0; i < count; ++i) text += TextFacet(MakeRecord(seed + static_cast<float>(i)), eol);
  return text + "endsolid " + name + std::string(eol);
}

// With coloured set, records 0, 3, 6 and so on carry 0x801F and the others 0x03E0, so the value
// changes every few records and ranges can begin on either; otherwise it is 0 throughout.
std::vector<Record> Records(size_t count, bool coloured) {
  std::vector<Record> records;
  for (size_t i = 0; i < count; ++i)
    records.push_back(MakeRecord(static_cast<float>(i), coloured ? static_cast<uint16_t>(i % 3 == 0 ? 0x801F : 0x03E0) : 0));
  return records;
}

// Text of many facets with a problem put in at the facet of index at: the facet's text is
// replaced by broken, a text that reads otherwise.
std::string TextWith(size_t count, size_t at, const std::string& broken) {
  std::string text = "solid part\n";
  // The broken text takes the place of a facet: count 60 and at 31 give 31 sound facets, the
  // broken one and 28 more, so there is sound text on both sides of the problem.
  for (size_t i = 0; i < count; ++i) text += i == at ? broken : TextFacet(MakeRecord(static_cast<float>(i)));
  return text + "endsolid part\n";
}

struct ParallelCase {
  const char* name;
  std::string file;
};

// GoogleTest finds this function by argument-dependent lookup when it prints a parameter; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const ParallelCase& c, std::ostream* os) { *os << c.name; }

std::vector<ParallelCase> Cases() {
  const std::string facet = TextFacet(MakeRecord(7.0f));
  std::string manyBroken = "solid broken\n";
  // Even indices are broken, so 75 of the 150 facets have a normal that is no number and no
  // vertices, with a sound facet after each.
  for (size_t i = 0; i < 150; ++i)
    manyBroken += i % 2 ? TextFacet(MakeRecord(static_cast<float>(i))) : "facet normal 0 0 x\n outer loop\n endloop\nendfacet\n";
  manyBroken += "endsolid broken\n";
  // Three cases cut this text: two drop its last 14 characters, which are the endsolid line, and
  // one keeps the first half.
  const std::string sound = TextSolid("part", 60, 1.0f);
  // The last two binary cases set the count against the data: 120 announced with 300 records
  // there, and 900 announced with 300 there and two stray bytes behind them. TextEndfacetInNames
  // puts the word endfacet into solid names, once with a line break and "facet" after it, so a
  // search for the end of a facet meets it where no facet ends.
  return {
      {"TextOneSolid", sound},
      {"TextCarriageReturnLineFeed", TextSolid("part", 60, 1.0f, "\r\n")},
      {"TextLoneCarriageReturn", TextSolid("part", 60, 1.0f, "\r")},
      {"TextSolids", TextSolid("first", 30, 1.0f) + TextSolid("", 0, 0.0f) + TextSolid("third one", 40, 100.0f)},
      {"TextEndfacetInNames", TextSolid("endfacet\nfacet", 30, 1.0f) + TextSolid("x endfacet", 30, 50.0f)},
      {"TextWithoutEndSolid", sound.substr(0, sound.size() - std::strlen("endsolid part\n"))},
      {"TextNextSolidWithoutEndSolid", sound.substr(0, sound.size() - std::strlen("endsolid part\n")) + TextSolid("next", 20, 5.0f)},
      {"TextCutInsideAFacet", sound.substr(0, sound.size() / 2)},
      {"TextNotANumber", TextWith(60, 31, "facet normal 0 0 1\n outer loop\n  vertex 1 2 x\n  vertex 1 2 3\n  vertex 1 2 3\n endloop\nendfacet\n")},
      {"TextBrokenNormal", TextWith(60, 20, "facet normal 0 zero 1\n outer loop\n  vertex 1 2 3\n  vertex 1 2 4\n  vertex 1 2 5\n endloop\nendfacet\n")},
      {"TextFourthVertex", TextWith(60, 40, "facet normal 0 0 1\n outer loop\n  vertex 1 2 3\n  vertex 1 2 4\n  vertex 1 2 5\n  vertex 1 2 6\n endloop\nendfacet\n")},
      {"TextWordsAfterEndfacet", TextWith(60, 12, "facet normal 0 0 1\n outer loop\n  vertex 1 2 3\n  vertex 1 2 4\n  vertex 1 2 5\n endloop\nendfacet and more\n")},
      {"TextWordsBetweenFacets", TextWith(60, 33, facet + "stray words here\n")},
      {"TextMissingKeyword", TextWith(60, 45, "facet normal 0 0 1\n  vertex 1 2 3\n  vertex 1 2 4\n  vertex 1 2 5\n endloop\nendfacet\n")},
      {"TextCapitals", "SOLID CAPS\n" + std::string("FACET NORMAL 0 0 1\n OUTER LOOP\n  VERTEX 1 2 3\n  VERTEX 4 5 6\n  VERTEX 7 8 9\n ENDLOOP\nENDFACET\n") + "FACET NORMAL 0 0 1\n OUTER LOOP\n  VERTEX 1 2 3\n  VERTEX 4 5 6\n  VERTEX 7 8 9\n ENDLOOP\nENDFACET\nENDSOLID CAPS\n"},
      {"TextMoreProblemsThanReported", manyBroken},
      {"Binary", BinaryFile(Header("plain"), Records(300, false))},
      {"BinaryColours", BinaryFile(Header("COLOR=\x01\x02\x03\x04"), Records(300, true))},
      {"BinaryOneColour", BinaryFile(Header("COLOR=\x01\x02\x03\x04"), std::vector<Record>(300, MakeRecord(3.0f, 0x001F)))},
      {"BinaryCountShortOfTheData", BinaryFile(Header("short"), 120, Records(300, true))},
      {"BinaryCountBeyondTheFile", BinaryFile(Header("long"), 900, Records(300, true), "xy")},
  };
}

class ReaderParallelTest : public ::testing::TestWithParam<ParallelCase> {
 protected:
  zevatest::TempDir dir_;
};

// The test passes the sequential reading first, so the trace names the event that was expected.
// The size check is an ASSERT because the loop indexes both lists; it leaves this function only,
// and the caller goes on comparing.
void ExpectSameEvents(const std::vector<zevahost::CapturedEvent>& a, const std::vector<zevahost::CapturedEvent>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(a[i].text);
    EXPECT_EQ(a[i].kind, b[i].kind);
    EXPECT_EQ(a[i].text, b[i].text);
    EXPECT_EQ(a[i].position, b[i].position);
  }
}

void ExpectSameBodies(const BodyReading& a, const BodyReading& b) {
  EXPECT_EQ(a.form, b.form);
  EXPECT_EQ(a.complete, b.complete);
  EXPECT_EQ(a.differentColor, b.differentColor);
  ExpectSameEvents(a.events, b.events);
  ASSERT_EQ(a.bodies.size(), b.bodies.size());
  for (size_t i = 0; i < a.bodies.size(); ++i) {
    EXPECT_EQ(a.bodies[i].name, b.bodies[i].name);
    ASSERT_EQ(a.bodies[i].facets.size(), b.bodies[i].facets.size());
    for (size_t k = 0; k < a.bodies[i].facets.size(); ++k) {
      const FacetView& x = a.bodies[i].facets[k];
      const FacetView& y = b.bodies[i].facets[k];
      // Bits are compared, not numbers: 0.0 and -0.0 are equal as numbers but differ here, and a
      // NaN matches one with the same bits.
      EXPECT_EQ(std::memcmp(x.values.data(), y.values.data(), sizeof(double) * x.values.size()), 0) << "facet " << k;
      EXPECT_EQ(x.hasColor, y.hasColor);
      EXPECT_EQ(x.color, y.color);
    }
  }
}

// The solid ranges are compared as well as the record bytes, so a facet that moved to a
// neighbouring solid shows even when the records agree.
void ExpectSameBuffer(const BufferReading& a, const BufferReading& b) {
  EXPECT_EQ(a.result, b.result);
  EXPECT_EQ(a.count, b.count);
  EXPECT_EQ(a.records, b.records);
  EXPECT_EQ(a.complete, b.complete);
  EXPECT_EQ(a.differentColorAfter, b.differentColorAfter);
  ExpectSameEvents(a.events, b.events);
  ASSERT_EQ(a.solids.size(), b.solids.size());
  for (size_t i = 0; i < a.solids.size(); ++i) {
    EXPECT_EQ(a.solids[i].name, b.solids[i].name);
    EXPECT_EQ(a.solids[i].first, b.solids[i].first);
    EXPECT_EQ(a.solids[i].count, b.solids[i].count);
  }
}

// In each of the two modes, one sequential read into bodies and one into a buffer are the
// yardstick. Five range sizes times three thread counts follow, so a file is compared 2 * 5 * 3 =
// 30 times in each form of read.
TEST_P(ReaderParallelTest, ReadsInRangesDeliverWhatTheSequentialReadDoes) {
  const std::string path = dir_.Write("file.stl", GetParam().file);
  for (const bool stringent : {false, true}) {
    OptionScope options(true, stringent);
    // The split is already set small for the yardstick reads; it is threads = 1 that asks for a
    // sequential read.
    ZEVASTLOptionDoc::SetParallelSplitForTesting(1, 1);
    const BodyReading bodies = ReadBodies(*NewReadDocument(path, {.threads = 1}));
    const BufferReading buffer = ReadBuffer(*NewReadDocument(path, {.threads = 1}));
    for (const uint64_t range : {1u, 50u, 64u, 333u, 4096u}) {
      // 0 stands for one thread per core, so what this entry tries varies with the machine.
      for (const uint32_t threads : {2u, 3u, 0u}) {
        SCOPED_TRACE(testing::Message() << (stringent ? "stringent, " : "") << "range " << range << ", threads "
                                        << threads);
        ZEVASTLOptionDoc::SetParallelSplitForTesting(1, range);
        // The split is a static setting and not part of a document, so it is put back when the
        // iteration ends, also when an exception ends it.
        auto restore = ZEVAScopeGuard([]() noexcept { ZEVASTLOptionDoc::SetParallelSplitForTesting(0, 0); });
        // A new document for each read keeps one read from leaving anything behind for the next.
        ExpectSameBodies(bodies, ReadBodies(*NewReadDocument(path, {.threads = threads})));
        ExpectSameBuffer(buffer, ReadBuffer(*NewReadDocument(path, {.threads = threads})));
      }
    }
    ZEVASTLOptionDoc::SetParallelSplitForTesting(0, 0);
  }
}

// GoogleTest takes only letters, digits and underscores in these names, and each name once, so the
// case names must stay in that form.
INSTANTIATE_TEST_SUITE_P(Files, ReaderParallelTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ParallelCase>& info) { return info.param.name; });

class ReaderThreadsOptionTest : public ::testing::Test {
 protected:
  OptionScope options_;
  zevatest::TempDir dir_;
};

// Only a whole number of 0 or more is a thread count; anything else says so and leaves the
// document on the process-wide count.
TEST_F(ReaderThreadsOptionTest, AValueThatIsNoCountIsRefusedWithAWarning) {
  const std::string path = dir_.Write("file.stl", TextSolid("part", 3, 1.0f));
  constexpr char kRefused[] =
      "The thread count option takes 0 (one thread per core) or a positive number; the count stays as it was.\n";
  struct Given {
    const char* name;
    ZEVAValue value;
    bool refused;
  };
  // A text is judged by its content: "3" is taken and "many" is not. The fraction 2.5 is refused,
  // not cut down to 2.
  const Given given[] = {
      {"zero", ZEVAValue(int32_t{0}), false},
      {"four", ZEVAValue(int32_t{4}), false},
      {"negative", ZEVAValue(int32_t{-2}), true},
      {"text", ZEVAValue(ZEVAString("many")), true},
      {"the text of a count", ZEVAValue(ZEVAString("3")), false},
      {"a fraction", ZEVAValue(2.5), true},
  };
  for (const Given& g : given) {
    SCOPED_TRACE(g.name);
    // Made anew for each value and before the document, so that a warning counts for the value
    // that caused it.
    zevahost::EventCapture capture;
    zevahost::MadeDocument<ZEVASTLDocument> made = zevahost::CreateDocument(&ZEVASTLCreateReadDocument).As<ZEVASTLDocument>();
    ASSERT_TRUE(made);
    made.document->SetFileHandle(ZEVAFileHandle(new ZEVAFile(ZEVAFilePath(path))));
    // Setting the option and processing it are two steps. The warning is looked for after the
    // second, which succeeds even when the value is refused.
    made.document->SetUserOption(ZEVAString(ZEVASTLOptionDoc::kThreadsUserKey), g.value);
    EXPECT_EQ(made.document->ProcessUserOptions(), ZEVAResultCode::Success);
    // The whole list is compared: a refused value gives exactly this one warning, an accepted one
    // gives none.
    EXPECT_EQ(Texts(capture.Events(), ZEVAEventKind::Warning),
              g.refused ? std::vector<std::string>{kRefused} : std::vector<std::string>{});
    // Whatever it took, the document reads the file.
    EXPECT_EQ(ReadBodies(*made.document).FacetCount(), 3u);
  }
}

}  // namespace
