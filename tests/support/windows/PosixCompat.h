// The POSIX calls of the suites that the C runtime of Windows spells differently or lacks:
// environment variables, file times, named pipes, user ids and fork. Given to every test source of the Windows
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
#include <unistd.h>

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

// Windows has no user or group ids: the process counts as an ordinary user, never as root, and can
// become no other. Nor can it fork.
using uid_t = unsigned;
using gid_t = unsigned;
inline uid_t geteuid() { return 1000; }
inline uid_t getuid() { return 1000; }
inline int setuid(uid_t) {
  errno = ENOSYS;
  return -1;
}
inline int setgid(gid_t) {
  errno = ENOSYS;
  return -1;
}
inline pid_t fork() {
  errno = ENOSYS;
  return -1;
}

#endif
