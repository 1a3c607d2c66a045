// A file of the host: its path, the stream a reader may ask for, and the descriptors the buffers
// read and write through.
#pragma once

#include "ZEVABaseExport.h"
#include "ZEVAFilePath.h"
#include "ZEVAReferenceCount.h"
#include "ZEVAResult.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <sys/types.h>

// Opening a file for a read of its whole content.
inline constexpr int ZEVAFileOpenRead = 2;

// Writing never touches the target until everything was written. The bytes go to an unnamed file
// in the target's folder (a named one with a short name of its own where the file system has no
// unnamed files), which Close flushes to the disk, names and renames over the target once all
// writes succeeded, then flushes the folder. A failed or abandoned write leaves nothing behind
// and an existing target as it was. The replacement keeps what the file was: owner and group
// where the saver may set them, mode, access lists and extended attributes; a symbolic link (or
// a chain of them) stays, and the file it names is created or replaced.
//
// A file that may not be replaced as a whole is written in place: a target that is not a regular
// file (a device, a pipe), a path that names an open descriptor of the process (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N), which is then written through that descriptor at its own position,
// a file with more than one hard link, and a file whose folder the saver may not write. A regular
// file that the saver could not write in place is never replaced: the write fails.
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

  // Ends reading, and commits a pending write. A failure when a write, the flush to the disk or
  // the commit failed; a replaced target is then unchanged.
  ZEVAResult Close();
  // Abandons a pending write: a replaced target stays as it was.
  void Discard();

  // Whether Close flushes the written data and the folder to the disk (on by default), so that a
  // crash or a power loss just after it leaves the new file or the old one, never an empty one.
  // Outputs that need not survive a crash save the time of the flushes.
  void SetFlushToDisk(bool flush) noexcept;
  bool FlushesToDisk() const noexcept;

  // For buffers. Reads up to size bytes at offset and returns how many arrived (fewer only at the
  // end of the file); throws ZEVAException when the file cannot be opened or read.
  size_t ReadAt(uint64_t offset, void* data, size_t size);
  // The length of the file for reading; throws ZEVAException when it cannot be opened.
  uint64_t GetSize();
  // Writes size bytes at offset of the output (opened on the first write). A descriptor or pipe
  // takes the bytes in order only. Failures are sticky: once one write failed, every later one
  // fails and Close discards the output.
  ZEVAResult WriteAt(uint64_t offset, const void* data, size_t size);
  bool HasWriteFailed() const noexcept;

  // The errno of the first failure of this file, kept as an output stream keeps its first error:
  // an open or a read for reading (ENOENT for a file without a valid path), an output that could
  // not be opened, a write (ESPIPE for one out of order where bytes go out in order, EIO for one
  // the system took nothing of), or the truncation, flush or commit at Close. Later failures leave
  // it as it is, and it stays through Close and Discard, so that a host can still say why a read
  // or a save failed; 0 while nothing failed since the file was made or since ClearError.
  int GetError() const noexcept { return error_.load(std::memory_order_acquire); }
  void ClearError() noexcept { error_.store(0, std::memory_order_release); }

  // The check a host makes before it saves to path, so that a target that cannot be written is
  // refused before anything is made for it. 0 when the save may go ahead; otherwise the errno that
  // refuses it: ENOENT for a path that is not valid, EISDIR for a folder; for a device or a pipe,
  // the answer to whether the saver may write it; for anything else, whether the target's folder
  // (the path up to its last '/', "." without one) exists (its errno), is a folder (ENOTDIR) and
  // may be written and passed through by the saver (EACCES, EROFS). An existing file in a folder
  // that may not be written is refused too, although the save itself would overwrite it in place.
  // A target that passes can still fail at the save, whose GetError then says why. Reads the file
  // system only; throws nothing but std::bad_alloc.
  static int CheckWriteTarget(const ZEVAFilePath& path);

  // Removes the named temporary files of the saves in progress in this process. Async-signal
  // safe: meant for a host's handler of the signals that end the process, which has no other way
  // of removing them. A save whose temporary file was removed fails at Close.
  static void RemovePendingTemporaryFiles() noexcept;
  // Whether saves may use unnamed temporary files (the default). Off, every save uses a named
  // one, as on file systems that have no unnamed files.
  static void SetUnnamedTemporaryFiles(bool allowed) noexcept;

 private:
  enum class Output { None, Replace, InPlace, Descriptor };

  // Keeps error unless an earlier failure was kept; returns false, for the failure paths.
  bool KeepError(int error) noexcept;
  int OpenReadDescriptor();
  ZEVAResult OpenOutput();
  ZEVAResult OpenFolder(const std::string& folder);
  ZEVAResult CreateTemporary(mode_t mode);
  ZEVAResult OpenInPlace(const std::string& path);
  void DropTemporary() noexcept;
  bool CommitReplacement();
  bool NameTemporary();
  void ReleaseOutput() noexcept;
  void CloseRead() noexcept;

  ZEVAFilePath path_;
  mutable std::mutex mutex_;
  int readFd_ = -1;
  FILE* stream_ = nullptr;
  Output output_ = Output::None;
  int writeFd_ = -1;
  int folderFd_ = -1;          // the target's folder, while a replacement is pending
  bool writeSeekable_ = true;  // false: bytes go out in order, through write
  bool writeFailed_ = false;
  std::atomic<int> error_{0};  // the first failure's errno; read without the lock
  bool flushToDisk_ = true;
  bool targetExisted_ = false;
  bool unnamed_ = false;     // the temporary file has no name until Close links it in
  int pendingSlot_ = -1;     // where the signal handler finds the temporary name
  uint64_t nextOffset_ = 0;  // in-order output: where the next write must start
  uint64_t writtenEnd_ = 0;  // in-place output: the length of the new content
  std::string targetName_;   // the target's name in its folder
  std::string tempName_;     // the temporary file's name in that folder; empty while it has none
};

using ZEVAFileHandle = ZEVAHandle<ZEVAFile>;
