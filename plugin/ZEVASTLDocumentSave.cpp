// The STL document: saving.
#include "ZEVASTLDocument.h"

#include "ZEVASTLDocumentGuard.h"

#include "ZEVAEvent.h"
#include "ZEVAFilePath.h"
#include "ZEVASTLFmtWriter.h"
#include "ZEVAWriter.h"

namespace {

constexpr const char* kUnableToWrite = ZEVASTLGuard::kWriteFailed;

// A save that ends before its commit, by a failure or by anything thrown, abandons what it wrote.
class DiscardUnlessDone {
 public:
  explicit DiscardUnlessDone(const ZEVAFileHandle& file) : file_(file) {}
  ~DiscardUnlessDone() {
    if (!done_) file_->Discard();
  }
  DiscardUnlessDone(const DiscardUnlessDone&) = delete;
  DiscardUnlessDone& operator=(const DiscardUnlessDone&) = delete;
  void Done() noexcept { done_ = true; }

 private:
  const ZEVAFileHandle& file_;
  bool done_ = false;
};

}  // namespace

ZEVAResult ZEVASTLDocument::DoSave() {
  return Guarded(kUnableToWrite, ZEVAResult(ZEVAResultCode::Failure), [&] { return Save(); });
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

  ZEVAResult written;
  DiscardUnlessDone discard(file);
  {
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
  }

  if (written.IsFailure()) {
    ZEVAErrorEvent::Fire(kUnableToWrite);
    return ZEVAResultCode::Failure;
  }
  discard.Done();
  if (file->Close().IsFailure()) {
    ZEVAErrorEvent::Fire(kUnableToWrite);
    return ZEVAResultCode::Failure;
  }
  return pathResult;
}
