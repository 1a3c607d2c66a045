// Documents of the plug-in made as every host makes them: the factory, the file, the user's
// options by their keys, then ProcessUserOptions.
#pragma once

#include "DocumentHandle.h"

#include "ZEVASTLTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

class ZEVADocument;

namespace zevahost {

// A factory entry point of the plug-in (ZEVASTLCreateReadDocument or ZEVASTLCreateWriteDocument),
// found with dlsym by a host that loads the plug-in or taken by address by one that links it.
// The kit never names the plug-in's symbols itself, so it links nothing of the plug-in.
using DocumentFactory = uint32_t (*)(ZEVADocument** document);

// How a reading document reads. Every member has its default written out, so that a host names
// only the ones it sets ({.translateColors = false}) and no compiler warns of the rest.
struct ReadOptions {
  // The document's own colour translation; unset, the process-wide option decides. As for every
  // document, ProcessUserOptions also stores a given value as the process-wide one.
  std::optional<bool> translateColors = std::nullopt;
  // The threads one read of the document may use (0: one per core); unset, the process-wide
  // option decides (1 unless a host changed it). Reads on any count deliver the same.
  std::optional<uint32_t> threads = std::nullopt;
};

// How a writing document saves.
struct WriteOptions {
  // The save mode, given as the user's option: the OMX_SAVE_MODE variable still has the last
  // word, so a host asks the document (GetFileFormat) for the form it will write.
  ZEVASTLFileFormat form = ZEVASTLFileFormatBinary;
  // How a text save writes numbers, given only when form is text; unset, the document keeps its
  // own (double, unless SetTextPrecision changes it).
  std::optional<ZEVASTLTextPrecision> precision = std::nullopt;
  // Whether the save flushes the new file to the disk before it replaces the old one; unset, the
  // process-wide option decides.
  std::optional<bool> durable = std::nullopt;
  // The document's own colour translation; unset, the process-wide option decides (and
  // ProcessUserOptions stores a given value as the process-wide one).
  std::optional<bool> translateColors = std::nullopt;
  // The threads the document's work may use (0: one per core), given as the user's option;
  // unset, the process-wide option decides.
  std::optional<uint32_t> threads = std::nullopt;
};

// What the kit made: a document with the one reference the caller now owns, or an empty handle
// and why there is none.
template <class T = ZEVADocument>
struct MadeDocument {
  DocumentHandle<T> document;
  // 0 on success; otherwise the failing step's code: the factory's (0x1000002 when it made no
  // document) or ProcessUserOptions' (0x1000001, after the plug-in's error event).
  uint32_t result = 0;
  // Empty on success; otherwise a few words for a message that names the file:
  // "the plug-in made no document" or "the plug-in did not take the document's options".
  std::string why;

  explicit operator bool() const noexcept { return static_cast<bool>(document); }

  // The same outcome with the document seen as Derived (see DocumentHandle::As).
  template <class Derived>
  MadeDocument<Derived> As() && {
    return {std::move(document).template As<Derived>(), result, std::move(why)};
  }
};

// Calls factory alone: a document with neither file nor options, for a host that drives every
// step itself. A null factory, or one that fails or hands out null, gives an empty handle with
// result 0x1000002 (or the factory's own failure code) and why set. Never throws.
MadeDocument<> CreateDocument(DocumentFactory factory) noexcept;

// A reading document on path: the factory, the file, the user's options of options, then
// ProcessUserOptions and DoLoadHeader, in the order the hosts have always used. Only the factory
// and ProcessUserOptions can fail it (see MadeDocument); a file that is missing or cannot be read
// is not a failure here: the document's reads report it, with their events, and the header
// information of such a file is left without its date. The path is given to the plug-in as it
// stands. Throws std::bad_alloc when memory runs out outside the plug-in's guarded operations (the
// file object, the option values), after releasing the document it made.
MadeDocument<> NewReadDocument(DocumentFactory factory, const std::string& path, const ReadOptions& options = {});

// A writing document on target: the factory, the file, the user's options of options (save mode,
// text precision for a text save, flush to disk, colour translation), then ProcessUserOptions.
// Failures as for NewReadDocument; a target that cannot be written fails only the save.
MadeDocument<> NewWriteDocument(DocumentFactory factory, const std::string& target, const WriteOptions& options = {});

// The same, for a host that links the plug-in and knows its document class (ZEVASTLDocument),
// which must be complete where these are called.
template <class T>
MadeDocument<T> NewReadDocumentAs(DocumentFactory factory, const std::string& path, const ReadOptions& options = {}) {
  return NewReadDocument(factory, path, options).template As<T>();
}
template <class T>
MadeDocument<T> NewWriteDocumentAs(DocumentFactory factory, const std::string& target,
                                   const WriteOptions& options = {}) {
  return NewWriteDocument(factory, target, options).template As<T>();
}

}  // namespace zevahost
