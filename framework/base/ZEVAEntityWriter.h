// Base of the writers of one entity of a section.
#pragma once

#include "ZEVABaseExport.h"
#include "ZEVABuffer.h"
#include "ZEVAReferenceCount.h"
#include "ZEVAResult.h"

class ZEVA_BASE_API ZEVAEntityWriter : public ZEVAReferenceCount {
 public:
  explicit ZEVAEntityWriter(const ZEVABufferHandle& buffer) : buffer_(buffer) {}
  ZEVAEntityWriter(const ZEVAEntityWriter& other) = default;
  ~ZEVAEntityWriter() override;

  virtual ZEVAResult Write();

 protected:
  ZEVABufferHandle GetBuffer() const { return buffer_; }

 private:
  ZEVABufferHandle buffer_;
};
