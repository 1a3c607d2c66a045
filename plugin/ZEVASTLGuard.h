// The one boundary through which every operation leaves the plug-in: whatever is thrown below it
// becomes the operation's failure result and its event.
#pragma once

#include "ZEVAEvent.h"
#include "ZEVAResult.h"

#include <utility>

namespace ZEVASTLGuard {

// Fires the operation's event for a failure that was thrown. A listener that throws in turn is
// not allowed to carry the failure out of the plug-in either.
inline void FireFailure(ZEVAEventKind kind, const char* text) noexcept {
  try {
    ZEVAEventListeners::Fire(kind, text);
  } catch (...) {
  }
}

// Runs body and returns what it returns. When anything at all is thrown (the framework's
// exception, an allocation failure, a listener's exception, anything a host's code throws), fires
// the error event text and returns failure instead. body's own results and events pass unchanged.
template <class Result, class Body>
Result Run(const char* text, Result failure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    FireFailure(ZEVAEventKind::Error, text);
    return failure;
  }
}

// Event texts of the operations whose failure has no text of its own elsewhere.
inline constexpr char kReadFailed[] = "Error while reading file.\n";
inline constexpr char kWriteFailed[] = "Unable to write file.\n";
inline constexpr char kOptionsFailed[] = "Unable to process user options.\n";
inline constexpr char kQueryFailed[] = "Unable to answer the document query.\n";
inline constexpr char kRepresentationFailed[] = "Unable to load representation.\n";
inline constexpr char kHeaderInfoFailed[] = "Unable to fill file header information.\n";
inline constexpr char kFacetsFailed[] = "Unable to take the facets.\n";
inline constexpr char kLoadFailed[] = "Unable to load the plug-in.\n";
inline constexpr char kDocumentFailed[] = "Unable to create document.\n";

}  // namespace ZEVASTLGuard
