// Entry points of the plug-in.
#include "ZEVASTLEntryPoints.h"

#include "ZEVASTLDocument.h"
#include "ZEVASTLOptionDoc.h"

#include <new>

namespace {

uint32_t CreateDocument(ZEVADocument** document, bool reading) {
  if (!document) return ZEVAResultCode::NoDocument;
  *document = nullptr;
  ZEVASTLDocument* made = new (std::nothrow) ZEVASTLDocument(reading, !reading);
  if (!made) return ZEVAResultCode::NoDocument;
  made->RaiseReference();
  *document = made;
  return ZEVAResultCode::Success;
}

}  // namespace

extern "C" {

uint32_t ZEVASTLLoader() {
  ZEVASTLOptionDoc::Init();
  return ZEVAResultCode::Success;
}

uint32_t ZEVASTLUnloader() { return ZEVAResultCode::Success; }

uint32_t ZEVASTLCreateReadDocument(ZEVADocument** document) { return CreateDocument(document, true); }

uint32_t ZEVASTLCreateWriteDocument(ZEVADocument** document) { return CreateDocument(document, false); }

int32_t ZEVASTLIdentifyInternalModule() { return 1; }
}
