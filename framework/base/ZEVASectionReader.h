// Base of the readers of one section of a file: a buffer and the section's entity readers.
#pragma once

#include "ZEVABaseExport.h"
#include "ZEVABuffer.h"
#include "ZEVADynamicArray.h"
#include "ZEVAEntityReader.h"
#include "ZEVAReferenceCount.h"
#include "ZEVAResult.h"

#include <cstddef>

class ZEVAFormatReader;

// The entity list holds plain pointers; which of them the section owns is the derived class's
// business.
class ZEVA_BASE_API ZEVASectionReader : public ZEVAReferenceCount {
 public:
  explicit ZEVASectionReader(const ZEVABufferHandle& buffer) : buffer_(buffer) {}
  ZEVASectionReader(const ZEVASectionReader& other) = default;
  ~ZEVASectionReader() override;

  // The entity readers one by one, then null; PreProcess starts the walk again.
  virtual ZEVAEntityReader* GetNextKey();
  virtual ZEVAResult PreProcess(ZEVAFormatReader* formatReader);
  // Runs Read of every entity reader of the list, in order; the first failure is the result.
  virtual ZEVAResult Read();
  virtual ZEVAResult PostProcess();

  ZEVABufferHandle GetBuffer() const { return buffer_; }

 protected:
  ZEVADynamicArray<ZEVAEntityReader> entities_;

 private:
  ZEVABufferHandle buffer_;
  size_t cursor_ = 0;
};
