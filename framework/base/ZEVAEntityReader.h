// Base of the readers of one entity of a section.
#pragma once

#include "ZEVABaseExport.h"
#include "ZEVABuffer.h"
#include "ZEVAReferenceCount.h"
#include "ZEVAResult.h"

#include <cstdint>

class ZEVA_BASE_API ZEVAEntityReader : public ZEVAReferenceCount {
 public:
  explicit ZEVAEntityReader(const ZEVABufferHandle& buffer) : buffer_(buffer) {}
  ZEVAEntityReader(const ZEVAEntityReader& other) = default;
  ~ZEVAEntityReader() override;

  virtual ZEVAResult Read();
  virtual ZEVAResult Proprocess();
  virtual int64_t GetEntityId() const;
  virtual int32_t GetEntityType() const;
  virtual bool IsEntityRoot() const;
  virtual ZEVAResult DumpData();

  // A new handle to the buffer the reader was made on; empty when it has none.
  ZEVABufferHandle GetBuffer() const { return buffer_; }

 private:
  ZEVABufferHandle buffer_;
};
