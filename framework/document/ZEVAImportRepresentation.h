// A representation that a sibling library makes of a document to bring the host's data in.
#pragma once

#include "ZEVAFrameworkExport.h"
#include "ZEVAReferenceCount.h"

#include <cstdint>

class ZEVADocument;

class ZEVA_FRAMEWORK_API ZEVAImportRepresentation : public ZEVAReferenceCount {
 public:
  explicit ZEVAImportRepresentation(ZEVADocument* document) : document_(document) {}
  ~ZEVAImportRepresentation() override;
  ZEVADocument* GetDocument() const noexcept { return document_; }

 private:
  ZEVADocument* document_;
};

// The factory a representation library exports under the symbol the document names. It stores a
// new representation (reference count 0, the caller takes it) or null, and returns a result code.
extern "C" {
typedef uint32_t (*ZEVAImportRepresentationFactory)(ZEVADocument* document, ZEVAImportRepresentation** representation);
}
