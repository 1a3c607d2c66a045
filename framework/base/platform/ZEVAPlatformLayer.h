// What differs between the systems the framework runs on, behind one set of calls: memory
// straight from the system, the module a function lives in, loading a library by its path, the
// C locale's number parsing and the split of a time into its calendar parts. One source per
// system implements it (ZEVAPlatformPosix.cpp, ZEVAPlatformWindows.cpp), chosen by the build.
// A static library of its own, linked privately into whatever calls it: it is no part of any
// module's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace ZEVAPlatform {

// The separators of a path's components: '/' everywhere, and '\\' too on Windows.
bool IsPathSeparator(char c) noexcept;
// Whether path names a file without reference to a current folder (or, on Windows, a current
// drive): "/a" on POSIX systems; "C:\a", "\\server\share\a" and "\\?\C:\a" on Windows, where "\a"
// and "C:a" are relative.
bool IsAbsolutePath(std::string_view path) noexcept;
// What is before the last separator of path: "." when it has none, the root when it is the root's.
std::string FolderOf(const std::string& path);

// What the file system says of a path, following symbolic links: false when it cannot be
// examined (it does not exist, or the saver may not look). modified is in seconds since 1970.
struct PathFacts {
  bool directory = false;
  int64_t modified = 0;
};
bool ExaminePath(const std::string& path, PathFacts& facts) noexcept;

// Memory: size bytes of zeros, aligned to alignment (0, or a power of two; the system's page at
// least), for reading and writing; null when the system has none to give. Large pages back
// the block where the system grants them to the process (advised on Linux, asked for on Windows
// when the process holds the privilege of locking pages), which only makes it faster to fill.
void* ReserveMemory(size_t size, size_t alignment = 0) noexcept;
// Gives back a block of ReserveMemory, with the size it was asked for.
void ReleaseMemory(void* block, size_t size) noexcept;

// The path the system knows the module (a program or a shared library) holding address by:
// the program's own for null. On POSIX systems a library opened by a relative name may be known
// by that name; on Windows the path is always absolute. Empty when the system cannot tell.
std::string ModulePath(const void* address);
// The absolute path of an existing path, with no "." or ".." left, and on POSIX systems no
// symbolic link: resolved against the current folder of the moment. Empty when it cannot be.
std::string CanonicalPath(const std::string& path);

// The file name of the shared library called name: lib<name>.so, lib<name>.dll.
std::string LibraryFileName(std::string_view name);
// Loads the library at path, which must be absolute: a relative path is refused, since it would be
// looked for in whatever the current folder is. Its own dependencies are looked for beside it and
// in the system's folders, never in the current folder. Null when it cannot be loaded, with the
// system's reason in error when given. A library stays loaded for the life of the process.
void* LoadLibraryAt(const std::string& path, std::string* error = nullptr);
// The address of the exported function or object name of a library of LoadLibraryAt, or null.
void* FindSymbol(void* library, const char* name) noexcept;

// strtod in the C locale, whatever the process's locale: for the values std::from_chars reports
// as out of range, whose overflow (an infinity) and underflow (zero or a subnormal) it tells apart.
double ParseDoubleInCLocale(const char* text) noexcept;

// The calendar parts of seconds since 1970, in universal or in local time; false when the
// system cannot give them.
bool SplitTime(int64_t seconds, bool universal, std::tm& parts) noexcept;

}  // namespace ZEVAPlatform
