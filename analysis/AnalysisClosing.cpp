// The closing tolerance: boundary vertices found with the keyed tables the repair uses, their near
// neighbours in a hashed grid, and each candidate checked by the weld and the examination.
#include "ZevastlClosing.h"

#include "AnalysisGeometry.h"
#include "AnalysisKeyedGroups.h"
#include "AnalysisVertexTable.h"
#include "ZevastlWeld.h"

#include "ZEVASTLFormat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace zevastl::analysis {

namespace {

using detail::kNoItem;

struct Point {
  double x, y, z;
};

Point CornerAt(const uint8_t* records, uint64_t corner) {
  const uint8_t* p = records + (corner / 3) * ZEVASTLFormat::kRecordSize + 12 + 12 * (corner % 3);
  float v[3];
  for (int k = 0; k < 3; ++k) v[k] = std::bit_cast<float>(ZEVASTLFormat::LoadLE32(p + 4 * k));
  return {v[0], v[1], v[2]};
}

double Distance(const Point& a, const Point& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The smallest number of two significant digits above value (a positive finite double), as the
// double nearest its decimal form, so that it prints as those digits.
double RoundedUp(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1e", value);
  double rounded = std::strtod(text, nullptr);
  if (rounded > value) return rounded;
  // One step of the second digit up: 2.0e-07 -> 2.1e-07, 9.9e-07 -> 1.0e-06.
  int mantissa = (text[0] - '0') * 10 + (text[2] - '0');
  int exponent = std::atoi(text + 4);
  if (++mantissa == 100) {
    mantissa = 10;
    ++exponent;
  }
  std::snprintf(text, sizeof text, "%d.%de%d", mantissa / 10, mantissa % 10, exponent);
  return std::strtod(text, nullptr);
}

struct Edge {
  uint32_t a, b;  // vertex numbers (lowest corners) of the two ends
};

// The edges used by one facet among those that take part.
std::vector<Edge> BoundaryEdges(const uint8_t* records, uint64_t count) {
  std::vector<uint8_t> takes(count);
  for (uint64_t f = 0; f < count; ++f) takes[f] = detail::Facet(records + f * ZEVASTLFormat::kRecordSize).VerticesFinite();
  std::vector<uint32_t> ids(3 * count);
  detail::LowestOfKey(
      3 * count,
      [&](uint64_t corner, uint32_t key[3]) {
        if (!takes[corner / 3]) return false;
        detail::CornerBits(records, corner, key);
        return true;
      },
      ids.data());
  for (uint64_t f = 0; f < count; ++f) {
    const uint32_t* v = &ids[3 * f];
    if (takes[f] && (v[0] == v[1] || v[1] == v[2] || v[2] == v[0])) takes[f] = 0;
  }
  auto next = [](uint64_t corner) { return corner % 3 == 2 ? corner - 2 : corner + 1; };
  std::vector<uint32_t> leader(3 * count);
  detail::LowestOfKey(
      3 * count,
      [&](uint64_t half, uint32_t key[3]) {
        if (!takes[half / 3]) return false;
        const uint32_t a = ids[half], b = ids[next(half)];
        key[0] = std::min(a, b);
        key[1] = std::max(a, b);
        key[2] = 0;
        return true;
      },
      leader.data());
  std::vector<uint32_t> uses(3 * count, 0);
  for (uint64_t h = 0; h < 3 * count; ++h)
    if (leader[h] != kNoItem) ++uses[leader[h]];
  std::vector<Edge> out;
  for (uint64_t h = 0; h < 3 * count; ++h)
    if (leader[h] != kNoItem && uses[leader[h]] == 1) out.push_back({ids[h], ids[next(h)]});
  return out;
}

struct CellKey {
  int64_t x, y, z;
  bool operator==(const CellKey&) const = default;
};

struct CellHash {
  size_t operator()(const CellKey& k) const noexcept {
    uint64_t h = static_cast<uint64_t>(k.x) * 0x9E3779B185EBCA87ull;
    h ^= static_cast<uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= static_cast<uint64_t>(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return static_cast<size_t>(h);
  }
};

}  // namespace

std::optional<double> ClosingTolerance(const uint8_t* records, uint64_t count, const Measures& measures,
                                       unsigned threads) {
  if (measures.closed || !measures.hasBounds || count == 0) return std::nullopt;
  const double dx = measures.maximum[0] - measures.minimum[0], dy = measures.maximum[1] - measures.minimum[1],
               dz = measures.maximum[2] - measures.minimum[2];
  const double limit = kClosingLimit * std::sqrt(dx * dx + dy * dy + dz * dz);
  if (!(limit > 0) || !std::isfinite(limit)) return std::nullopt;
  const std::vector<Edge> edges = BoundaryEdges(records, count);
  if (edges.empty()) return std::nullopt;

  // The boundary's vertices, numbered densely, each with the boundary edges at it.
  std::unordered_map<uint32_t, uint32_t> number;
  std::vector<Point> at;
  std::vector<std::vector<uint32_t>> edgesAt;
  auto numberOf = [&](uint32_t vertex) {
    const auto [found, added] = number.try_emplace(vertex, static_cast<uint32_t>(at.size()));
    if (added) {
      at.push_back(CornerAt(records, vertex));
      edgesAt.emplace_back();
    }
    return found->second;
  };
  std::vector<Edge> ends(edges.size());
  for (size_t e = 0; e < edges.size(); ++e) {
    ends[e] = {numberOf(edges[e].a), numberOf(edges[e].b)};
    edgesAt[ends[e].a].push_back(static_cast<uint32_t>(e));
    edgesAt[ends[e].b].push_back(static_cast<uint32_t>(e));
  }
  // Coordinates so large against the limit that their cells overflow have no answer here.
  const double most = 1e15 * limit;
  for (const Point& p : at)
    if (!(std::fabs(p.x) < most && std::fabs(p.y) < most && std::fabs(p.z) < most)) return std::nullopt;
  auto cellOf = [&](const Point& p) {
    return CellKey{static_cast<int64_t>(std::floor(p.x / limit)), static_cast<int64_t>(std::floor(p.y / limit)),
                   static_cast<int64_t>(std::floor(p.z / limit))};
  };
  std::unordered_map<CellKey, std::vector<uint32_t>, CellHash> cells;
  for (size_t i = 0; i < at.size(); ++i) cells[cellOf(at[i])].push_back(static_cast<uint32_t>(i));

  // Each boundary edge pairs with another whose ends lie near its own ends, at the cost of the
  // further of the two distances; the mesh needs the largest of the edges' cheapest pairings.
  const uint64_t budget = 64 * static_cast<uint64_t>(edges.size()) + 4096;
  uint64_t work = 0;
  double needed = 0;
  std::vector<double> costs;
  for (size_t e = 0; e < ends.size(); ++e) {
    const Point& a = at[ends[e].a];
    const Point& b = at[ends[e].b];
    const CellKey c = cellOf(a);
    double cheapest = limit;
    for (int64_t ox = -1; ox <= 1; ++ox)
      for (int64_t oy = -1; oy <= 1; ++oy)
        for (int64_t oz = -1; oz <= 1; ++oz) {
          const auto found = cells.find({c.x + ox, c.y + oy, c.z + oz});
          if (found == cells.end()) continue;
          for (const uint32_t near : found->second) {
            const double toNear = Distance(a, at[near]);
            if (!(toNear < limit)) continue;
            if ((work += edgesAt[near].size() + 1) > budget) return std::nullopt;
            for (const uint32_t f : edgesAt[near]) {
              if (f == e) continue;
              const uint32_t other = ends[f].a == near ? ends[f].b : ends[f].a;
              const double cost = std::max(toNear, Distance(b, at[other]));
              if (!(cost < limit)) continue;
              cheapest = std::min(cheapest, cost);
              costs.push_back(cost);
            }
          }
        }
    if (!(cheapest < limit)) return std::nullopt;
    needed = std::max(needed, cheapest);
  }
  std::sort(costs.begin(), costs.end());
  std::vector<double> candidates;
  for (auto d = std::lower_bound(costs.begin(), costs.end(), needed);
       d != costs.end() && candidates.size() < static_cast<size_t>(kClosingTries); ++d) {
    // Two boundary edges never share both ends, so every cost is above 0.
    const double t = RoundedUp(*d);
    if (!(t < limit)) break;
    if (candidates.empty() || t > candidates.back()) candidates.push_back(t);
  }
  std::vector<uint8_t> copy;
  Options options;
  options.threads = threads;
  for (const double t : candidates) {
    copy.assign(records, records + count * ZEVASTLFormat::kRecordSize);
    Weld(copy.data(), count, t);
    if (Examine(copy.data(), count, options).closed) return t;
  }
  return std::nullopt;
}

}  // namespace zevastl::analysis
