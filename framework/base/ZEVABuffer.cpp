// Block-buffered reading and writing.
#include "ZEVABuffer.h"

#include "ZEVAException.h"

#include <algorithm>
#include <new>

namespace {

// Bytes kept before the read position when the window moves, so that a step back never needs the
// file again.
constexpr size_t kLookBehind = 64;

// A buffer's first read asks for no more than this: detection, and small files, then read only
// what they need, not a whole block.
constexpr size_t kFirstRead = size_t{1} << 12;

// Until a writing buffer has written this many bytes, it writes out every kRampStep bytes and
// uses only the front of its block: a small file then costs a fresh process a few pages of the
// block, not all of them (each page is a fault when first written). Large files soon use whole
// blocks. Reading needs no such steps: pages the file system fills fault in far more cheaply.
constexpr uint64_t kRampBytes = uint64_t{1} << 20;
constexpr size_t kRampStep = size_t{1} << 16;

// Each thread keeps a few blocks that buffers gave back, so that one file read after another
// does not map, fault in and unmap fresh memory every time.
constexpr size_t kKeptBlocks = 4;

// Plain members only, so that a buffer that outlives the thread's cache (destroyed at the exit of
// its thread, while a static object may still hold a buffer) finds it closed and frees its block.
struct BlockCache {
  uint8_t* blocks[kKeptBlocks] = {};
  size_t sizes[kKeptBlocks] = {};
  size_t count = 0;
  bool closed = false;
  ~BlockCache() {
    while (count > 0) delete[] blocks[--count];
    closed = true;
  }
};

thread_local BlockCache blockCache;

bool IsStandard(size_t size) noexcept { return size == ZEVABuffer::kBlockSize || size == ZEVABuffer::kWriteBlockSize; }

std::unique_ptr<uint8_t[]> TakeBlock(size_t size) {
  if (IsStandard(size) && !blockCache.closed) {
    for (size_t i = blockCache.count; i-- > 0;) {
      if (blockCache.sizes[i] != size) continue;
      uint8_t* block = blockCache.blocks[i];
      --blockCache.count;
      blockCache.blocks[i] = blockCache.blocks[blockCache.count];
      blockCache.sizes[i] = blockCache.sizes[blockCache.count];
      return std::unique_ptr<uint8_t[]>(block);
    }
  }
  return std::unique_ptr<uint8_t[]>(new uint8_t[size]);
}

void GiveBackBlock(std::unique_ptr<uint8_t[]> block, size_t size) noexcept {
  if (IsStandard(size) && block && !blockCache.closed && blockCache.count < kKeptBlocks) {
    blockCache.sizes[blockCache.count] = size;
    blockCache.blocks[blockCache.count++] = block.release();
  }
}

}  // namespace

ZEVABuffer::ZEVABuffer(const ZEVAFileHandle& file, bool writing)
    : file_(file), writing_(writing), writeError_(writing ? ZEVAResultCode::Success : ZEVAResultCode::Failure) {
  AllocateBlock(writing_ ? kWriteBlockSize : kBlockSize);
  cur_ = end_ = block_.get();
  if (writing_) {
    wcur_ = block_.get();
    wend_ = block_.get() + std::min(kRampStep, blockSize_);
  }
}

ZEVABuffer::ZEVABuffer(const ZEVABuffer& other) : ZEVABuffer(other.file_, other.writing_) {
  windowOffset_ = other.GetPosition();
}

ZEVABuffer::~ZEVABuffer() {
  if (writing_) WritePending();
  GiveBackBlock(std::move(block_), blockSize_);
}

void ZEVABuffer::AllocateBlock(size_t size) {
  std::unique_ptr<uint8_t[]> block = TakeBlock(size);
  GiveBackBlock(std::move(block_), blockSize_);
  block_ = std::move(block);
  blockSize_ = size;
}

ZEVAResult ZEVABuffer::SetPosition(uint64_t position) {
  if (writing_) {
    const ZEVAResult result = WritePending();
    windowOffset_ = position;
    return result;
  }
  const uint64_t windowEnd = windowOffset_ + static_cast<uint64_t>(end_ - block_.get());
  if (position >= windowOffset_ && position <= windowEnd) {
    cur_ = block_.get() + (position - windowOffset_);
    return ZEVAResultCode::Success;
  }
  windowOffset_ = position;
  cur_ = end_ = block_.get();
  atEnd_ = false;
  return ZEVAResultCode::Success;
}

uint64_t ZEVABuffer::GetFileSize() {
  if (!file_.IsValid()) return 0;
  return file_->GetSize();
}

uint64_t ZEVABuffer::GetRemaining() {
  const uint64_t size = GetFileSize();
  const uint64_t position = GetPosition();
  return size > position ? size - position : 0;
}

bool ZEVABuffer::Fill(size_t size) {
  size_t available = static_cast<size_t>(end_ - cur_);
  if (available >= size) return true;
  if (writing_ || !file_.IsValid()) return false;
  // Keep a little of what was read before the position, then move the unread rest to the front.
  const size_t behind = std::min(kLookBehind, static_cast<size_t>(cur_ - block_.get()));
  const uint8_t* keepFrom = cur_ - behind;
  const size_t keep = behind + available;
  // The unread bytes are fewer than size, so a block with room for behind + size holds them.
  if (behind + size > blockSize_) {
    const size_t grown = std::max(blockSize_ * 2, behind + size + kBlockSize);
    std::unique_ptr<uint8_t[]> bigger(new uint8_t[grown]);
    std::memcpy(bigger.get(), keepFrom, keep);
    windowOffset_ += static_cast<uint64_t>(keepFrom - block_.get());
    block_ = std::move(bigger);
    blockSize_ = grown;
  } else if (keepFrom != block_.get()) {
    std::memmove(block_.get(), keepFrom, keep);
    windowOffset_ += static_cast<uint64_t>(keepFrom - block_.get());
  }
  cur_ = block_.get() + behind;
  end_ = block_.get() + keep;
  while (static_cast<size_t>(end_ - cur_) < size && !atEnd_) {
    size_t room = blockSize_ - static_cast<size_t>(end_ - block_.get());
    if (!readBefore_) room = std::min(room, std::max(kFirstRead, size - static_cast<size_t>(end_ - cur_)));
    readBefore_ = true;
    const uint64_t offset = windowOffset_ + static_cast<uint64_t>(end_ - block_.get());
    const size_t got = file_->ReadAt(offset, const_cast<uint8_t*>(end_), room);
    if (got == 0) atEnd_ = true;
    end_ += got;
  }
  return static_cast<size_t>(end_ - cur_) >= size;
}

void ZEVABuffer::ThrowEndOfData() const {
  throw ZEVAException("Unexpected end of data at byte " + std::to_string(GetPosition()));
}

void ZEVABuffer::ReadBytesSlow(void* data, size_t size) {
  auto* out = static_cast<uint8_t*>(data);
  // Large reads go through the window in block-sized steps, so the block never grows for them.
  while (size > 0) {
    const size_t step = std::min(size, kBlockSize / 2);
    FillOrThrow(step);
    std::memcpy(out, cur_, step);
    cur_ += step;
    out += step;
    size -= step;
  }
}

void ZEVABuffer::Skip(uint64_t size) {
  while (size > 0) {
    const size_t available = static_cast<size_t>(end_ - cur_);
    if (available >= size) {
      cur_ += size;
      return;
    }
    cur_ = end_;
    size -= available;
    FillOrThrow(1);
  }
}

void ZEVABuffer::BackUpOneChar() {
  if (writing_) return;
  if (cur_ > block_.get()) {
    --cur_;
    return;
  }
  if (windowOffset_ > 0) SetPosition(windowOffset_ - 1);
}

bool ZEVABuffer::Reserve(size_t size) {
  if (!writing_ || writeError_.IsFailure()) return false;
  if (static_cast<size_t>(wend_ - wcur_) >= size) return true;
  if (WritePending().IsFailure()) return false;
  if (size > blockSize_) {
    AllocateBlock(size);
    wcur_ = block_.get();
    wend_ = block_.get() + blockSize_;
  } else if (static_cast<size_t>(wend_ - wcur_) < size) {
    wend_ = block_.get() + blockSize_;
  }
  return true;
}

ZEVAResult ZEVABuffer::WritePending() {
  if (!writing_) return ZEVAResultCode::Success;
  const size_t pending = static_cast<size_t>(wcur_ - block_.get());
  if (pending > 0) {
    if (writeError_.IsSuccess()) {
      if (!file_.IsValid()) writeError_ = ZEVAResultCode::Failure;
      else writeError_ = file_->WriteAt(windowOffset_, block_.get(), pending);
    }
    windowOffset_ += pending;
    moved_ += pending;
    wcur_ = block_.get();
    wend_ = block_.get() + (moved_ < kRampBytes ? std::min(kRampStep, blockSize_) : blockSize_);
  }
  return writeError_;
}

ZEVAResult ZEVABuffer::WriteBytesSlow(const void* data, uint64_t size) {
  if (!writing_) return ZEVAResultCode::Failure;
  if (WritePending().IsFailure()) return writeError_;
  // Large spans go to the file directly, in one write.
  if (size >= kDirectWriteSize) {
    writeError_ = file_.IsValid() ? file_->WriteAt(windowOffset_, data, static_cast<size_t>(size))
                                  : ZEVAResult(ZEVAResultCode::Failure);
    windowOffset_ += size;
    moved_ += size;
    return writeError_;
  }
  if (static_cast<uint64_t>(wend_ - wcur_) < size) wend_ = block_.get() + blockSize_;
  std::memcpy(wcur_, data, static_cast<size_t>(size));
  wcur_ += size;
  return writeError_;
}

ZEVAResult ZEVABuffer::FlushBuffer() {
  if (!writing_) return ZEVAResultCode::Success;
  ZEVAResult result = WritePending();
  if (result.IsSuccess() && file_.IsValid() && file_->HasWriteFailed()) result = ZEVAResultCode::Failure;
  return result;
}
