// The parts of a mesh through the repair's own edges and joins, so that split and the unconnected
// step cannot disagree about what a part is.
#include "ZevastlParts.h"

#include "RepairMesh.h"

#include "AnalysisParts.h"
#include "AnalysisTable.h"

#include "ZEVASTLFormat.h"

#include <algorithm>
#include <cstring>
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

namespace {

ZEVARGBColor ColorOf(const std::optional<std::array<int32_t, 4>>& c) {
  if (!c) return ZEVARGBColor();
  return ZEVARGBColor(static_cast<uint16_t>((*c)[0]), static_cast<uint16_t>((*c)[1]), static_cast<uint16_t>((*c)[2]),
                      static_cast<uint16_t>((*c)[3]));
}

bool SameColor(const ZEVARGBColor& a, const ZEVARGBColor& b) {
  return a.IsValid() == b.IsValid() &&
         (!a.IsValid() || (a.Red() == b.Red() && a.Green() == b.Green() && a.Blue() == b.Blue()));
}

}  // namespace

Merged MergeRecords(const std::vector<MergeSource>& sources, bool colors) {
  Merged merged;
  uint64_t total = 0;
  for (const MergeSource& s : sources) total += s.count;
  merged.records.resize(total * ZEVASTLFormat::kRecordSize);
  for (const MergeSource& s : sources)
    if (!merged.defaultColor && s.binary && s.defaultColor) merged.defaultColor = s.defaultColor;
  const ZEVARGBColor mergedDefault = ColorOf(merged.defaultColor);
  merged.colored = mergedDefault.IsValid();
  uint8_t* at = merged.records.data();
  for (const MergeSource& s : sources) {
    const uint64_t bytes = s.count * ZEVASTLFormat::kRecordSize;
    if (bytes) std::memcpy(at, s.records, bytes);
    if (colors) {
      const ZEVARGBColor own = s.binary ? ColorOf(s.defaultColor) : ZEVARGBColor();
      // A facet without a colour of its own shows its source's default; where that is not the
      // merged file's, only a colour of its own keeps it.
      const bool sameDefault = !own.IsValid() || SameColor(own, mergedDefault);
      const auto format = static_cast<ZEVASTLColorFormat>(s.colorFormat);
      for (uint64_t f = 0; f < s.count; ++f) {
        uint8_t* word = at + f * ZEVASTLFormat::kRecordSize + ZEVASTLFormat::kAttributeOffset;
        ZEVARGBColor color =
            s.binary ? ZEVASTLFormat::DecodeAttribute(ZEVASTLFormat::LoadLE16(word), format) : ZEVARGBColor();
        if (!color.IsValid() && !sameDefault) color = own;
        uint16_t out = ZEVASTLFormat::kRed0Green5Blue10NoColor;
        if (color.IsValid()) {
          merged.colored = true;
          out = ZEVASTLFormat::ReencodeRed0Green5Blue10(color.Red(), color.Green(), color.Blue());
        }
        ZEVASTLFormat::StoreLE16(word, out);
      }
    }
    at += bytes;
  }
  if (colors && !merged.colored)
    for (uint64_t f = 0; f < total; ++f)
      ZEVASTLFormat::StoreLE16(merged.records.data() + f * ZEVASTLFormat::kRecordSize + ZEVASTLFormat::kAttributeOffset,
                               0);
  return merged;
}

}  // namespace zevastl::editing
