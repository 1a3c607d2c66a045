// The mesh a repair works on: the records (the input's, then the added facets), a vertex number
// for every corner, which facets are still in, and the edges the facets share.
#pragma once

#include "ZevastlRepair.h"

#include "AnalysisGeometry.h"
#include "AnalysisParts.h"
#include "AnalysisTable.h"
#include "AnalysisVertexTable.h"
#include "ZEVASTLFormat.h"
#include "ZEVAPageAdvice.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace zevastl::editing::detail {

using analysis::detail::kNoVertex;

// Repair under a probe budget of the caller's choosing: tests give none, to send every keyed table
// the sorting way and compare the results with those of the tables.
RepairResult RepairWithBudget(const uint8_t* records, uint64_t count, const uint32_t* groups,
                              const RepairOptions& options, const analysis::detail::ProbeBudget& budget);

struct Point {
  double x, y, z;
};

class RepairMesh {
 public:
  // threads as RepairOptions::threads.
  RepairMesh(const uint8_t* records, uint64_t count, const uint32_t* groups, unsigned threads = 0,
             const analysis::detail::ProbeBudget& budget = {});

  uint64_t Facets() const noexcept { return alive_.size(); }
  uint64_t InputFacets() const noexcept { return input_; }
  unsigned Threads() const noexcept { return threads_; }
  // The probe budget of the steps' keyed tables.
  const analysis::detail::ProbeBudget& Budget() const noexcept { return budget_; }
  bool Alive(uint64_t f) const noexcept { return alive_[f] != 0; }
  void Remove(uint64_t f) noexcept { alive_[f] = 0; }
  uint32_t Id(uint64_t corner) const noexcept { return ids_[corner]; }
  // Finite, alive, three distinct vertices: takes part in edges, holes and orientation.
  bool Takes(uint64_t f) const noexcept {
    const uint32_t* v = &ids_[3 * f];
    return alive_[f] && v[0] != kNoVertex && v[0] != v[1] && v[1] != v[2] && v[2] != v[0];
  }
  bool HasGroups() const noexcept { return !groups_.empty(); }
  uint32_t Group(uint64_t f) const noexcept { return groups_.empty() ? 0 : groups_[f]; }

  uint8_t* Record(uint64_t f) noexcept { return records_.data() + f * ZEVASTLFormat::kRecordSize; }
  const uint8_t* Record(uint64_t f) const noexcept { return records_.data() + f * ZEVASTLFormat::kRecordSize; }
  uint8_t* Records() noexcept { return records_.data(); }
  // The coordinates of a vertex number (a corner of the records).
  Point At(uint32_t vertex) const noexcept;

  // Gives every corner its vertex number anew from the records' coordinates; the corners of a
  // facet with a non-finite coordinate get kNoVertex.
  void Number();
  // Appends a facet of three vertex numbers, its normal that of its winding.
  void Add(const uint32_t v[3], uint16_t attribute, uint32_t group);
  // Reverses facet f's vertex order (its second and third vertex swapped) and negates its normal.
  void Flip(uint64_t f) noexcept;

  // Moves the facets still in to the front, in their order, and returns how many there are.
  uint64_t Compact(std::vector<uint32_t>& groups);
  std::vector<uint8_t>& RecordBytes() noexcept { return records_; }

 private:
  std::vector<uint8_t> records_;
  std::vector<uint32_t> ids_;
  std::vector<uint8_t> alive_;
  std::vector<uint32_t> groups_;
  uint64_t input_;
  unsigned threads_;
  analysis::detail::ProbeBudget budget_;
};

// Sets v to n copies of value. The steps' arrays are read in the order of the edges, which is no
// order in memory: backed by huge pages they cost one TLB entry per 2 MiB, not per 4 KiB, which
// keeps a large mesh's time in proportion to its size. The advice goes between the allocation and
// the first write, so that the pages are huge when they are first touched.
template <class T>
void Fill(std::vector<T>& v, uint64_t n, const T& value) {
  v.clear();
  v.reserve(n);
  ZEVAAdviseLargePages(v.data(), v.capacity() * sizeof(T));
  v.assign(n, value);
}

// The edges of the facets that take part: each half-edge (corner c of facet c / 3, running to the
// facet's next corner) has the lowest half-edge of its edge, and that one the number of uses.
struct Edges {
  std::vector<uint32_t> leader;  // analysis::detail::kNoItem for a half-edge of a facet left out
  std::vector<uint32_t> uses;    // at the leaders
  // For an edge of exactly two uses, each half-edge's other one; kNoItem otherwise.
  std::vector<uint32_t> partner;

  uint32_t Uses(uint64_t half) const noexcept { return uses[leader[half]]; }
};

Edges FindEdges(const RepairMesh& mesh, bool partners);

// Joins the facets of every edge in parts (one root per part, a facet that shares no edge alone).
void JoinParts(const RepairMesh& mesh, const Edges& edges, analysis::detail::Parts& parts);

inline uint64_t NextCorner(uint64_t corner) noexcept { return corner % 3 == 2 ? corner - 2 : corner + 1; }

// The coordinates' bits of a half-edge's two ends, the smaller first: an order of a facet's edges
// that neither its winding nor the numbering of the vertices changes, so that a walk over the
// edges takes the same way again through the mesh a repair wrote, whose facets may have been
// turned since.
inline std::array<uint32_t, 6> EdgeOrder(const RepairMesh& mesh, uint64_t half) noexcept {
  uint32_t a[3], b[3];
  analysis::detail::CornerBits(mesh.Record(0), mesh.Id(half), a);
  analysis::detail::CornerBits(mesh.Record(0), mesh.Id(NextCorner(half)), b);
  if (std::lexicographical_compare(b, b + 3, a, a + 3)) return {b[0], b[1], b[2], a[0], a[1], a[2]};
  return {a[0], a[1], a[2], b[0], b[1], b[2]};
}

// Facet f's three half-edges in EdgeOrder.
inline std::array<uint64_t, 3> EdgesInOrder(const RepairMesh& mesh, uint64_t f) noexcept {
  std::array<uint64_t, 3> halves{3 * f, 3 * f + 1, 3 * f + 2};
  const std::array<std::array<uint32_t, 6>, 3> keys{EdgeOrder(mesh, halves[0]), EdgeOrder(mesh, halves[1]),
                                                    EdgeOrder(mesh, halves[2])};
  std::sort(halves.begin(), halves.end(), [&](uint64_t x, uint64_t y) { return keys[x - 3 * f] < keys[y - 3 * f]; });
  return halves;
}

// The doubled area vector of a triangle, in double precision from float coordinates: exactly zero
// for a facet the examination calls degenerate.
inline Point Cross(const Point& a, const Point& b, const Point& c) noexcept {
  const Point u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

// Fills holes: the step's rule is in ZevastlRepair.h. known, when not empty, holds the edges of
// the mesh as it is (those of the unconnected step, whose removals change no other facet's).
void FillHoles(RepairMesh& mesh, const RepairOptions& options, RepairReport& report, Edges known = {});
// Orients parts: the step's rule is in ZevastlRepair.h.
void Orient(RepairMesh& mesh, RepairReport& report);

}  // namespace zevastl::editing::detail
