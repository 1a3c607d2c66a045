// The tests' dlopen, dlsym and dlclose on Windows, over LoadLibraryExW, GetModuleHandleExW and
// GetProcAddress: the suites load the plug-in and their stub libraries as a host does, by path,
// and one set of calls serves them on both systems. On the test programs' include path only in
// the Windows build; the framework and the plug-in use their platform layer instead.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#define RTLD_LAZY 0x1
#define RTLD_NOW 0x2
#define RTLD_LOCAL 0x0
#define RTLD_GLOBAL 0x100
#define RTLD_NOLOAD 0x4

namespace zevatest::windows {

inline std::string& LastError() {
  static thread_local std::string text;
  return text;
}

inline void KeepError(const char* what) {
  const DWORD code = ::GetLastError();
  char* text = nullptr;
  ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  LastError() = std::string(what) + ": " + (text ? text : "error " + std::to_string(code));
  if (text) ::LocalFree(text);
}

// A path with a folder in it names that file, made absolute against the current folder (and
// drive), as dlopen takes it; a bare name is looked for as the system looks for libraries.
inline std::wstring LibraryPath(const char* path) {
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 1), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), length);
  wide.resize(wide.size() - 1);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  if (wide.find(L'\\') == std::wstring::npos) return wide;
  std::wstring full(32768, L'\0');
  const DWORD got = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (got == 0 || got >= full.size()) return wide;
  full.resize(got);
  return full;
}

}  // namespace zevatest::windows

inline void* dlopen(const char* path, int flags) {
  using namespace zevatest::windows;
  if (!path) return ::GetModuleHandleW(nullptr);
  const std::wstring wide = LibraryPath(path);
  HMODULE module = nullptr;
  if (flags & RTLD_NOLOAD) {
    if (!::GetModuleHandleExW(0, wide.c_str(), &module)) KeepError(path);
  } else {
    module = ::LoadLibraryExW(wide.c_str(), nullptr,
                              wide.find(L'\\') == std::wstring::npos ? 0 : LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) KeepError(path);
  }
  return reinterpret_cast<void*>(module);
}

inline void* dlsym(void* library, const char* name) {
  void* symbol = reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
  if (!symbol) zevatest::windows::KeepError(name);
  return symbol;
}

inline int dlclose(void* library) { return ::FreeLibrary(static_cast<HMODULE>(library)) ? 0 : -1; }

// The last failure's text, once; null when there was none since.
inline char* dlerror() {
  static thread_local std::string reported;
  std::string& last = zevatest::windows::LastError();
  if (last.empty()) return nullptr;
  reported.swap(last);
  last.clear();
  return reported.data();
}
