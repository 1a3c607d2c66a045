// The renderer's camera: the view's axes, the box of the facets it is fitted to, where a vertex
// lands on the sample grid, and the light fixed to the camera that shades each facet.
#pragma once

#include "RenderSettings.h"

#include "ZEVASTLFormat.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zevastl::render {

struct Vector {
  double x, y, z;
};

constexpr double Dot(const Vector& a, const Vector& b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vector Cross(const Vector& a, const Vector& b) noexcept {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
constexpr Vector Minus(const Vector& a, const Vector& b) noexcept { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector Normalized(const Vector& v) noexcept {
  const double length = std::sqrt(Dot(v, v));
  return {v.x / length, v.y / length, v.z / length};
}

// Vertex v (0 to 2) of a 50-byte record. Inline: it is read three times for every facet of every
// pass over the records.
inline Vector LoadVertex(const uint8_t* record, int v) noexcept {
  const uint8_t* p = record + sizeof(float) * (3 + 3 * v);
  return {std::bit_cast<float>(ZEVASTLFormat::LoadLE32(p)), std::bit_cast<float>(ZEVASTLFormat::LoadLE32(p + 4)),
          std::bit_cast<float>(ZEVASTLFormat::LoadLE32(p + 8))};
}

inline bool IsFinite(const Vector& v) noexcept { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

inline const uint8_t* RecordOf(const RenderMesh& mesh, uint64_t i) noexcept {
  return mesh.records + i * ZEVASTLFormat::kRecordSize;
}

// The box of the facets whose coordinates are all finite, and how many were not.
struct Bounds {
  Vector minimum{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                 std::numeric_limits<double>::infinity()};
  Vector maximum{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                 -std::numeric_limits<double>::infinity()};
  uint64_t finite = 0;
  uint64_t skipped = 0;

  void Add(const Vector& v) noexcept;
  // Boxes of consecutive ranges merged in order give the box of the whole range.
  void Merge(const Bounds& other) noexcept;
};

// The bounds of records [begin, end) of mesh.
Bounds MeasureFacets(const RenderMesh& mesh, uint64_t begin, uint64_t end) noexcept;

// Where a point of the model lands: x and y in samples (y growing downwards, both possibly
// outside the grid), and its depth, from -1 to 1 over the fitted box, larger nearer the camera.
struct Projected {
  double x, y, depth;
};

// An orthographic camera over a grid of samples. Before Fit, it looks at the origin at one
// sample per unit.
class Camera {
 public:
  Camera(RenderView view, uint32_t samplesX, uint32_t samplesY) noexcept;

  // Puts the middle of the box at the middle of the grid and scales the box's outline, as the
  // view sees it, to fill the grid but for the margin. A box of no finite facet changes nothing.
  void Fit(const Bounds& bounds) noexcept;

  Projected Project(const Vector& v) const noexcept {
    const Vector p = Minus(v, center_);
    return {samplesX_ / 2.0 + Dot(p, right_) * scale_, samplesY_ / 2.0 - Dot(p, up_) * scale_,
            Dot(p, toward_) * depthScale_};
  }

  // The colour of a facet of colour rgb (0xRRGGBB) and vertices v, ambient plus diffuse light on
  // either side; front says whether the camera sees the side its winding faces, the other side is
  // darker.
  uint32_t Shade(uint32_t rgb, const Vector (&v)[3], bool front) const noexcept;

 private:
  Vector right_{}, up_{}, toward_{};  // right and up span the image, toward points at the camera
  Vector light_{};
  uint32_t samplesX_, samplesY_;
  Vector center_{0, 0, 0};
  double scale_ = 1.0;
  double depthScale_ = 1.0;
};

}  // namespace zevastl::render
