// A small software rasterizer that draws 50-byte STL facet records into an RGB or RGBA image.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace zevastl {

// Where the camera looks from. Iso looks from (+1, -1, +1); every view has z up except top and
// bottom, which have y up.
enum class RenderView { Iso, Front, Back, Left, Right, Top, Bottom };

// The view named by text (iso, front, back, left, right, top, bottom); nothing for another text.
std::optional<RenderView> ParseRenderView(std::string_view name);

// What to draw: count consecutive 50-byte records, of which only the three vertices are read,
// and either one colour per facet or one colour for all. Colours are 0xRRGGBB.
struct RenderMesh {
  const uint8_t* records = nullptr;
  uint64_t count = 0;
  const uint32_t* colors = nullptr;  // count colours, or null: every facet has baseColor
  uint32_t baseColor = 0xC8C8C8;
};

struct RenderSettings {
  uint32_t width = 512;
  uint32_t height = 512;
  RenderView view = RenderView::Iso;
  bool transparent = false;       // RGBA with alpha 0 where nothing is drawn; otherwise RGB
  uint32_t background = 0xFFFFFF;  // 0xRRGGBB, for an opaque image
  unsigned threads = 1;            // the image is the same for every count
};

struct RenderStats {
  uint64_t skipped = 0;  // facets with a coordinate that is not a finite number
  uint64_t drawn = 0;    // facets that covered at least one sample
};

class Rasterizer {
 public:
  static constexpr uint32_t kMaxSide = 8192;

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
