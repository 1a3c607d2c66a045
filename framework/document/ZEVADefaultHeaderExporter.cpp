// The framework's default header exporter, a library of its own that documents load by name: it
// hands the host a document's file-header entries.
#include "ZEVADocument.h"
#include "ZEVADocumentInformation.h"
#include "ZEVAHeaderExportRepresentation.h"

#include <new>

namespace {

// Copies a document's file-header entries into an object supplied by the host. The exported C
// factory at the end binds an exporter to one document. ExportHeader then has that document load
// its header before reading it, since the entries are filled in by that load.
class ZEVADefaultHeaderExporter : public ZEVAHeaderExportRepresentation {
 public:
  using ZEVAHeaderExportRepresentation::ZEVAHeaderExportRepresentation;
  const char* GetName() const noexcept override { return "DefaultHeaderExporter"; }

  ZEVAResult ExportHeader(ZEVADocumentInformation& target) override {
    ZEVADocument* document = GetDocument();
    if (!document) return ZEVAResultCode::Failure;
    const ZEVAResult loaded = document->DoLoadHeader();
    ZEVADocumentInformation* header = nullptr;
    if (document->GetFileHeader(header).IsFailure() || !header) return ZEVAResultCode::Failure;
    ZEVAResult result = header->CopyEntriesTo(target);
    // A failed load does not stop the copy, but its code replaces the copy's, so target may hold
    // entries although the call fails.
    if (loaded.IsFailure()) result = loaded;
    return result;
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) uint32_t ZEVACreateDefaultHeaderExporter(
    ZEVADocument* document, ZEVAExportRepresentation** representation) {
  // Without somewhere to store the pointer, nothing is created.
  if (!representation) return ZEVAResultCode::InvalidArgument;
  *representation = document ? new (std::nothrow) ZEVADefaultHeaderExporter(document) : nullptr;
  return *representation ? ZEVAResultCode::Success : ZEVAResultCode::Failure;
}
