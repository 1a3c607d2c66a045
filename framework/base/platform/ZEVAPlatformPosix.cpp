// The platform layer on POSIX systems (Linux): mmap, dladdr and dlopen, strtod_l, gmtime_r.
#include "ZEVAPlatformLayer.h"

#include "ZEVAPageAdvice.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <locale.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZEVAPlatform {

bool IsPathSeparator(char c) noexcept { return c == '/'; }

bool IsAbsolutePath(std::string_view path) noexcept { return !path.empty() && path.front() == '/'; }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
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
  if (size > SIZE_MAX - extra) return nullptr;
  void* mapped = ::mmap(nullptr, size + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  if (extra) {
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
  if (block) ::munmap(block, size);
}

std::string ModulePath(const void* address) {
  if (!address) {
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<size_t>(length) >= path.size()) return {};
    path.resize(static_cast<size_t>(length));
    return path;
  }
  Dl_info info{};
  if (!::dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
  return info.dli_fname;
}

std::string CanonicalPath(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

std::string LibraryFileName(std::string_view name) { return "lib" + std::string(name) + ".so"; }

void* LoadLibraryAt(const std::string& path, std::string* error) {
  if (!IsAbsolutePath(path)) {
    if (error) *error = "not an absolute path";
    return nullptr;
  }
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

double ParseDoubleInCLocale(const char* text) noexcept {
  static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return ::strtod_l(text, nullptr, cLocale);
}

bool SplitTime(int64_t seconds, bool universal, std::tm& parts) noexcept {
  const std::time_t time = static_cast<std::time_t>(seconds);
  return (universal ? ::gmtime_r(&time, &parts) : ::localtime_r(&time, &parts)) != nullptr;
}

}  // namespace ZEVAPlatform
