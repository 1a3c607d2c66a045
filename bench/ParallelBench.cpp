// Reads and saves on several threads against the same on one: the 2 M-facet binary and 500 k-facet
// text files on 1, 2, 4 and 8 threads, and small files on the sequential path and split anyway,
// for where the size threshold of the parallel path belongs.
#include "BenchData.h"
#include "BenchDocument.h"
#include "BenchFiles.h"
#include "BenchSizes.h"

#include "ZEVASTLOptionDoc.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace zevabench {
namespace {

// Args: facets, threads, and whether the threshold is lowered so that any file splits.
template <bool kBuffer>
void ReadOnThreads(benchmark::State& state, FileKind kind) {
  const uint64_t count = static_cast<uint64_t>(state.range(0));
  const auto threads = static_cast<uint32_t>(state.range(1));
  const bool forced = state.range(2) != 0;
  const std::string& path = BenchFile(kind, count);
  if (path.empty()) return state.SkipWithError("the input file could not be made");
  if (forced) ZEVASTLOptionDoc::SetParallelSplitForTesting(1, 0);
  uint64_t read = 0;
  for (auto _ : state) {
    Document document = NewReadDocument(path, threads);
    if constexpr (kBuffer) {
      const uint8_t* data = nullptr;
      uint64_t size = 0;
      if (document->GetFacetBuffer(data, size, read).IsFailure()) read = 0;
      benchmark::DoNotOptimize(data);
    } else {
      read = CountFacets(document->GetAllSolidBodies());
    }
    // Freeing the facets is the host's cost when it lets go of the document, not the read's.
    state.PauseTiming();
    document.Reset();
    state.ResumeTiming();
  }
  ZEVASTLOptionDoc::SetParallelSplitForTesting(0, 0);
  if (read != count) return state.SkipWithError("the document did not deliver every facet");
  SetThroughput(state, count, FileSize(path));
}

void Scaling(benchmark::internal::Benchmark* benchmark, int64_t facets) {
  for (int64_t threads : {1, 2, 4, 8}) benchmark->Args({facets, threads, 0});
  benchmark->ArgNames({"facets", "threads", "forced"})->Unit(benchmark::kMillisecond)->UseRealTime();
}
void BinaryScaling(benchmark::internal::Benchmark* benchmark) { Scaling(benchmark, 2'000'000); }
void TextScaling(benchmark::internal::Benchmark* benchmark) { Scaling(benchmark, 500'000); }

// Files about 0.5 to 10 MB (binary) and 1 to 12 MB (text), on one thread and split on four.
void Threshold(benchmark::internal::Benchmark* benchmark, std::initializer_list<int64_t> counts) {
  for (int64_t facets : counts) {
    benchmark->Args({facets, 1, 0});
    benchmark->Args({facets, 4, 1});
  }
  benchmark->ArgNames({"facets", "threads", "forced"})->Unit(benchmark::kMicrosecond)->UseRealTime();
}
void BinaryThreshold(benchmark::internal::Benchmark* b) { Threshold(b, {10'000, 40'000, 80'000, 200'000}); }
void TextThreshold(benchmark::internal::Benchmark* b) { Threshold(b, {4'000, 16'000, 32'000, 50'000}); }

void BM_ParallelReadBinaryBodies(benchmark::State& state) { ReadOnThreads<false>(state, FileKind::Binary); }
void BM_ParallelReadBinaryBuffer(benchmark::State& state) { ReadOnThreads<true>(state, FileKind::Binary); }
void BM_ParallelReadTextBodies(benchmark::State& state) { ReadOnThreads<false>(state, FileKind::TextScientific); }
void BM_ParallelReadTextBuffer(benchmark::State& state) { ReadOnThreads<true>(state, FileKind::TextScientific); }

// Saves from facets: only DoSave is timed, as in the write suite; the flush to the disk is off.
void WriteOnThreads(benchmark::State& state, bool text) {
  const uint64_t count = static_cast<uint64_t>(state.range(0));
  const auto threads = static_cast<uint32_t>(state.range(1));
  const std::vector<uint8_t> records = MakeRecords(0, count, false);
  const std::string path = OutputPath(text ? "parallel-text.stl" : "parallel-binary.stl");
  uint32_t saved = 0;
  uint64_t size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Document document = NewWriteDocument(path, text, false, threads);
    ZEVADynamicArray<ZEVASTLDatFacet> facets = MakeFacets(records);
    document->AddFacets(facets);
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

void BM_ParallelWriteBinaryFacets(benchmark::State& state) { WriteOnThreads(state, false); }
void BM_ParallelWriteTextFacets(benchmark::State& state) { WriteOnThreads(state, true); }

BENCHMARK(BM_ParallelWriteBinaryFacets)->Apply(BinaryScaling);
BENCHMARK(BM_ParallelWriteTextFacets)->Apply(TextScaling);
BENCHMARK(BM_ParallelReadBinaryBodies)->Apply(BinaryScaling);
BENCHMARK(BM_ParallelReadBinaryBuffer)->Apply(BinaryScaling);
BENCHMARK(BM_ParallelReadTextBodies)->Apply(TextScaling);
BENCHMARK(BM_ParallelReadTextBuffer)->Apply(TextScaling);
BENCHMARK(BM_ParallelReadBinaryBodies)->Name("BM_ThresholdBinaryBodies")->Apply(BinaryThreshold);
BENCHMARK(BM_ParallelReadTextBodies)->Name("BM_ThresholdTextBodies")->Apply(TextThreshold);

}  // namespace
}  // namespace zevabench
