// The platform layer on POSIX systems (Linux): mmap, dladdr and dlopen, strtod_l, gmtime_r, and
// the unnamed scratch files and /proc counters of Linux.
#include "ZEVAPlatformLayer.h"

#include "ZEVAPageAdvice.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <locale.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ZEVAPlatform {

// Implements the platform calls with POSIX and Linux system calls. Most functions stand alone and
// report failure by a null, an empty string, a zero or false. ScratchFile is the one type with
// state: its constructor opens a file in TemporaryFolder, Append writes through that descriptor,
// and the path it gives out works only until the destructor closes it.
bool IsPathSeparator(char c) noexcept { return c == '/'; }

bool IsAbsolutePath(std::string_view path) noexcept { return !path.empty() && path.front() == '/'; }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/a" the slash itself is the folder; cutting before it would leave an empty string.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool ExaminePath(const std::string& path, PathFacts& facts) noexcept {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  facts.directory = S_ISDIR(info.st_mode);
  facts.modified = static_cast<int64_t>(info.st_mtime);
  return true;
}

void* ReserveMemory(size_t size, size_t alignment) noexcept {
  if (size == 0) return nullptr;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // The system gives no aligned mapping: twice the size is mapped and the aligned middle kept.
  const size_t extra = alignment > page ? alignment : 0;
  // Keeps size + extra from wrapping round to a small mapping.
  if (size > SIZE_MAX - extra) return nullptr;
  void* mapped = ::mmap(nullptr, size + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  if (extra) {
    // Rounds up to the next multiple of alignment, which must be a power of two for the mask to
    // work. With size and alignment 0x200000 and a mapping at 0x7f0000201000, aligned is
    // 0x7f0000400000: 0x1ff000 bytes go before it and 0x1000 after it.
    const uintptr_t aligned = (start + alignment - 1) & ~(uintptr_t{alignment} - 1);
    if (aligned > start) ::munmap(mapped, aligned - start);
    const uintptr_t tail = aligned + size;
    const uintptr_t mappedEnd = start + size + extra;
    if (mappedEnd > tail) ::munmap(reinterpret_cast<void*>(tail), mappedEnd - tail);
    start = aligned;
  }
  void* block = reinterpret_cast<void*>(start);
#if defined(MADV_HUGEPAGE)
  // A block aligned to a huge page is one, or several, whatever its size; others only pay when
  // they are large.
  constexpr size_t kHugePage = size_t{1} << 21;
  if (alignment >= kHugePage && size % kHugePage == 0) ::madvise(block, size, MADV_HUGEPAGE);
  else ZEVAAdviseLargePages(block, size);
#endif
  return block;
}

void ReleaseMemory(void* block, size_t size) noexcept {
  // Nothing records the size of a block, so the caller's size decides how much is unmapped.
  if (block) ::munmap(block, size);
}

std::string ModulePath(const void* address) {
  if (!address) {
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    // readlink cuts a long path without saying so and adds no terminator; a completely filled
    // buffer may be such a cut and counts as a failure.
    if (length <= 0 || static_cast<size_t>(length) >= path.size()) return {};
    path.resize(static_cast<size_t>(length));
    return path;
  }
  Dl_info info{};
  if (!::dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
  return info.dli_fname;
}

std::string CanonicalPath(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence the deleter.
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

std::string LibraryFileName(std::string_view name) { return "lib" + std::string(name) + ".so"; }

void* LoadLibraryAt(const std::string& path, std::string* error) {
  if (!IsAbsolutePath(path)) {
    if (error) *error = "not an absolute path";
    return nullptr;
  }
  // RTLD_NOW makes an unresolved symbol fail here instead of at a later call; RTLD_LOCAL keeps the
  // library's symbols from resolving references in libraries loaded later.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library && error) {
    const char* why = ::dlerror();
    *error = why ? why : "unknown error";
  }
  return library;
}

void* FindSymbol(void* library, const char* name) noexcept {
  return library && name ? ::dlsym(library, name) : nullptr;
}

// The ".." stays in the result: "/opt/bin" gives "/opt/bin/../lib".
std::string LibraryFolderOfPrograms(const std::string& programFolder) { return programFolder + "/../lib"; }

namespace {

// A count of /proc/self/io by its name ("rchar:", "wchar:"); 0 where the system keeps none.
uint64_t ProcessIoCount(const char* name) noexcept {
  const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[512];
  // One byte is kept back for the terminator that strstr and strtoull need.
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  const char* at = std::strstr(text, name);
  // strtoull skips the blank after the colon, so "rchar: 123" gives 123.
  return at ? std::strtoull(at + std::strlen(name), nullptr, 10) : 0;
}

}  // namespace

uint64_t BytesReadByProcess() noexcept { return ProcessIoCount("rchar:"); }

uint64_t BytesWrittenByProcess() noexcept { return ProcessIoCount("wchar:"); }

bool ExamineStandardInput(std::string& path) {
  path.clear();
  struct stat info;
  if (::fstat(STDIN_FILENO, &info) != 0) return false;
  // The process's link to its descriptor opens the same file anew, wherever it is.
  if (S_ISREG(info.st_mode) && ::lseek(STDIN_FILENO, 0, SEEK_CUR) == 0) path = "/proc/self/fd/0";
  // A file already read part of the way also succeeds with an empty path, since opening it anew
  // would start from the beginning.
  return true;
}

long long ReadStandardInput(void* data, size_t size) noexcept {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, data, size);
    // A read interrupted by a signal before any data came is tried again; other errors go back
    // with errno set.
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool CopyFileToStream(const std::string& path, std::FILE* stream) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<char> block(1 << 20);
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A count of 0 is the end of the file and a success; a negative one is a read error.
      ok = got == 0;
      break;
    }
    if (std::fwrite(block.data(), 1, static_cast<size_t>(got), stream) != static_cast<size_t>(got)) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok;
}

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. Trailing slashes are then dropped, except that "/" keeps its
  // only one.
  std::string path = folder && *folder ? folder : "/tmp";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

ScratchFile::ScratchFile(const char* name) {
  folder_ = TemporaryFolder();
  int fd = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A file system without unnamed files: a named one, whose name goes at once.
    std::string named = folder_ + "/" + name + "-XXXXXX";
    // mkostemp writes the final name over the X's in place, so the unlink below removes the file
    // really made. The open descriptor keeps its contents alive.
    fd = ::mkostemp(named.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(named.c_str());
  }
  if (fd < 0) {
    // errno is that of mkostemp, the last call to fail.
    error_ = errno;
    return;
  }
  handle_ = fd;
  // Descriptor 7 gives "/proc/self/fd/7", which reaches the file although no folder lists it.
  path_ = "/proc/self/fd/" + std::to_string(fd);
}

ScratchFile::~ScratchFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool ScratchFile::Append(const void* data, size_t size) noexcept {
  const auto* bytes = static_cast<const char*>(data);
  for (size_t done = 0; done < size;) {
    const ssize_t put = ::write(static_cast<int>(handle_), bytes + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    // write may take only part: if 4 of 10 bytes go out, the next turn writes the other 6 from
    // offset 4.
    done += static_cast<size_t>(put);
  }
  return true;
}

double ParseDoubleInCLocale(const char* text) noexcept {
  // Made once, at the first call, and kept for the life of the process.
  static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return ::strtod_l(text, nullptr, cLocale);
}

bool SplitTime(int64_t seconds, bool universal, std::tm& parts) noexcept {
  const std::time_t time = static_cast<std::time_t>(seconds);
  // Both calls return null when the time cannot be broken down, such as when the year does not fit
  // an int.
  return (universal ? ::gmtime_r(&time, &parts) : ::localtime_r(&time, &parts)) != nullptr;
}

}  // namespace ZEVAPlatform
