// The part labels split uses: parts joined through shared edges only, numbered largest first with
// ties by first facet, and facets that share no edge each alone.
#include "ZevastlParts.h"

#include "ZEVASTLFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

using zevastl::editing::LabelParts;
using P = std::array<float, 3>;
using Tri = std::array<P, 3>;

// Packs one fixed-size record per facet, in mesh order, so facet i starts at i * kRecordSize.
std::vector<uint8_t> Records(const std::vector<Tri>& mesh) {
  std::vector<uint8_t> bytes(mesh.size() * ZEVASTLFormat::kRecordSize);
  for (size_t i = 0; i < mesh.size(); ++i) {
    // Zero initialisation leaves the normal in values[0..2] and the attribute at zero; corners
    // start at index 3, so the y of corner 2 lands in values[3 + 6 + 1] = values[10].
    ZEVASTLFormat::Record r{};
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c) r.values[3 + 3 * k + c] = mesh[i][k][c];
    ZEVASTLFormat::StoreRecord(bytes.data() + i * ZEVASTLFormat::kRecordSize, r);
  }
  return bytes;
}

// A tetrahedron at x offset dx: four facets, all joined.
std::vector<Tri> Tetrahedron(float dx) {
  // The four corners give six edges, each used by exactly two of the facets, which is what makes
  // them one part of size 4.
  const P a{dx, 0, 0}, b{dx + 1, 0, 0}, c{dx, 1, 0}, d{dx, 0, 1};
  return {{a, c, b}, {a, b, d}, {a, d, c}, {b, c, d}};
}

// part holds the expected label of each facet in mesh order, and sizes[p] the number of facets
// labelled p, so the sizes never increase from one part to the next.
struct LabelCase {
  const char* name;
  std::vector<Tri> mesh;
  std::vector<uint32_t> part;
  std::vector<uint64_t> sizes;
};

// Keeps the order of the pieces, because facet indices decide both the expected labels and how
// ties between equal parts are broken.
std::vector<Tri> Join(std::vector<std::vector<Tri>> pieces) {
  std::vector<Tri> out;
  for (auto& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

// With the lone facet before a tetrahedron, facet 0 gets label 1 and the other four label 0, since
// size counts before position.
TEST(LabelParts, NumbersPartsLargestFirstWithTiesByFirstFacet) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Tri lone{{{10, 0, 0}, {11, 0, 0}, {10, 1, 0}}};
  // Two facets that meet only at a corner are two parts.
  const Tri cornerA{{{20, 0, 0}, {21, 0, 0}, {20, 1, 0}}}, cornerB{{{20, 0, 0}, {19, 0, 0}, {20, -1, 0}}};
  // A strip of two facets sharing an edge.
  const Tri stripA{{{30, 0, 0}, {31, 0, 0}, {30, 1, 0}}}, stripB{{{31, 0, 0}, {31, 1, 0}, {30, 1, 0}}};
  // Its edge from (30, 0, 0) to (31, 0, 0) is also an edge of stripA, yet the repeated corner must
  // keep it from joining the strip.
  const Tri degenerate{{{30, 0, 0}, {30, 0, 0}, {31, 0, 0}}};
  // Its two finite corners span the very edge that stripA and stripB share, so accepting that edge
  // would pull this facet into their part.
  const Tri nonFinite{{{nan, 0, 0}, {31, 0, 0}, {30, 1, 0}}};
  // -0 and 0 are one coordinate, so these two share an edge.
  const Tri zeroA{{{0, 5, 0}, {1, 5, 0}, {0, 6, 0}}}, zeroB{{{-0.0f, 5, 0}, {0, 6, 0}, {-1, 5, 0}}};
  const LabelCase cases[] = {
      {"empty", {}, {}, {}},
      {"one tetrahedron", Tetrahedron(0), {0, 0, 0, 0}, {4}},
      {"the larger part first although it comes later", Join({{lone}, Tetrahedron(0)}), {1, 0, 0, 0, 0}, {4, 1}},
      {"equal parts in the order of their first facets", Join({Tetrahedron(5), Tetrahedron(0)}),
       {0, 0, 0, 0, 1, 1, 1, 1}, {4, 4}},
      {"a shared corner joins nothing", {cornerA, cornerB}, {0, 1}, {1, 1}},
      {"interleaved facets of two parts", {stripA, lone, stripB}, {0, 1, 0}, {2, 1}},
      {"degenerate and non-finite facets alone", {stripA, degenerate, nonFinite, stripB}, {0, 1, 2, 0}, {2, 1, 1}},
      {"minus zero meets zero", {zeroA, zeroB}, {0, 0}, {2}},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> records = Records(c.mesh);
    // The empty case passes a count of 0 with a pointer that may be null, as data() of an empty
    // vector allows.
    const zevastl::editing::PartLabels labels = LabelParts(records.data(), c.mesh.size());
    EXPECT_EQ(labels.part, c.part);
    EXPECT_EQ(labels.sizes, c.sizes);
  }
}

std::vector<uint8_t> Words(const std::vector<uint16_t>& words) {
  // Every facet has the same shape because the merge test compares only attribute words; the word
  // at index i goes into record i.
  std::vector<Tri> mesh(words.size(), Tri{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
  std::vector<uint8_t> bytes = Records(mesh);
  for (size_t i = 0; i < words.size(); ++i)
    ZEVASTLFormat::StoreLE16(bytes.data() + i * ZEVASTLFormat::kRecordSize + ZEVASTLFormat::kAttributeOffset, words[i]);
  return bytes;
}

// Reads back what Words stores, one word per record in record order, so that merged output can be
// compared as a plain list.
std::vector<uint16_t> WordsOf(const std::vector<uint8_t>& bytes) {
  std::vector<uint16_t> words;
  for (size_t i = 0; i < bytes.size() / ZEVASTLFormat::kRecordSize; ++i)
    words.push_back(ZEVASTLFormat::LoadLE16(bytes.data() + i * ZEVASTLFormat::kRecordSize + ZEVASTLFormat::kAttributeOffset));
  return words;
}

TEST(MergeRecords, TranslatesEachSourcesColoursToTheWritersLayout) {
  using zevastl::editing::MergeSource;
  const std::array<int32_t, 4> red{248, 0, 0, 255}, blue{0, 0, 248, 255};
  const uint16_t redRgb = ZEVASTLFormat::EncodeRed0Green5Blue10(248, 0, 0);
  const uint16_t blueRgb = ZEVASTLFormat::EncodeRed0Green5Blue10(0, 0, 248);
  const uint16_t redBgr = ZEVASTLFormat::EncodeBlue0Green5Red10(248, 0, 0);
  const uint16_t none = ZEVASTLFormat::kRed0Green5Blue10NoColor;
  // A default colour's channels are bytes, which go into the word as a decoded colour's do.
  const uint16_t blueDefault = ZEVASTLFormat::ReencodeRed0Green5Blue10(0, 0, 248);
  // One input of the merge. In the cases, format 1 goes with BGR words, 0 with RGB words beside a
  // default colour, and 2 with sources whose words do not count as colours.
  struct Source {
    std::vector<uint16_t> words;
    bool binary;
    int32_t format;
    std::optional<std::array<int32_t, 4>> defaultColor;
  };
  // words lists the expected result over all sources in order, one per facet, and defaultColor is
  // the default expected for the merged mesh.
  struct Case {
    const char* name;
    std::vector<Source> sources;
    std::vector<uint16_t> words;
    std::optional<std::array<int32_t, 4>> defaultColor;
  };
  // Once any facet is coloured, an uncoloured one must carry the no-colour word instead of 0. In
  // the last case the merged default is red, so the second source's facet without a colour would
  // turn red; its own default, blue, is written into the word, while redRgb passes unchanged.
  const Case cases[] = {
      {"nothing coloured: words 0", {{{0, 0x8000}, true, 2, {}}, {{7}, false, 2, {}}}, {0, 0, 0}, {}},
      {"a BGR colour in the RGB layout, a text facet without",
       {{{redBgr, 0x0000}, true, 1, {}}, {{0}, false, 2, {}}}, {redRgb, none, none}, {}},
      {"the first default colour stays the default", {{{none, blueRgb}, true, 0, red}, {{none}, true, 0, red}},
       {none, blueRgb, none}, red},
      {"another default colour becomes the facets' own", {{{none}, true, 0, red}, {{none, redRgb}, true, 0, blue}},
       {none, blueDefault, redRgb}, red},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Owns the record buffers that the sources refer to, so it has to outlive both MergeRecords
    // calls below.
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<MergeSource> sources;
    for (const Source& s : c.sources) bytes.push_back(Words(s.words));
    for (size_t i = 0; i < c.sources.size(); ++i)
      sources.push_back({bytes[i].data(), c.sources[i].words.size(), c.sources[i].binary, c.sources[i].format,
                         c.sources[i].defaultColor});
    const zevastl::editing::Merged merged = zevastl::editing::MergeRecords(sources, true);
    EXPECT_EQ(WordsOf(merged.records), c.words);
    EXPECT_EQ(merged.defaultColor, c.defaultColor);
    // Without colours the words go as they came.
    std::vector<uint16_t> raw;
    for (const Source& s : c.sources) raw.insert(raw.end(), s.words.begin(), s.words.end());
    // In the first case this keeps 0, 0x8000 and 7, where the merge with colours gives three
    // zeros.
    EXPECT_EQ(WordsOf(zevastl::editing::MergeRecords(sources, false).records), raw);
  }
}

}  // namespace
