// Welding by tolerance. The distinct vertices are sorted into cubic cells of side tolerance / 2,
// whose diagonal is shorter than the tolerance, so that the vertices of one cell are one cluster
// without a distance being measured; a cell then only needs the cells up to two steps away in each
// direction, and a pair of cells is measured vertex by vertex only while the two are different
// clusters and their boxes come closer than the tolerance. Everything is found by sorting, whose
// cost no choice of coordinates changes.
#include "ZevastlWeld.h"

#include "AnalysisVertexTable.h"

#include "ZEVASTLFormat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numeric>
#include <tuple>
#include <stdexcept>
#include <vector>

namespace zevastl::analysis {

using namespace detail;

namespace {

struct Corner {
  uint32_t bits[3];
  uint32_t corner;
};

struct Vertex {
  std::array<int64_t, 3> cell;
  std::array<double, 3> at;
  uint32_t corner;  // the lowest corner with its coordinates
};

// A cell coordinate per axis. Beyond 2^40 cells from the origin, floats on that axis lie more than
// the tolerance apart, so a vertex can only be joined to one with the same coordinate there: the
// coordinate itself, kept apart from every small cell, is then the cell.
constexpr double kLargestCell = 1099511627776.0;  // 2^40
constexpr int64_t kLargeCells = int64_t{1} << 50;

int64_t CellOf(double x, double side, bool& large) {
  const double c = std::floor(x / side);
  large = !(std::fabs(c) < kLargestCell);
  if (large) return kLargeCells + std::bit_cast<uint32_t>(static_cast<float>(x));
  return static_cast<int64_t>(c);
}

class Forest {
 public:
  explicit Forest(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), uint32_t{0}); }
  uint32_t Find(uint32_t x) {
    while (parent_[x] != x) x = parent_[x] = parent_[parent_[x]];
    return x;
  }
  void Join(uint32_t a, uint32_t b) {
    a = Find(a);
    b = Find(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<uint32_t> parent_;
};

bool Lexicographic(const std::array<double, 3>& a, const std::array<double, 3>& b) { return a < b; }

}  // namespace

uint64_t Weld(uint8_t* records, uint64_t count, double tolerance) {
  if (!(tolerance > 0) || count == 0) return 0;
  if (count > kMostFacets) throw std::length_error("too many facets to weld");

  // The distinct finite vertices, each with the corners that have its coordinates.
  std::vector<Corner> corners;
  corners.reserve(3 * count);
  for (uint64_t c = 0; c < 3 * count; ++c) {
    Corner corner;
    CornerBits(records, c, corner.bits);
    bool finite = true;
    for (uint32_t b : corner.bits) finite = finite && std::isfinite(std::bit_cast<float>(b));
    if (!finite) continue;
    corner.corner = static_cast<uint32_t>(c);
    corners.push_back(corner);
  }
  auto byBits = [](const Corner& a, const Corner& b) {
    return std::tie(a.bits[0], a.bits[1], a.bits[2], a.corner) < std::tie(b.bits[0], b.bits[1], b.bits[2], b.corner);
  };
  std::sort(corners.begin(), corners.end(), byBits);
  auto same = [](const Corner& a, const Corner& b) {
    return a.bits[0] == b.bits[0] && a.bits[1] == b.bits[1] && a.bits[2] == b.bits[2];
  };

  const double side = tolerance / 2;
  std::vector<Vertex> vertices;
  std::vector<uint8_t> largeAxes;  // per vertex, bit k when axis k is beyond the small cells
  std::vector<uint32_t> vertexOf(corners.size());
  for (size_t i = 0; i < corners.size(); ++i) {
    if (i == 0 || !same(corners[i], corners[i - 1])) {
      Vertex v;
      uint8_t large = 0;
      for (int k = 0; k < 3; ++k) {
        v.at[k] = std::bit_cast<float>(corners[i].bits[k]);
        bool axisLarge = false;
        v.cell[k] = CellOf(v.at[k], side, axisLarge);
        if (axisLarge) large |= uint8_t(1u << k);
      }
      v.corner = corners[i].corner;
      vertices.push_back(v);
      largeAxes.push_back(large);
    }
    vertexOf[i] = static_cast<uint32_t>(vertices.size() - 1);
  }

  // Vertices in cell order; a cell is a run of them.
  std::vector<uint32_t> order(vertices.size());
  std::iota(order.begin(), order.end(), uint32_t{0});
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return std::tie(vertices[a].cell, a) < std::tie(vertices[b].cell, b);
  });
  struct Cell {
    std::array<int64_t, 3> key;
    size_t begin, end;
    std::array<double, 3> low, high;
  };
  std::vector<Cell> cells;
  for (size_t i = 0; i < order.size(); ++i) {
    const Vertex& v = vertices[order[i]];
    if (cells.empty() || cells.back().key != v.cell) cells.push_back({v.cell, i, i, v.at, v.at});
    Cell& cell = cells.back();
    cell.end = i + 1;
    for (int k = 0; k < 3; ++k) {
      cell.low[k] = std::min(cell.low[k], v.at[k]);
      cell.high[k] = std::max(cell.high[k], v.at[k]);
    }
  }

  Forest forest(vertices.size());
  for (const Cell& cell : cells)
    for (size_t i = cell.begin + 1; i < cell.end; ++i) forest.Join(order[cell.begin], order[i]);

  const double squared = tolerance * tolerance;
  auto close = [&](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    double sum = 0;
    for (int k = 0; k < 3; ++k) sum += (a[k] - b[k]) * (a[k] - b[k]);
    return sum < squared;
  };
  auto boxesClose = [&](const Cell& a, const Cell& b) {
    double sum = 0;
    for (int k = 0; k < 3; ++k) {
      const double gap = std::max({0.0, a.low[k] - b.high[k], b.low[k] - a.high[k]});
      sum += gap * gap;
    }
    return sum < squared;
  };
  for (const Cell& cell : cells) {
    const uint8_t large = largeAxes[order[cell.begin]];
    std::array<int64_t, 3> reach;
    for (int k = 0; k < 3; ++k) reach[k] = (large >> k) & 1 ? 0 : 2;
    // Each pair of cells once: from the one whose key is smaller.
    for (int64_t dx = -reach[0]; dx <= reach[0]; ++dx)
      for (int64_t dy = -reach[1]; dy <= reach[1]; ++dy)
        for (int64_t dz = -reach[2]; dz <= reach[2]; ++dz) {
          const std::array<int64_t, 3> offset{dx, dy, dz};
          if (offset <= std::array<int64_t, 3>{0, 0, 0}) continue;
          const std::array<int64_t, 3> key{cell.key[0] + dx, cell.key[1] + dy, cell.key[2] + dz};
          const auto found = std::lower_bound(cells.begin(), cells.end(), key,
                                              [](const Cell& c, const std::array<int64_t, 3>& k) { return c.key < k; });
          if (found == cells.end() || found->key != key) continue;
          const Cell& other = *found;
          if (forest.Find(order[cell.begin]) == forest.Find(order[other.begin]) || !boxesClose(cell, other)) continue;
          bool joined = false;
          for (size_t i = cell.begin; i < cell.end && !joined; ++i)
            for (size_t j = other.begin; j < other.end && !joined; ++j)
              if (close(vertices[order[i]].at, vertices[order[j]].at)) {
                forest.Join(order[i], order[j]);
                joined = true;
              }
        }
  }

  // The representative of each cluster, then every corner of a vertex that is not one moved to it.
  std::vector<uint32_t> smallest(vertices.size(), kNoVertex);
  for (uint32_t v = 0; v < vertices.size(); ++v) {
    uint32_t& best = smallest[forest.Find(v)];
    if (best == kNoVertex || Lexicographic(vertices[v].at, vertices[best].at)) best = v;
  }
  uint64_t moved = 0;
  std::vector<uint8_t> isMoved(vertices.size(), 0);
  for (size_t i = 0; i < corners.size(); ++i) {
    const uint32_t v = vertexOf[i];
    const uint32_t to = smallest[forest.Find(v)];
    if (to == v) continue;
    if (!isMoved[v]) {
      isMoved[v] = 1;
      ++moved;
    }
    const uint32_t c = corners[i].corner;
    uint8_t* p = records + uint64_t{c / 3} * ZEVASTLFormat::kRecordSize + 12 + 12 * (c % 3);
    for (int k = 0; k < 3; ++k)
      ZEVASTLFormat::StoreLE32(p + 4 * k, std::bit_cast<uint32_t>(static_cast<float>(vertices[to].at[k])));
  }
  return moved;
}

}  // namespace zevastl::analysis
