// Uses the installed headers and libraries: a document from the plug-in's factory, facets handed
// to it, and the base library's strings.
#include "ZEVASTLDatBody.h"
#include "ZEVASTLDocument.h"
#include "ZEVASTLEntryPoints.h"
#include "ZEVASTLFormat.h"
#include "ZEVAString.h"

#include <cstdio>

int main() {
  if (ZEVASTLLoader() != 0) return 1;
  ZEVADocument* document = nullptr;
  if (ZEVASTLCreateWriteDocument(&document) != 0 || !document) return 2;
  auto* stl = static_cast<ZEVASTLDocument*>(document);
  ZEVADynamicArray<ZEVASTLDatFacet> facets;
  facets.Add(
      new ZEVASTLDatFacet(ZEVAVector(0, 0, 1), ZEVAPoint3D(0, 0, 0), ZEVAPoint3D(1, 0, 0), ZEVAPoint3D(0, 1, 0)));
  stl->AddFacets(facets);
  ZEVAString type;
  document->GetType(type);
  const bool ok = type.ToUtf8() == "STL" && stl->GetFacets().Count() == 1 &&
                  ZEVASTLFormat::EncodeRed0Green5Blue10(255, 0, 0) == 0x001F;
  document->LowerReference();
  std::printf("%s\n", ok ? "consumer ok" : "consumer saw wrong answers");
  return ok ? 0 : 3;
}
