// The table's key and its clearing between uses.
#include "AnalysisTable.h"

#include "AnalysisChunks.h"
#include "ZEVAParallel.h"

#include <cstring>
#include <random>

namespace zevastl::analysis::detail {

uint64_t ProcessKey() noexcept {
  static const uint64_t key = [] {
    uint64_t value = 0x243F6A8885A308D3ull;
    try {
      std::random_device device;
      value ^= (uint64_t{device()} << 32) | device();
    } catch (...) {
      // No source of randomness: the fixed key still mixes well for any ordinary file.
    }
    return value;
  }();
  return key;
}

void ClearTable(const ZeroedArray<uint64_t>& table, uint64_t size, unsigned threads) {
  ZEVAParallelChunks(size, kChunkItems, threads, [&](uint64_t, uint64_t begin, uint64_t end) {
    std::memset(table.data() + begin, 0, (end - begin) * sizeof(uint64_t));
  });
}

}  // namespace zevastl::analysis::detail
