// Representations that sibling libraries make for a document, and their loading by name.
#pragma once

#include "ZEVAFrameworkExport.h"
#include "ZEVAReferenceCount.h"
#include "ZEVAResult.h"

class ZEVADocument;

class ZEVA_FRAMEWORK_API ZEVAExportRepresentation : public ZEVAReferenceCount {
 public:
  explicit ZEVAExportRepresentation(ZEVADocument* document) : document_(document) {}
  ~ZEVAExportRepresentation() override;
  ZEVADocument* GetDocument() const noexcept { return document_; }

 private:
  ZEVADocument* document_;
};

class ZEVADocumentInformation;

// The representation of the "Header" type: the document's file-header information.
class ZEVA_FRAMEWORK_API ZEVAHeaderExportRepresentation : public ZEVAExportRepresentation {
 public:
  using ZEVAExportRepresentation::ZEVAExportRepresentation;
  ~ZEVAHeaderExportRepresentation() override;
  // Has the document fill its file-header information (DoLoadHeader) and sets every entry of it
  // into target. The result of filling, or the first failure of setting.
  virtual ZEVAResult ExportHeader(ZEVADocumentInformation& target) = 0;
};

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
typedef uint32_t (*ZEVAExportRepresentationFactory)(ZEVADocument* document, ZEVAExportRepresentation** representation);
typedef uint32_t (*ZEVAImportRepresentationFactory)(ZEVADocument* document, ZEVAImportRepresentation** representation);
}

class ZEVA_FRAMEWORK_API ZEVARepresentation {
 public:
  // Loads lib<libraryName>.so from the folder that holds the library defining the document's
  // class (never through the current directory or a search path), finds factorySymbol in it and
  // calls it for the document. libraryName must be a plain name (letters, digits, '_', '-', '.'
  // but no "..", no '/'). A failure when the name is not plain, the library or the symbol is
  // missing, or the factory fails; representation is then null.
  static ZEVAResult LoadRepresentation(const char* libraryName, const char* factorySymbol, ZEVADocument* document,
                                       ZEVAExportRepresentation*& representation);
  static ZEVAResult LoadRepresentation(const char* libraryName, const char* factorySymbol, ZEVADocument* document,
                                       ZEVAImportRepresentation*& representation);
};
