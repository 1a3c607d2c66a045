// The tests' resource limits on Windows, which has none of the kind: every limit reads as
// unlimited and none can be set, so the tests that need one are skipped there by name
// (cmake/WindowsSkippedTests.cmake). On the test programs' include path only in the Windows build.
#pragma once

#include <cerrno>
#include <cstdint>

using rlim_t = uint64_t;
struct rlimit {
  rlim_t rlim_cur;
  rlim_t rlim_max;
};

#define RLIM_INFINITY (~rlim_t{0})
#define RLIMIT_FSIZE 1
#define RLIMIT_AS 9
// The signal of the file-size limit, which therefore never comes.
#ifndef SIGXFSZ
#define SIGXFSZ 25
#endif

inline int getrlimit(int, rlimit* limit) {
  limit->rlim_cur = limit->rlim_max = RLIM_INFINITY;
  return 0;
}

inline int setrlimit(int, const rlimit*) {
  errno = ENOSYS;
  return -1;
}
