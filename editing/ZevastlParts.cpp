// The parts of a mesh through the repair's own edges and joins, so that split and the unconnected
// step cannot disagree about what a part is.
#include "ZevastlParts.h"

#include "RepairMesh.h"

#include "AnalysisParts.h"
#include "AnalysisTable.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace zevastl::editing {

PartLabels LabelParts(const uint8_t* records, uint64_t count) {
  if (count > analysis::detail::kMostFacets) throw std::length_error("too many facets to split");
  PartLabels labels;
  labels.part.assign(count, 0);
  if (count == 0) return labels;
  std::vector<uint32_t> root(count);
  {
    detail::RepairMesh mesh(records, count, nullptr);
    mesh.Number();
    const detail::Edges edges = detail::FindEdges(mesh, false);
    analysis::detail::Parts parts(count);
    detail::JoinParts(mesh, edges, parts);
    for (uint64_t f = 0; f < count; ++f) root[f] = parts.Find(static_cast<uint32_t>(f));
  }
  // Roots are the smallest facet of their part, so numbering them in facet order numbers the
  // parts by their first facet; a stable sort by size then keeps that order among equals.
  constexpr uint32_t kUnnumbered = UINT32_MAX;
  std::vector<uint32_t> first(count, kUnnumbered);
  std::vector<uint64_t> sizes;
  for (uint64_t f = 0; f < count; ++f) {
    uint32_t& n = first[root[f]];
    if (n == kUnnumbered) {
      n = static_cast<uint32_t>(sizes.size());
      sizes.push_back(0);
    }
    ++sizes[n];
  }
  std::vector<uint32_t> order(sizes.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return sizes[a] > sizes[b]; });
  std::vector<uint32_t> rank(sizes.size());
  labels.sizes.resize(sizes.size());
  for (uint32_t k = 0; k < order.size(); ++k) {
    rank[order[k]] = k;
    labels.sizes[k] = sizes[order[k]];
  }
  for (uint64_t f = 0; f < count; ++f) labels.part[f] = rank[first[root[f]]];
  return labels;
}

}  // namespace zevastl::editing
