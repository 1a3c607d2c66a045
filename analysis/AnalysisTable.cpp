// The tables' key and their clearing between uses.
#include "AnalysisTable.h"

#include "AnalysisChunks.h"
#include "ZEVAParallel.h"

#include <cstring>
#include <random>

namespace zevastl::analysis::detail {

const TableKey& ProcessTableKey() noexcept {
  static const TableKey key = [] {
    // Fixed words for a system without a source of randomness: they still spread any ordinary
    // file evenly, and the probe budget bounds what a file made against them can cost.
    TableKey fresh{{0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull}};
    try {
      std::random_device device;
      for (uint64_t& word : fresh.word) word ^= (uint64_t{device()} << 32) | device();
    } catch (...) {
    }
    fresh.word[0] |= 1;
    return fresh;
  }();
  return key;
}

void ClearTable(const ZeroedArray<uint64_t>& table, uint64_t size, unsigned threads) {
  ZEVAParallelChunks(size, kChunkItems, threads, [&](uint64_t, uint64_t begin, uint64_t end) {
    std::memset(table.data() + begin, 0, (end - begin) * sizeof(uint64_t));
  });
}

}  // namespace zevastl::analysis::detail
