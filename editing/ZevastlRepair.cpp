// The repair's entry point, its mesh, and the steps that take one pass each: merge, degenerate,
// duplicates, unconnected and normals. Holes and orientation have files of their own. Equal
// vertices, edges and facets are found with the examination's keyed tables (LowestOfKey), one
// pass each on every core, so a repair takes time in proportion to its facets; the passes over
// the facets run in chunks on every core too, each facet's result its own, so that no result
// depends on the number of threads.
#include "ZevastlRepair.h"

#include "RepairMesh.h"

#include "AnalysisKeyedGroups.h"
#include "AnalysisParts.h"
#include "ZevastlWeld.h"

#include "ZEVASTLFormat.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace zevastl::editing {

namespace detail {

using analysis::detail::kChunkItems;
using analysis::detail::kNoItem;
using analysis::detail::LowestOfKey;

RepairMesh::RepairMesh(const uint8_t* records, uint64_t count, const uint32_t* groups, unsigned threads,
                       const analysis::detail::ProbeBudget& budget)
    : input_(count), threads_(threads), budget_(budget) {
  // Room for the facets the holes step adds to a mesh with an eighth of its edges open, reserved
  // but not touched, so that adding them does not copy every record and vertex number to a new
  // block; a mesh that needs more grows as vectors do.
  const uint64_t room = count + count / 8 + 64;
  const uint64_t bytes = count * ZEVASTLFormat::kRecordSize;
  records_.reserve(room * ZEVASTLFormat::kRecordSize);
  ZEVAAdviseLargePages(records_.data(), room * ZEVASTLFormat::kRecordSize);
  records_.assign(records, records + bytes);
  ids_.reserve(3 * room);
  Fill(ids_, 3 * count, kNoVertex);
  alive_.reserve(room);
  Fill(alive_, count, uint8_t{1});
  if (groups) groups_.assign(groups, groups + count);
}

Point RepairMesh::At(uint32_t vertex) const noexcept {
  const uint8_t* p = Record(vertex / 3) + 12 + 12 * (vertex % 3);
  float v[3];
  for (int k = 0; k < 3; ++k) v[k] = std::bit_cast<float>(ZEVASTLFormat::LoadLE32(p + 4 * k));
  return {v[0], v[1], v[2]};
}

void RepairMesh::Number() {
  const uint64_t facets = Facets();
  const uint8_t* records = records_.data();
  // The finiteness of a facet is asked for each of its corners, and again for whichever corner
  // holds its key's slot: cheaper to ask the coordinates than to keep a table of it.
  LowestOfKey(
      3 * facets,
      [&](uint64_t corner, uint32_t key[3]) {
        if (!analysis::detail::Facet(records + (corner / 3) * ZEVASTLFormat::kRecordSize).VerticesFinite())
          return false;
        analysis::detail::CornerBits(records, corner, key);
        return true;
      },
      ids_.data(), budget_, threads_);
  static_assert(kNoItem == kNoVertex, "a corner left out keeps the mark LowestOfKey gives it");
}

void JoinParts(const RepairMesh& mesh, const Edges& edges, analysis::detail::Parts& parts) {
  const uint64_t facets = mesh.Facets();
  parts.Reset(0, facets);
  for (uint64_t h = 0; h < 3 * facets; ++h) {
    const uint32_t l = edges.leader[h];
    if (l != kNoItem && l != h && mesh.Takes(h / 3)) parts.Join(static_cast<uint32_t>(h / 3), l / 3);
  }
}

namespace {

void StoreNormal(uint8_t* record, const Point& a, const Point& b, const Point& c) noexcept {
  const Point n = Cross(a, b, c);
  const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  float out[3] = {0, 0, 0};
  if (length > 0 && std::isfinite(length)) {
    out[0] = static_cast<float>(n.x / length);
    out[1] = static_cast<float>(n.y / length);
    out[2] = static_cast<float>(n.z / length);
  }
  for (int k = 0; k < 3; ++k) ZEVASTLFormat::StoreLE32(record + 4 * k, std::bit_cast<uint32_t>(out[k]));
}

Point Corner(const uint8_t* record, int k) noexcept {
  float v[3];
  for (int i = 0; i < 3; ++i) v[i] = std::bit_cast<float>(ZEVASTLFormat::LoadLE32(record + 12 + 12 * k + 4 * i));
  return {v[0], v[1], v[2]};
}

}  // namespace

void RepairMesh::Add(const uint32_t v[3], uint16_t attribute, uint32_t group) {
  const uint64_t f = Facets();
  records_.resize(records_.size() + ZEVASTLFormat::kRecordSize);
  uint8_t* record = Record(f);
  Point at[3];
  for (int k = 0; k < 3; ++k) {
    at[k] = At(v[k]);
    // The coordinates as they stand in the corner the vertex number names, bit for bit.
    std::memcpy(record + 12 + 12 * k, Record(v[k] / 3) + 12 + 12 * (v[k] % 3), 12);
    ids_.push_back(v[k]);
  }
  StoreNormal(record, at[0], at[1], at[2]);
  ZEVASTLFormat::StoreLE16(record + ZEVASTLFormat::kAttributeOffset, attribute);
  alive_.push_back(1);
  if (!groups_.empty()) groups_.push_back(group);
}

void RepairMesh::Flip(uint64_t f) noexcept {
  uint8_t* record = Record(f);
  uint8_t second[12];
  std::memcpy(second, record + 24, 12);
  std::memcpy(record + 24, record + 36, 12);
  std::memcpy(record + 36, second, 12);
  std::swap(ids_[3 * f + 1], ids_[3 * f + 2]);
  for (int k = 0; k < 3; ++k) {
    const float n = std::bit_cast<float>(ZEVASTLFormat::LoadLE32(record + 4 * k));
    ZEVASTLFormat::StoreLE32(record + 4 * k, std::bit_cast<uint32_t>(-n));
  }
}

uint64_t RepairMesh::Compact(std::vector<uint32_t>& groups) {
  uint64_t out = 0;
  groups.clear();
  for (uint64_t f = 0; f < Facets(); ++f) {
    if (!alive_[f]) continue;
    if (out != f) std::memmove(Record(out), Record(f), ZEVASTLFormat::kRecordSize);
    if (!groups_.empty()) groups.push_back(groups_[f]);
    ++out;
  }
  // The records are not copied to a block of their exact size: the room beyond them was never
  // touched, or is given back with the vector.
  records_.resize(out * ZEVASTLFormat::kRecordSize);
  return out;
}

Edges FindEdges(const RepairMesh& mesh, bool partners) {
  const uint64_t halves = 3 * mesh.Facets();
  const unsigned threads = mesh.Threads();
  Edges edges;
  Fill(edges.leader, halves, kNoItem);
  LowestOfKey(
      halves,
      [&](uint64_t half, uint32_t key[3]) {
        if (!mesh.Takes(half / 3)) return false;
        const uint32_t a = mesh.Id(half), b = mesh.Id(NextCorner(half));
        key[0] = std::min(a, b);
        key[1] = std::max(a, b);
        key[2] = 0;
        return true;
      },
      edges.leader.data(), mesh.Budget(), threads);
  Fill(edges.uses, halves, 0u);
  // Counts, which come out the same in any order of adding.
  ZEVAParallelChunks(halves, kChunkItems, threads, [&](uint64_t, uint64_t begin, uint64_t end) {
    for (uint64_t h = begin; h < end; ++h)
      if (edges.leader[h] != kNoItem) analysis::detail::Atomic(edges.uses[edges.leader[h]]).fetch_add(1, std::memory_order_relaxed);
  });
  if (partners) {
    Fill(edges.partner, halves, kNoItem);
    // An edge of two uses has one half-edge besides its leader, so each slot is written once.
    ZEVAParallelChunks(halves, kChunkItems, threads, [&](uint64_t, uint64_t begin, uint64_t end) {
      for (uint64_t h = begin; h < end; ++h) {
        const uint32_t l = edges.leader[h];
        if (l == kNoItem || l == h || edges.uses[l] != 2) continue;
        edges.partner[h] = l;
        edges.partner[l] = static_cast<uint32_t>(h);
      }
    });
  }
  return edges;
}

namespace {

// Runs remove(f) for every facet on the mesh's threads and removes those it says, counting them
// into removed. remove may read the mesh but not change it.
template <class Remove>
void RemoveWhere(RepairMesh& mesh, uint64_t& removed, const Remove& remove) {
  std::atomic<uint64_t> count{0};
  ZEVAParallelChunks(mesh.Facets(), kChunkItems, mesh.Threads(), [&](uint64_t, uint64_t begin, uint64_t end) {
    uint64_t mine = 0;
    for (uint64_t f = begin; f < end; ++f)
      if (remove(f)) {
        mesh.Remove(f);
        ++mine;
      }
    count.fetch_add(mine, std::memory_order_relaxed);
  });
  removed += count.load();
}

void RemoveDegenerate(RepairMesh& mesh, RepairReport& report) {
  RemoveWhere(mesh, report.degenerateRemoved, [&](uint64_t f) {
    if (!mesh.Alive(f)) return false;
    const uint8_t* record = mesh.Record(f);
    const bool finite = mesh.Id(3 * f) != kNoVertex;
    const bool equal = mesh.Id(3 * f) == mesh.Id(3 * f + 1) || mesh.Id(3 * f + 1) == mesh.Id(3 * f + 2) ||
                       mesh.Id(3 * f + 2) == mesh.Id(3 * f);
    bool zero = false;
    if (finite && !equal) {
      const Point n = Cross(Corner(record, 0), Corner(record, 1), Corner(record, 2));
      zero = n.x == 0 && n.y == 0 && n.z == 0;
    }
    return !finite || equal || zero;
  });
}

void RemoveDuplicates(RepairMesh& mesh, RepairReport& report) {
  std::vector<uint32_t> leader;
  Fill(leader, mesh.Facets(), kNoItem);
  LowestOfKey(
      mesh.Facets(),
      [&](uint64_t f, uint32_t key[3]) {
        if (!mesh.Alive(f) || mesh.Id(3 * f) == kNoVertex) return false;
        for (int k = 0; k < 3; ++k) key[k] = mesh.Id(3 * f + k);
        std::sort(key, key + 3);
        return true;
      },
      leader.data(), mesh.Budget(), mesh.Threads());
  RemoveWhere(mesh, report.duplicatesRemoved, [&](uint64_t f) { return leader[f] != kNoItem && leader[f] != f; });
}

// Returns the edges: a facet removed here shares no edge with one kept (a part is joined by its
// edges), so they stay those of the facets kept.
Edges RemoveUnconnected(RepairMesh& mesh, uint64_t minPartFacets, RepairReport& report) {
  Edges edges = FindEdges(mesh, false);
  const uint64_t facets = mesh.Facets();
  // Whether a facet is alone reads only its own edges' uses, which removals do not change.
  RemoveWhere(mesh, report.unconnectedRemoved, [&](uint64_t f) {
    return mesh.Takes(f) && edges.Uses(3 * f) == 1 && edges.Uses(3 * f + 1) == 1 && edges.Uses(3 * f + 2) == 1;
  });
  if (minPartFacets <= 1) return edges;
  analysis::detail::Parts parts(facets);
  JoinParts(mesh, edges, parts);
  std::vector<uint32_t> size(facets, 0);
  for (uint64_t f = 0; f < facets; ++f)
    if (mesh.Takes(f)) ++size[parts.Find(static_cast<uint32_t>(f))];
  for (uint64_t f = 0; f < facets; ++f) {
    if (mesh.Takes(f) && size[parts.Find(static_cast<uint32_t>(f))] < minPartFacets) {
      mesh.Remove(f);
      ++report.unconnectedRemoved;
    }
  }
  return edges;
}

void FixNormals(RepairMesh& mesh, RepairReport& report) {
  std::atomic<uint64_t> fixed{0};
  ZEVAParallelChunks(mesh.Facets(), kChunkItems, mesh.Threads(), [&](uint64_t, uint64_t begin, uint64_t end) {
  uint64_t mine = 0;
  for (uint64_t f = begin; f < end; ++f) {
    if (!mesh.Alive(f)) continue;
    uint8_t* record = mesh.Record(f);
    float before[3];
    for (int k = 0; k < 3; ++k) before[k] = std::bit_cast<float>(ZEVASTLFormat::LoadLE32(record + 4 * k));
    StoreNormal(record, Corner(record, 0), Corner(record, 1), Corner(record, 2));
    double gap = 0;
    for (int k = 0; k < 3; ++k) {
      const double d = double(before[k]) - std::bit_cast<float>(ZEVASTLFormat::LoadLE32(record + 4 * k));
      gap += d * d;
    }
    if (!(gap <= 1e-8)) ++mine;
  }
  fixed.fetch_add(mine, std::memory_order_relaxed);
  });
  report.normalsFixed += fixed.load();
}

}  // namespace

}  // namespace detail

const char* StepName(Step step) noexcept {
  switch (step) {
    case Step::Merge: return "merge";
    case Step::Degenerate: return "degenerate";
    case Step::Duplicates: return "duplicates";
    case Step::Unconnected: return "unconnected";
    case Step::Holes: return "holes";
    case Step::Orientation: return "orientation";
    case Step::Normals: return "normals";
  }
  return "unknown";
}

std::optional<Step> StepNamed(std::string_view name) noexcept {
  for (size_t k = 0; k < kSteps; ++k)
    if (name == StepName(static_cast<Step>(k))) return static_cast<Step>(k);
  return std::nullopt;
}

RepairResult detail::RepairWithBudget(const uint8_t* records, uint64_t count, const uint32_t* groups,
                                      const RepairOptions& options, const analysis::detail::ProbeBudget& budget) {
  using namespace detail;
  // Added facets are fewer than the boundary edges, three a facet at most, so the records never
  // grow beyond four times the input's, whose corners must still be numbered.
  if (count > analysis::detail::kMostFacets / 4) throw std::length_error("too many facets to repair");
  RepairResult result;
  RepairReport& report = result.report;
  report.facetsIn = count;
  RepairMesh mesh(records, count, groups, options.threads, budget);
  if (options.Runs(Step::Merge) && options.tolerance > 0)
    report.verticesMerged = analysis::Weld(mesh.Records(), count, options.tolerance);
  mesh.Number();
  if (options.Runs(Step::Degenerate)) RemoveDegenerate(mesh, report);
  if (options.Runs(Step::Duplicates)) RemoveDuplicates(mesh, report);
  Edges edges;
  if (options.Runs(Step::Unconnected)) edges = RemoveUnconnected(mesh, options.minPartFacets, report);
  if (options.Runs(Step::Holes)) FillHoles(mesh, options, report, std::move(edges));
  if (options.Runs(Step::Orientation)) Orient(mesh, report);
  if (options.Runs(Step::Normals)) FixNormals(mesh, report);
  report.facetsOut = mesh.Compact(result.groups);
  result.records = std::move(mesh.RecordBytes());
  return result;
}

RepairResult Repair(const uint8_t* records, uint64_t count, const uint32_t* groups, const RepairOptions& options) {
  return detail::RepairWithBudget(records, count, groups, options, {});
}

}  // namespace zevastl::editing
