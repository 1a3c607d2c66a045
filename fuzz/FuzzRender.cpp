// Fuzz target: the rasterizer draws arbitrary records (any floats: NaN, infinities, denormals,
// huge and tiny boxes) without a fault, and draws the same image with one thread and with three,
// with every facet drawn everywhere and with what cannot show left out, and with the tiles' lists
// kept and made a few tiles at a time.
#include "Rasterizer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr size_t kMaxInput = size_t{1} << 20;
constexpr size_t kSkipped = 84;  // a binary file's header and count, when the input is a file
constexpr size_t kRecord = 50;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

}  // namespace

// The first byte chooses the view (bits 0-2), a transparent background (bit 3) and one colour per
// facet (bit 4); the second the image's width and the third its height, 1 to 64 pixels, so that
// partial tiles and one-pixel images come up. The rest, after a binary file's 84 bytes when there
// are that many, is records.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > kMaxInput) return 0;
  zevastl::RenderSettings settings;
  settings.view = static_cast<zevastl::RenderView>((data[0] & 7) % 7);
  settings.transparent = (data[0] & 8) != 0;
  settings.width = 1 + data[1] % 64;
  settings.height = 1 + data[2] % 64;
  settings.background = 0x336699;
  const uint8_t* records = data + 3;
  size_t bytes = size - 3;
  if (bytes >= kSkipped) {
    records += kSkipped;
    bytes -= kSkipped;
  }
  zevastl::RenderMesh mesh;
  mesh.records = records;
  mesh.count = bytes / kRecord;
  std::vector<uint32_t> colors(mesh.count);
  for (size_t i = 0; i < colors.size(); ++i) colors[i] = 0x010203u * static_cast<uint32_t>(i % 83);
  if (data[0] & 16) mesh.colors = colors.data();

  settings.threads = 1;
  zevastl::RenderStats one;
  const std::vector<uint8_t> single = zevastl::Rasterizer::RenderImage(mesh, settings, &one);
  Check(single.size() == size_t{settings.width} * settings.height * zevastl::Rasterizer::Channels(settings),
        "the image is not width x height pixels");
  Check(one.skipped + one.drawn <= mesh.count, "more facets counted than given");
  settings.threads = 3;
  zevastl::RenderStats three;
  Check(zevastl::Rasterizer::RenderImage(mesh, settings, &three) == single, "threads changed the image");
  Check(three.skipped == one.skipped && three.drawn == one.drawn, "threads changed the counts");
  // The first byte's bit 5 draws the reference with the lists made a few tiles at a time.
  zevastl::RenderSettings everything = settings;
  everything.threads = 1;
  everything.skipHidden = false;
  everything.listBudget = (data[0] & 32) ? 64 : UINT64_MAX;
  zevastl::RenderStats all;
  Check(zevastl::Rasterizer::RenderImage(mesh, everything, &all) == single, "leaving out hidden facets changed the image");
  Check(all.drawn == one.drawn && all.twins == 0 && all.hiddenInTiles == 0, "drawing everything changed the counts");
  settings.listBudget = 256;
  Check(zevastl::Rasterizer::RenderImage(mesh, settings) == single, "lists made a few tiles at a time changed the image");
  if (settings.transparent && one.drawn == 0)
    for (size_t i = 3; i < single.size(); i += 4) Check(single[i] == 0, "alpha where nothing was drawn");
  return 0;
}
