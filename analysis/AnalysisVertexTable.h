// The vertex table: every corner of the records gets a vertex number, the position of one corner
// with the same coordinates (the first that reached the table, or the lowest one when the table
// was given up for sorting); the results only ask which numbers are equal. A slot holds the corner
// plus one in its low half and 32 other bits of the corner's VertexHash in its high half, so that
// a probe that meets another vertex rarely reads its record. The first pass probes the table
// inside its own loop, where the compiler keeps the probe cheapest: as a function of its own, even
// inlined, the probe cost the pass 2% more instructions.
#pragma once

#include "AnalysisMemory.h"
#include "AnalysisTable.h"

#include "ZEVASTLFormat.h"

#include <cstdint>

namespace zevastl::analysis::detail {

// Vertex numbers are corner positions (3 a facet) and must leave room for kNoVertex.
inline constexpr uint32_t kNoVertex = UINT32_MAX;
inline constexpr uint64_t kMostFacets = (uint64_t{UINT32_MAX} - 1) / 3;

// The bit patterns of a corner's coordinates, negative zero made positive, read from its record.
inline void CornerBits(const uint8_t* records, uint64_t corner, uint32_t out[3]) noexcept {
  const uint8_t* p = records + (corner / 3) * ZEVASTLFormat::kRecordSize + 12 + 12 * (corner % 3);
  for (int k = 0; k < 3; ++k) {
    const uint32_t word = ZEVASTLFormat::LoadLE32(p + 4 * k);
    out[k] = word == 0x80000000u ? 0 : word;
  }
}

inline uint64_t VertexHash(const TableKey& key, const uint32_t b[3]) noexcept { return key.Hash(b[0], b[1], b[2]); }

// Two equal vertices of facet f have the same number.
inline bool HasEqualVertices(const ZeroedArray<uint32_t>& ids, uint64_t f) noexcept {
  return ids[3 * f] == ids[3 * f + 1] || ids[3 * f + 1] == ids[3 * f + 2] || ids[3 * f + 2] == ids[3 * f];
}

}  // namespace zevastl::analysis::detail
