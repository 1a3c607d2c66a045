// Base of the file-level writers: the output buffer and the header and data section lists.
#pragma once

#include "ZEVABaseExport.h"
#include "ZEVABuffer.h"
#include "ZEVADynamicArray.h"
#include "ZEVAFile.h"
#include "ZEVAReferenceCount.h"
#include "ZEVAResult.h"
#include "ZEVASectionWriter.h"

#include <cstddef>
#include <cstdint>

// Keeps the state a file-level writer needs while its sections are visited: the file, the current
// buffer, three section lists and a cursor into each. Derived classes fill the protected lists and
// buffer; callers then rewind with PreprocessData and pull sections until a list gives null.
class ZEVA_BASE_API ZEVAFormatWriter : public ZEVAReferenceCount {
 public:
  explicit ZEVAFormatWriter(const ZEVAFileHandle& file) : file_(file) {}
  // The cursors are copied too: a copy taken when headerCursor_ is 2 goes on from 2, not from the
  // first section, until PreprocessData runs.
  ZEVAFormatWriter(const ZEVAFormatWriter& other) = default;
  ~ZEVAFormatWriter() override;

  virtual ZEVASectionWriter* GetNextHeaderSection();
  virtual ZEVASectionWriter* GetNextFileInfoSection();
  virtual ZEVASectionWriter* GetNextDataSection();
  virtual ZEVAResult PreprocessData();
  virtual ZEVAResult ReleaseEntityWriters();
  virtual ZEVAResult Resolve();
  virtual ZEVAResult ResetBufferToPosition(uint32_t position);

  const ZEVAFileHandle& GetFileHandle() const noexcept { return file_; }
  const ZEVABufferHandle& GetBufferHandle() const noexcept { return buffer_; }

 protected:
  ZEVAFileHandle file_;
  ZEVABufferHandle buffer_;
  ZEVADynamicArray<ZEVASectionWriter> headerSections_;
  ZEVADynamicArray<ZEVASectionWriter> fileInfoSections_;
  ZEVADynamicArray<ZEVASectionWriter> dataSections_;

 private:
  size_t headerCursor_ = 0;
  size_t fileInfoCursor_ = 0;
  size_t dataCursor_ = 0;
};

using ZEVAFormatWriterHandle = ZEVAHandle<ZEVAFormatWriter>;
