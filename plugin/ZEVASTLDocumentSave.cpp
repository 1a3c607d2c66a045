// The STL document: saving.
#include "ZEVASTLDocument.h"

#include "ZEVASTLDocumentGuard.h"

#include "ZEVAEvent.h"
#include "ZEVAFilePath.h"
#include "ZEVAOption.h"
#include "ZEVASTLFmtWriter.h"
#include "ZEVASTLOptionDoc.h"
#include "ZEVASTLWrittenForm.h"
#include "ZEVAScopeGuard.h"
#include "ZEVAWriter.h"

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kUnableToWrite = ZEVASTLGuard::kWriteFailed;

}  // namespace

ZEVAResult ZEVASTLDocument::DoSave() {
  return Guarded(kUnableToWrite, ZEVAResult(ZEVAResultCode::Failure), [&] { return Save(); });
}

// The document's own value, so that one document's choice never reaches another's saves; a
// value that is not a boolean leaves the choice to the process-wide option.
void ZEVASTLDocument::TakeFlushOption() {
  ZEVAOption* userOption = nullptr;
  if (GetUserOption(ZEVAString(ZEVASTLOptionDoc::kFlushToDiskUserKey), userOption).IsFailure() || !userOption) return;
  ZEVAValue value;
  bool flush = true;
  if (userOption->GetValue(value).IsSuccess() && value.GetBool(flush).IsSuccess()) flushToDisk_ = flush ? 1 : 0;
}

// The facets of AddFacets, then those of every body, with the solids they form; no solids when
// there are no bodies, so that the facets alone keep the one solid of the fixed name.
ZEVADynamicArray<ZEVASTLDatFacet> ZEVASTLDocument::FacetsToWrite(std::vector<ZEVASTLSolidRange>& solids) const {
  ZEVADynamicArray<ZEVASTLDatFacet> facets = zevaArrayCopy(facets_);
  solids.clear();
  if (bodies_.IsEmpty()) return facets;
  if (!facets_.IsEmpty()) solids.push_back({std::string(ZEVASTLWrittenForm::kSolidName), 0, facets_.Count()});
  size_t total = facets_.Count();
  for (const ZEVASTLDatBody* body : bodies_) total += body->GetFacetCount();
  facets.Reserve(total);
  for (const ZEVASTLDatBody* body : bodies_) {
    solids.push_back({body->GetSolidBodyName().ToUtf8(), facets.Count(), body->GetFacetCount()});
    for (size_t i = 0; i < body->GetFacetCount(); ++i) facets.Add(body->GetFacet(i));
  }
  return facets;
}

// A save either replaces the target whole or leaves it as it was: the file collects the bytes
// apart and commits them only when every write and the flush succeeded. The writers go before the
// commit, so that no buffer of theirs can write after it.
ZEVAResult ZEVASTLDocument::Save() {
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
  // A save that ends before its commit, by a failure or by anything thrown, abandons what it wrote.
  ZEVAScopeGuard discard([&file]() noexcept { file->Discard(); });
  {
    ZEVASTLFmtWriterHandle formatWriter(new ZEVASTLFmtWriter(file));
    formatWriter->SetSaveMode(fileFormat_);
    formatWriter->UpdateBuffer(fileFormat_);
    ZEVAWriter writer{ZEVAFormatWriterHandle(formatWriter)};
    if (!formatWriter->GetBufferHandle().IsValid()) {
      // No buffer for this save mode: nothing would reach the file.
      written = ZEVAResultCode::Failure;
    } else {
      formatWriter->SetTextPrecision(textPrecision_);
      if (const uint8_t* records = bufferView_ ? bufferView_ : bufferData_.get()) {
        formatWriter->SetFacetBuffer(records, bufferSize_, bufferCount_);
        formatWriter->SetSolids(bufferSolids_);
      } else {
        std::vector<ZEVASTLSolidRange> solids;
        formatWriter->SetFacets(FacetsToWrite(solids));
        formatWriter->SetSolids(std::move(solids));
      }
      if (fileFormat_ == ZEVASTLFileFormatBinary) {
        if (defaultColor_.IsValid()) formatWriter->SetDefaultColor(defaultColor_);
        if (headerText_) written &= formatWriter->SetHeaderText(*headerText_);
        written &= writer.WriteHeaderSection();
      }
      written &= formatWriter->Write();
    }
  }

  if (written.IsFailure()) {
    ZEVAErrorEvent::Fire(kUnableToWrite);
    return ZEVAResultCode::Failure;
  }
  discard.Dismiss();
  if (file->Close().IsFailure()) {
    ZEVAErrorEvent::Fire(kUnableToWrite);
    return ZEVAResultCode::Failure;
  }
  return pathResult;
}
