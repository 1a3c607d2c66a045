// Saves on several threads against the same saves on one: facets rendered in tiny chunks give
// the same bytes, results and events, in both forms, with colours and without, at both text
// precisions, as one solid and as named solids, null facets among them.
#include "WriterTestSupport.h"

#include "EventCapture.h"
#include "ZEVASTLDatBody.h"
#include "ZEVAScopeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace writertest;

struct Saved {
  uint32_t result = 0;
  std::vector<uint8_t> bytes;
  std::vector<zevahost::CapturedEvent> events;
};

// Values that take every form a number can be written in: whole, long fractions, tiny, huge,
// beyond a float, signed zeros and infinities.
Values ValuesOf(size_t i) {
  const double x = static_cast<double>(i);
  return {std::sin(x),  -0.0,          1e-310 * x,     x / 3.0,     1e300,       -x * 1.25,
          x + 0.1,      std::numeric_limits<double>::infinity(), 7.0, x * 1e-7, 123456789.123456789, -x};
}

enum class Layout { kFacets, kBodies };

struct WriteCase {
  const char* name;
  ZEVASTLFileFormat form;
  ZEVASTLTextPrecision precision;
  bool translate;
  Layout layout;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriterParallelTest : public ::testing::TestWithParam<WriteCase> {
 protected:
  void SetUp() override {
    ZEVASTLLoader();
    ::unsetenv("OMX_SAVE_MODE");
  }
  void TearDown() override {
    ZEVASTLOptionDoc::SetParallelSplitForTesting(0, 0);
    SetTranslateAttributes(true);
  }

  // 300 facets (every 37th a null one where the layout lets the list hold nulls), every third
  // coloured, saved on threads.
  Saved Save(uint32_t threads) {
    const WriteCase& c = GetParam();
    const std::string path = dir_.File("out.stl");
    std::remove(path.c_str());
    Saved saved;
    zevahost::EventCapture capture;
    {
      zevahost::WriteOptions options{.form = c.form, .durable = false, .translateColors = c.translate,
                                     .threads = threads};
      if (c.form == ZEVASTLFileFormatText) options.precision = c.precision;
      STLDocument writer = NewWriteDocument(path, options);
      const ZEVARGBColor colour(200, 40, 90, 0);
      std::vector<ZEVASTLDatFacet*> facets;
      for (size_t i = 0; i < 300; ++i) {
        if (c.layout == Layout::kFacets && i % 37 == 36) facets.push_back(nullptr);
        facets.push_back(MakeFacet(ValuesOf(i), i % 3 == 0 ? &colour : nullptr));
      }
      if (c.layout == Layout::kFacets) {
        AddFacets(*writer, facets);
      } else {
        ZEVADynamicArray<ZEVASTLDatBody> bodies;
        for (size_t b = 0; b < 3; ++b) {
          auto* body = new ZEVASTLDatBody(ZEVAString::FromUtf8("part " + std::to_string(b)));
          for (size_t i = b * 100; i < (b + 1) * 100; ++i) body->AddFacet(facets[i]);
          bodies.Add(body);
        }
        writer->AddSolidBodies(bodies);
      }
      saved.result = writer->DoSave().Code();
    }
    saved.bytes = zevatest::ReadFileBytes(path);
    saved.events = capture.Take();
    return saved;
  }

  zevatest::TempDir dir_;
};

TEST_P(WriterParallelTest, ChunksRenderedOnThreadsWriteWhatTheSequentialSaveDoes) {
  ZEVASTLOptionDoc::SetParallelSplitForTesting(1, 1);
  const Saved one = Save(1);
  ASSERT_EQ(one.result, 0u);
  ASSERT_FALSE(one.bytes.empty());
  for (const uint64_t range : {1u, 50u, 333u, 4096u}) {
    for (const uint32_t threads : {2u, 3u, 0u}) {
      SCOPED_TRACE(testing::Message() << "range " << range << ", threads " << threads);
      ZEVASTLOptionDoc::SetParallelSplitForTesting(1, range);
      const Saved several = Save(threads);
      EXPECT_EQ(several.result, one.result);
      EXPECT_EQ(several.bytes, one.bytes);
      ASSERT_EQ(several.events.size(), one.events.size());
      for (size_t i = 0; i < one.events.size(); ++i) EXPECT_EQ(several.events[i].text, one.events[i].text);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Saves, WriterParallelTest,
    ::testing::Values(
        WriteCase{"BinaryColours", ZEVASTLFileFormatBinary, ZEVASTLTextPrecisionDouble, true, Layout::kFacets},
        WriteCase{"BinaryWithoutColours", ZEVASTLFileFormatBinary, ZEVASTLTextPrecisionDouble, false, Layout::kFacets},
        WriteCase{"BinaryBodies", ZEVASTLFileFormatBinary, ZEVASTLTextPrecisionDouble, true, Layout::kBodies},
        WriteCase{"TextDouble", ZEVASTLFileFormatText, ZEVASTLTextPrecisionDouble, false, Layout::kFacets},
        WriteCase{"TextFloat", ZEVASTLFileFormatText, ZEVASTLTextPrecisionFloat, true, Layout::kFacets},
        WriteCase{"TextNamedSolids", ZEVASTLFileFormatText, ZEVASTLTextPrecisionDouble, true, Layout::kBodies}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

}  // namespace
