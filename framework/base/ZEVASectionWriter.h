// Base of the writers of one section of a file: a buffer and the section's entity writers.
#pragma once

#include "ZEVABaseExport.h"
#include "ZEVABuffer.h"
#include "ZEVADynamicArray.h"
#include "ZEVAEntityWriter.h"
#include "ZEVAReferenceCount.h"
#include "ZEVAResult.h"

#include <cstddef>

class ZEVAFormatWriter;

class ZEVA_BASE_API ZEVASectionWriter : public ZEVAReferenceCount {
 public:
  explicit ZEVASectionWriter(const ZEVABufferHandle& buffer) : buffer_(buffer) {}
  ZEVASectionWriter(const ZEVASectionWriter& other) = default;
  ~ZEVASectionWriter() override;

  virtual ZEVAEntityWriter* GetNextKey();
  virtual ZEVAResult PreProcess(ZEVAFormatWriter* formatWriter);
  // Runs Write of every entity writer of the list, in order; the first failure is the result.
  virtual ZEVAResult Write();
  virtual ZEVAResult PostProcess();

  ZEVABufferHandle GetBuffer() const { return buffer_; }

 protected:
  ZEVADynamicArray<ZEVAEntityWriter> entities_;

 private:
  ZEVABufferHandle buffer_;
  size_t cursor_ = 0;
};
