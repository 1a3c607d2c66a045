// A file of the host: its path, the stream a reader may ask for, and the descriptors the buffers
// read and write through.
#pragma once

#include "ZEVABaseExport.h"
#include "ZEVAFilePath.h"
#include "ZEVAReferenceCount.h"
#include "ZEVAResult.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

// Opening a file for a read of its whole content.
inline constexpr int ZEVAFileOpenRead = 2;

// Writing never touches the target until everything was written: the bytes go to a temporary
// file in the target's folder, which Close renames over the target once all writes succeeded.
// A failed or abandoned write removes the temporary file and leaves an existing target as it was.
// Targets that are not regular files (devices such as /dev/null, pipes) are written in place.
class ZEVA_BASE_API ZEVAFile : public ZEVAReferenceCount {
 public:
  explicit ZEVAFile(const ZEVAFilePath& path);
  explicit ZEVAFile(const char* path) : ZEVAFile(ZEVAFilePath(path)) {}
  ZEVAFile(const ZEVAFile&) = delete;
  ZEVAFile& operator=(const ZEVAFile&) = delete;
  // Closes what is open; a write that was not committed with Close is discarded.
  ~ZEVAFile() override;

  ZEVAResult GetFilePath(ZEVAFilePath& path) const;
  bool IsValidFile() const noexcept { return path_.IsValid(); }

  // openType 0: the stream that is open now, or null. ZEVAFileOpenRead: a stream for reading,
  // opened when none is; null when the file cannot be opened. The stream stays the file's.
  FILE* GetFilePointer(int openType = 0);

  // Ends reading, and commits a pending write. A failure when a write or the commit failed; the
  // target is then unchanged.
  ZEVAResult Close();
  // Abandons a pending write: the target stays as it was.
  void Discard();

  // For buffers. Reads up to size bytes at offset and returns how many arrived (fewer only at the
  // end of the file); throws ZEVAException when the file cannot be opened or read.
  size_t ReadAt(uint64_t offset, void* data, size_t size);
  // The length of the file for reading; throws ZEVAException when it cannot be opened.
  uint64_t GetSize();
  // Writes size bytes at offset of the output (opened on the first write). Failures are sticky:
  // once one write failed, every later one fails and Close discards the output.
  ZEVAResult WriteAt(uint64_t offset, const void* data, size_t size);
  bool HasWriteFailed() const noexcept;

 private:
  int OpenReadDescriptor();
  ZEVAResult OpenOutput();
  void CloseRead() noexcept;

  ZEVAFilePath path_;
  mutable std::mutex mutex_;
  int readFd_ = -1;
  FILE* stream_ = nullptr;
  int writeFd_ = -1;
  bool writeSeekable_ = true;
  bool writeFailed_ = false;
  std::string tempPath_;    // empty when the output is written in place
  std::string targetPath_;  // where the temporary file goes on commit
};

using ZEVAFileHandle = ZEVAHandle<ZEVAFile>;
