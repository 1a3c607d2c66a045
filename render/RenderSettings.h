// What a rendering takes and gives: the mesh, the view and the image asked for, and the counts
// of what was drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zevastl {

// The longest side of an image, in pixels.
inline constexpr uint32_t kRenderMaxSide = 8192;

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
  // The most memory the tiles' lists of facets take. The lists grow with facets times tiles; a
  // model whose lists would take more is drawn a group of tiles at a time instead, walking its
  // facets once for each group. The image is the same.
  uint64_t listBudget = uint64_t{16} << 20;
  // Leaves out what could not show: a facet the same on the sample grid as an earlier one, and in
  // a tile, or a block of 8 x 8 pixels, a facet that nearer ones already cover entirely. The image is the same either way;
  // off, every facet is drawn everywhere, for tests that show it.
  bool skipHidden = true;
};

struct RenderStats {
  uint64_t skipped = 0;  // facets with a coordinate that is not a finite number
  uint64_t drawn = 0;    // facets that covered at least one sample
  uint64_t twins = 0;    // of those, facets left out as the same as an earlier one
  uint64_t hiddenInTiles = 0;  // tiles a facet was left out of, as nearer ones covered it there
};

}  // namespace zevastl
