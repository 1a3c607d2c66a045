// Files: reading through a shared descriptor, writing through a temporary file committed on Close.
#include "ZEVAFile.h"

#include "ZEVAException.h"
#include "ZEVAPlatformLayer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

std::string ErrorText(const std::string& what, const std::string& path, int error) {
  return what + " '" + path + "': " + std::strerror(error);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Eight letters or digits that no other save, in this process or another, is likely to pick at
// the same moment; a clash only costs another attempt.
std::string TemporaryName() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<uint64_t> counter{0};
  uint64_t bits = 0;
  if (::getentropy(&bits, sizeof bits) != 0) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    bits = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32);
  }
  bits ^= counter.fetch_add(0x9E3779B97F4A7C15u, std::memory_order_relaxed);
  // A name of its own, never one made from the target's: it must fit the folder's name limit
  // however long the target's name is. The dot hides it from listings while it exists.
  std::string name = ".zeva";
  for (int i = 0; i < 8; ++i) {
    name += kLetters[bits % (sizeof kLetters - 1)];
    bits /= sizeof kLetters - 1;
  }
  return name;
}

// The named temporary files of saves in progress, where a signal handler can find them: plain
// slots, lock-free atomics and unlinkat only, so that removing them is async-signal safe.
enum SlotState : int { kSlotFree = 0, kSlotFilling = 1, kSlotReady = 2 };
struct PendingName {
  std::atomic<int> state{kSlotFree};
  int folder = -1;
  char name[32] = {};
};
constexpr size_t kPendingSlots = 64;
PendingName pendingNames[kPendingSlots];
static_assert(std::atomic<int>::is_always_lock_free);

// -1 when every slot is taken: that save then only loses the handler's clean-up.
int RegisterPending(int folder, const std::string& name) noexcept {
  if (name.size() >= sizeof PendingName::name) return -1;
  for (size_t i = 0; i < kPendingSlots; ++i) {
    int expected = kSlotFree;
    if (!pendingNames[i].state.compare_exchange_strong(expected, kSlotFilling, std::memory_order_acquire)) continue;
    pendingNames[i].folder = folder;
    std::memcpy(pendingNames[i].name, name.c_str(), name.size() + 1);
    pendingNames[i].state.store(kSlotReady, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

void UnregisterPending(int& slot) noexcept {
  if (slot >= 0) pendingNames[slot].state.store(kSlotFree, std::memory_order_release);
  slot = -1;
}

std::atomic<bool> unnamedAllowed{true};

// The descriptor that a path names, as the system's descriptor links do (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N and the process's own /proc/<pid>/...); -1 for any other path.
// Such a path leads, through /proc, to whatever the descriptor is open on: a file the shell
// opened for appending must be written through the descriptor, never replaced by a rename.
int DescriptorNamedLiterally(std::string_view path) {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/";
  std::string_view rest;
  for (std::string_view prefix : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
    if (path.substr(0, prefix.size()) == prefix) rest = path.substr(prefix.size());
  }
  if (rest.empty()) {
    std::string_view process;
    if (path.substr(0, 18) == "/proc/thread-self/") process = path.substr(18);
    else if (path.substr(0, own.size()) == own) process = path.substr(own.size());
    if (process.substr(0, 5) == "task/") {
      const size_t slash = process.find('/', 5);
      process = slash == std::string_view::npos ? std::string_view() : process.substr(slash + 1);
    }
    if (process.substr(0, 3) == "fd/") rest = process.substr(3);
  }
  if (rest.empty() || rest.size() > 9) return -1;
  int fd = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return -1;
    fd = fd * 10 + (c - '0');
  }
  return fd;
}

// The same, also for spellings of those folders that differ ("/dev//fd", "/dev/./fd/3", a link
// to /dev/fd): their canonical folder is the process's /proc folder of descriptors.
int DescriptorNamed(const std::string& path) {
  const int literal = DescriptorNamedLiterally(path);
  if (literal >= 0) return literal;
  char folder[PATH_MAX];
  if (!realpath(FolderOf(path).c_str(), folder)) return -1;
  return DescriptorNamedLiterally(std::string(folder) + "/" + NameOf(path));
}

// Where a save to path really goes: the end of its chain of symbolic links, which may not exist
// yet (a link to a file still to be made), or the descriptor the path or a link on the way names.
struct Destination {
  std::string path;
  int descriptor = -1;
};

// A link in a folder that everyone may write and only owners may rename in (as /tmp) is followed
// only when it is the follower's own or the folder owner's, as the system itself follows links
// there: anyone could have planted it, to make another user's save create or overwrite a file of
// the planter's choosing. The link being followed here, not by the system, that rule is ours to keep.
bool MayFollowLink(const std::string& link, const struct stat& info) {
  if (info.st_uid == ::geteuid()) return true;
  struct stat folder;
  if (::stat(FolderOf(link).c_str(), &folder) != 0) return false;
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  return (folder.st_mode & kShared) != kShared || folder.st_uid == info.st_uid;
}

bool ResolveDestination(const std::string& path, Destination& destination) {
  std::string current = path;
  for (int hop = 0; hop < 40; ++hop) {
    destination.descriptor = DescriptorNamed(current);
    if (destination.descriptor >= 0) return true;
    struct stat info;
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      destination.path = current;
      return true;
    }
    if (!MayFollowLink(current, info)) {
      errno = EACCES;
      return false;
    }
    std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0) return false;
    if (static_cast<size_t>(length) >= target.size()) {
      // The link changed while it was read; look again.
      continue;
    }
    std::string next(target.data(), static_cast<size_t>(length));
    current = next.front() == '/' ? next : FolderOf(current) + "/" + next;
  }
  errno = ELOOP;
  return false;
}

constexpr char kAccessList[] = "system.posix_acl_access";

// Copies the extended attributes of path (access lists among them) onto fd. An attribute the
// saver may not set (another user's, or the system's) is left out, as the owner is. The new file
// got the folder's default access list when it was made; a file that had none of its own keeps
// having none.
void CopyExtendedAttributes(const std::string& path, int fd) {
  bool accessList = false;
  std::vector<char> names;
  ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
  if (size > 0) {
    names.resize(static_cast<size_t>(size));
    size = ::listxattr(path.c_str(), names.data(), names.size());
  }
  std::vector<char> value;
  for (size_t at = 0; size > 0 && at < static_cast<size_t>(size);) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    const ssize_t length = ::getxattr(path.c_str(), name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<size_t>(length));
    const ssize_t got = ::getxattr(path.c_str(), name, value.data(), value.size());
    if (got >= 0 && ::fsetxattr(fd, name, value.data(), static_cast<size_t>(got), 0) == 0 &&
        std::strcmp(name, kAccessList) == 0)
      accessList = true;
  }
  if (!accessList) ::fremovexattr(fd, kAccessList);
}

// A folder with the sticky bit lets only a file's owner, the folder's owner and a privileged
// saver rename over the file.
bool StickyFolderForbidsReplacing(const struct stat& folder, const struct stat& file) {
  const uid_t saver = ::geteuid();
  return (folder.st_mode & S_ISVTX) != 0 && saver != 0 && saver != file.st_uid && saver != folder.st_uid;
}

bool FlushDescriptor(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Copies length bytes from the start of from to the start of to, a block at a time (the kernel's
// copy where it has one between the two files, reads and writes otherwise), calling hook after
// each block. False, with errno, when a read or a write failed, or from ended early.
bool CopyBytes(int from, int to, uint64_t length, ZEVAFile::InPlaceCopyHook hook) {
  constexpr size_t kBlock = size_t{1} << 20;
  std::vector<char> block;
  bool kernelCopy = true;
  uint64_t done = 0;
  while (done < length) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, length - done));
    ssize_t moved = -1;
    if (kernelCopy) {
      loff_t in = static_cast<loff_t>(done);
      loff_t out = static_cast<loff_t>(done);
      moved = ::copy_file_range(from, &in, to, &out, want, 0);
      // Files on two file systems, or a system without the call: the bytes come through memory.
      if (moved < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
        kernelCopy = false;
    }
    if (!kernelCopy) {
      if (block.empty()) block.resize(kBlock);
      moved = ::pread(from, block.data(), want, static_cast<off_t>(done));
      if (moved > 0) {
        size_t put = 0;
        while (put < static_cast<size_t>(moved)) {
          const ssize_t wrote = ::pwrite(to, block.data() + put, static_cast<size_t>(moved) - put,
                                         static_cast<off_t>(done + put));
          if (wrote < 0 && errno == EINTR) continue;
          if (wrote < 0) return false;
          if (wrote == 0) {
            errno = EIO;
            return false;
          }
          put += static_cast<size_t>(wrote);
        }
      }
    }
    if (moved < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (moved == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<uint64_t>(moved);
    if (hook) {
      if (const int error = hook(done)) {
        errno = error;
        return false;
      }
    }
  }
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
  if (!path_.IsValid()) {
    KeepError(ENOENT);
    return nullptr;
  }
  stream_ = std::fopen(path_.GetPath().c_str(), "rb");
  if (!stream_) KeepError(errno);
  return stream_;
}

void ZEVAFile::CloseRead() noexcept {
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (readFd_ >= 0) {
    ::close(readFd_);
    readFd_ = -1;
  }
}

void ZEVAFile::RemovePendingTemporaryFiles() noexcept {
  for (PendingName& pending : pendingNames) {
    if (pending.state.load(std::memory_order_acquire) == kSlotReady) ::unlinkat(pending.folder, pending.name, 0);
  }
}

void ZEVAFile::SetUnnamedTemporaryFiles(bool allowed) noexcept { unnamedAllowed.store(allowed); }

void ZEVAFile::ReleaseOutput() noexcept {
  if (!tempName_.empty()) {
    ::unlinkat(folderFd_, tempName_.c_str(), 0);
    tempName_.clear();
  }
  UnregisterPending(pendingSlot_);
  if (writeFd_ >= 0) ::close(writeFd_);
  if (folderFd_ >= 0) ::close(folderFd_);
  if (targetFd_ >= 0) ::close(targetFd_);
  // A backup still named here holds the only whole copy of the old content: it stays.
  if (backupFd_ >= 0) ::close(backupFd_);
  writeFd_ = folderFd_ = targetFd_ = backupFd_ = -1;
  targetReadable_ = false;
  besideTarget_ = true;
  targetPath_.clear();
  backupName_.clear();
  backupPath_.clear();
  output_ = Output::None;
  unnamed_ = targetExisted_ = false;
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
  if (writeFd_ >= 0) {
    // A replacement's and an in-place copy's own file is closed by their commit, or abandoned.
    if (::close(writeFd_) != 0 && output_ == Output::Descriptor) ok = KeepError(errno);
    writeFd_ = -1;
  }
  ReleaseOutput();
  writeFailed_ = false;
  return ok ? ZEVAResultCode::Success : ZEVAResultCode::Failure;
}

// Flushes the complete temporary file, gives it its name and renames it over the target. On
// failure, nothing of it remains and the target is as it was.
bool ZEVAFile::CommitReplacement() {
  if (flushToDisk_ && !FlushDescriptor(writeFd_)) return KeepError(errno);
  bool placed = false;
  if (unnamed_) {
    // A new file is linked in under its own name, so that no moment leaves a temporary name; if
    // someone made the target meanwhile, the rename below replaces it as any other.
    const std::string self = "/proc/self/fd/" + std::to_string(writeFd_);
    if (!targetExisted_) {
      if (::linkat(AT_FDCWD, self.c_str(), folderFd_, targetName_.c_str(), AT_SYMLINK_FOLLOW) == 0) placed = true;
      else if (errno != EEXIST && errno != ENOENT) return KeepError(errno);
    }
    if (!placed && !NameTemporary()) return KeepError(errno);
  }
  // Data errors that the file system reports only when the descriptor goes.
  const int fd = writeFd_;
  writeFd_ = -1;
  if (::close(fd) != 0) {
    KeepError(errno);
    // The name was made by this save a moment ago: a new file that may not hold what was written
    // does not stay.
    if (placed) ::unlinkat(folderFd_, targetName_.c_str(), 0);
    return false;
  }
  if (!placed) {
    if (::renameat(folderFd_, tempName_.c_str(), folderFd_, targetName_.c_str()) != 0) return KeepError(errno);
    tempName_.clear();
    UnregisterPending(pendingSlot_);
  }
  // The new file is in place whatever this reports; the flush only makes its name survive a crash.
  if (flushToDisk_) ::fsync(folderFd_);
  return true;
}

// Copies the complete new content into the target written in place, with the old content kept in
// a backup for the time of the copy. Nothing of the target is touched before everything that can
// be checked was: the file-size limit, the backup, the room for the new length. On failure the
// target holds its old content again, or, where that could not be put back, the backup stays and
// a warning names it.
bool ZEVAFile::CommitInPlace() {
  const uint64_t length = writtenEnd_;
  struct stat old;
  if (::fstat(targetFd_, &old) != 0) return KeepError(errno);
  const uint64_t oldLength = old.st_size > 0 ? static_cast<uint64_t>(old.st_size) : 0;
  // A write beyond the limit would fail half way through the copy, or end the process by SIGXFSZ
  // where the host does not ignore it: the limit is looked at first.
  rlimit limit{};
  const uint64_t largest = std::max(length, targetReadable_ ? oldLength : 0);
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && largest > limit.rlim_cur)
    return KeepError(EFBIG);
  // Beside the target, the backup may be read by whoever could read the target, and written by
  // the saver only; in the temporary folder, which others share, it is the saver's alone.
  if (targetReadable_ && !MakeBackup(oldLength, static_cast<int>(besideTarget_ ? old.st_mode & 0644 : 0600)))
    return false;
  // The room reserved beyond the end keeps the file's length; a file system that cannot reserve
  // it shows a full disk only in the copy, which then puts the old content back.
  if (length > 0 && ::fallocate(targetFd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length)) != 0) {
    int error = errno;
    if ((error == EOPNOTSUPP || error == ENOSYS) && length > oldLength)
      error = ::posix_fallocate(targetFd_, static_cast<off_t>(oldLength), static_cast<off_t>(length - oldLength));
    if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
      KeepError(error);
      RestoreTarget(oldLength, false);
      return false;
    }
  }
  if (!CopyBytes(writeFd_, targetFd_, length, CopyHook()) || ::ftruncate(targetFd_, static_cast<off_t>(length)) != 0 ||
      (flushToDisk_ && !FlushDescriptor(targetFd_))) {
    KeepError(errno);
    RestoreTarget(oldLength, true);
    return false;
  }
  const int fd = targetFd_;
  targetFd_ = -1;
  if (::close(fd) != 0) {
    // Data the file system could not keep, reported only now: the backup is what is left.
    KeepError(errno);
    if (!backupName_.empty()) WarnOfBackup(BackupWarning::KeptAfterCopy, backupPath_);
    return false;
  }
  RemoveBackup();
  return true;
}

// Copies the target's length bytes into a new backup in folderFd_, under the first free name of
// its stem, flushed to the disk with its name where the save flushes. The copy is made in a file
// of its own and takes the backup's name only once it is whole: a process that dies in this copy
// has not touched the target, and must not leave a file that a later save names as the old content.
bool ZEVAFile::MakeBackup(uint64_t length, int mode) {
  const std::string folder = besideTarget_ ? FolderOf(targetPath_) : ZEVAPlatform::TemporaryFolder();
  const std::string stem = BackupStem(targetPath_);
  std::string pendingName;  // the copy's own name while it has one; empty for an unnamed file
  if (unnamedAllowed.load(std::memory_order_relaxed))
    backupFd_ = ::openat(folderFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
  if (backupFd_ < 0) {
    if (unnamedAllowed.load(std::memory_order_relaxed) && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      return KeepError(errno);
    for (int attempt = 0; attempt < 100 && backupFd_ < 0; ++attempt) {
      pendingName = TemporaryName();
      backupFd_ = ::openat(folderFd_, pendingName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           static_cast<mode_t>(mode));
      if (backupFd_ < 0 && errno != EEXIST) return KeepError(errno);
    }
    if (backupFd_ < 0) return KeepError(EEXIST);
  }
  const auto drop = [&](int error) {
    if (!pendingName.empty()) ::unlinkat(folderFd_, pendingName.c_str(), 0);
    ::close(backupFd_);
    backupFd_ = -1;
    return KeepError(error);
  };
  bool ok = true;
  if (length > 0 && ::fallocate(backupFd_, 0, 0, static_cast<off_t>(length)) != 0)
    ok = errno != ENOSPC && errno != EDQUOT && errno != EFBIG;
  ok = ok && CopyBytes(targetFd_, backupFd_, length, BackupCopyHook()) && (!flushToDisk_ || FlushDescriptor(backupFd_));
  if (!ok) return drop(errno);
  const std::string self = "/proc/self/fd/" + std::to_string(backupFd_);
  for (int number = 0; number < kMostBackups && backupName_.empty(); ++number) {
    const std::string name = BackupName(stem, number);
    int linked = -1;
    if (pendingName.empty()) {
      linked = ::linkat(AT_FDCWD, self.c_str(), folderFd_, name.c_str(), AT_SYMLINK_FOLLOW);
      // Without /proc, the same by the descriptor itself (which needs a privilege).
      if (linked != 0 && errno == ENOENT) linked = ::linkat(backupFd_, "", folderFd_, name.c_str(), AT_EMPTY_PATH);
    } else {
      linked = ::linkat(folderFd_, pendingName.c_str(), folderFd_, name.c_str(), 0);
    }
    if (linked == 0) {
      backupName_ = name;
      backupPath_ = folder + "/" + name;
    } else if (errno != EEXIST) {
      return drop(errno);
    }
  }
  if (backupName_.empty()) return drop(EEXIST);
  if (!pendingName.empty()) ::unlinkat(folderFd_, pendingName.c_str(), 0);
  // Only advice: a folder open only to pass through cannot be flushed.
  if (flushToDisk_) ::fsync(folderFd_);
  return true;
}

// Puts the old content back into a target that the copy touched, from the backup, and removes the
// backup; one that could not be put back stays, named in a warning.
void ZEVAFile::RestoreTarget(uint64_t length, bool touched) {
  bool restored = !touched;
  if (touched && backupFd_ >= 0)
    restored = CopyBytes(backupFd_, targetFd_, length, nullptr) &&
               ::ftruncate(targetFd_, static_cast<off_t>(length)) == 0 && (!flushToDisk_ || FlushDescriptor(targetFd_));
  // Gives back the room reserved beyond the end.
  else if (!touched) ::ftruncate(targetFd_, static_cast<off_t>(length));
  if (restored) {
    RemoveBackup();
    return;
  }
  WarnOfBackup(backupName_.empty() ? BackupWarning::Damaged : BackupWarning::NotPutBack, backupPath_);
}

void ZEVAFile::RemoveBackup() noexcept {
  if (!backupName_.empty()) ::unlinkat(folderFd_, backupName_.c_str(), 0);
  if (backupFd_ >= 0) ::close(backupFd_);
  backupFd_ = -1;
  backupName_.clear();
  backupPath_.clear();
}

// A backup that an earlier save left beside the target, or in the temporary folder for it, means
// that save died in its copy and the target may hold part of what it wrote: the user is told
// where the old content is. The backup stays; this save, if it copies in place, takes another name.
void ZEVAFile::ReportEarlierBackups(const std::string& path) {
  const bool beside = besideTarget_;
  for (const bool inFolder : {true, false}) {
    besideTarget_ = inFolder;
    const std::string folder = inFolder ? FolderOf(path) : ZEVAPlatform::TemporaryFolder();
    const std::string stem = BackupStem(path);
    for (int number = 0; number < kMostBackups && !folder.empty(); ++number) {
      const std::string backup = folder + "/" + BackupName(stem, number);
      struct stat info;
      if (::lstat(backup.c_str(), &info) != 0) break;
      // In a folder that others share, only the saver's own backups are the saver's to report.
      if (!S_ISREG(info.st_mode) || (!inFolder && info.st_uid != ::geteuid())) continue;
      WarnOfBackup(BackupWarning::Earlier, backup);
    }
  }
  besideTarget_ = beside;
}

// Links the unnamed temporary file into its folder under a short name of its own.
bool ZEVAFile::NameTemporary() {
  const std::string self = "/proc/self/fd/" + std::to_string(writeFd_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TemporaryName();
    int linked = ::linkat(AT_FDCWD, self.c_str(), folderFd_, name.c_str(), AT_SYMLINK_FOLLOW);
    // Without /proc, the same by the descriptor itself (which needs a privilege).
    if (linked != 0 && errno == ENOENT) linked = ::linkat(writeFd_, "", folderFd_, name.c_str(), AT_EMPTY_PATH);
    if (linked == 0) {
      tempName_ = name;
      pendingSlot_ = RegisterPending(folderFd_, tempName_);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

int ZEVAFile::OpenReadDescriptor() {
  if (readFd_ >= 0) return readFd_;
  if (!path_.IsValid()) {
    KeepError(ENOENT);
    throw ZEVAException("Unable to open a file without a valid path");
  }
  readFd_ = ::open(path_.GetPath().c_str(), O_RDONLY | O_CLOEXEC);
  if (readFd_ < 0) {
    const int error = errno;
    KeepError(error);
    throw ZEVAException(ErrorText("Unable to open", path_.GetPath(), error));
  }
  return readFd_;
}

size_t ZEVAFile::ReadAt(uint64_t offset, void* data, size_t size) {
  std::unique_lock lock(mutex_);
  const int fd = OpenReadDescriptor();
  lock.unlock();
  size_t done = 0;
  auto* bytes = static_cast<uint8_t*>(data);
  // The system counts a read's bytes when its call returns: a whole large file in one call would
  // show a host that watches that count (a progress line) nothing until the end.
  constexpr size_t kLargestCall = size_t{16} << 20;
  while (done < size) {
    const ssize_t got =
        ::pread(fd, bytes + done, std::min(size - done, kLargestCall), static_cast<off_t>(offset + done));
    if (got < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      KeepError(error);
      throw ZEVAException(ErrorText("Unable to read", path_.GetPath(), error));
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

uint64_t ZEVAFile::GetSize() {
  std::lock_guard lock(mutex_);
  const int fd = OpenReadDescriptor();
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    KeepError(error);
    throw ZEVAException(ErrorText("Unable to examine", path_.GetPath(), error));
  }
  return info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

ZEVAResult ZEVAFile::OpenFolder(const std::string& folder) {
  // Read access lets the folder be flushed; a folder the saver may only pass through is still a
  // folder to make files in.
  folderFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd_ < 0 && errno == EACCES) folderFd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return folderFd_ >= 0 ? ZEVAResultCode::Success : ZEVAResultCode::Failure;
}

ZEVAResult ZEVAFile::CreateTemporary(mode_t mode) {
  if (unnamedAllowed.load(std::memory_order_relaxed)) {
    writeFd_ = ::openat(folderFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (writeFd_ >= 0) {
      unnamed_ = true;
      return ZEVAResultCode::Success;
    }
    // Only a file system without unnamed files makes a named one worth trying.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return ZEVAResultCode::Failure;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TemporaryName();
    writeFd_ = ::openat(folderFd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (writeFd_ >= 0) {
      tempName_ = name;
      pendingSlot_ = RegisterPending(folderFd_, tempName_);
      return ZEVAResultCode::Success;
    }
    if (errno != EEXIST) return ZEVAResultCode::Failure;
  }
  return ZEVAResultCode::Failure;
}

// The new content goes to a temporary file first, in the target's folder when besideTarget (the
// folder may be written), else in the system's temporary folder; folderFd_ is then that folder.
ZEVAResult ZEVAFile::OpenInPlace(const std::string& path, bool besideTarget) {
  targetFd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  targetReadable_ = targetFd_ >= 0;
  // A file the saver may write but not read: no backup can be made of it, the rest holds.
  if (targetFd_ < 0 && errno == EACCES) targetFd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (targetFd_ < 0) return ZEVAResultCode::Failure;
  targetPath_ = path;
  besideTarget_ = besideTarget;
  if (!besideTarget) {
    if (folderFd_ >= 0) ::close(folderFd_);
    folderFd_ = -1;
    if (OpenFolder(ZEVAPlatform::TemporaryFolder()).IsFailure()) return ZEVAResultCode::Failure;
  }
  if (CreateTemporary(0600).IsFailure()) return ZEVAResultCode::Failure;
  output_ = Output::InPlace;
  writeSeekable_ = true;
  return ZEVAResultCode::Success;
}

void ZEVAFile::DropTemporary() noexcept {
  if (!tempName_.empty()) {
    ::unlinkat(folderFd_, tempName_.c_str(), 0);
    tempName_.clear();
  }
  UnregisterPending(pendingSlot_);
  if (writeFd_ >= 0) ::close(writeFd_);
  writeFd_ = -1;
  unnamed_ = false;
  output_ = Output::None;
}

ZEVAResult ZEVAFile::OpenOutput() {
  if (!path_.IsValid()) {
    errno = ENOENT;
    return ZEVAResultCode::Failure;
  }
  Destination destination;
  if (!ResolveDestination(path_.GetPath(), destination)) return ZEVAResultCode::Failure;
  if (destination.descriptor >= 0) {
    // Written through a descriptor of its own on the same open file, so that the bytes go where
    // that descriptor's position (or its appending) puts them, and the position moves on.
    writeFd_ = ::fcntl(destination.descriptor, F_DUPFD_CLOEXEC, 0);
    if (writeFd_ < 0) return ZEVAResultCode::Failure;
    output_ = Output::Descriptor;
    writeSeekable_ = false;
    return ZEVAResultCode::Success;
  }

  const std::string& path = destination.path;
  struct stat info;
  targetExisted_ = ::stat(path.c_str(), &info) == 0;
  if (!targetExisted_ && errno != ENOENT) return ZEVAResultCode::Failure;
  if (targetExisted_ && S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return ZEVAResultCode::Failure;
  }
  if (targetExisted_ && !S_ISREG(info.st_mode)) {
    // A device or a pipe cannot be replaced by a rename; it is written as it is.
    writeFd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (writeFd_ < 0) return ZEVAResultCode::Failure;
    output_ = Output::Descriptor;
    writeSeekable_ = ::lseek(writeFd_, 0, SEEK_CUR) >= 0;
    return ZEVAResultCode::Success;
  }
  // Replacing a file takes only the right to write its folder; the saver must also have been
  // allowed to write the file itself.
  if (targetExisted_ && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return ZEVAResultCode::Failure;

  const std::string folder = FolderOf(path);
  targetName_ = NameOf(path);
  if (OpenFolder(folder).IsFailure()) return ZEVAResultCode::Failure;
  if (targetExisted_) {
    targetDevice_ = static_cast<uint64_t>(info.st_dev);
    targetInode_ = static_cast<uint64_t>(info.st_ino);
    ReportEarlierBackups(path);
    struct stat folderInfo;
    const bool folderWritable = ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    const bool inPlace = info.st_nlink > 1 || !folderWritable ||
                         (::fstat(folderFd_, &folderInfo) == 0 && StickyFolderForbidsReplacing(folderInfo, info));
    // A replacement would part the file from its other names, or cannot be made: the new content
    // is copied into the file at Close.
    if (inPlace) return OpenInPlace(path, folderWritable);
  }
  // A new file gets what the system gives any new file (the umask, a folder's default access
  // list), applied by the system itself: reading the umask would mean setting it, for the whole
  // process, while other threads create files. A replacement starts private and then gets what
  // the target had: the owner first, since a change of owner clears the set-id bits.
  if (CreateTemporary(targetExisted_ ? 0600 : 0666).IsFailure()) return ZEVAResultCode::Failure;
  output_ = Output::Replace;
  writeSeekable_ = true;
  if (targetExisted_) {
    if (::fchown(writeFd_, info.st_uid, info.st_gid) != 0 &&
        (::fchown(writeFd_, static_cast<uid_t>(-1), info.st_gid) != 0 || info.st_uid != ::geteuid())) {
      // A replacement owned by the saver, or in another group, would take the file from its owner
      // or its group (who may then no longer write it): such a file is written in place.
      DropTemporary();
      return OpenInPlace(path, true);
    }
    CopyExtendedAttributes(path, writeFd_);
    ::fchmod(writeFd_, info.st_mode & 07777);
  }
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
  // The new file's room is taken before its bytes come: a file system that allocates late
  // (ext4) otherwise writes out the whole file, in the calling thread, when it is renamed over
  // the target, a cost of the order of the write itself and beside whatever the flushes to the
  // disk cost. Only advice: where the system cannot reserve room the write goes as it would.
  if (output_ != Output::Descriptor && size > 0)
    ::fallocate(writeFd_, 0, static_cast<off_t>(offset), static_cast<off_t>(size));
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t put = writeSeekable_
                            ? ::pwrite(writeFd_, bytes + done, size - done, static_cast<off_t>(offset + done))
                            : ::write(writeFd_, bytes + done, size - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      KeepError(errno);
      writeFailed_ = true;
      return ZEVAResultCode::Failure;
    }
    if (put == 0) {
      KeepError(EIO);
      writeFailed_ = true;
      return ZEVAResultCode::Failure;
    }
    done += static_cast<size_t>(put);
  }
  nextOffset_ = offset + size;
  if (nextOffset_ > writtenEnd_) writtenEnd_ = nextOffset_;
  return ZEVAResultCode::Success;
}

int ZEVAFile::CheckWriteTarget(const ZEVAFilePath& target) {
  if (!target.IsValid()) return ENOENT;
  const std::string& path = target.GetPath();
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    // Devices and pipes are written in place; a regular file is replaced from its folder.
    if (!S_ISREG(info.st_mode)) return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
  }
  const std::string folder = FolderOf(path);
  if (::stat(folder.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return errno;
  return 0;
}
