// The parts of a mesh held as 50-byte STL records (facets joined by shared edges), labelled as the
// repair's unconnected step finds them, for splitting a mesh into its parts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zevastl::editing {

struct PartLabels {
  // For each facet, its part: 0 for the largest, ties going to the part whose first facet comes
  // first.
  std::vector<uint32_t> part;
  std::vector<uint64_t> sizes;  // facets of each part, in that order
};

// Labels count records (the caller keeps them; only read). Two facets are in one part when a chain
// of facets joins them, each sharing an edge (two vertices equal as floats, -0 equal to 0) with the
// next, through any number of facets at an edge; a facet that shares no edge (a degenerate or
// non-finite one among them) is a part of its own. Throws std::bad_alloc when the working memory
// cannot be had, std::length_error for more facets than the vertex numbers reach (above 1,431,655,764).
PartLabels LabelParts(const uint8_t* records, uint64_t count);

// One mesh of a merge: its records as read, and how their attribute words carry colours.
struct MergeSource {
  const uint8_t* records = nullptr;
  uint64_t count = 0;
  bool binary = false;      // a text file's records carry no colour
  int32_t colorFormat = 2;  // ZEVASTLColorFormat: 0 RGB, 1 BGR, 2 none
  std::optional<std::array<int32_t, 4>> defaultColor;
};

struct Merged {
  std::vector<uint8_t> records;  // every source's records, one after another
  // For a binary output: the default colour (the first source's that has one), and whether any
  // facet or default carries a colour; without one the words are 0, which every reader takes for
  // none.
  std::optional<std::array<int32_t, 4>> defaultColor;
  bool colored = false;
};

// The sources' records one after another. With colors, for a binary output, every attribute word
// is made to carry its facet's colour in the writer's layout (red in the low bits, bit 15 clear,
// under a colour marker): its own colour, else its source's default colour where that is not the
// merged default; a facet without either gets the word for "no colour" (bit 15), or 0 when nothing
// is coloured. Without colors the words stay as they are. Throws std::bad_alloc.
Merged MergeRecords(const std::vector<MergeSource>& sources, bool colors);

}  // namespace zevastl::editing
