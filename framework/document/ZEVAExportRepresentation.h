// A representation that a sibling library makes of a document for the host to take out.
#pragma once

#include "ZEVAFrameworkExport.h"
#include "ZEVAReferenceCount.h"

#include <cstdint>

class ZEVADocument;

class ZEVA_FRAMEWORK_API ZEVAExportRepresentation : public ZEVAReferenceCount {
 public:
  explicit ZEVAExportRepresentation(ZEVADocument* document) : document_(document) {}
  ~ZEVAExportRepresentation() override;
  ZEVADocument* GetDocument() const noexcept { return document_; }

 private:
  ZEVADocument* document_;
};

// The factory a representation library exports under the symbol the document names. It stores a
// new representation (reference count 0, the caller takes it) or null, and returns a result code.
extern "C" {
typedef uint32_t (*ZEVAExportRepresentationFactory)(ZEVADocument* document, ZEVAExportRepresentation** representation);
}
