// The plug-in's documents as the host kit makes them, for the suites and programs that link the
// plug-in (its factories taken by address).
#pragma once

#include "NewDocument.h"
#include "ZEVASTLDocument.h"
#include "ZEVASTLEntryPoints.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace zevatest {

using STLDocument = zevahost::DocumentHandle<ZEVASTLDocument>;

// A document the kit made, or an exception that fails the test with the kit's reason.
inline STLDocument Made(zevahost::MadeDocument<ZEVASTLDocument> made, const std::string& path) {
  if (!made) throw std::runtime_error(path + ": " + made.why);
  return std::move(made.document);
}

// A reading document on path, as a host makes one.
inline STLDocument NewReadDocument(const std::string& path, const zevahost::ReadOptions& options = {}) {
  return Made(zevahost::NewReadDocumentAs<ZEVASTLDocument>(&ZEVASTLCreateReadDocument, path, options), path);
}

// A writing document on path whose save mode, and the rest of options, came from the user's
// options, as a host sets them.
inline STLDocument NewWriteDocument(const std::string& path, const zevahost::WriteOptions& options) {
  return Made(zevahost::NewWriteDocumentAs<ZEVASTLDocument>(&ZEVASTLCreateWriteDocument, path, options), path);
}
// The same in one of the two forms, which the document must then save in: with OMX_SAVE_MODE
// deciding otherwise, the test fails.
inline STLDocument NewWriteDocument(const std::string& path, ZEVASTLFileFormat form) {
  STLDocument document = NewWriteDocument(path, zevahost::WriteOptions{.form = form});
  if (document->GetFileFormat() != form) throw std::runtime_error(path + ": the document saves in another form");
  return document;
}

// A document straight from a factory, neither file nor options set, for the suites that drive
// each step themselves.
inline STLDocument NewBareDocument(zevahost::DocumentFactory factory) {
  return Made(zevahost::CreateDocument(factory).As<ZEVASTLDocument>(), "a bare document");
}

}  // namespace zevatest
