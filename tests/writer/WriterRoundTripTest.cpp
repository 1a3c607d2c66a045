// Files the writer makes, read back by the reading document: colours as quantised, floats and
// doubles bit for bit, and every facet kept when a file changes form.
#include "WriterTestSupport.h"

#include "CaseNames.h"
#include "ZEVASTLDatBody.h"
#include "ZEVASTLFormat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <random>

namespace {

using namespace writertest;

// What a facet holds, as plain values; a colour only when it has one.
struct Read {
  // Twelve numbers: the normal, then the three vertices, x, y, z within each. Comparisons go by
  // index, so this order has to match the one MakeFacet takes its values in.
  Values values;
  std::optional<std::array<int16_t, 4>> color;
};

Read Take(const ZEVASTLDatFacet& facet) {
  Read read;
  ZEVAVector normal;
  ZEVAPoint3D v[3];
  facet.GetNormal(normal);
  facet.GetVertices(v[0], v[1], v[2]);
  read.values = {normal[0], normal[1], normal[2], v[0][0], v[0][1], v[0][2],
                 v[1][0],   v[1][1],   v[1][2],   v[2][0], v[2][1], v[2][2]};
  ZEVARGBColor color;
  facet.GetColor(color);
  if (color.IsValid()) {
    std::array<int16_t, 4> rgba;
    color.GetRGBA(rgba[0], rgba[1], rgba[2], rgba[3]);
    read.color = rgba;
  }
  return read;
}

// Every facet of every body, in file order.
std::vector<Read> ReadFacets(ZEVASTLDocument& document, size_t* bodies = nullptr) {
  std::vector<Read> facets;
  const ZEVADynamicArray<ZEVASTLDatBody> list = document.GetAllSolidBodies();
  if (bodies) *bodies = list.Count();
  for (ZEVASTLDatBody* body : list)
    for (size_t i = 0; i < body->GetFacetCount(); ++i) facets.push_back(Take(*body->GetFacet(i)));
  return facets;
}

// Copies of a reading document's facets, for a writing document to own.
std::vector<ZEVASTLDatFacet*> CopyFacets(ZEVASTLDocument& document) {
  std::vector<ZEVASTLDatFacet*> copies;
  for (ZEVASTLDatBody* body : document.GetAllSolidBodies())
    for (size_t i = 0; i < body->GetFacetCount(); ++i) copies.push_back(new ZEVASTLDatFacet(*body->GetFacet(i)));
  return copies;
}

// Copies the records into a string of its own; a null pointer gives an empty one. A record is
// twelve 4-byte floats and a 2-byte attribute word, hence 50 bytes for each facet counted.
std::string ReadBuffer(ZEVASTLDocument& document) {
  const uint8_t* data = nullptr;
  uint64_t size = 0, count = 0;
  EXPECT_EQ(document.GetFacetBuffer(data, size, count), 0u);
  EXPECT_EQ(size, 50 * count);
  return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
}

// What a number becomes on its way through a binary file: cut to a float, then widened again.
// 1e300 turns into infinity and 5e-324 into 0, while 1.0 stays as it is.
Values Narrowed(const Values& values) {
  Values narrowed;
  for (size_t i = 0; i < values.size(); ++i) narrowed[i] = static_cast<float>(values[i]);
  return narrowed;
}

// Compares bit patterns, as == would let -0.0 pass for 0.0. A NaN need only come back as some NaN:
// it equals nothing, and its exact bits are not part of what is checked.
void ExpectSameBits(const Values& actual, const Values& expected) {
  for (size_t i = 0; i < expected.size(); ++i) {
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(actual[i])) << "value " << i;
    } else {
      EXPECT_EQ(std::bit_cast<uint64_t>(actual[i]), std::bit_cast<uint64_t>(expected[i]))
          << "value " << i << ": " << actual[i] << " != " << expected[i];
    }
  }
}

// Doubles of every kind: ordinary, huge, tiny, subnormal, signed zeros, infinities.
std::vector<Values> AwkwardValues(size_t facets, uint32_t seed) {
  std::mt19937_64 random(seed);
  std::vector<Values> all;
  const double fixed[] = {0.0,     -0.0,    1.0,     -1.0,    0.1,     1.0 / 3,
                          1e300,   -1e-300, 5e-324,  -5e-324, 2.2250738585072014e-308,
                          123456789.123456789,      std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  // Counts on across facets: the 15 fixed values fill the first facet and three numbers of the
  // second, and random ones follow. With fewer than two facets some of the fixed values would go
  // untested.
  size_t next = 0;
  for (size_t f = 0; f < facets; ++f) {
    Values v;
    for (double& x : v) {
      if (next < std::size(fixed)) {
        x = fixed[next++];
      } else {
        // Any finite bit pattern, then some plain coordinates of a model's size.
        do x = std::bit_cast<double>(random()); while (!std::isfinite(x));
        // About half the random numbers are replaced by whole multiples of 1/1024 between
        // -976.5625 and 976.5625. These fit a float exactly, as the whole number stays below 2^24.
        if (random() % 2) x = std::ldexp(static_cast<double>(random() % 2000001) - 1000000.0, -10);
      }
    }
    all.push_back(v);
  }
  return all;
}

class WriterRoundTripTest : public WriterFixture {
 protected:
  // Writes the facets to a file in the test's folder and returns its path; the document is gone by
  // then, so the file can be read at once. The colours go by index and may be fewer than the
  // facets: those past the end get none.
  std::string Save(const std::vector<Values>& facets, ZEVASTLFileFormat mode, const char* name,
                   const std::vector<const ZEVARGBColor*>& colors = {}) {
    const std::string path = dir_.File(name);
    STLDocument document = NewWriteDocument(path, mode);
    std::vector<ZEVASTLDatFacet*> made;
    for (size_t i = 0; i < facets.size(); ++i) made.push_back(MakeFacet(facets[i], i < colors.size() ? colors[i] : nullptr));
    AddFacets(*document, made);
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this function has one to
    // return.
    EXPECT_EQ(document->DoSave(), 0u);
    return path;
  }
};

// ---- colours ----

struct ColorCase {
  const char* name;
  std::optional<ZEVARGBColor> written;
  std::optional<std::array<int16_t, 4>> read;  // none: the facet reads back without colour
};

// A component comes back as a step of 0 to 31 times 8, and the expected numbers fit a cut, not a
// rounding: 128 * 31 / 255 is 15.56, cut to 15 and read as 120. So 9 gives 1 and reads as 8, while
// 8 gives 0. With all three at 0 no colour is left, and black reads like none at all. Whatever
// alpha was given, 0 is read.
const ColorCase kColorCases[] = {
    {"red", ZEVARGBColor(255, 0, 0, 255), std::array<int16_t, 4>{248, 0, 0, 0}},
    {"white", ZEVARGBColor(255, 255, 255, 255), std::array<int16_t, 4>{248, 248, 248, 0}},
    {"grey 191", ZEVARGBColor(191, 191, 191, 255), std::array<int16_t, 4>{184, 184, 184, 0}},
    {"128 64 32", ZEVARGBColor(128, 64, 32, 255), std::array<int16_t, 4>{120, 56, 24, 0}},
    {"blue, alpha 0", ZEVARGBColor(0, 0, 255, 0), std::array<int16_t, 4>{0, 0, 248, 0}},
    {"9 9 9", ZEVARGBColor(9, 9, 9, 9), std::array<int16_t, 4>{8, 8, 8, 0}},
    {"8 8 8", ZEVARGBColor(8, 8, 8, 255), std::nullopt},
    {"black", ZEVARGBColor(0, 0, 0, 255), std::nullopt},
    {"no colour", std::nullopt, std::nullopt},
};

// How the colours travel: the first word is what the tested file is saved from, the second how it
// is read. BufferToBodies begins with a file saved from facets, since that is where its buffer
// comes from.
enum class Route { FacetsToBodies, FacetsToBuffer, BufferToBodies };

const char* RouteName(Route route) {
  switch (route) {
    case Route::FacetsToBodies: return "FacetsToBodies";
    case Route::FacetsToBuffer: return "FacetsToBuffer";
    default: return "BufferToBodies";
  }
}

// GoogleTest prints a parameter through this operator. It finds it by argument-dependent lookup,
// so the operator has to share the namespace of Route.
std::ostream& operator<<(std::ostream& out, Route route) { return out << RouteName(route); }

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second testing::Test
// beside the fixture's.
class WriterColorRoundTripTest : public WriterRoundTripTest, public ::testing::WithParamInterface<Route> {};

// The colours a file holds, read back the way the route ends: from bodies, or decoded from the
// buffer's attribute words under the convention the header announces.
TEST_P(WriterColorRoundTripTest, ColoursComeBackAsQuantised) {
  std::vector<Values> values;
  std::vector<const ZEVARGBColor*> colors;
  for (const ColorCase& c : kColorCases) {
    values.push_back({0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0});
    // Points into the static table, so it stays valid after the loop; that needs c to be a
    // reference and not a copy.
    colors.push_back(c.written ? &*c.written : nullptr);
  }
  std::string path = Save(values, ZEVASTLFileFormatBinary, "colours.stl", colors);

  if (GetParam() == Route::BufferToBodies) {
    // Through a facet buffer: read the file into one, save the buffer, read that file.
    STLDocument reading = NewReadDocument(path);
    const std::string buffer = ReadBuffer(*reading);
    ASSERT_EQ(buffer.size(), 50 * values.size());
    // From here path names the second file, so the common part below reads what was saved from the
    // buffer.
    path = dir_.File("colours-from-buffer.stl");
    STLDocument writing = NewWriteDocument(path, ZEVASTLFileFormatBinary);
    GiveFacetBuffer(*writing, buffer, buffer.size(), values.size());
    ASSERT_EQ(writing->DoSave(), 0u);
  }

  STLDocument document = NewReadDocument(path);
  std::vector<std::optional<std::array<int16_t, 4>>> read;
  if (GetParam() == Route::FacetsToBuffer) {
    const std::string buffer = ReadBuffer(*document);
    // Has to hold before the loop, which decodes the words as RGB whatever the document says.
    ASSERT_EQ(document->GetColorFormat(), ZEVASTLColorFormatRGB);
    for (size_t i = 0; i * 50 < buffer.size(); ++i) {
      const auto record = ZEVASTLFormat::LoadRecord(reinterpret_cast<const uint8_t*>(buffer.data()) + 50 * i);
      const ZEVARGBColor color = ZEVASTLFormat::DecodeAttribute(record.attribute, ZEVASTLColorFormatRGB);
      if (!color.IsValid()) {
        // An empty entry keeps the list in step with the table; skipping the facet would shift the
        // ones after it.
        read.emplace_back();
        continue;
      }
      std::array<int16_t, 4> rgba;
      color.GetRGBA(rgba[0], rgba[1], rgba[2], rgba[3]);
      read.emplace_back(rgba);
    }
  } else {
    for (const Read& facet : ReadFacets(*document)) read.push_back(facet.color);
    EXPECT_EQ(document->GetColorFormat(), ZEVASTLColorFormatRGB);
  }
  ASSERT_EQ(read.size(), std::size(kColorCases));
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(kColorCases[i].name);
    EXPECT_EQ(read[i], kColorCases[i].read);
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, WriterColorRoundTripTest,
                         ::testing::Values(Route::FacetsToBodies, Route::FacetsToBuffer, Route::BufferToBodies),
                         zevatest::CaseName());

TEST_F(WriterRoundTripTest, DefaultColourComesBackWithItsAlpha) {
  struct Case {
    const char* name;
    bool translate;
    std::optional<ZEVARGBColor> given;
    ZEVARGBColor read;  // not valid: no default colour
  };
  // The alpha of 40 has to survive here, unlike that of a facet's colour. With no colour given the
  // file still carries one, 191 191 191 255; with translation off even the given one is left out.
  const Case cases[] = {
      {.name = "given", .translate = true, .given = ZEVARGBColor(10, 20, 30, 40), .read = ZEVARGBColor(10, 20, 30, 40)},
      {.name = "fallback", .translate = true, .given = std::nullopt, .read = ZEVARGBColor(191, 191, 191, 255)},
      {.name = "translation off", .translate = false, .given = ZEVARGBColor(10, 20, 30, 40), .read = ZEVARGBColor()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetTranslateAttributes(c.translate);
    const std::string path = dir_.File("default.stl");
    STLDocument writing = NewWriteDocument(path, ZEVASTLFileFormatBinary);
    const ZEVARGBColor red(255, 0, 0, 255);
    AddFacets(*writing, {MakeFacet({0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}, &red)});
    if (c.given) writing->SetDefaultColor(*c.given);
    ASSERT_EQ(writing->DoSave(), 0u);

    // Back on before reading, so that colours missing in the last row cannot be put down to the
    // setting in force while reading.
    SetTranslateAttributes(true);
    STLDocument reading = NewReadDocument(path);
    const std::vector<Read> facets = ReadFacets(*reading);
    ASSERT_EQ(facets.size(), 1u);
    ZEVARGBColor color;
    reading->GetDefaultColor(color);
    EXPECT_EQ(color, c.read);
    // Written without translation: no marker, no letter C, so no colour is taken from the words.
    EXPECT_EQ(reading->GetColorFormat(), c.translate ? ZEVASTLColorFormatRGB : ZEVASTLColorFormatUndetermined);
    EXPECT_EQ(facets[0].color.has_value(), c.translate);
  }
}

// ---- numbers ----

TEST_F(WriterRoundTripTest, BinaryKeepsEveryFloatBitForBit) {
  const std::vector<Values> written = AwkwardValues(500, 7);
  const std::string path = Save(written, ZEVASTLFileFormatBinary, "floats.stl");
  STLDocument document = NewReadDocument(path);
  const std::vector<Read> read = ReadFacets(*document);
  ASSERT_EQ(read.size(), written.size());
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectSameBits(read[i].values, Narrowed(written[i]));
  }
}

TEST_F(WriterRoundTripTest, TextKeepsEveryDoubleBitForBit) {
  std::vector<Values> written = AwkwardValues(500, 11);
  // Added by hand, as AwkwardValues makes none: its random part draws again until the number is
  // finite.
  written.push_back({std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const std::string path = Save(written, ZEVASTLFileFormatText, "doubles.stl");
  STLDocument document = NewReadDocument(path);
  const std::vector<Read> read = ReadFacets(*document);
  ASSERT_EQ(read.size(), written.size());
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectSameBits(read[i].values, written[i]);
    EXPECT_FALSE(read[i].color.has_value());
  }
}

// ---- changing form ----

TEST_F(WriterRoundTripTest, BinaryFileWrittenAsTextKeepsEveryFacet) {
  const std::vector<Values> original = AwkwardValues(300, 3);
  const std::string binary = Save(original, ZEVASTLFileFormatBinary, "source.stl");

  // Both ways start from the floats of the same binary file, so the text, though it could hold the
  // doubles, has to give back the narrowed values.
  for (bool throughBuffer : {false, true}) {
    SCOPED_TRACE(throughBuffer ? "as a facet buffer" : "as facets");
    STLDocument reading = NewReadDocument(binary);
    const std::string text = dir_.File("as-text.stl");
    STLDocument writing = NewWriteDocument(text, ZEVASTLFileFormatText);
    if (throughBuffer) {
      const std::string buffer = ReadBuffer(*reading);
      GiveFacetBuffer(*writing, buffer, buffer.size(), buffer.size() / 50);
    } else {
      AddFacets(*writing, CopyFacets(*reading));
    }
    ASSERT_EQ(writing->DoSave(), 0u);

    STLDocument back = NewReadDocument(text);
    const std::vector<Read> read = ReadFacets(*back);
    EXPECT_EQ(back->GetFileFormat(), ZEVASTLFileFormatText);
    ASSERT_EQ(read.size(), original.size());
    for (size_t i = 0; i < read.size(); ++i) {
      SCOPED_TRACE(i);
      ExpectSameBits(read[i].values, Narrowed(original[i]));
    }
  }
}

TEST_F(WriterRoundTripTest, TextFileWrittenAsBinaryKeepsEveryFacet) {
  // Two solids, as other programs write them; the binary file holds the facets of both.
  std::string text = "solid first\n";
  std::vector<Values> original = AwkwardValues(40, 5);
  for (size_t i = 0; i < original.size(); ++i) {
    // The first solid holds facets 0 to 24 and the second 25 to 39.
    if (i == 25) text += "endsolid first\nsolid second\n";
    const Values& v = original[i];
    char line[1024];
    // 17 significant digits bring back any finite double exactly. Such a number takes at most 24
    // characters, so twelve of them, 288, and the keywords fit the buffer with room to spare.
    std::snprintf(line, sizeof line,
                  "facet normal %.17g %.17g %.17g\nouter loop\nvertex %.17g %.17g %.17g\nvertex %.17g %.17g %.17g\n"
                  "vertex %.17g %.17g %.17g\nendloop\nendfacet\n",
                  v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
    text += line;
  }
  text += "endsolid second\n";
  const std::string source = dir_.Write("two-solids.stl", text);

  // Unlike a binary source, this one holds full doubles. Whether they are narrowed while the
  // buffer is made or while the binary file is written, the same floats must come out.
  for (bool throughBuffer : {false, true}) {
    SCOPED_TRACE(throughBuffer ? "as a facet buffer" : "as facets");
    STLDocument reading = NewReadDocument(source);
    const std::string binary = dir_.File("as-binary.stl");
    STLDocument writing = NewWriteDocument(binary, ZEVASTLFileFormatBinary);
    if (throughBuffer) {
      const std::string buffer = ReadBuffer(*reading);
      GiveFacetBuffer(*writing, buffer, buffer.size(), buffer.size() / 50);
    } else {
      size_t bodies = 0;
      ReadFacets(*reading, &bodies);
      EXPECT_EQ(bodies, 2u);
      AddFacets(*writing, CopyFacets(*reading));
    }
    ASSERT_EQ(writing->DoSave(), 0u);

    STLDocument back = NewReadDocument(binary);
    const std::vector<Read> read = ReadFacets(*back);
    EXPECT_EQ(back->GetFileFormat(), ZEVASTLFileFormatBinary);
    ASSERT_EQ(read.size(), original.size());
    for (size_t i = 0; i < read.size(); ++i) {
      SCOPED_TRACE(i);
      ExpectSameBits(read[i].values, Narrowed(original[i]));
    }
  }
}

}  // namespace
