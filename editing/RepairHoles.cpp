// The holes step: loops of boundary edges followed through the vertices they pass, wound against
// the facets beside them, and closed by ear clipping on the loop's plane.
#include "RepairMesh.h"

#include "AnalysisChunks.h"
#include "AnalysisKeyedGroups.h"
#include "AnalysisMemory.h"
#include "AnalysisTable.h"
#include "ZEVAParallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace zevastl::editing::detail {

namespace {

using analysis::detail::kNoItem;

// The facets of the mesh by their three vertices in any order, to which the added ones are put:
// an added triangle must not repeat a facet. An added triangle has only vertices of the boundary
// (marked in onBoundary by vertex number), so only the facets with three such vertices can be
// one it repeats, and only they are put in. The table is the examination's, under the process
// key, sized for every facet that can be added, with its probe budget: beyond it (facets made to
// collide) the keys go to an ordered set, whose cost no choice of vertices changes, with the same
// answers.
class FacetSet {
 public:
  using Key = std::array<uint32_t, 3>;

  FacetSet(const RepairMesh& mesh, const std::vector<uint8_t>& onBoundary, uint64_t room) : budget_(mesh.Budget()) {
    // Those facets are found on every core, and put in on this thread.
    std::vector<std::vector<uint32_t>> found(analysis::detail::ChunkCount(mesh.Facets()));
    ZEVAParallelChunks(mesh.Facets(), analysis::detail::kChunkItems, mesh.Threads(),
                       [&](uint64_t chunk, uint64_t begin, uint64_t end) {
                         for (uint64_t f = begin; f < end; ++f) {
                           if (!mesh.Alive(f) || mesh.Id(3 * f) == kNoVertex) continue;
                           if (onBoundary[mesh.Id(3 * f)] && onBoundary[mesh.Id(3 * f + 1)] &&
                               onBoundary[mesh.Id(3 * f + 2)])
                             found[chunk].push_back(static_cast<uint32_t>(f));
                         }
                       });
    uint64_t held = 0;
    for (const std::vector<uint32_t>& chunk : found) held += chunk.size();
    hashing_ = budget_.perItem > 0 || budget_.slack > 0;
    if (hashing_) {
      size_ = analysis::detail::TableSize(held + room);
      table_ = analysis::detail::ZeroedArray<uint64_t>(size_);
      keys_.reserve(held + room);
    }
    for (const std::vector<uint32_t>& chunk : found)
      for (const uint64_t f : chunk) {
        const uint32_t v[3] = {mesh.Id(3 * f), mesh.Id(3 * f + 1), mesh.Id(3 * f + 2)};
        Put(v);
      }
  }
  // Puts the facet in; false when it was there.
  bool Put(const uint32_t v[3]) {
    const Key key = Sorted(v);
    uint64_t slot = 0, tag = 0;
    if (Find(key, slot, tag)) return false;
    if (!hashing_) return ordered_.insert(key).second;
    keys_.push_back(key);
    table_[slot] = (tag << 32) | keys_.size();
    return true;
  }
  bool Has(const uint32_t v[3]) {
    uint64_t slot = 0, tag = 0;
    return Find(Sorted(v), slot, tag);
  }

 private:
  static Key Sorted(const uint32_t v[3]) {
    Key key{v[0], v[1], v[2]};
    std::sort(key.begin(), key.end());
    return key;
  }

  // Whether the key is in; when it is not and the table is still used, slot is the empty slot it
  // goes to, with its tag.
  bool Find(const Key& key, uint64_t& slot, uint64_t& tag) {
    if (hashing_) {
      ++lookups_;
      const uint64_t hash = analysis::detail::ProcessTableKey().Hash(key[0], key[1], key[2]);
      tag = hash >> 32;
      for (slot = analysis::detail::SlotOf(hash, size_);; slot = analysis::detail::NextSlot(slot, size_)) {
        const uint64_t held = table_[slot];
        if (held == analysis::detail::kEmpty) return false;
        if ((held >> 32) == tag && keys_[(held & analysis::detail::kPositionMask) - 1] == key) return true;
        if (++steps_ > budget_.For(lookups_)) break;
      }
      GiveUp();
    }
    return ordered_.count(key) != 0;
  }

  void GiveUp() {
    ordered_.insert(keys_.begin(), keys_.end());
    std::vector<Key>().swap(keys_);
    table_ = analysis::detail::ZeroedArray<uint64_t>();
    hashing_ = false;
  }

  analysis::detail::ProbeBudget budget_;
  bool hashing_ = false;
  uint64_t size_ = 0, steps_ = 0, lookups_ = 0;
  analysis::detail::ZeroedArray<uint64_t> table_;
  std::vector<Key> keys_;
  std::set<Key> ordered_;
};

struct Filler {
  RepairMesh& mesh;
  FacetSet& facets;
  const RepairOptions& options;
  bool complete = true;  // every triangle of the current hole was added

  // Neither degenerate nor a facet already there.
  bool Usable(uint32_t a, uint32_t b, uint32_t c) const {
    const uint32_t v[3] = {a, b, c};
    const Point n = Cross(mesh.At(a), mesh.At(b), mesh.At(c));
    return !(n.x == 0 && n.y == 0 && n.z == 0) && !facets.Has(v);
  }

  // Whether the polygon being closed runs against the winding the new facets take.
  bool turned = false;

  void Triangle(uint32_t a, uint32_t b, uint32_t c, uint32_t group) {
    if (turned) std::swap(b, c);
    const uint32_t v[3] = {a, b, c};
    if (!Usable(a, b, c)) {
      complete = false;
      return;
    }
    facets.Put(v);
    mesh.Add(v, options.addedAttribute, group);
  }

  // Closes the polygon (vertex numbers, the new facets wound as it runs unless turned). Returns
  // false when ear clipping failed somewhere and a fan closed the rest.
  bool Close(const std::vector<uint32_t>& polygon, uint32_t group) {
    const size_t m = polygon.size();
    if (m == 3) {
      Triangle(polygon[0], polygon[1], polygon[2], group);
      return true;
    }
    // The plane: through the centroid, along the Newell normal, which points the way the polygon
    // winds counter-clockwise.
    std::vector<Point> at(m);
    Point centre{0, 0, 0};
    for (size_t i = 0; i < m; ++i) {
      at[i] = mesh.At(polygon[i]);
      centre = {centre.x + at[i].x, centre.y + at[i].y, centre.z + at[i].z};
    }
    centre = {centre.x / double(m), centre.y / double(m), centre.z / double(m)};
    Point n{0, 0, 0};
    for (size_t i = 0; i < m; ++i) {
      const Point p{at[i].x - centre.x, at[i].y - centre.y, at[i].z - centre.z};
      const Point& q0 = at[(i + 1) % m];
      const Point q{q0.x - centre.x, q0.y - centre.y, q0.z - centre.z};
      n = {n.x + (p.y - q.y) * (p.z + q.z), n.y + (p.z - q.z) * (p.x + q.x), n.z + (p.x - q.x) * (p.y + q.y)};
    }
    const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    std::vector<uint32_t> next(m), prev(m);
    for (size_t i = 0; i < m; ++i) {
      next[i] = static_cast<uint32_t>((i + 1) % m);
      prev[i] = static_cast<uint32_t>((i + m - 1) % m);
    }
    size_t left = m;
    uint32_t i = 0;
    bool clipped = length > 0 && std::isfinite(length);
    if (clipped) {
      n = {n.x / length, n.y / length, n.z / length};
      // Two axes across the normal.
      Point u = std::fabs(n.x) < 0.6 ? Point{0, -n.z, n.y} : Point{-n.y, n.x, 0};
      const double ul = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
      u = {u.x / ul, u.y / ul, u.z / ul};
      const Point w{n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x};
      std::vector<double> x(m), y(m);
      for (size_t k = 0; k < m; ++k) {
        const Point p{at[k].x - centre.x, at[k].y - centre.y, at[k].z - centre.z};
        x[k] = p.x * u.x + p.y * u.y + p.z * u.z;
        y[k] = p.x * w.x + p.y * w.y + p.z * w.z;
      }
      auto turn = [&](uint32_t a, uint32_t b, uint32_t c) {
        return (x[b] - x[a]) * (y[c] - y[b]) - (y[b] - y[a]) * (x[c] - x[b]);
      };
      std::vector<uint8_t> gone(m, 0);
      std::vector<uint32_t> reflex;
      for (uint32_t k = 0; k < m; ++k)
        if (turn(prev[k], k, next[k]) <= 0) reflex.push_back(k);
      auto inside = [&](uint32_t p, uint32_t a, uint32_t b, uint32_t c) {
        return turn(a, b, p) >= 0 && turn(b, c, p) >= 0 && turn(c, a, p) >= 0;
      };
      // Clipping a polygon of many reflex vertices costs their number for every ear: beyond a
      // budget linear in the loop's size, the rest is a fan, so that no loop costs more than a
      // few times its size.
      uint64_t work = 0;
      const uint64_t budget = 64 * uint64_t{m} + (uint64_t{1} << 16);
      auto ear = [&](uint32_t k) {
        const uint32_t a = prev[k], c = next[k];
        ++work;
        if (turn(a, k, c) <= 0) return false;
        work += reflex.size();
        for (uint32_t r : reflex) {
          if (gone[r] || r == a || r == k || r == c || turn(prev[r], r, next[r]) > 0) continue;
          if (inside(r, a, k, c)) return false;
        }
        // An ear that would be degenerate in the mesh's own coordinates, or repeat a facet, is
        // passed over for another.
        return Usable(polygon[a], polygon[k], polygon[c]);
      };
      size_t tries = left;
      while (left > 3) {
        if (ear(i)) {
          Triangle(polygon[prev[i]], polygon[i], polygon[next[i]], group);
          gone[i] = 1;
          next[prev[i]] = next[i];
          prev[next[i]] = prev[i];
          i = prev[i];
          --left;
          tries = left;
          continue;
        }
        i = next[i];
        if (--tries == 0 || work > budget) {
          clipped = false;
          break;
        }
      }
    }
    // What is left, a triangle or a polygon without an ear, as a fan from the current vertex.
    for (uint32_t b = next[i]; next[b] != i; b = next[b]) Triangle(polygon[i], polygon[b], polygon[next[b]], group);
    return clipped;
  }
};

}  // namespace

namespace {

// One pass over the loops of boundary edges; the counts of the loops left open go to left.
// Returns the number of facets added.
uint64_t FillPass(RepairMesh& mesh, const RepairOptions& options, RepairReport& report, uint64_t& left,
                  Edges& known) {
  left = 0;
  const Edges edges = known.leader.empty() ? FindEdges(mesh, false) : std::move(known);
  known = Edges{};
  // The boundary edges in the order of their facets, and within a facet in EdgeOrder.
  // The coordinates' bits of a vertex number, the order that the walk and the clipping follow.
  auto bitsOf = [&](uint32_t v) {
    std::array<uint32_t, 3> out;
    analysis::detail::CornerBits(mesh.Record(0), v, out.data());
    return out;
  };
  // Found chunk by chunk on every core and joined in the chunks' order.
  std::vector<std::vector<uint32_t>> found(analysis::detail::ChunkCount(mesh.Facets()));
  ZEVAParallelChunks(mesh.Facets(), analysis::detail::kChunkItems, mesh.Threads(),
                     [&](uint64_t chunk, uint64_t begin, uint64_t end) {
                       std::vector<uint32_t>& mine = found[chunk];
                       for (uint64_t f = begin; f < end; ++f) {
                         if (!mesh.Takes(f)) continue;
                         const uint64_t h0 = 3 * f;
                         if (edges.uses[edges.leader[h0]] != 1 && edges.uses[edges.leader[h0 + 1]] != 1 &&
                             edges.uses[edges.leader[h0 + 2]] != 1)
                           continue;
                         for (uint64_t h : EdgesInOrder(mesh, f))
                           if (edges.uses[edges.leader[h]] == 1) mine.push_back(static_cast<uint32_t>(h));
                       }
                     });
  std::vector<uint32_t> boundary;
  {
    size_t total = 0;
    for (const std::vector<uint32_t>& chunk : found) total += chunk.size();
    boundary.reserve(total);
    for (std::vector<uint32_t>& chunk : found) {
      boundary.insert(boundary.end(), chunk.begin(), chunk.end());
      std::vector<uint32_t>().swap(chunk);
    }
  }
  if (boundary.empty()) return 0;
  const uint64_t facetsBefore = mesh.Facets();
  const uint64_t b = boundary.size();
  // Item 2i is boundary edge i's first vertex (the one its facet runs from), 2i + 1 its second;
  // the items of one vertex share a leader, and a list through them in ascending order.
  auto vertexOfItem = [&](uint64_t item) {
    const uint32_t h = boundary[item / 2];
    return mesh.Id(item % 2 == 0 ? h : NextCorner(h));
  };
  std::vector<uint32_t> vertex(2 * b);
  analysis::detail::LowestOfKey(
      2 * b,
      [&](uint64_t item, uint32_t key[3]) {
        key[0] = vertexOfItem(item);
        key[1] = key[2] = 0;
        return true;
      },
      vertex.data(), mesh.Budget(), mesh.Threads());
  std::vector<uint32_t> following(2 * b, kNoItem), last(2 * b, kNoItem), cursor(2 * b, kNoItem);
  for (uint32_t item = 0; item < 2 * b; ++item) {
    const uint32_t v = vertex[item];
    if (v == item) {
      cursor[v] = item;
    } else {
      following[last[v]] = item;
    }
    last[v] = item;
  }
  // The next unused boundary edge at vertex v, by its item there; kNoItem when there is none.
  std::vector<uint8_t> used(b, 0);
  auto take = [&](uint32_t v) {
    uint32_t& at = cursor[v];
    while (at != kNoItem && used[at / 2]) at = following[at];
    return at;
  };

  std::vector<uint8_t> onBoundary;
  Fill(onBoundary, 3 * mesh.Facets(), uint8_t{0});
  for (uint64_t item = 0; item < 2 * b; ++item) onBoundary[vertexOfItem(item)] = 1;
  FacetSet facets(mesh, onBoundary, b);
  Filler filler{mesh, facets, options};
  std::vector<uint32_t> position(2 * b, kNoItem);  // on the walk's path, by vertex
  std::vector<uint32_t> path, steps;               // vertices, and the items that left each
  // The edges a walk backs out of: each leads to a vertex it left with no edge unused, which no
  // later walk reaches again, so they form a forest (no loop is missed), whose trees are the
  // chains that stay open.
  std::vector<uint32_t> leftOpen;
  for (uint32_t start = 0; start < b; ++start) {
    if (used[start]) continue;
    // From the edge's smaller end, whichever way its facet runs.
    uint32_t item = bitsOf(vertexOfItem(2 * start + 1)) < bitsOf(vertexOfItem(2 * start)) ? 2 * start + 1 : 2 * start;
    path.assign(1, vertex[item]);
    steps.clear();
    position[path[0]] = 0;
    for (;;) {
      if (item != kNoItem) {
        used[item / 2] = 1;
        steps.push_back(item);
        const uint32_t here = vertex[item ^ 1];
        if (position[here] != kNoItem) {
          // Back at a vertex of the path: the stretch since is a loop of its own.
          const uint32_t from = position[here];
          std::vector<uint32_t> loop(path.begin() + from, path.end());
          const std::vector<uint32_t> through(steps.begin() + from, steps.end());
          // The facets run along the loop where an edge's first vertex is the one it leaves.
          size_t along = 0;
          for (uint32_t s : through) along += s % 2 == 0;
          const bool reverse = 2 * along > through.size() || (2 * along == through.size() && through[0] % 2 == 0);
          std::vector<uint32_t> polygon(loop.size());
          for (size_t k = 0; k < loop.size(); ++k) polygon[k] = vertexOfItem(loop[k]);
          // Clipping starts at the loop's smallest vertex in lexicographic order of its
          // coordinates' bits and goes on towards the smaller of its neighbours, wherever the walk
          // came in and whichever way the facets beside it run; the new facets are then turned to
          // the winding the vote chose.
          size_t lowest = 0;
          for (size_t k = 1; k < polygon.size(); ++k)
            if (bitsOf(polygon[k]) < bitsOf(polygon[lowest])) lowest = k;
          std::rotate(polygon.begin(), polygon.begin() + lowest, polygon.end());
          const bool backwards = bitsOf(polygon.back()) < bitsOf(polygon[1]);
          if (backwards) std::reverse(polygon.begin() + 1, polygon.end());
          filler.turned = backwards != reverse;
          const uint32_t group = mesh.Group(boundary[through[0] / 2] / 3);
          const uint64_t before = mesh.Facets();
          filler.complete = true;
          const bool clipped = filler.Close(polygon, group);
          report.facetsAdded += mesh.Facets() - before;
          if (filler.complete) {
            ++report.holesFilled;
            if (!clipped) ++report.holesFanned;
          } else {
            ++left;
          }
          for (size_t k = from + 1; k < path.size(); ++k) position[path[k]] = kNoItem;
          path.resize(from + 1);
          steps.resize(from);
        } else {
          position[here] = static_cast<uint32_t>(path.size());
          path.push_back(here);
        }
      }
      item = take(path.back());
      if (item != kNoItem) continue;
      // Nowhere to go from here: back out of the edge that came here, or end at the start.
      position[path.back()] = kNoItem;
      if (steps.empty()) break;
      leftOpen.push_back(steps.back() / 2);
      steps.pop_back();
      path.pop_back();
    }
  }
  // Each tree of the edges left open counts once.
  if (leftOpen.empty()) return mesh.Facets() - facetsBefore;
  std::vector<uint32_t> parent(2 * b, kNoItem);
  auto root = [&](uint32_t v) {
    if (parent[v] == kNoItem) parent[v] = v;
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  uint64_t trees = 0;
  for (uint32_t e : leftOpen) {
    const uint32_t a = root(vertex[2 * e]), c = root(vertex[2 * e + 1]);
    if (a != c) parent[std::max(a, c)] = std::min(a, c);
  }
  for (uint32_t e : leftOpen)
    for (uint32_t v : {vertex[2 * e], vertex[2 * e + 1]})
      if (parent[v] == v) {
        ++trees;
        parent[v] = kNoItem - 1;  // counted
      }
  left += trees;
  return mesh.Facets() - facetsBefore;
}

}  // namespace

void FillHoles(RepairMesh& mesh, const RepairOptions& options, RepairReport& report, Edges known) {
  // What a loop could not close (a triangle that would have been degenerate or a duplicate) and
  // the chains left open may make new loops with each other; they are looked for again until a
  // pass adds nothing, so that a second repair finds nothing more to close. Each pass closes at
  // least one loop, and a few passes are the most any mesh seen needed.
  constexpr int kMostPasses = 16;
  uint64_t left = 0;
  for (int pass = 0; pass < kMostPasses; ++pass)
    if (FillPass(mesh, options, report, left, known) == 0 || left == 0) break;
  report.holesLeft = left;
}

}  // namespace zevastl::editing::detail
