// The STL document: saving.
#include "ZEVASTLDocument.h"

#include "ZEVAEvent.h"
#include "ZEVAException.h"
#include "ZEVAFilePath.h"
#include "ZEVAOption.h"
#include "ZEVASTLOptionDoc.h"
#include "ZEVASTLFmtWriter.h"
#include "ZEVAWriter.h"

#include <exception>

namespace {

constexpr char kUnableToWrite[] = "Unable to write file.\n";

}  // namespace

// The document's own value, so that one document's choice never reaches another's saves; a
// value that is not a boolean leaves the choice to the process-wide option.
void ZEVASTLDocument::TakeFlushOption() {
  ZEVAOption* userOption = nullptr;
  if (GetUserOption(ZEVAString(ZEVASTLOptionDoc::kFlushToDiskUserKey), userOption).IsFailure() || !userOption) return;
  ZEVAValue value;
  bool flush = true;
  if (userOption->GetValue(value).IsSuccess() && value.GetBool(flush).IsSuccess()) flushToDisk_ = flush ? 1 : 0;
}

// A save either replaces the target whole or leaves it as it was: the file collects the bytes
// apart and commits them only when every write and the flush succeeded. The writers go before the
// commit, so that no buffer of theirs can write after it.
ZEVAResult ZEVASTLDocument::DoSave() {
  // A reading document holds no content of its own: saving it would replace the file it reads
  // with an empty solid.
  if (!IsWriting()) {
    ZEVAErrorEvent::Fire(kUnableToWrite);
    return ZEVAResultCode::Failure;
  }
  const ZEVAFileHandle file = GetFileHandle();
  ZEVAFilePath path;
  const ZEVAResult pathResult = file.IsValid() ? file->GetFilePath(path) : ZEVAResult(ZEVAResultCode::Failure);
  if (!path.IsValid()) {
    ZEVAErrorEvent::Fire(kUnableToWrite);
    return ZEVAResultCode::Failure;
  }

  file->SetFlushToDisk(flushToDisk_ >= 0 ? flushToDisk_ == 1 : ZEVASTLOptionDoc::FlushToDisk());
  ZEVAResult written;
  try {
    ZEVASTLFmtWriterHandle formatWriter(new ZEVASTLFmtWriter(file));
    formatWriter->SetSaveMode(fileFormat_);
    formatWriter->UpdateBuffer(fileFormat_);
    ZEVAWriter writer{ZEVAFormatWriterHandle(formatWriter)};
    if (!formatWriter->GetBufferHandle().IsValid()) {
      // No buffer for this save mode: nothing would reach the file.
      written = ZEVAResultCode::Failure;
    } else {
      if (bufferData_) formatWriter->SetFacetBuffer(bufferData_, bufferSize_, bufferCount_);
      else formatWriter->SetFacets(zevaArrayCopy(facets_));
      if (fileFormat_ == ZEVASTLFileFormatBinary) {
        if (defaultColor_.IsValid()) formatWriter->SetDefaultColor(defaultColor_);
        written &= writer.WriteHeaderSection();
      }
      written &= formatWriter->Write();
    }
  } catch (const ZEVAException&) {
    written = ZEVAResultCode::Failure;
  } catch (const std::exception&) {
    // Allocation failures above all; whatever a host's standard library throws stops here too.
    written = ZEVAResultCode::Failure;
  }

  if (written.IsFailure()) {
    file->Discard();
    ZEVAErrorEvent::Fire(kUnableToWrite);
    return ZEVAResultCode::Failure;
  }
  if (file->Close().IsFailure()) {
    ZEVAErrorEvent::Fire(kUnableToWrite);
    return ZEVAResultCode::Failure;
  }
  return pathResult;
}
