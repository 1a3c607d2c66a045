// What a file keeps the same way on every system: its path, its flush choice, its first error.
#include "ZEVAFile.h"

#include <atomic>
#include <mutex>

ZEVAResult ZEVAFile::GetFilePath(ZEVAFilePath& path) const {
  if (!path_.IsValid()) return ZEVAResultCode::Failure;
  path = path_;
  return ZEVAResultCode::Success;
}

void ZEVAFile::SetFlushToDisk(bool flush) noexcept {
  std::lock_guard lock(mutex_);
  flushToDisk_ = flush;
}

bool ZEVAFile::FlushesToDisk() const noexcept {
  std::lock_guard lock(mutex_);
  return flushToDisk_;
}

bool ZEVAFile::HasWriteFailed() const noexcept {
  std::lock_guard lock(mutex_);
  return writeFailed_;
}

bool ZEVAFile::KeepError(int error) noexcept {
  int none = 0;
  error_.compare_exchange_strong(none, error, std::memory_order_acq_rel);
  return false;
}

void ZEVAFile::Discard() {
  std::lock_guard lock(mutex_);
  ReleaseOutput();
  writeFailed_ = false;
}
