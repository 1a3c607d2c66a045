// Files: reading through a shared descriptor, writing through a temporary file committed on Close.
#include "ZEVAFile.h"

#include "ZEVAException.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ErrorText(const std::string& what, const std::string& path, int error) {
  return what + " '" + path + "': " + std::strerror(error);
}

// The folder and name of a path, after following symbolic links, so that the temporary file is
// made beside the file that is really replaced.
std::string ResolveTarget(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) return resolved;
  return path;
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

// Six letters or digits that no other save, in this process or another, is likely to pick at the
// same moment; a clash only costs another attempt.
std::string TemporarySuffix() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<uint64_t> counter{0};
  uint64_t bits = 0;
  if (::getentropy(&bits, sizeof bits) != 0) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    bits = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32);
  }
  bits ^= counter.fetch_add(0x9E3779B97F4A7C15u, std::memory_order_relaxed);
  std::string suffix(6, 'X');
  for (char& c : suffix) {
    c = kLetters[bits % (sizeof kLetters - 1)];
    bits /= sizeof kLetters - 1;
  }
  return suffix;
}

}  // namespace

ZEVAFile::ZEVAFile(const ZEVAFilePath& path) : path_(path) {}

ZEVAFile::~ZEVAFile() {
  Discard();
  CloseRead();
}

ZEVAResult ZEVAFile::GetFilePath(ZEVAFilePath& path) const {
  if (!path_.IsValid()) return ZEVAResultCode::Failure;
  path = path_;
  return ZEVAResultCode::Success;
}

FILE* ZEVAFile::GetFilePointer(int openType) {
  std::lock_guard lock(mutex_);
  if (stream_ || openType != ZEVAFileOpenRead || !path_.IsValid()) return stream_;
  stream_ = std::fopen(path_.GetPath().c_str(), "rb");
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

ZEVAResult ZEVAFile::Close() {
  std::lock_guard lock(mutex_);
  CloseRead();
  if (writeFd_ < 0) return writeFailed_ ? ZEVAResultCode::Failure : ZEVAResultCode::Success;
  bool ok = !writeFailed_;
  if (::close(writeFd_) != 0) ok = false;
  writeFd_ = -1;
  if (!tempPath_.empty()) {
    if (ok && std::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) ok = false;
    if (!ok) ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
  const bool failed = !ok;
  writeFailed_ = false;
  return failed ? ZEVAResultCode::Failure : ZEVAResultCode::Success;
}

void ZEVAFile::Discard() {
  std::lock_guard lock(mutex_);
  if (writeFd_ >= 0) {
    ::close(writeFd_);
    writeFd_ = -1;
  }
  if (!tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
  writeFailed_ = false;
}

int ZEVAFile::OpenReadDescriptor() {
  if (readFd_ >= 0) return readFd_;
  if (!path_.IsValid()) throw ZEVAException("Unable to open a file without a valid path");
  readFd_ = ::open(path_.GetPath().c_str(), O_RDONLY | O_CLOEXEC);
  if (readFd_ < 0) throw ZEVAException(ErrorText("Unable to open", path_.GetPath(), errno));
  return readFd_;
}

size_t ZEVAFile::ReadAt(uint64_t offset, void* data, size_t size) {
  std::unique_lock lock(mutex_);
  const int fd = OpenReadDescriptor();
  lock.unlock();
  size_t done = 0;
  auto* bytes = static_cast<uint8_t*>(data);
  while (done < size) {
    const ssize_t got = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw ZEVAException(ErrorText("Unable to read", path_.GetPath(), errno));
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
  if (::fstat(fd, &info) != 0) throw ZEVAException(ErrorText("Unable to examine", path_.GetPath(), errno));
  return info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

ZEVAResult ZEVAFile::OpenOutput() {
  if (!path_.IsValid()) return ZEVAResultCode::Failure;
  const std::string& path = path_.GetPath();
  struct stat info;
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return ZEVAResultCode::Failure;
  }
  if (exists && !S_ISREG(info.st_mode)) {
    // A device or a pipe cannot be replaced by a rename; it is written as it is.
    writeFd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (writeFd_ < 0) return ZEVAResultCode::Failure;
    writeSeekable_ = ::lseek(writeFd_, 0, SEEK_CUR) >= 0;
    return ZEVAResultCode::Success;
  }
  targetPath_ = exists ? ResolveTarget(path) : path;
  // A new file gets what the system gives any new file (the umask, a folder's default access
  // list), applied by the system itself: reading the umask would mean setting it, for the whole
  // process, while other threads create files. A replacement starts private and then gets the
  // permissions the target had.
  const std::string stem = FolderOf(targetPath_) + "/." + NameOf(targetPath_) + ".";
  for (int attempt = 0; attempt < 100 && writeFd_ < 0; ++attempt) {
    const std::string candidate = stem + TemporarySuffix();
    writeFd_ = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
    if (writeFd_ >= 0) tempPath_ = candidate;
    else if (errno != EEXIST) return ZEVAResultCode::Failure;
  }
  if (writeFd_ < 0) return ZEVAResultCode::Failure;
  if (exists) ::fchmod(writeFd_, info.st_mode & 07777);
  writeSeekable_ = true;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVAFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  std::lock_guard lock(mutex_);
  if (writeFailed_) return ZEVAResultCode::Failure;
  if (writeFd_ < 0 && OpenOutput().IsFailure()) {
    writeFailed_ = true;
    return ZEVAResultCode::Failure;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t put = writeSeekable_
                            ? ::pwrite(writeFd_, bytes + done, size - done, static_cast<off_t>(offset + done))
                            : ::write(writeFd_, bytes + done, size - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      writeFailed_ = true;
      return ZEVAResultCode::Failure;
    }
    if (put == 0) {
      writeFailed_ = true;
      return ZEVAResultCode::Failure;
    }
    done += static_cast<size_t>(put);
  }
  return ZEVAResultCode::Success;
}

bool ZEVAFile::HasWriteFailed() const noexcept {
  std::lock_guard lock(mutex_);
  return writeFailed_;
}
