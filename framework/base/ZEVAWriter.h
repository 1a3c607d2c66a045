// The framework writer: runs the sections of a format writer.
#pragma once

#include "ZEVABaseExport.h"
#include "ZEVAFormatWriter.h"
#include "ZEVAResult.h"

// A ZEVAException or an allocation failure inside a section becomes the failure 0x1000001.
class ZEVA_BASE_API ZEVAWriter {
 public:
  explicit ZEVAWriter(const ZEVAFormatWriterHandle& formatWriter) : formatWriter_(formatWriter) {}
  ZEVAWriter(const ZEVAWriter&) = delete;
  ZEVAWriter& operator=(const ZEVAWriter&) = delete;
  virtual ~ZEVAWriter();

  ZEVAResult WriteHeaderSection();
  ZEVAResult WriteDataSection();

  const ZEVAFormatWriterHandle& GetFormatWriter() const noexcept { return formatWriter_; }

 private:
  ZEVAFormatWriterHandle formatWriter_;
};
