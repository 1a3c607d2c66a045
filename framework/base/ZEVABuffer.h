// Block-buffered reading or writing of one file, with an independent position per buffer.
#pragma once

#include "ZEVABaseExport.h"
#include "ZEVAFile.h"
#include "ZEVAReferenceCount.h"
#include "ZEVAResult.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

// A buffer either reads or writes, fixed at construction. Reading keeps a window of the file in
// one block; the per-value operations are inline and touch the file only when the window runs
// dry. A read that cannot be met (end of file) throws ZEVAException. Writing collects bytes in
// one block and writes it out when full; the first failure is kept and returned by every later
// write and by FlushBuffer.
class ZEVA_BASE_API ZEVABuffer : public ZEVAReferenceCount {
 public:
  // Reading: large enough that a system call moves a quarter of a megabyte, small enough to stay
  // in the core's cache and to cost a fresh process few page faults.
  static constexpr size_t kBlockSize = size_t{1} << 18;
  // Writing: each write to a file has a fixed cost in the file system, so fewer, larger ones.
  static constexpr size_t kWriteBlockSize = size_t{1} << 20;
  // Writes at least this large skip the block: copying them would only add fresh memory and a
  // pass over the bytes.
  static constexpr size_t kDirectWriteSize = kBlockSize / 2;

  ZEVABuffer(const ZEVAFileHandle& file, bool writing);
  // A new buffer on the same file, in the same mode, at the same position.
  ZEVABuffer(const ZEVABuffer& other);
  ZEVABuffer& operator=(const ZEVABuffer&) = delete;
  // Writes out what is pending; a failure then shows in the file's write state.
  ~ZEVABuffer() override;

  const ZEVAFileHandle& GetFile() const noexcept { return file_; }
  bool IsWriting() const noexcept { return writing_; }

  uint64_t GetPosition() const noexcept {
    return writing_ ? windowOffset_ + static_cast<uint64_t>(wcur_ - block_.get())
                    : windowOffset_ + static_cast<uint64_t>(cur_ - block_.get());
  }
  // Reading: the next read starts at position. Writing: pending bytes are written out first.
  ZEVAResult SetPosition(uint64_t position);
  // Reading: bytes from the position to the end of the file.
  uint64_t GetRemaining();
  // Reading: the length of the file.
  uint64_t GetFileSize();

  char ReadChar() {
    if (cur_ == end_) [[unlikely]] FillOrThrow(1);
    return static_cast<char>(*cur_++);
  }
  int32_t ReadSingleByteAsInt() { return static_cast<unsigned char>(ReadChar()); }
  void ReadBytes(void* data, size_t size) {
    if (static_cast<size_t>(end_ - cur_) >= size) [[likely]] {
      std::memcpy(data, cur_, size);
      cur_ += size;
      return;
    }
    ReadBytesSlow(data, size);
  }
  // The next byte without consuming it; -1 at the end of the file.
  int PeekChar() {
    if (cur_ == end_ && !Fill(1)) return -1;
    return *cur_;
  }
  // Steps back one byte; nothing happens at the start of the file.
  void BackUpOneChar();
  // Skips size bytes, or throws when the file ends first.
  void Skip(uint64_t size);

  ZEVAResult WriteBytes(const void* data, uint64_t size) {
    if (size < kDirectWriteSize && static_cast<uint64_t>(wend_ - wcur_) >= size) [[likely]] {
      if (size) std::memcpy(wcur_, data, static_cast<size_t>(size));
      wcur_ += size;
      return writeError_;
    }
    return WriteBytesSlow(data, size);
  }
  ZEVAResult WriteAsciiString(std::string_view text) { return WriteBytes(text.data(), text.size()); }
  ZEVAResult WriteAsciiString(const char* text) {
    return text ? WriteAsciiString(std::string_view(text)) : ZEVAResult(ZEVAResultCode::InvalidArgument);
  }
  ZEVAResult WriteSingleByteAsInt(int32_t value) {
    const auto byte = static_cast<unsigned char>(value);
    return WriteBytes(&byte, 1);
  }
  // Writes out the pending bytes; the first failure of this buffer or of the file is returned.
  ZEVAResult FlushBuffer();
  ZEVAResult GetWriteError() const noexcept { return writeError_; }

 protected:
  // Makes at least size bytes available at cur_, growing the block for larger requests. False at
  // the end of the file with fewer available; throws ZEVAException when the file cannot be read.
  bool Fill(size_t size);
  [[noreturn]] void ThrowEndOfData() const;
  void FillOrThrow(size_t size) {
    if (!Fill(size)) ThrowEndOfData();
  }
  // Makes room for size bytes at wcur_; false after a failure, in which case nothing is written.
  bool Reserve(size_t size);

  const uint8_t* cur_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint8_t* wcur_ = nullptr;
  uint8_t* wend_ = nullptr;

 private:
  void ReadBytesSlow(void* data, size_t size);
  ZEVAResult WriteBytesSlow(const void* data, uint64_t size);
  ZEVAResult WritePending();
  void AllocateBlock(size_t size);

  ZEVAFileHandle file_;
  bool writing_;
  std::unique_ptr<uint8_t[]> block_;
  size_t blockSize_ = 0;
  uint64_t windowOffset_ = 0;  // file offset of block_[0]
  bool atEnd_ = false;         // the file delivered no more bytes past end_
  bool readBefore_ = false;    // the file has been read into this buffer at least once
  uint64_t moved_ = 0;         // bytes written to the file through this buffer
  ZEVAResult writeError_;
};

using ZEVABufferHandle = ZEVAHandle<ZEVABuffer>;
