// The plug-in's documents as the module holds them: released when the last holder lets go.
#pragma once

#include "ZEVASTLDocument.h"
#include "ZEVASTLEntryPoints.h"

#include <cstdint>
#include <memory>
#include <new>

namespace zevapy {

struct DocumentRelease {
  void operator()(ZEVASTLDocument* document) const noexcept {
    if (document) document->LowerReference();
  }
};
using DocumentPtr = std::unique_ptr<ZEVASTLDocument, DocumentRelease>;

// A new reading or writing document; the plug-in refuses one only when memory runs out.
inline DocumentPtr NewDocument(bool reading) {
  ZEVADocument* made = nullptr;
  const uint32_t result = reading ? ZEVASTLCreateReadDocument(&made) : ZEVASTLCreateWriteDocument(&made);
  if (result != 0 || !made) throw std::bad_alloc();
  return DocumentPtr(static_cast<ZEVASTLDocument*>(made));
}

}  // namespace zevapy
