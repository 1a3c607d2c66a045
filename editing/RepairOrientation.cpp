// The orientation step: breadth-first over the edges two facets share, one visit a facet.
#include "RepairMesh.h"

#include "AnalysisChunks.h"
#include "AnalysisKeyedGroups.h"

#include "ZEVAParallel.h"

#include <array>
#include <atomic>
#include <vector>

namespace zevastl::editing::detail {

using analysis::detail::kChunkItems;
using analysis::detail::kNoItem;

void Orient(RepairMesh& mesh, RepairReport& report) {
  const uint64_t facets = mesh.Facets();
  const Edges edges = FindEdges(mesh, true);
  const unsigned threads = mesh.Threads();
  std::vector<uint8_t> flip, visited, order;
  Fill(flip, facets, uint8_t{0});
  Fill(visited, facets, uint8_t{0});
  // Each facet's edges in EdgeOrder (two bits an edge, the first lowest), found beforehand on
  // every core: the walk itself is one thread's.
  Fill(order, facets, uint8_t{0});
  ZEVAParallelChunks(facets, kChunkItems, threads, [&](uint64_t, uint64_t begin, uint64_t end) {
    for (uint64_t f = begin; f < end; ++f) {
      if (!mesh.Takes(f)) continue;
      const std::array<uint64_t, 3> halves = EdgesInOrder(mesh, f);
      order[f] = static_cast<uint8_t>((halves[0] - 3 * f) | (halves[1] - 3 * f) << 2 | (halves[2] - 3 * f) << 4);
    }
  });
  std::vector<double> terms;
  std::vector<uint32_t> part;
  for (uint64_t seed = 0; seed < facets; ++seed) {
    if (visited[seed] || !mesh.Takes(seed)) continue;
    part.clear();
    part.push_back(static_cast<uint32_t>(seed));
    visited[seed] = 1;
    bool agrees = true, closed = true;
    // part doubles as the queue: facets are taken in the order they were reached.
    for (size_t next = 0; next < part.size(); ++next) {
      const uint32_t f = part[next];
      // The edges in EdgeOrder, so that a part that cannot agree is walked the same way again
      // once its facets have been turned.
      for (int k = 0; k < 3; ++k) {
        const uint64_t half = 3 * uint64_t{f} + ((order[f] >> (2 * k)) & 3);
        const uint32_t other = edges.partner[half];
        if (other == kNoItem) {
          closed = false;
          continue;
        }
        const uint32_t g = other / 3;
        // Two facets agree when they run along their shared edge in opposite directions.
        const bool sameWay = mesh.Id(half) == mesh.Id(other);
        const uint8_t wanted = flip[f] ^ (sameWay ? 1 : 0);
        if (!visited[g]) {
          visited[g] = 1;
          flip[g] = wanted;
          part.push_back(g);
        } else if (flip[g] != wanted) {
          agrees = false;
        }
      }
    }
    if (!agrees) {
      ++report.partsNonorientable;
      closed = false;
    }
    uint64_t flipped = 0;
    for (uint32_t f : part) flipped += flip[f];
    const bool turn = 2 * flipped > part.size();
    if (turn)
      for (uint32_t f : part) flip[f] ^= 1;
    if (closed) {
      // The signed volume from tetrahedra on one of the part's vertices, which keeps the sum
      // exact enough for a part far from the origin.
      const Point origin = mesh.At(mesh.Id(3 * uint64_t{part[0]}));
      // The terms on every core, then added up in the order of the walk.
      Fill(terms, part.size(), 0.0);
      ZEVAParallelChunks(part.size(), kChunkItems, threads, [&](uint64_t, uint64_t begin, uint64_t end) {
        for (uint64_t i = begin; i < end; ++i) {
          const uint32_t f = part[i];
          Point p[3];
          for (int k = 0; k < 3; ++k) {
            const Point at = mesh.At(mesh.Id(3 * uint64_t{f} + k));
            p[k] = {at.x - origin.x, at.y - origin.y, at.z - origin.z};
          }
          const double six = p[0].x * (p[1].y * p[2].z - p[1].z * p[2].y) -
                             p[0].y * (p[1].x * p[2].z - p[1].z * p[2].x) +
                             p[0].z * (p[1].x * p[2].y - p[1].y * p[2].x);
          terms[i] = flip[f] ? -six : six;
        }
      });
      analysis::detail::CompensatedSum volume;
      for (const double term : terms) volume.Add(term);
      if (volume.Value() < 0) {
        for (uint32_t f : part) flip[f] ^= 1;
        ++report.partsReversed;
      }
    }
  }
  std::atomic<uint64_t> reversed{0};
  ZEVAParallelChunks(facets, analysis::detail::kChunkItems, mesh.Threads(), [&](uint64_t, uint64_t begin, uint64_t end) {
    uint64_t mine = 0;
    for (uint64_t f = begin; f < end; ++f) {
      if (!flip[f]) continue;
      mesh.Flip(f);
      if (f < mesh.InputFacets()) ++mine;
    }
    reversed.fetch_add(mine, std::memory_order_relaxed);
  });
  report.facetsReversed += reversed.load();
}

}  // namespace zevastl::editing::detail
