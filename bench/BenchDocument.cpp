// Documents and facets for the benchmark suites, made the way a host makes them.
#include "BenchDocument.h"

#include "NewDocument.h"
#include "ZEVARGBColor.h"
#include "ZEVASTLDatBody.h"
#include "ZEVASTLEntryPoints.h"
#include "ZEVASTLFormat.h"

#include <mutex>

namespace zevabench {

// Opens reading and writing documents through the host kit's factories and turns packed facet
// records into facet objects to fill them. Both document functions call LoadPlugin first, so their
// callers need not. MakeFacets supplies the input of saves, and CountFacets adds up what a read
// delivered.
void LoadPlugin() {
  static std::once_flag once;
  // Concurrent first callers wait here until the loader has returned; if it throws, the flag stays
  // unset and the next call tries again.
  std::call_once(once, [] { ZEVASTLLoader(); });
}

Document NewReadDocument(const std::string& path, uint32_t threads) {
  LoadPlugin();
  return zevahost::NewReadDocumentAs<ZEVASTLDocument>(&ZEVASTLCreateReadDocument, path, {.threads = threads}).document;
}

Document NewWriteDocument(const std::string& path, bool text, bool flush, uint32_t threads) {
  LoadPlugin();
  const zevahost::WriteOptions options{.form = text ? ZEVASTLFileFormatText : ZEVASTLFileFormatBinary,
                                       .durable = flush,
                                       .threads = threads};
  return zevahost::NewWriteDocumentAs<ZEVASTLDocument>(&ZEVASTLCreateWriteDocument, path, options).document;
}

ZEVADynamicArray<ZEVASTLDatFacet> MakeFacets(const std::vector<uint8_t>& records) {
  using namespace ZEVASTLFormat;
  ZEVADynamicArray<ZEVASTLDatFacet> facets;
  // The division rounds down, so bytes after the last whole record are ignored: 120 bytes of
  // 50-byte records give 2 facets.
  const size_t count = records.size() / kRecordSize;
  facets.Reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const Record r = LoadRecord(records.data() + i * kRecordSize);
    auto* facet = new ZEVASTLDatFacet(ZEVAVector(r.values[0], r.values[1], r.values[2]),
                                      ZEVAPoint3D(r.values[3], r.values[4], r.values[5]),
                                      ZEVAPoint3D(r.values[6], r.values[7], r.values[8]),
                                      ZEVAPoint3D(r.values[9], r.values[10], r.values[11]));
    // A facet whose word carries no colour gets no SetColor call and stays as its constructor left
    // it.
    if (Red0Green5Blue10HasColor(r.attribute)) {
      ZEVARGBColor colour = DecodeRed0Green5Blue10(r.attribute);
      ZEVARGBColor* given = &colour;
      facet->SetColor(given);
    }
    facets.Add(facet);
  }
  return facets;
}

uint64_t CountFacets(const ZEVADynamicArray<ZEVASTLDatBody>& bodies) {
  uint64_t count = 0;
  for (const ZEVASTLDatBody* body : bodies) count += body->GetFacetCount();
  return count;
}

}  // namespace zevabench
