// Documents and facets for the benchmark suites, made the way a host makes them.
#include "BenchDocument.h"

#include "ZEVAFile.h"
#include "ZEVAOption.h"
#include "ZEVARGBColor.h"
#include "ZEVASTLDatBody.h"
#include "ZEVASTLEntryPoints.h"
#include "ZEVASTLFormat.h"
#include "ZEVASTLOptionDoc.h"
#include "ZEVAString.h"

#include <mutex>

namespace zevabench {

void LoadPlugin() {
  static std::once_flag once;
  std::call_once(once, [] { ZEVASTLLoader(); });
}

DocumentPtr NewReadDocument(const std::string& path) {
  LoadPlugin();
  ZEVADocument* made = nullptr;
  if (ZEVASTLCreateReadDocument(&made) != 0 || !made) return nullptr;
  DocumentPtr document(static_cast<ZEVASTLDocument*>(made));
  document->SetFileHandle(ZEVAFileHandle(new ZEVAFile(ZEVAFilePath(path.c_str()))));
  return document;
}

DocumentPtr NewWriteDocument(const std::string& path, bool text, bool flush) {
  LoadPlugin();
  ZEVADocument* made = nullptr;
  if (ZEVASTLCreateWriteDocument(&made) != 0 || !made) return nullptr;
  DocumentPtr document(static_cast<ZEVASTLDocument*>(made));
  document->SetFileHandle(ZEVAFileHandle(new ZEVAFile(ZEVAFilePath(path.c_str()))));
  // The user's save-mode values: 0 text, 2 binary.
  document->SetUserOption(ZEVAString("*.Writer.SaveMode"), ZEVAValue(int32_t{text ? 0 : 2}));
  document->SetUserOption(ZEVAString(ZEVASTLOptionDoc::kFlushToDiskUserKey), ZEVAValue(flush));
  document->ProcessUserOptions();
  return document;
}

ZEVADynamicArray<ZEVASTLDatFacet> MakeFacets(const std::vector<uint8_t>& records) {
  using namespace ZEVASTLFormat;
  ZEVADynamicArray<ZEVASTLDatFacet> facets;
  const size_t count = records.size() / kRecordSize;
  facets.Reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const Record r = LoadRecord(records.data() + i * kRecordSize);
    auto* facet = new ZEVASTLDatFacet(ZEVAVector(r.values[0], r.values[1], r.values[2]),
                                      ZEVAPoint3D(r.values[3], r.values[4], r.values[5]),
                                      ZEVAPoint3D(r.values[6], r.values[7], r.values[8]),
                                      ZEVAPoint3D(r.values[9], r.values[10], r.values[11]));
    if (Red0Green5Blue10HasColor(r.attribute)) {
      ZEVARGBColor colour = DecodeRed0Green5Blue10(r.attribute);
      ZEVARGBColor* given = &colour;
      facet->SetColor(given);
    }
    facets.Add(facet);
  }
  return facets;
}

void FreeFacets(ZEVADynamicArray<ZEVASTLDatFacet>& facets) {
  for (ZEVASTLDatFacet* facet : facets) delete facet;
  facets.Clear();
}

uint64_t CountFacets(const ZEVADynamicArray<ZEVASTLDatBody>& bodies) {
  uint64_t count = 0;
  for (const ZEVASTLDatBody* body : bodies) count += body->GetFacetCount();
  return count;
}

}  // namespace zevabench
