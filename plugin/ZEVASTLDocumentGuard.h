// The boundary of the document's operations: lock, the document's own options, the guard.
#pragma once

#include "ZEVASTLDocument.h"
#include "ZEVASTLGuard.h"
#include "ZEVASTLOptionDoc.h"

template <class Result, class Body>
Result ZEVASTLDocument::Guarded(const char* text, Result failure, Body&& body) const noexcept {
  return ZEVASTLGuard::Run(text, failure, [&]() -> Result {
    std::lock_guard lock(mutex_);
    ZEVASTLOptionDoc::Scope options(translateAttributes_, threads_);
    return body();
  });
}
