// What differs between the systems the framework runs on, behind one set of calls: memory
// straight from the system, the module a function lives in, loading a library by its path, the
// C locale's number parsing and the split of a time into its calendar parts. One source per
// system implements it (ZEVAPlatformPosix.cpp, ZEVAPlatformWindows.cpp), chosen by the build.
// A static library of its own, linked privately into whatever calls it: it is no part of any
// module's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// The folder that holds the shared libraries of the programs in programFolder, as the build and
// an install lay them out: lib/ beside bin/ on POSIX systems, the program's own folder on Windows,
// where a program finds its DLLs.
std::string LibraryFolderOfPrograms(const std::string& programFolder);

// The bytes the process has read so far, by the system's count (reads of files and pipes through
// any descriptor); 0 where the system keeps no count.
uint64_t BytesReadByProcess() noexcept;
// The same for the bytes it has written.
uint64_t BytesWrittenByProcess() noexcept;

// Standard input, for a host that reads files by path: path names what it is open on when it is
// a file read from its start, which then opens anew; path is empty for what can be read only once
// (a pipe, a terminal). False, with errno, when the system cannot tell.
bool ExamineStandardInput(std::string& path);
// Reads up to size bytes of standard input, as they are (no line-end translation); the count, 0 at
// the end, -1 with errno on failure.
long long ReadStandardInput(void* data, size_t size) noexcept;
// Copies the file at path to stream, byte for byte (a text stream of Windows is switched to
// binary first); false when the file cannot be read or the stream written.
bool CopyFileToStream(const std::string& path, std::FILE* stream);

// The system's temporary folder, without a separator at its end: TMPDIR or /tmp; on Windows,
// what GetTempPathW names (TMP, TEMP). Empty, with errno, when Windows cannot tell.
std::string TemporaryFolder();

// A file of the process's own in the system's temporary folder (TMPDIR or /tmp; TMP or TEMP on
// Windows), which no other process finds: unnamed where the system has such files, otherwise
// removed at once (POSIX) or when the object goes (Windows). Path() opens it anew, for reading
// and for saving over it, while the object lives.
class ScratchFile {
 public:
  // name: the start of the file's name where it needs one.
  explicit ScratchFile(const char* name);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Empty when the file could not be made; Error() then holds the errno.
  const std::string& Path() const noexcept { return path_; }
  // The temporary folder it is (or would have been) made in.
  const std::string& Folder() const noexcept { return folder_; }
  int Error() const noexcept { return error_; }
  // Appends size bytes; false, with errno, when they could not all be written.
  bool Append(const void* data, size_t size) noexcept;

 private:
  intptr_t handle_ = -1;  // a descriptor, or a handle of Windows
  std::string path_;
  std::string folder_;
  std::string name_;  // the name to remove at the end, where the file has one
  int error_ = 0;
};

// strtod in the C locale, whatever the process's locale: for the values std::from_chars reports
// as out of range, whose overflow (an infinity) and underflow (zero or a subnormal) it tells apart.
double ParseDoubleInCLocale(const char* text) noexcept;

// The calendar parts of seconds since 1970, in universal or in local time; false when the
// system cannot give them.
bool SplitTime(int64_t seconds, bool universal, std::tm& parts) noexcept;

}  // namespace ZEVAPlatform
