// The platform layer on Windows: VirtualAlloc, GetModuleHandleExW and LoadLibraryExW, the C
// runtime's locale objects, scratch files of the temporary folder, and the calendar done here where
// the C runtime stops at 1970.
#include "ZEVAPlatformLayer.h"
#include "ZEVAPlatformWindows.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <locale.h>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// mingw-w64's compiler runtime keeps thread_local objects in storage of its own (emutls), freed
// at the exit of a thread by one key of the thread library, while their destructors run from
// another key, that of the C++ runtime's __cxa_thread_atexit. The thread library runs the keys
// in the order they were made, and the storage's key is made at the first use of a
// thread_local: left alone, a destructor then meets freed storage (the block caches of the
// buffers crashed, the facet slabs of a thread that ended were never given back). So the
// destructors' key is made first, here, while the module is being loaded: every module that
// uses this layer holds this initializer, and its own copy of the runtime.
extern "C" int __cxa_thread_atexit(void (*destructor)(void*), void* object, void* module);

namespace {

void NothingToDestroy(void*) {}

struct ThreadExitOrder {
  ThreadExitOrder() { __cxa_thread_atexit(&NothingToDestroy, nullptr, nullptr); }
};
const ThreadExitOrder threadExitOrder;

}  // namespace

namespace ZEVAPlatform {

std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string narrow(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

namespace {

// GetFullPathNameW resolves "." and "..", turns '/' into '\' and makes a relative path absolute
// against the current folder of the moment, as the system would at the call.
std::wstring FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return {};
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);
  }
}

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";

// Paths this long need the long form: a folder's path must leave room for a file name of 8.3.
constexpr size_t kLongestShortPath = MAX_PATH - 12;

}  // namespace

std::wstring SystemPath(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return {};
  if (wide.compare(0, kLongPrefix.size(), kLongPrefix) == 0) return wide;
  std::wstring full = FullPath(wide);
  if (full.empty()) return wide;
  if (full.size() < kLongestShortPath) return full;
  if (full.compare(0, 2, L"\\\\") == 0) return std::wstring(kLongUncPrefix) + full.substr(2);
  return std::wstring(kLongPrefix) + full;
}

std::string ErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length ? Narrow(std::wstring_view(text, length)) : std::string();
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  if (message.empty()) message = "error " + std::to_string(code);
  return message;
}

int ErrnoOf(unsigned long code) noexcept {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANNOT_MAKE:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_HANDLE:
      return EINVAL;
    default:
      return EIO;
  }
}

bool IsPathSeparator(char c) noexcept { return c == '/' || c == '\\'; }

bool IsAbsolutePath(std::string_view path) noexcept {
  if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) return true;
  const bool letter = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return letter && path[1] == ':' && IsPathSeparator(path[2]);
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.size();
  while (slash > 0 && !IsPathSeparator(path[slash - 1])) --slash;
  if (slash == 0) return ".";
  // The root keeps its separator: "C:\" and "\".
  const size_t root = path.size() >= 2 && path[1] == ':' ? 3 : 1;
  if (slash <= root) return path.substr(0, slash);
  return path.substr(0, slash - 1);
}

bool ExaminePath(const std::string& path, PathFacts& facts) noexcept {
  try {
    WIN32_FILE_ATTRIBUTE_DATA data;
    const std::wstring wide = SystemPath(path);
    if (wide.empty()) return false;
    if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
      // A device (NUL, a console, a pipe) has no attributes, but opens.
      const HANDLE device = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
      if (device == INVALID_HANDLE_VALUE) return false;
      const bool isDevice = ::GetFileType(device) != FILE_TYPE_DISK;
      ::CloseHandle(device);
      if (!isDevice) return false;
      facts.directory = false;
      facts.modified = 0;
      return true;
    }
    facts.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // 100-nanosecond steps since 1601.
    const uint64_t ticks = (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
    constexpr int64_t kTicksPerSecond = 10000000;
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    facts.modified = static_cast<int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
    return true;
  } catch (...) {
    return false;
  }
}

namespace {

// Large pages come locked in memory, so the system gives them only to a process whose token holds
// the privilege of locking pages, enabled. The plug-in never enables it itself: that is the
// host's to decide for its whole process.
size_t LargePageSize() noexcept {
  static const size_t size = []() -> size_t {
    const size_t minimum = ::GetLargePageMinimum();
    if (minimum == 0) return 0;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return 0;
    LUID lockMemory{};
    BOOL enabled = FALSE;
    PRIVILEGE_SET wanted{};
    if (::LookupPrivilegeValueW(nullptr, L"SeLockMemoryPrivilege", &lockMemory)) {
      wanted.PrivilegeCount = 1;
      wanted.Control = PRIVILEGE_SET_ALL_NECESSARY;
      wanted.Privilege[0].Luid = lockMemory;
      wanted.Privilege[0].Attributes = SE_PRIVILEGE_ENABLED;
      if (!::PrivilegeCheck(token, &wanted, &enabled)) enabled = FALSE;
    }
    ::CloseHandle(token);
    return enabled ? minimum : 0;
  }();
  return size;
}

}  // namespace

void* ReserveMemory(size_t size, size_t alignment) noexcept {
  if (size == 0) return nullptr;
  // A large-page block is aligned to the large page.
  const size_t large = LargePageSize();
  if (large && size % large == 0 && alignment <= large) {
    if (void* block = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE))
      return block;
  }
  SYSTEM_INFO system;
  ::GetSystemInfo(&system);
  if (alignment <= system.dwAllocationGranularity)
    return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  // No call of every Windows gives an aligned block: the room is reserved with an alignment's
  // worth to spare and only the aligned part committed. The rest stays address space, never memory.
  if (size > SIZE_MAX - alignment) return nullptr;
  void* reserved = ::VirtualAlloc(nullptr, size + alignment, MEM_RESERVE, PAGE_NOACCESS);
  if (!reserved) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(reserved);
  void* aligned = reinterpret_cast<void*>((start + alignment - 1) & ~(uintptr_t{alignment} - 1));
  if (!::VirtualAlloc(aligned, size, MEM_COMMIT, PAGE_READWRITE)) {
    ::VirtualFree(reserved, 0, MEM_RELEASE);
    return nullptr;
  }
  return aligned;
}

void ReleaseMemory(void* block, size_t) noexcept {
  if (!block) return;
  // The whole reservation goes, from where the system made it.
  MEMORY_BASIC_INFORMATION info;
  if (::VirtualQuery(block, &info, sizeof info) == sizeof info) ::VirtualFree(info.AllocationBase, 0, MEM_RELEASE);
}

namespace {

std::wstring ModuleFileName(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    // Cut short: the path is longer than the room.
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace

std::string ModulePath(const void* address) {
  HMODULE module = nullptr;
  constexpr DWORD kByAddress = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (address && !::GetModuleHandleExW(kByAddress, static_cast<LPCWSTR>(address), &module)) return {};
  std::wstring path = ModuleFileName(module);
  if (path.compare(0, kLongUncPrefix.size(), kLongUncPrefix) == 0) path = L"\\\\" + path.substr(kLongUncPrefix.size());
  else if (path.compare(0, kLongPrefix.size(), kLongPrefix) == 0) path = path.substr(kLongPrefix.size());
  return Narrow(path);
}

std::string CanonicalPath(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return {};
  const std::wstring full = FullPath(wide);
  if (full.empty() || ::GetFileAttributesW(SystemPath(Narrow(full)).c_str()) == INVALID_FILE_ATTRIBUTES) return {};
  return Narrow(full);
}

std::string LibraryFileName(std::string_view name) { return "lib" + std::string(name) + ".dll"; }

void* LoadLibraryAt(const std::string& path, std::string* error) {
  if (!IsAbsolutePath(path)) {
    if (error) *error = "not an absolute path";
    return nullptr;
  }
  const std::wstring wide = SystemPath(path);
  if (wide.empty()) {
    if (error) *error = "not a valid UTF-8 path";
    return nullptr;
  }
  // The library's own folder and the system's for its dependencies, not the current folder nor
  // PATH; systems older than these flags refuse them, and are left the search that starts in
  // the library's folder.
  HMODULE library =
      ::LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!library && ::GetLastError() == ERROR_INVALID_PARAMETER)
    library = ::LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library && error) *error = ErrorText(::GetLastError());
  return reinterpret_cast<void*>(library);
}

void* FindSymbol(void* library, const char* name) noexcept {
  if (!library || !name) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

std::string LibraryFolderOfPrograms(const std::string& programFolder) { return programFolder; }

uint64_t BytesReadByProcess() noexcept {
  IO_COUNTERS counters{};
  return ::GetProcessIoCounters(::GetCurrentProcess(), &counters) ? counters.ReadTransferCount : 0;
}

uint64_t BytesWrittenByProcess() noexcept {
  IO_COUNTERS counters{};
  return ::GetProcessIoCounters(::GetCurrentProcess(), &counters) ? counters.WriteTransferCount : 0;
}

namespace {

std::string FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  constexpr DWORD kForm = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), kForm);
  if (length >= path.size()) {
    path.resize(length);
    length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), kForm);
  }
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  return Narrow(path);
}

}  // namespace

bool ExamineStandardInput(std::string& path) {
  path.clear();
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == INVALID_HANDLE_VALUE || input == nullptr) {
    errno = EBADF;
    return false;
  }
  if (::GetFileType(input) != FILE_TYPE_DISK) return true;
  LARGE_INTEGER position{};
  if (!::SetFilePointerEx(input, LARGE_INTEGER{}, &position, FILE_CURRENT) || position.QuadPart != 0) return true;
  path = FinalPath(input);
  return true;
}

long long ReadStandardInput(void* data, size_t size) noexcept {
  // Line ends stay as they are: an STL file is bytes.
  static const int binary = ::_setmode(::_fileno(stdin), _O_BINARY);
  (void)binary;
  const unsigned want = static_cast<unsigned>(size < (1u << 30) ? size : (1u << 30));
  return ::_read(::_fileno(stdin), data, want);
}

bool CopyFileToStream(const std::string& path, std::FILE* stream) {
  const std::wstring wide = SystemPath(path);
  if (wide.empty()) return false;
  const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  ::_setmode(::_fileno(stream), _O_BINARY);
  std::vector<char> block(1 << 20);
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (std::fwrite(block.data(), 1, got, stream) != got) {
      ok = false;
      break;
    }
  }
  ::CloseHandle(file);
  return ok;
}

std::string TemporaryFolder() {
  std::wstring folder(MAX_PATH + 1, L'\0');
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  if (length == 0 || length > folder.size()) {
    errno = ErrnoOf(::GetLastError());
    return std::string();
  }
  folder.resize(length);
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return Narrow(folder);
}

ScratchFile::ScratchFile(const char* name) {
  folder_ = TemporaryFolder();
  if (folder_.empty()) {
    error_ = errno;
    return;
  }
  static std::atomic<uint32_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    const uint64_t bits = (static_cast<uint64_t>(now.QuadPart) ^ (uint64_t{::GetCurrentProcessId()} << 32)) +
                          counter.fetch_add(1, std::memory_order_relaxed);
    const std::string named = folder_ + "\\" + name + "-" + std::to_string(bits % 100000000) + ".tmp";
    const std::wstring wide = SystemPath(named);
    const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      error_ = ErrnoOf(::GetLastError());
      return;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    path_ = name_ = named;
    return;
  }
  error_ = EEXIST;
}

ScratchFile::~ScratchFile() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  if (!name_.empty()) ::DeleteFileW(SystemPath(name_).c_str());
}

bool ScratchFile::Append(const void* data, size_t size) noexcept {
  const auto* bytes = static_cast<const char*>(data);
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  for (size_t done = 0; done < size;) {
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(size - done < (DWORD{1} << 30) ? size - done : (DWORD{1} << 30));
    if (!::WriteFile(file, bytes + done, want, &put, nullptr) || put == 0) {
      errno = ErrnoOf(::GetLastError());
      return false;
    }
    done += put;
  }
  return true;
}

double ParseDoubleInCLocale(const char* text) noexcept {
  static const _locale_t cLocale = ::_create_locale(LC_ALL, "C");
  return ::_strtod_l(text, nullptr, cLocale);
}

bool SplitTime(int64_t seconds, bool universal, std::tm& parts) noexcept {
  if (!universal) {
    // The C runtime's local time knows the zone's rules from 1970 on only.
    const __time64_t time = seconds;
    return ::_localtime64_s(&parts, &time) == 0;
  }
  using namespace std::chrono;
  const int64_t dayNumber = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  const int64_t second = seconds - dayNumber * 86400;
  const sys_days day{days{dayNumber}};
  const year_month_day date{day};
  if (!date.ok()) return false;
  parts = {};
  parts.tm_year = static_cast<int>(date.year()) - 1900;
  parts.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  parts.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  parts.tm_hour = static_cast<int>(second / 3600);
  parts.tm_min = static_cast<int>(second / 60 % 60);
  parts.tm_sec = static_cast<int>(second % 60);
  parts.tm_wday = static_cast<int>(weekday{day}.c_encoding());
  parts.tm_yday = static_cast<int>((day - sys_days{date.year() / January / 1}).count());
  return true;
}

}  // namespace ZEVAPlatform
