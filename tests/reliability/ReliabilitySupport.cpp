// Helpers of the reliability suites.
#include "ReliabilitySupport.h"

#include "ZEVAOption.h"
#include "ZEVASTLDatBody.h"
#include "ZEVASTLDatFacet.h"
#include "ZEVASTLEntryPoints.h"
#include "ZEVASTLFormat.h"
#include "ZEVASTLOptionDoc.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace reliabilitytest {

// The loader has to run first: the option is reached through a pointer that is used at once,
// without a test for null.
void SetOptions(bool translate, bool stringent) {
  ZEVASTLLoader();
  ZEVASTLOptionDoc::_pTranslateAttributes.load()->SetValue(ZEVAValue(translate));
  ZEVASTLOptionDoc::_stringentFormatCheck.store(stringent);
}

// Seed 7, index 0 and k 0 give 28693 - 32768 = -4075, which over 64 is -63.671875. The remainder
// is taken before the change to signed, so results run from -512 to just under 512.
Values FacetValues(uint32_t seed, uint32_t index) {
  Values values;
  // Multiples of 1/64 below 2^16 are exact in float, and seed and index both show in them.
  for (size_t k = 0; k < values.size(); ++k)
    values[k] = static_cast<double>(static_cast<int32_t>((seed * 4099 + index * 13 + k * 7) % 65536) - 32768) / 64.0;
  return values;
}

namespace {

// A colour per facet with red at 128 or more, so that its attribute word is never 0.
ZEVARGBColor FacetColor(uint32_t seed, uint32_t index) {
  // Seed 7 and index 125 give red 128 + 132 % 128 = 132. Green and blue may be 0; red may not.
  return ZEVARGBColor(static_cast<uint16_t>(128 + (seed + index) % 128), static_cast<uint16_t>((index * 37) % 256),
                      static_cast<uint16_t>((seed * 91) % 256), 255);
}

}  // namespace

void AddFacets(ZEVASTLDocument& document, uint32_t seed, uint32_t count, bool colored) {
  ZEVADynamicArray<ZEVASTLDatFacet> list;
  list.Reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const Values v = FacetValues(seed, i);
    auto* facet = new ZEVASTLDatFacet(ZEVAVector(v[0], v[1], v[2]), ZEVAPoint3D(v[3], v[4], v[5]),
                                      ZEVAPoint3D(v[6], v[7], v[8]), ZEVAPoint3D(v[9], v[10], v[11]));
    ZEVARGBColor color = FacetColor(seed, i);
    // Null stands for a facet without a colour.
    ZEVARGBColor* given = colored ? &color : nullptr;
    facet->SetColor(given);
    list.Add(facet);
  }
  document.AddFacets(list);
}

uint8_t* MakeRecords(uint32_t seed, uint32_t count) {
  // Widened before multiplying, so a large count does not wrap in 32 bits. The caller takes over
  // the array.
  auto* data = new uint8_t[size_t{count} * ZEVASTLFormat::kRecordSize];
  for (uint32_t i = 0; i < count; ++i) {
    const Values v = FacetValues(seed, i);
    // The braces zero the whole record, and the loop fills only its values, so the attribute word
    // stays 0.
    ZEVASTLFormat::Record record{};
    for (size_t k = 0; k < v.size(); ++k) record.values[k] = static_cast<float>(v[k]);
    ZEVASTLFormat::StoreRecord(data + size_t{i} * ZEVASTLFormat::kRecordSize, record);
  }
  return data;
}

// Flattens the bodies in order, so a test can compare facets by position.
std::vector<FacetValue> Facets(const ZEVADynamicArray<ZEVASTLDatBody>& bodies) {
  std::vector<FacetValue> facets;
  for (const ZEVASTLDatBody* body : bodies) {
    for (size_t i = 0; i < body->GetFacetCount(); ++i) {
      const ZEVASTLDatFacet& facet = *body->GetFacet(i);
      ZEVAVector normal;
      ZEVAPoint3D v[3];
      facet.GetNormal(normal);
      facet.GetVertices(v[0], v[1], v[2]);
      FacetValue value{};
      for (size_t c = 0; c < 3; ++c) {
        value.values[c] = normal[c];
        // Same layout as FacetValues: the z (c = 2) of the second vertex (k = 1) lands at 3 + 3 +
        // 2 = 8.
        for (size_t k = 0; k < 3; ++k) value.values[3 + 3 * k + c] = v[k][c];
      }
      ZEVARGBColor color;
      facet.GetColor(color);
      value.hasColor = color.IsValid();
      value.red = color.Red();
      value.green = color.Green();
      value.blue = color.Blue();
      facets.push_back(value);
    }
  }
  return facets;
}

// Whole lines are added until size is reached, then the excess is cut: for 15 bytes, two lines of
// 11 make 22 and 7 go. The numbers make a misplaced block show up.
std::string OldContent(size_t size) {
  std::string content;
  content.reserve(size + 32);
  for (uint32_t line = 0; content.size() < size; ++line) content += "old line " + std::to_string(line) + "\n";
  content.resize(size);
  return content;
}

std::string BackupBeside(const std::string& name) { return "." + name + ".zevastl-backup"; }

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // The iterator gives no fixed order. Names with a leading dot are listed too, so leftover
  // backups are seen.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Describe(uint32_t result, const std::vector<zevahost::CapturedEvent>& events) {
  char code[32];
  std::snprintf(code, sizeof code, "result=0x%x\n", result);
  return code + DescribeEvents(events);
}

std::string DescribeEvents(const std::vector<zevahost::CapturedEvent>& events) {
  std::string text;
  for (const zevahost::CapturedEvent& event : events) {
    text += std::string(zevahost::EventKindName(event.kind)) + ": ";
    text += event.text;
    // Adds a line end only where the event's text has none. The kind put in front means text is
    // not empty here, as back() requires.
    if (text.back() != '\n') text += '\n';
  }
  return text;
}

}  // namespace reliabilitytest
