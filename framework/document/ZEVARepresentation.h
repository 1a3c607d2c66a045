// Representations that sibling libraries make for a document: their loading by name.
#pragma once

#include "ZEVAFrameworkExport.h"
#include "ZEVAResult.h"

// The kinds a library makes; whoever loads representations takes them from here.
#include "ZEVAExportRepresentation.h"
#include "ZEVAHeaderExportRepresentation.h"
#include "ZEVAImportRepresentation.h"

class ZEVADocument;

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
