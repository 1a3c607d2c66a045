// Reading through the document: binary and text files into bodies and into a facet buffer.
#include "BenchDocument.h"
#include "BenchFiles.h"
#include "BenchSizes.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace zevabench {
namespace {

// Releasing the document frees every facet it read; a host pays that when it lets go of the
// document, not when it reads, so the release is left out of the time.
void ReadBodies(benchmark::State& state, FileKind kind) {
  const uint64_t count = static_cast<uint64_t>(state.range(0));
  const std::string& path = BenchFile(kind, count);
  if (path.empty()) return state.SkipWithError("the input file could not be made");
  uint64_t read = 0;
  for (auto _ : state) {
    Document document = NewReadDocument(path);
    read = CountFacets(document->GetAllSolidBodies());
    state.PauseTiming();
    document.Reset();
    state.ResumeTiming();
  }
  if (read != count) return state.SkipWithError("the document did not deliver every facet");
  SetThroughput(state, count, FileSize(path));
}

void ReadBuffer(benchmark::State& state, FileKind kind) {
  const uint64_t count = static_cast<uint64_t>(state.range(0));
  const std::string& path = BenchFile(kind, count);
  if (path.empty()) return state.SkipWithError("the input file could not be made");
  uint64_t read = 0;
  for (auto _ : state) {
    Document document = NewReadDocument(path);
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    read = 0;
    if (document->GetFacetBuffer(data, size, read).IsFailure()) read = 0;
    benchmark::DoNotOptimize(data);
    state.PauseTiming();
    document.Reset();
    state.ResumeTiming();
  }
  if (read != count) return state.SkipWithError("the document did not deliver every facet");
  SetThroughput(state, count, FileSize(path));
}

void BM_ReadBinaryBodies(benchmark::State& state) { ReadBodies(state, FileKind::Binary); }
void BM_ReadBinaryColourBodies(benchmark::State& state) { ReadBodies(state, FileKind::BinaryColours); }
void BM_ReadTextBodies(benchmark::State& state) { ReadBodies(state, FileKind::TextScientific); }
void BM_ReadBinaryBuffer(benchmark::State& state) { ReadBuffer(state, FileKind::Binary); }
void BM_ReadTextBuffer(benchmark::State& state) { ReadBuffer(state, FileKind::TextScientific); }

BENCHMARK(BM_ReadBinaryBodies)->Apply(FacetCounts);
BENCHMARK(BM_ReadBinaryColourBodies)->Apply(FacetCounts);
BENCHMARK(BM_ReadTextBodies)->Apply(FacetCounts);
BENCHMARK(BM_ReadBinaryBuffer)->Apply(FacetCounts);
BENCHMARK(BM_ReadTextBuffer)->Apply(FacetCounts);

}  // namespace
}  // namespace zevabench
