// Writing through the document: binary from facets and from a facet buffer, text from facets.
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

// Only the save is timed. Making the facets, releasing the document and removing the file are
// not: removing a large file makes the kernel free its pages, which belongs to no library.
void WriteFacets(benchmark::State& state, bool text) {
  const uint64_t count = static_cast<uint64_t>(state.range(0));
  const std::vector<uint8_t> records = MakeRecords(0, count, false);
  const std::string path = OutputPath(text ? "written-text.stl" : "written-binary.stl");
  uint32_t saved = 0;
  uint64_t size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    DocumentPtr document = NewWriteDocument(path, text);
    ZEVADynamicArray<ZEVASTLDatFacet> facets = MakeFacets(records);
    document->AddFacets(facets);
    state.ResumeTiming();
    saved |= document->DoSave().Code();
    state.PauseTiming();
    document.reset();
    size = FileSize(path);
    std::error_code error;
    std::filesystem::remove(path, error);
    state.ResumeTiming();
  }
  if (saved != 0) return state.SkipWithError("DoSave failed");
  SetThroughput(state, count, size);
}

void BM_WriteBinaryFacets(benchmark::State& state) { WriteFacets(state, false); }
void BM_WriteText(benchmark::State& state) { WriteFacets(state, true); }

void BM_WriteBinaryBuffer(benchmark::State& state) {
  const uint64_t count = static_cast<uint64_t>(state.range(0));
  const std::vector<uint8_t> records = MakeRecords(0, count, false);
  const std::string path = OutputPath("written-buffer.stl");
  uint32_t saved = 0;
  uint64_t size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    DocumentPtr document = NewWriteDocument(path, false);
    auto* data = new uint8_t[records.size()];
    std::copy(records.begin(), records.end(), data);
    document->SetFacetBuffer(data, records.size(), count);
    state.ResumeTiming();
    saved |= document->DoSave().Code();
    state.PauseTiming();
    document.reset();
    size = FileSize(path);
    std::error_code error;
    std::filesystem::remove(path, error);
    state.ResumeTiming();
  }
  if (saved != 0) return state.SkipWithError("DoSave failed");
  SetThroughput(state, count, size);
}

BENCHMARK(BM_WriteBinaryFacets)->Apply(FacetCounts);
BENCHMARK(BM_WriteBinaryBuffer)->Apply(FacetCounts);
BENCHMARK(BM_WriteText)->Apply(FacetCounts);

}  // namespace
}  // namespace zevabench
