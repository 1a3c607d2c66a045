// Writing through the document: binary from facets and from a facet buffer, text from facets,
// and text from a facet buffer at float precision in named solids.
#include "BenchData.h"
#include "BenchDocument.h"
#include "BenchFiles.h"
#include "BenchSizes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace zevabench {
namespace {

// Only the save is timed. Filling the document, releasing it and removing the file are not:
// removing a large file makes the kernel free its pages, which belongs to no library.
template <class Fill>
void TimeSaves(benchmark::State& state, const std::string& path, bool text, uint64_t count, Fill fill) {
  uint32_t saved = 0;
  uint64_t size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Document document = NewWriteDocument(path, text);
    fill(*document);
    state.ResumeTiming();
    saved |= document->DoSave().Code();
    state.PauseTiming();
    document.Reset();
    size = FileSize(path);
    std::error_code error;
    std::filesystem::remove(path, error);
    state.ResumeTiming();
  }
  if (saved != 0) return state.SkipWithError("DoSave failed");
  SetThroughput(state, count, size);
}

void WriteFacets(benchmark::State& state, bool text) {
  const uint64_t count = static_cast<uint64_t>(state.range(0));
  const std::vector<uint8_t> records = MakeRecords(0, count, false);
  TimeSaves(state, OutputPath(text ? "written-text.stl" : "written-binary.stl"), text, count,
            [&](ZEVASTLDocument& document) {
              ZEVADynamicArray<ZEVASTLDatFacet> facets = MakeFacets(records);
              document.AddFacets(facets);
            });
}

void BM_WriteBinaryFacets(benchmark::State& state) { WriteFacets(state, false); }
void BM_WriteText(benchmark::State& state) { WriteFacets(state, true); }

void BM_WriteBinaryBuffer(benchmark::State& state) {
  const uint64_t count = static_cast<uint64_t>(state.range(0));
  const std::vector<uint8_t> records = MakeRecords(0, count, false);
  TimeSaves(state, OutputPath("written-buffer.stl"), false, count, [&](ZEVASTLDocument& document) {
    auto* data = new uint8_t[records.size()];
    std::copy(records.begin(), records.end(), data);
    document.SetFacetBuffer(data, records.size(), count);
  });
}

// A binary file's records as text, as a conversion writes them: floats, in a few named solids.
void BM_WriteTextFloatBuffer(benchmark::State& state) {
  const uint64_t count = static_cast<uint64_t>(state.range(0));
  const std::vector<uint8_t> records = MakeRecords(0, count, false);
  TimeSaves(state, OutputPath("written-text-buffer.stl"), true, count, [&](ZEVASTLDocument& document) {
    auto* data = new uint8_t[records.size()];
    std::copy(records.begin(), records.end(), data);
    document.SetFacetBuffer(data, records.size(), count);
    document.SetFacetBufferSolids({{"first", 0, count / 2}, {"second", count / 2, count - count / 2}});
    document.SetTextPrecision(ZEVASTLTextPrecisionFloat);
  });
}

BENCHMARK(BM_WriteBinaryFacets)->Apply(FacetCounts);
BENCHMARK(BM_WriteBinaryBuffer)->Apply(FacetCounts);
BENCHMARK(BM_WriteText)->Apply(FacetCounts);
BENCHMARK(BM_WriteTextFloatBuffer)->Apply(FacetCounts);

}  // namespace
}  // namespace zevabench
