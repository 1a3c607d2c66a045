// The facet counts every operation is measured at, so that cost per facet can be compared.
#pragma once

#include <benchmark/benchmark.h>

namespace zevabench {

inline void FacetCounts(benchmark::internal::Benchmark* benchmark) {
  for (int64_t count : {10'000, 100'000, 1'000'000, 2'000'000}) benchmark->Arg(count);
  // Writes spend part of their time in the kernel, which CPU time of the process would hide.
  benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Facets and bytes per second, so that sizes compare at a glance.
inline void SetThroughput(benchmark::State& state, uint64_t facetsPerIteration, uint64_t bytesPerIteration) {
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(facetsPerIteration));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytesPerIteration));
}

}  // namespace zevabench
