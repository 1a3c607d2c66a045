// Base of the file-level readers: the current buffer and the header, file-information and data
// section lists.
#pragma once

#include "ZEVABaseExport.h"
#include "ZEVABuffer.h"
#include "ZEVADynamicArray.h"
#include "ZEVAFile.h"
#include "ZEVAReferenceCount.h"
#include "ZEVAResult.h"
#include "ZEVASectionReader.h"

#include <cstddef>
#include <cstdint>

// The section lists hold plain pointers and own nothing.
class ZEVA_BASE_API ZEVAFormatReader : public ZEVAReferenceCount {
 public:
  explicit ZEVAFormatReader(const ZEVAFileHandle& file) : file_(file) {}
  ZEVAFormatReader(const ZEVAFormatReader& other) = default;
  ~ZEVAFormatReader() override;

  // Each hands out its list's sections one by one, then null.
  virtual ZEVASectionReader* GetNextHeaderSection();
  virtual ZEVASectionReader* GetNextFileInfoSection();
  virtual ZEVASectionReader* GetNextDataSection();
  // Starts the walks over the sections again.
  virtual ZEVAResult PreprocessData();
  virtual ZEVAResult ReleaseEntityReaders();
  virtual ZEVAResult Resolve();
  // The next read of the current buffer starts at position; a failure without a buffer.
  virtual ZEVAResult ResetBufferToPosition(uint64_t position);

  const ZEVAFileHandle& GetFileHandle() const noexcept { return file_; }
  const ZEVABufferHandle& GetBufferHandle() const noexcept { return buffer_; }

 protected:
  ZEVAFileHandle file_;
  ZEVABufferHandle buffer_;
  ZEVADynamicArray<ZEVASectionReader> headerSections_;
  ZEVADynamicArray<ZEVASectionReader> fileInfoSections_;
  ZEVADynamicArray<ZEVASectionReader> dataSections_;

 private:
  size_t headerCursor_ = 0;
  size_t fileInfoCursor_ = 0;
  size_t dataCursor_ = 0;
};

using ZEVAFormatReaderHandle = ZEVAHandle<ZEVAFormatReader>;
