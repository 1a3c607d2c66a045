// The POSIX calls of the suites that the C runtime of Windows spells differently or lacks:
// environment variables, file times, named pipes. Given to every test source of the Windows
// build with -include (tests/support/CMakeLists.txt), so that the suites read the same on both
// systems; a call that has no counterpart fails as POSIX would for a missing feature (ENOSYS),
// and the tests that need it are skipped by name (cmake/WindowsSkippedTests.cmake).
#pragma once

#ifdef __cplusplus

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utime.h>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name)) return 0;
  return ::_putenv_s(name, value) == 0 ? 0 : -1;
}

// An empty value removes the variable from the C runtime's environment.
inline int unsetenv(const char* name) { return ::_putenv_s(name, "") == 0 ? 0 : -1; }

#ifndef AT_FDCWD
#define AT_FDCWD (-100)
#endif

// Sets the access and modification times (whole seconds: the C runtime's resolution).
inline int utimensat(int folder, const char* path, const timespec times[2], int flags) {
  if (folder != AT_FDCWD || flags != 0) {
    errno = ENOSYS;
    return -1;
  }
  __utimbuf64 stamps{};
  stamps.actime = times[0].tv_sec;
  stamps.modtime = times[1].tv_sec;
  return ::_utime64(path, &stamps);
}

inline int mkfifo(const char*, mode_t) {
  errno = ENOSYS;
  return -1;
}

#endif
