// Making the plug-in's documents as the hosts make them.
#include "NewDocument.h"

#include "ZEVADocument.h"
#include "ZEVAFile.h"
#include "ZEVAOption.h"
#include "ZEVAResult.h"
#include "ZEVASTLOptionDoc.h"
#include "ZEVAString.h"

#include <algorithm>
#include <limits>

namespace zevahost {

namespace {

constexpr char kNoDocument[] = "the plug-in made no document";
constexpr char kOptionsRefused[] = "the plug-in did not take the document's options";

void SetFile(ZEVADocument& document, const std::string& path) {
  document.SetFileHandle(ZEVAFileHandle(new ZEVAFile(ZEVAFilePath(path))));
}

void SetOption(ZEVADocument& document, const char* key, const ZEVAValue& value) {
  document.SetUserOption(ZEVAString(key), value);
}

// The option takes a signed integer; a count beyond it means as many threads as there can be.
void SetThreads(ZEVADocument& document, std::optional<uint32_t> threads) {
  if (!threads) return;
  const uint32_t most = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
  SetOption(document, ZEVASTLOptionDoc::kThreadsUserKey, ZEVAValue(static_cast<int32_t>(std::min(*threads, most))));
}

// The options are the document's from here on; a run that fails leaves a document that would not
// save or read as asked, so there is none.
void TakeOptions(MadeDocument<>& made) {
  const ZEVAResult taken = made.document->ProcessUserOptions();
  if (taken.IsSuccess()) return;
  made.document.Reset();
  made.result = taken.Code();
  made.why = kOptionsRefused;
}

}  // namespace

MadeDocument<> CreateDocument(DocumentFactory factory) noexcept {
  MadeDocument<> made;
  ZEVADocument* document = nullptr;
  made.result = factory ? factory(&document) : ZEVAResultCode::NoDocument;
  if (made.result == ZEVAResultCode::Success && document) {
    made.document.Reset(document);
    return made;
  }
  // A factory that failed yet handed something out still gave the caller its reference.
  if (document) document->LowerReference();
  if (made.result == ZEVAResultCode::Success) made.result = ZEVAResultCode::NoDocument;
  try {
    made.why = kNoDocument;
  } catch (...) {
    // The reason is lost, not the outcome: the handle is empty and the code says why.
  }
  return made;
}

MadeDocument<> NewReadDocument(DocumentFactory factory, const std::string& path, const ReadOptions& options) {
  MadeDocument<> made = CreateDocument(factory);
  if (!made) return made;
  ZEVADocument& document = *made.document;
  SetFile(document, path);
  if (options.translateColors)
    SetOption(document, ZEVASTLOptionDoc::kTranslateAttributesUserKey, ZEVAValue(*options.translateColors));
  SetThreads(document, options.threads);
  TakeOptions(made);
  // The header information is a courtesy of the host's: a file without a date fails it, and the
  // read says more about such a file than this could.
  if (made) made.document->DoLoadHeader();
  return made;
}

MadeDocument<> NewWriteDocument(DocumentFactory factory, const std::string& target, const WriteOptions& options) {
  MadeDocument<> made = CreateDocument(factory);
  if (!made) return made;
  ZEVADocument& document = *made.document;
  SetFile(document, target);
  const bool text = options.form == ZEVASTLFileFormatText;
  SetOption(document, ZEVASTLOptionDoc::kSaveModeUserKey,
            ZEVAValue(text ? ZEVASTLOptionDoc::kSaveModeText : ZEVASTLOptionDoc::kSaveModeBinary));
  if (text && options.precision) {
    const char* precision = *options.precision == ZEVASTLTextPrecisionFloat ? ZEVASTLOptionDoc::kTextPrecisionFloat
                                                                            : ZEVASTLOptionDoc::kTextPrecisionDouble;
    SetOption(document, ZEVASTLOptionDoc::kTextPrecisionUserKey, ZEVAValue(ZEVAString(precision)));
  }
  if (options.durable) SetOption(document, ZEVASTLOptionDoc::kFlushToDiskUserKey, ZEVAValue(*options.durable));
  if (options.translateColors)
    SetOption(document, ZEVASTLOptionDoc::kTranslateAttributesUserKey, ZEVAValue(*options.translateColors));
  SetThreads(document, options.threads);
  TakeOptions(made);
  return made;
}

}  // namespace zevahost
