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
// A target that is not a regular file (a device, a pipe) and a path that names an open descriptor
// of the process (/dev/stdout, /dev/fd/N, /proc/self/fd/N) are written as they go, the latter
// through that descriptor at its own position. A regular file that may not be replaced as a whole
// (more than one hard link, a folder the saver may not write or rename in, an owner or group a
// replacement could not keep) is copied into in place, but only once the whole new content is
// written: the bytes go to a temporary file (beside the target where its folder may be written,
// else in the system's temporary folder), so that every failure of writing them leaves the target
// untouched. Close then checks that the copy can be made (the file-size limit; the new length
// reserved where the file system can), keeps a copy of the old content beside the target (or in
// the temporary folder), named ".NAME.zevastl-backup", copies the new content in, cuts the file
// to its length and removes the backup. A failure the process sees in that copy puts the old
// content back; a process that dies in it leaves the backup, which the next save of the target
// names in a warning event and leaves where it is, never removed by a save. A file the saver may
// write but not read gets no backup: a failure in its copy leaves it damaged, and a warning event
// says so. A regular file that the saver could not write in place is never replaced: the write
// fails.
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
  // the commit failed; the target then holds its old content (one written in place has it put
  // back, or, where that failed, a warning event names the backup that holds it).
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

  // For the tests of the copy into a file written in place: hook is called after each block of
  // that copy with the bytes copied so far, and a nonzero return fails the copy there with that
  // errno, as a failing write would. Null (the default) calls nothing.
  using InPlaceCopyHook = int (*)(uint64_t copied);
  static void SetInPlaceCopyHook(InPlaceCopyHook hook) noexcept;
  // The same for the copy of the old content into its backup, before the target is touched.
  static void SetBackupCopyHook(InPlaceCopyHook hook) noexcept;

 private:
  enum class Output { None, Replace, InPlace, Descriptor };

  // Keeps error unless an earlier failure was kept; returns false, for the failure paths.
  bool KeepError(int error) noexcept;
  int OpenReadDescriptor();
  ZEVAResult OpenOutput();
  ZEVAResult OpenFolder(const std::string& folder);
  ZEVAResult CreateTemporary(mode_t mode);
  ZEVAResult OpenInPlace(const std::string& path, bool besideTarget);
  bool CommitInPlace();
  bool MakeBackup(uint64_t length, int mode);
  void RestoreTarget(uint64_t length, bool touched);
  void RemoveBackup() noexcept;
  void ReportEarlierBackups(const std::string& path);
  std::string BackupStem(const std::string& path) const;
  // The backups of one target: the stem, then the stem with "-1", "-2", ... for those of saves
  // that found an earlier one still there.
  static constexpr int kMostBackups = 100;
  static std::string BackupName(const std::string& stem, int number);
  enum class BackupWarning { Earlier, NotPutBack, KeptAfterCopy, Damaged };
  void WarnOfBackup(BackupWarning warning, const std::string& backup) const;
  static InPlaceCopyHook CopyHook() noexcept;
  static InPlaceCopyHook BackupCopyHook() noexcept;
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
  // In-place output: writeFd_ is the temporary file of the new content, copied into the target at
  // Close, with the old content kept in the backup for the time of the copy.
  int targetFd_ = -1;
  bool targetReadable_ = false;   // false: no backup can be read from it
  bool besideTarget_ = true;      // the temporary file and the backup are in the target's folder
  uint64_t targetDevice_ = 0;     // the target's identity, which names a backup in the temporary folder
  uint64_t targetInode_ = 0;
  std::string targetPath_;        // the file written in place, where the chain of links ends
  int backupFd_ = -1;             // in folderFd_, where the temporary file is too
  std::string backupName_;        // the backup's name in its folder; empty while there is none
  std::string backupPath_;        // the same as a person finds it
};

using ZEVAFileHandle = ZEVAHandle<ZEVAFile>;
