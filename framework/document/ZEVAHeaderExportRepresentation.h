// The representation of the "Header" type: the document's file-header information.
#pragma once

#include "ZEVAExportRepresentation.h"
#include "ZEVAFrameworkExport.h"
#include "ZEVAResult.h"

class ZEVADocumentInformation;

class ZEVA_FRAMEWORK_API ZEVAHeaderExportRepresentation : public ZEVAExportRepresentation {
 public:
  using ZEVAExportRepresentation::ZEVAExportRepresentation;
  ~ZEVAHeaderExportRepresentation() override;
  // Has the document fill its file-header information (DoLoadHeader) and sets every entry of it
  // into target. The result of filling, or the first failure of setting.
  virtual ZEVAResult ExportHeader(ZEVADocumentInformation& target) = 0;
};
