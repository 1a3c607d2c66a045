// A small software rasterizer that draws 50-byte STL facet records into an RGB or RGBA image.
#pragma once

#include "RenderSettings.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace zevastl {

class Rasterizer {
 public:
  static constexpr uint32_t kMaxSide = kRenderMaxSide;

  // Receives the image in bands from the top down: rows [firstRow, firstRow + rowCount), each
  // width * channels bytes, packed. Returning false stops the drawing.
  using RowSink = std::function<bool(uint32_t firstRow, uint32_t rowCount, const uint8_t* pixels)>;

  // Draws mesh as settings ask and hands the image to sink. The camera is orthographic and
  // looks at the bounding box of the finite facets, fitted into the image with a margin of 5 %
  // of each side. Facets are lit from a light fixed to the camera, ambient plus diffuse, on
  // both sides; a facet seen from behind its winding (an inside-out or open model) is darker.
  // Every pixel averages 2 x 2 samples. Throws std::invalid_argument for sides outside
  // [1, kMaxSide] and std::bad_alloc when memory runs out.
  static RenderStats Render(const RenderMesh& mesh, const RenderSettings& settings, const RowSink& sink);

  // The same, into one buffer of height * width * channels bytes.
  static std::vector<uint8_t> RenderImage(const RenderMesh& mesh, const RenderSettings& settings,
                                          RenderStats* stats = nullptr);

  static unsigned Channels(const RenderSettings& settings) noexcept { return settings.transparent ? 4 : 3; }
};

}  // namespace zevastl
