// Meshes for the renderer's tests: triangles as the 50-byte records the renderer reads.
#pragma once

#include "RenderSettings.h"

#include "ZEVASTLFormat.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zevastl::test {

using Triangle = std::array<float, 9>;

// Triangles as 50-byte records (normal left zero: the rasterizer uses the winding), with their
// colours kept beside.
struct Model {
  std::vector<uint8_t> records;
  std::vector<uint32_t> colors;

  void Add(const Triangle& t, uint32_t color = 0xC8C8C8) {
    uint8_t record[ZEVASTLFormat::kRecordSize] = {};
    uint8_t* vertices = record + 3 * sizeof(float);  // after the normal
    for (size_t i = 0; i < t.size(); ++i) {
      const uint32_t bits = std::bit_cast<uint32_t>(t[i]);
      for (size_t b = 0; b < sizeof bits; ++b) vertices[sizeof bits * i + b] = static_cast<uint8_t>(bits >> (8 * b));
    }
    records.insert(records.end(), record, record + sizeof record);
    colors.push_back(color);
  }
  uint64_t Count() const { return colors.size(); }
  zevastl::RenderMesh Mesh(bool withColors = true) const {
    zevastl::RenderMesh mesh;
    mesh.records = records.data();
    mesh.count = Count();
    mesh.colors = withColors && !colors.empty() ? colors.data() : nullptr;
    return mesh;
  }
};

}  // namespace zevastl::test
