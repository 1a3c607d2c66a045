// Files on Windows: reading through one shared handle, writing through a temporary file beside
// the target that ReplaceFileW (or, for a new target, MoveFileExW) puts in its place on Close, or,
// for a file written in place, that Close copies into it with a backup of the old content.
// The promises are those of ZEVAFile.h, kept with this system's own means; the descriptors of the
// class are C runtime descriptors over the system's handles.
#include "ZEVAFile.h"

#include "ZEVAException.h"
#include "ZEVAPlatformLayer.h"
#include "ZEVAPlatformWindows.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// The failure of the last call of the system, as errno, so that callers see the same codes as on
// other systems; returns it.
int SystemErrno() noexcept { return errno = ZEVAPlatform::ErrnoOf(::GetLastError()); }

std::string ErrorText(const std::string& what, const std::string& path, int error) {
  return what + " '" + path + "': " + std::strerror(error);
}

HANDLE HandleOf(int fd) noexcept {
  return fd >= 0 ? reinterpret_cast<HANDLE>(::_get_osfhandle(fd)) : INVALID_HANDLE_VALUE;
}

// A descriptor that owns handle from now on (closing it closes the handle); -1, with the handle
// closed, when the C runtime has no room for another.
int DescriptorOf(HANDLE handle, int flags) noexcept {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

// Every file the framework opens lets others read, write, rename and delete it meanwhile, as
// POSIX systems do: a save may replace a file that a read still holds open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE Open(const std::wstring& path, DWORD access, DWORD creation, DWORD flags = FILE_ATTRIBUTE_NORMAL) noexcept {
  return ::CreateFileW(path.c_str(), access, kShareAll, nullptr, creation, flags, nullptr);
}

// Eight letters or digits that no other save, in this process or another, is likely to pick at
// the same moment; a clash only costs another attempt. A name of its own, never one made from the
// target's, so that it fits however long the target's name is.
std::string TemporaryName() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<uint64_t> counter{0};
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  uint64_t bits = static_cast<uint64_t>(now.QuadPart) ^ (static_cast<uint64_t>(::GetCurrentProcessId()) << 32);
  bits ^= counter.fetch_add(0x9E3779B97F4A7C15u, std::memory_order_relaxed);
  bits *= 0xBF58476D1CE4E5B9u;
  std::string name = ".zeva";
  for (int i = 0; i < 8; ++i) {
    name += kLetters[bits % (sizeof kLetters - 1)];
    bits /= sizeof kLetters - 1;
  }
  return name;
}

// Marks the open file for deletion when its last handle closes, or takes the mark back: while
// marked, a temporary file goes with the process however the process ends.
bool MarkForDeletion(HANDLE handle, bool marked) noexcept {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = marked ? TRUE : FALSE;
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Takes the file's name away now, while handles are still open on it, where the system can (NTFS
// on Windows 10 and later); elsewhere the name goes when the last handle does.
void RemoveName(HANDLE handle, const std::wstring& path) noexcept {
  // Its number in the system's list; mingw-w64's headers leave the name out.
  constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
  FILE_DISPOSITION_INFO_EX disposition{};
  disposition.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
  if (::SetFileInformationByHandle(handle, kFileDispositionInfoEx, &disposition, sizeof disposition)) return;
  if (!MarkForDeletion(handle, true)) ::DeleteFileW(path.c_str());
}

// The temporary files of saves in progress, for RemovePendingTemporaryFiles. A console control
// handler runs on a thread of its own, not in the middle of another thread's call as a signal
// handler does, so a lock may guard them; a commit holds it while it puts its file in place, so
// that a file is either in place or removed, never both.
struct Pending {
  std::wstring path;
  HANDLE handle;
  bool removed;
};
std::mutex pendingMutex;
std::map<int, Pending> pendingFiles;
int nextPending = 0;

// Holding pendingMutex.
int RegisterPending(const std::wstring& path, HANDLE handle) {
  const int slot = nextPending++;
  pendingFiles.emplace(slot, Pending{path, handle, false});
  return slot;
}

// Holding pendingMutex.
void UnregisterPending(int& slot) noexcept {
  if (slot >= 0) pendingFiles.erase(slot);
  slot = -1;
}

// Why a folder cannot be had, as POSIX says it: ENOTDIR when the path runs through a file (Windows
// says only that the path was not found), the system's own reason otherwise.
int FolderErrno(const std::string& folder) {
  const int missing = SystemErrno();
  if (missing != ENOENT) return missing;
  std::string up = folder;
  for (int depth = 0; depth < 256 && !up.empty(); ++depth) {
    const std::wstring wide = ZEVAPlatform::SystemPath(up);
    const DWORD attributes = wide.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
      return errno = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ENOENT : ENOTDIR;
    const std::string next = ZEVAPlatform::FolderOf(up);
    if (next == up || next == ".") break;
    up = next;
  }
  return errno = ENOENT;
}

bool FlushHandle(HANDLE handle) noexcept {
  if (::FlushFileBuffers(handle)) return true;
  SystemErrno();
  return false;
}

OVERLAPPED At(uint64_t offset) noexcept {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

bool SetLength(HANDLE handle, uint64_t length) noexcept {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  if (::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end)) return true;
  SystemErrno();
  return false;
}

// Copies length bytes from the start of from to the start of to, a block at a time, calling hook
// after each block. False, with errno, when a read or a write failed, or from ended early.
bool CopyBytes(HANDLE from, HANDLE to, uint64_t length, ZEVAFile::InPlaceCopyHook hook) {
  constexpr DWORD kBlock = DWORD{1} << 20;
  std::vector<char> block(static_cast<size_t>(std::min<uint64_t>(kBlock, length ? length : 1)));
  uint64_t done = 0;
  while (done < length) {
    const DWORD want = static_cast<DWORD>(std::min<uint64_t>(block.size(), length - done));
    OVERLAPPED in = At(done);
    DWORD got = 0;
    if (!::ReadFile(from, block.data(), want, &got, &in)) {
      if (::GetLastError() != ERROR_HANDLE_EOF) {
        SystemErrno();
        return false;
      }
      got = 0;
    }
    if (got == 0) {
      errno = EIO;
      return false;
    }
    for (DWORD put = 0; put < got;) {
      OVERLAPPED out = At(done + put);
      DWORD wrote = 0;
      if (!::WriteFile(to, block.data() + put, got - put, &wrote, &out)) {
        SystemErrno();
        return false;
      }
      if (wrote == 0) {
        errno = EIO;
        return false;
      }
      put += wrote;
    }
    done += got;
    if (hook) {
      if (const int error = hook(done)) {
        errno = error;
        return false;
      }
    }
  }
  return true;
}

// What a save to a path finds there.
struct Target {
  bool exists = false;
  bool directory = false;
  bool disk = true;  // a file on a disk, not a device, a console or a pipe
  DWORD links = 1;
  DWORD attributes = 0;
  uint64_t volume = 0;  // with index, the file's identity, which names a backup in the temporary folder
  uint64_t index = 0;
  std::string finalPath;  // the file a chain of links leads to
};

// The attributes a file's owner sets and a replacement keeps: ReplaceFileW keeps the target's
// access list, streams and times, but not every system (wine) keeps these.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool KeepAttributes(HANDLE handle, DWORD attributes) noexcept {
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return false;
  basic.FileAttributes = (basic.FileAttributes & ~kKeptAttributes) | (attributes & kKeptAttributes);
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool ExamineTarget(const std::wstring& path, Target& target) {
  // No access asked, only the right to look: FILE_FLAG_BACKUP_SEMANTICS opens folders too.
  HANDLE handle = Open(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) {
    // Not there, or not even its folder: a new file, as far as the target goes.
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    ::SetLastError(error);
    SystemErrno();
    return false;
  }
  target.exists = true;
  target.disk = ::GetFileType(handle) == FILE_TYPE_DISK;
  BY_HANDLE_FILE_INFORMATION info{};
  if (target.disk && ::GetFileInformationByHandle(handle, &info)) {
    target.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    target.links = info.nNumberOfLinks;
    target.attributes = info.dwFileAttributes;
    target.volume = info.dwVolumeSerialNumber;
    target.index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    // A symbolic link stays, and the file it names is replaced.
    std::wstring final(MAX_PATH, L'\0');
    constexpr DWORD kForm = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    DWORD length = ::GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), kForm);
    if (length >= final.size()) {
      final.resize(length);
      length = ::GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), kForm);
    }
    final.resize(length < final.size() ? length : 0);
    target.finalPath = ZEVAPlatform::Narrow(final);
  }
  ::CloseHandle(handle);
  return true;
}

}  // namespace

ZEVAFile::ZEVAFile(const ZEVAFilePath& path) : path_(path) {}

ZEVAFile::~ZEVAFile() {
  Discard();
  CloseRead();
}

FILE* ZEVAFile::GetFilePointer(int openType) {
  std::lock_guard lock(mutex_);
  if (stream_ || openType != ZEVAFileOpenRead) return stream_;
  const std::wstring path = path_.IsValid() ? ZEVAPlatform::SystemPath(path_.GetPath()) : std::wstring();
  if (path.empty()) {
    KeepError(ENOENT);
    return nullptr;
  }
  stream_ = ::_wfopen(path.c_str(), L"rb");
  if (!stream_) KeepError(errno);
  return stream_;
}

void ZEVAFile::CloseRead() noexcept {
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (readFd_ >= 0) {
    ::_close(readFd_);
    readFd_ = -1;
  }
}

void ZEVAFile::RemovePendingTemporaryFiles() noexcept {
  std::lock_guard lock(pendingMutex);
  for (auto& [slot, pending] : pendingFiles) {
    if (pending.removed) continue;
    pending.removed = true;
    RemoveName(pending.handle, pending.path);
  }
}

// Windows has no unnamed files; a temporary file there has a name from the start, and is marked
// for deletion until it takes the target's place.
void ZEVAFile::SetUnnamedTemporaryFiles(bool allowed) noexcept { (void)allowed; }

void ZEVAFile::DropTemporary() noexcept {
  // Out of the registry first: its handle must not be used once it is closed.
  {
    std::lock_guard pendingLock(pendingMutex);
    UnregisterPending(pendingSlot_);
  }
  // Still marked, the file goes with its handle; DeleteFileW is for a file whose mark the system
  // refused, or was taken back for the commit.
  const bool marked = unnamed_;
  if (writeFd_ >= 0) {
    ::_close(writeFd_);
    writeFd_ = -1;
  }
  if (!tempName_.empty() && !marked) {
    const std::wstring wide = ZEVAPlatform::SystemPath(tempName_);
    if (!wide.empty()) ::DeleteFileW(wide.c_str());
  }
  tempName_.clear();
  unnamed_ = false;
  output_ = Output::None;
}

void ZEVAFile::ReleaseOutput() noexcept {
  DropTemporary();
  if (targetFd_ >= 0) ::_close(targetFd_);
  // A backup still named here holds the only whole copy of the old content: it stays.
  if (backupFd_ >= 0) ::_close(backupFd_);
  writeFd_ = folderFd_ = targetFd_ = backupFd_ = -1;
  targetReadable_ = false;
  besideTarget_ = true;
  targetPath_.clear();
  backupName_.clear();
  backupPath_.clear();
  output_ = Output::None;
  targetExisted_ = false;
  nextOffset_ = writtenEnd_ = 0;
  targetName_.clear();
}

ZEVAResult ZEVAFile::Close() {
  std::lock_guard lock(mutex_);
  CloseRead();
  bool ok = !writeFailed_;
  switch (output_) {
    case Output::None:
      break;
    case Output::Replace:
      ok = ok && CommitReplacement();
      break;
    case Output::InPlace:
      ok = ok && CommitInPlace();
      break;
    case Output::Descriptor:
      break;
  }
  // A replacement's and an in-place copy's own file is closed by their commit, or abandoned.
  if (writeFd_ >= 0 && output_ == Output::Descriptor) {
    if (::_close(writeFd_) != 0) ok = KeepError(errno);
    writeFd_ = -1;
  }
  ReleaseOutput();
  writeFailed_ = false;
  return ok ? ZEVAResultCode::Success : ZEVAResultCode::Failure;
}

// Flushes the complete temporary file and puts it in the target's place. On failure, nothing of
// it remains and the target is as it was.
bool ZEVAFile::CommitReplacement() {
  const HANDLE handle = HandleOf(writeFd_);
  if (flushToDisk_ && !FlushHandle(handle)) return KeepError(errno);
  std::lock_guard pendingLock(pendingMutex);
  if (const auto pending = pendingFiles.find(pendingSlot_); pending != pendingFiles.end() && pending->second.removed) {
    // Removed by RemovePendingTemporaryFiles: the save fails rather than commit what may be half.
    return KeepError(ENOENT);
  }
  // From here the commit decides what becomes of the file, and may close its handle.
  UnregisterPending(pendingSlot_);
  if (unnamed_) {
    if (!MarkForDeletion(handle, false)) return KeepError(SystemErrno());
    unnamed_ = false;
  }
  // The replacement needs the file closed; errors the file system reports only then count.
  const int fd = writeFd_;
  writeFd_ = -1;
  if (::_close(fd) != 0) return KeepError(errno);
  const std::wstring temporary = ZEVAPlatform::SystemPath(tempName_);
  const std::wstring target = ZEVAPlatform::SystemPath(targetName_);
  if (temporary.empty() || target.empty()) return KeepError(EINVAL);
  // ReplaceFileW gives the new content the target's identity: its attributes, access list,
  // alternate streams, creation time and short name. A target that went away since the save
  // began is a new file again.
  bool placed = false;
  if (targetExisted_) {
    placed = ::ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, 0, nullptr, nullptr) != 0;
    if (!placed && ::GetLastError() != ERROR_FILE_NOT_FOUND) return KeepError(SystemErrno());
  }
  // A new file: if someone made the target meanwhile, it is replaced as any other rename would.
  const DWORD durable = flushToDisk_ ? MOVEFILE_WRITE_THROUGH : 0;
  if (!placed && !::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | durable))
    return KeepError(SystemErrno());
  tempName_.clear();
  return true;
}

// Copies the complete new content into the target written in place, as on other systems: nothing
// of the target is touched before the backup was made and the room for the new length reserved;
// on failure the old content is put back, or the backup stays and a warning names it. Windows has
// no file-size limit of a process.
bool ZEVAFile::CommitInPlace() {
  const uint64_t length = writtenEnd_;
  const HANDLE target = HandleOf(targetFd_);
  LARGE_INTEGER old{};
  if (!::GetFileSizeEx(target, &old)) return KeepError(SystemErrno());
  const uint64_t oldLength = old.QuadPart > 0 ? static_cast<uint64_t>(old.QuadPart) : 0;
  if (targetReadable_ && !MakeBackup(oldLength, 0)) return false;
  // Room beyond the end, which keeps the file's length; a smaller allocation would cut the file.
  if (length > oldLength) {
    FILE_ALLOCATION_INFO room{};
    room.AllocationSize.QuadPart = static_cast<LONGLONG>(length);
    if (!::SetFileInformationByHandle(target, FileAllocationInfo, &room, sizeof room)) {
      const int error = SystemErrno();
      if (error == ENOSPC || error == EFBIG) {
        KeepError(error);
        RestoreTarget(oldLength, false);
        return false;
      }
    }
  }
  if (!CopyBytes(HandleOf(writeFd_), target, length, CopyHook()) || !SetLength(target, length) ||
      (flushToDisk_ && !FlushHandle(target))) {
    KeepError(errno);
    RestoreTarget(oldLength, true);
    return false;
  }
  const int fd = targetFd_;
  targetFd_ = -1;
  if (::_close(fd) != 0) {
    KeepError(errno);
    if (!backupName_.empty()) WarnOfBackup(BackupWarning::KeptAfterCopy, backupPath_);
    return false;
  }
  RemoveBackup();
  return true;
}

// Copies the target's length bytes into a new backup, beside the target or in the temporary
// folder, under the first free name of its stem. The copy is made under a name of its own and
// takes the backup's name only once it holds the whole old content: a process killed during the
// copy leaves no file that the next save would name as the old content.
bool ZEVAFile::MakeBackup(uint64_t length, int) {
  const std::string folder = besideTarget_ ? ZEVAPlatform::FolderOf(targetPath_) : ZEVAPlatform::TemporaryFolder();
  if (folder.empty()) return KeepError(errno);
  const std::string stem = BackupStem(targetPath_);
  const std::string partial =
      folder + "\\" + BackupName(stem, 0) + "." + std::to_string(::GetCurrentProcessId()) + ".partial";
  for (int number = 0; number < kMostBackups && backupFd_ < 0; ++number) {
    const std::string name = number == 0 ? partial : partial + "-" + std::to_string(number);
    const std::wstring wide = ZEVAPlatform::SystemPath(name);
    if (wide.empty()) return KeepError(EINVAL);
    // DELETE, for the rename by handle below.
    const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS || ::GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return KeepError(SystemErrno());
    }
    backupFd_ = DescriptorOf(handle, _O_RDWR);
    if (backupFd_ < 0) {
      ::DeleteFileW(wide.c_str());
      return KeepError(errno);
    }
    // Until the rename, removing the backup removes this copy.
    backupName_ = name;
    backupPath_.clear();
  }
  if (backupFd_ < 0) return KeepError(EEXIST);
  const HANDLE backup = HandleOf(backupFd_);
  bool ok = true;
  if (length > 0) {
    FILE_ALLOCATION_INFO room{};
    room.AllocationSize.QuadPart = static_cast<LONGLONG>(length);
    if (!::SetFileInformationByHandle(backup, FileAllocationInfo, &room, sizeof room)) {
      const int error = SystemErrno();
      ok = error != ENOSPC && error != EFBIG;
    }
  }
  ok = ok && CopyBytes(HandleOf(targetFd_), backup, length, BackupCopyHook()) && (!flushToDisk_ || FlushHandle(backup));
  // The first free backup name, never one that is there: an earlier save's backup stays.
  bool named = false;
  for (int number = 0; ok && !named && number < kMostBackups; ++number) {
    const std::string name = folder + "\\" + BackupName(stem, number);
    const std::wstring wide = ZEVAPlatform::SystemPath(name);
    if (wide.empty()) {
      errno = EINVAL;
      ok = false;
      break;
    }
    const size_t bytes = sizeof(FILE_RENAME_INFO) + wide.size() * sizeof(wchar_t);
    std::vector<unsigned char> storage(bytes, 0);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, wide.c_str(), wide.size() * sizeof(wchar_t));
    if (::SetFileInformationByHandle(backup, FileRenameInfo, rename, static_cast<DWORD>(bytes))) {
      backupName_ = name;
      backupPath_ = name;
      named = true;
    } else if (::GetLastError() != ERROR_ALREADY_EXISTS && ::GetLastError() != ERROR_FILE_EXISTS) {
      SystemErrno();
      ok = false;
    }
  }
  if (ok && !named) errno = EEXIST;
  if (!ok || !named) {
    const int error = errno;
    RemoveBackup();
    return KeepError(error);
  }
  return true;
}

void ZEVAFile::RestoreTarget(uint64_t length, bool touched) {
  const HANDLE target = HandleOf(targetFd_);
  bool restored = !touched;
  if (touched && backupFd_ >= 0)
    restored = CopyBytes(HandleOf(backupFd_), target, length, nullptr) && SetLength(target, length) &&
               (!flushToDisk_ || FlushHandle(target));
  // Gives back the room reserved beyond the end.
  else if (!touched) SetLength(target, length);
  if (restored) {
    RemoveBackup();
    return;
  }
  WarnOfBackup(backupName_.empty() ? BackupWarning::Damaged : BackupWarning::NotPutBack, backupPath_);
}

void ZEVAFile::RemoveBackup() noexcept {
  if (backupFd_ >= 0) ::_close(backupFd_);
  backupFd_ = -1;
  if (!backupName_.empty()) {
    const std::wstring wide = ZEVAPlatform::SystemPath(backupName_);
    if (!wide.empty()) ::DeleteFileW(wide.c_str());
  }
  backupName_.clear();
  backupPath_.clear();
}

void ZEVAFile::ReportEarlierBackups(const std::string& path) {
  const bool beside = besideTarget_;
  for (const bool inFolder : {true, false}) {
    besideTarget_ = inFolder;
    const std::string folder = inFolder ? ZEVAPlatform::FolderOf(path) : ZEVAPlatform::TemporaryFolder();
    const std::string stem = BackupStem(path);
    for (int number = 0; number < kMostBackups && !folder.empty(); ++number) {
      const std::string backup = folder + "\\" + BackupName(stem, number);
      const std::wstring wide = ZEVAPlatform::SystemPath(backup);
      const DWORD attributes = wide.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(wide.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) break;
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) WarnOfBackup(BackupWarning::Earlier, backup);
    }
  }
  besideTarget_ = beside;
}

int ZEVAFile::OpenReadDescriptor() {
  if (readFd_ >= 0) return readFd_;
  if (!path_.IsValid()) {
    KeepError(ENOENT);
    throw ZEVAException("Unable to open a file without a valid path");
  }
  const auto fail = [&](const char* what, int error) {
    KeepError(error);
    return ZEVAException(ErrorText(what, path_.GetPath(), error));
  };
  const std::wstring path = ZEVAPlatform::SystemPath(path_.GetPath());
  if (path.empty()) throw fail("Unable to open", EINVAL);
  const HANDLE handle = Open(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) throw fail("Unable to open", SystemErrno());
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    // Opened only to be told apart from a file; a folder reads as it does on POSIX systems.
    ::CloseHandle(handle);
    throw fail("Unable to read", EISDIR);
  }
  readFd_ = DescriptorOf(handle, _O_RDONLY);
  if (readFd_ < 0) throw fail("Unable to open", errno);
  return readFd_;
}

size_t ZEVAFile::ReadAt(uint64_t offset, void* data, size_t size) {
  std::unique_lock lock(mutex_);
  const HANDLE handle = HandleOf(OpenReadDescriptor());
  lock.unlock();
  size_t done = 0;
  auto* bytes = static_cast<uint8_t*>(data);
  while (done < size) {
    // A position of its own in each call, so that reads from several threads never share one.
    const uint64_t at = offset + done;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, DWORD{1} << 30));
    DWORD got = 0;
    if (!::ReadFile(handle, bytes + done, want, &got, &position)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      const int error = SystemErrno();
      KeepError(error);
      throw ZEVAException(ErrorText("Unable to read", path_.GetPath(), error));
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

uint64_t ZEVAFile::GetSize() {
  std::lock_guard lock(mutex_);
  const HANDLE handle = HandleOf(OpenReadDescriptor());
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle, &size)) {
    const int error = SystemErrno();
    KeepError(error);
    throw ZEVAException(ErrorText("Unable to examine", path_.GetPath(), error));
  }
  return size.QuadPart > 0 ? static_cast<uint64_t>(size.QuadPart) : 0;
}

ZEVAResult ZEVAFile::CreateTemporary(mode_t) {
  const std::string folder = besideTarget_ ? ZEVAPlatform::FolderOf(targetName_) : ZEVAPlatform::TemporaryFolder();
  if (folder.empty()) return ZEVAResultCode::Failure;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = folder + "\\" + TemporaryName();
    const std::wstring wide = ZEVAPlatform::SystemPath(name);
    if (wide.empty()) return ZEVAResultCode::Failure;
    // DELETE lets the file be marked for deletion through its own handle.
    const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS || ::GetLastError() == ERROR_ALREADY_EXISTS) continue;
      FolderErrno(folder);
      return ZEVAResultCode::Failure;
    }
    unnamed_ = MarkForDeletion(handle, true);
    writeFd_ = DescriptorOf(handle, _O_RDWR);
    if (writeFd_ < 0) {
      if (!unnamed_) ::DeleteFileW(wide.c_str());
      unnamed_ = false;
      return ZEVAResultCode::Failure;
    }
    tempName_ = name;
    std::lock_guard pendingLock(pendingMutex);
    pendingSlot_ = RegisterPending(wide, handle);
    return ZEVAResultCode::Success;
  }
  errno = EEXIST;
  return ZEVAResultCode::Failure;
}

// The new content goes to a temporary file first, beside the target when besideTarget, else in
// the system's temporary folder; Close copies it in.
ZEVAResult ZEVAFile::OpenInPlace(const std::string& path, bool besideTarget) {
  const std::wstring wide = ZEVAPlatform::SystemPath(path);
  HANDLE handle = wide.empty() ? INVALID_HANDLE_VALUE : Open(wide, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  targetReadable_ = handle != INVALID_HANDLE_VALUE;
  // A file the saver may write but not read: no backup can be made of it, the rest holds.
  if (handle == INVALID_HANDLE_VALUE && !wide.empty() && ::GetLastError() == ERROR_ACCESS_DENIED)
    handle = Open(wide, GENERIC_WRITE, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) {
    SystemErrno();
    return ZEVAResultCode::Failure;
  }
  targetFd_ = DescriptorOf(handle, _O_RDWR);
  if (targetFd_ < 0) return ZEVAResultCode::Failure;
  targetPath_ = path;
  besideTarget_ = besideTarget;
  if (CreateTemporary(0).IsFailure()) return ZEVAResultCode::Failure;
  output_ = Output::InPlace;
  writeSeekable_ = true;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVAFile::OpenOutput() {
  if (!path_.IsValid()) {
    errno = ENOENT;
    return ZEVAResultCode::Failure;
  }
  const std::wstring wide = ZEVAPlatform::SystemPath(path_.GetPath());
  if (wide.empty()) {
    errno = EINVAL;
    return ZEVAResultCode::Failure;
  }
  Target target;
  if (!ExamineTarget(wide, target)) return ZEVAResultCode::Failure;
  targetExisted_ = target.exists;
  if (target.directory) {
    errno = EISDIR;
    return ZEVAResultCode::Failure;
  }
  if (target.exists && !target.disk) {
    // A console, a pipe or a device (NUL) cannot be replaced; it takes the bytes in order.
    const HANDLE handle = Open(wide, GENERIC_WRITE, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) {
      SystemErrno();
      return ZEVAResultCode::Failure;
    }
    writeFd_ = DescriptorOf(handle, _O_WRONLY);
    if (writeFd_ < 0) return ZEVAResultCode::Failure;
    output_ = Output::Descriptor;
    writeSeekable_ = false;
    return ZEVAResultCode::Success;
  }
  targetName_ = target.exists && !target.finalPath.empty() ? target.finalPath : path_.GetPath();
  if (target.exists) {
    // Replacing a file takes only the right to write its folder; the saver must also have been
    // allowed to write the file itself (which a read-only file refuses).
    const HANDLE probe = Open(wide, GENERIC_WRITE, OPEN_EXISTING);
    if (probe == INVALID_HANDLE_VALUE) {
      SystemErrno();
      return ZEVAResultCode::Failure;
    }
    ::CloseHandle(probe);
    targetDevice_ = target.volume;
    targetInode_ = target.index;
    ReportEarlierBackups(targetName_);
    // A replacement would part the file from its other names: the new content is copied in.
    if (target.links > 1) return OpenInPlace(targetName_, true);
  }
  if (CreateTemporary(0).IsFailure()) {
    // A folder the saver may not make files in: an existing file is written in place, from a
    // temporary file in the system's temporary folder.
    if (target.exists && errno == EACCES) return OpenInPlace(targetName_, false);
    return ZEVAResultCode::Failure;
  }
  if (target.exists) KeepAttributes(HandleOf(writeFd_), target.attributes);
  output_ = Output::Replace;
  writeSeekable_ = true;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVAFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  std::lock_guard lock(mutex_);
  if (writeFailed_) return ZEVAResultCode::Failure;
  if (output_ == Output::None && OpenOutput().IsFailure()) {
    // Every refusal of OpenOutput leaves its reason in errno.
    KeepError(errno);
    ReleaseOutput();
    writeFailed_ = true;
    return ZEVAResultCode::Failure;
  }
  // Output taken in order cannot go back or skip ahead.
  if (!writeSeekable_ && offset != nextOffset_) {
    KeepError(ESPIPE);
    writeFailed_ = true;
    return ZEVAResultCode::Failure;
  }
  const HANDLE handle = HandleOf(writeFd_);
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    const uint64_t at = offset + done;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, DWORD{1} << 30));
    DWORD put = 0;
    if (!::WriteFile(handle, bytes + done, want, &put, writeSeekable_ ? &position : nullptr)) {
      KeepError(SystemErrno());
      writeFailed_ = true;
      return ZEVAResultCode::Failure;
    }
    if (put == 0) {
      KeepError(EIO);
      writeFailed_ = true;
      return ZEVAResultCode::Failure;
    }
    done += put;
  }
  nextOffset_ = offset + size;
  if (nextOffset_ > writtenEnd_) writtenEnd_ = nextOffset_;
  return ZEVAResultCode::Success;
}

int ZEVAFile::CheckWriteTarget(const ZEVAFilePath& target) {
  if (!target.IsValid()) return ENOENT;
  const std::string& path = target.GetPath();
  const std::wstring wide = ZEVAPlatform::SystemPath(path);
  if (wide.empty()) return ENOENT;
  Target found;
  if (!ExamineTarget(wide, found)) return errno;
  if (found.directory) return EISDIR;
  if (found.exists && !found.disk) {
    // Devices and pipes are written in place: whether the saver may open them for writing.
    const HANDLE device = Open(wide, GENERIC_WRITE, OPEN_EXISTING);
    if (device == INVALID_HANDLE_VALUE) return SystemErrno();
    ::CloseHandle(device);
    return 0;
  }
  // A file is replaced from its folder: one the saver may add files to. Opening the folder for that
  // right asks its access list.
  const std::string folderPath = ZEVAPlatform::FolderOf(path);
  const std::wstring folder = ZEVAPlatform::SystemPath(folderPath);
  const DWORD attributes = folder.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return folder.empty() ? ENOENT : FolderErrno(folderPath);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
  const HANDLE opened = Open(folder, FILE_ADD_FILE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (opened == INVALID_HANDLE_VALUE) return SystemErrno();
  ::CloseHandle(opened);
  return 0;
}
