// Entry points of the plug-in.
#include "ZEVASTLEntryPoints.h"

#include "ZEVASTLDocument.h"
#include "ZEVASTLGuard.h"
#include "ZEVASTLOptionDoc.h"

#include <memory>

namespace {

uint32_t CreateDocument(ZEVADocument** document, bool reading) {
  // A null argument returns ahead of the guard, so no event fires; from here on, a failure leaves
  // the caller's pointer null.
  if (!document) return ZEVAResultCode::NoDocument;
  *document = nullptr;
  return ZEVASTLGuard::Run(ZEVASTLGuard::kDocumentFailed, ZEVAResultCode::NoDocument, [&] {
    auto made = std::make_unique<ZEVASTLDocument>(reading, !reading);
    // Raised while the unique_ptr still owns the document, so a throw here destroys it; release()
    // then hands the counted object to the host.
    made->RaiseReference();
    *document = made.release();
    return ZEVAResultCode::Success;
  });
}

}  // namespace

extern "C" {

uint32_t ZEVASTLLoader() {
  return ZEVASTLGuard::Run(ZEVASTLGuard::kLoadFailed, ZEVAResultCode::Failure, [] {
    ZEVASTLOptionDoc::Init();
    return ZEVAResultCode::Success;
  });
}

uint32_t ZEVASTLUnloader() { return ZEVAResultCode::Success; }

// The flag reaches the constructor as (true, false) here and as (false, true) for writing.
uint32_t ZEVASTLCreateReadDocument(ZEVADocument** document) { return CreateDocument(document, true); }

uint32_t ZEVASTLCreateWriteDocument(ZEVADocument** document) { return CreateDocument(document, false); }

int32_t ZEVASTLIdentifyInternalModule() { return 1; }
}
