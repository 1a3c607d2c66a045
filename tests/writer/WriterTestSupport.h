// Helpers of the writer suites: writing documents, facets, and the expected bytes of a file.
#pragma once

#include "PluginDocuments.h"
#include "TestSupport.h"
#include "ZEVAFile.h"
#include "ZEVAOption.h"
#include "ZEVARGBColor.h"
#include "ZEVASTLDatFacet.h"
#include "ZEVASTLDocument.h"
#include "ZEVASTLEntryPoints.h"
#include "ZEVASTLOptionDoc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace writertest {

// Normal x y z, then vertices 1, 2, 3, each x y z.
using Values = std::array<double, 12>;

using zevatest::NewBareDocument;
using zevatest::NewReadDocument;
using zevatest::NewWriteDocument;
using zevatest::STLDocument;

inline ZEVAFileHandle FileAt(const std::string& path) { return ZEVAFileHandle(new ZEVAFile(ZEVAFilePath(path))); }

inline void SetTranslateAttributes(bool on) {
  ZEVASTLOptionDoc::_pTranslateAttributes.load()->SetValue(ZEVAValue(on));
}

inline ZEVASTLDatFacet* MakeFacet(const Values& v, const ZEVARGBColor* color = nullptr) {
  auto* facet = new ZEVASTLDatFacet(ZEVAVector(v[0], v[1], v[2]), ZEVAPoint3D(v[3], v[4], v[5]),
                                    ZEVAPoint3D(v[6], v[7], v[8]), ZEVAPoint3D(v[9], v[10], v[11]));
  ZEVARGBColor* given = const_cast<ZEVARGBColor*>(color);
  facet->SetColor(given);
  return facet;
}

// The document owns the facets from here on.
inline void AddFacets(ZEVASTLDocument& document, const std::vector<ZEVASTLDatFacet*>& facets) {
  ZEVADynamicArray<ZEVASTLDatFacet> list;
  for (ZEVASTLDatFacet* facet : facets) list.Add(facet);
  ASSERT_EQ(document.AddFacets(list), 0u);
}

// The document owns the copy it is given.
inline void GiveFacetBuffer(ZEVASTLDocument& document, const std::string& bytes, uint64_t size, uint64_t count) {
  auto* data = new uint8_t[bytes.size() + 1];
  std::copy(bytes.begin(), bytes.end(), data);
  ASSERT_EQ(document.SetFacetBuffer(data, size, count), 0u);
}

inline std::string Le32(uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
          static_cast<char>(v >> 24)};
}
inline std::string Le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// The header the writer makes: the text, then the marker and colour bytes or blanks, then blanks.
inline std::string ExpectedHeader(bool translate, const std::array<uint8_t, 4>& rgba) {
  std::string header = "QUORVAL OMNIXEL STL WRITER ";
  if (translate) {
    header += "COLOR=";
    for (uint8_t c : rgba) header += static_cast<char>(c);
  }
  header.resize(80, ' ');
  return header;
}

// A record of distinct bytes, so that any shift or loss shows.
inline std::string PatternRecords(size_t records, uint8_t seed) {
  std::string bytes(records * 50, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return bytes;
}

// Every suite starts with the options registered, colour translation on and no save mode from
// the environment, and leaves translation on.
class WriterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ZEVASTLLoader();
    ::unsetenv("OMX_SAVE_MODE");
    SetTranslateAttributes(true);
  }
  void TearDown() override { SetTranslateAttributes(true); }

  std::string Bytes(const std::string& path) const { return zevatest::ReadFileText(path); }

  zevatest::TempDir dir_;
  zevahost::EventCapture events_;
};

}  // namespace writertest
