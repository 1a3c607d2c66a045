// Detection of the form of a file, which must cost the same whatever the file's length.
#include "BenchDocument.h"
#include "BenchFiles.h"

#include "ZEVAFile.h"
#include "ZEVASTLFmtRdr.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace zevabench {
namespace {

// A host detects once per file it is given: a new file and a new format reader each time.
void Detect(benchmark::State& state, FileKind kind, ZEVASTLFileFormat expected) {
  LoadPlugin();
  const uint64_t count = static_cast<uint64_t>(state.range(0));
  const std::string& path = BenchFile(kind, count);
  if (path.empty()) return state.SkipWithError("the input file could not be made");
  ZEVASTLFileFormat format = expected;
  uint32_t result = 0;
  for (auto _ : state) {
    ZEVAFileHandle file(new ZEVAFile(ZEVAFilePath(path.c_str())));
    ZEVASTLFmtRdrHandle reader(new ZEVASTLFmtRdr(file));
    ZEVASTLByteAlignment alignment = ZEVASTLByteAlignmentDefault;
    result |= reader->DetermineFileType(format, alignment).Code();
    benchmark::DoNotOptimize(format);
  }
  if (result != 0 || format != expected) return state.SkipWithError("detection failed or found the wrong form");
  state.counters["file_bytes"] = static_cast<double>(FileSize(path));
}

void BM_DetectBinary(benchmark::State& state) { Detect(state, FileKind::Binary, ZEVASTLFileFormatBinary); }
void BM_DetectText(benchmark::State& state) { Detect(state, FileKind::TextScientific, ZEVASTLFileFormatText); }

// From a file of a kilobyte to the largest of the suites: the time must not follow the length.
void DetectSizes(benchmark::internal::Benchmark* benchmark) {
  for (int64_t count : {16, 10'000, 2'000'000}) benchmark->Arg(count);
  benchmark->Unit(benchmark::kMicrosecond)->UseRealTime();
}

BENCHMARK(BM_DetectBinary)->Apply(DetectSizes);
BENCHMARK(BM_DetectText)->Apply(DetectSizes);

}  // namespace
}  // namespace zevabench
