// The framework reader: runs the sections of a format reader.
#pragma once

#include "ZEVABaseExport.h"
#include "ZEVAFormatReader.h"
#include "ZEVAResult.h"

// Reading stops at this boundary: a ZEVAException or an allocation failure inside a section
// becomes the failure result 0x1000001.
class ZEVA_BASE_API ZEVAReader {
 public:
  explicit ZEVAReader(const ZEVAFormatReaderHandle& formatReader) : formatReader_(formatReader) {}
  ZEVAReader(const ZEVAReader&) = delete;
  ZEVAReader& operator=(const ZEVAReader&) = delete;
  virtual ~ZEVAReader();

  // PreProcess, Read and PostProcess of every header (data) section in turn; the first failure is
  // the result, and a failing Read stops the walk.
  ZEVAResult ReadHeaderSection();
  ZEVAResult ReadDataSection();

  const ZEVAFormatReaderHandle& GetFormatReader() const noexcept { return formatReader_; }

 private:
  ZEVAFormatReaderHandle formatReader_;
};
