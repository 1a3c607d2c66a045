// The tests' supplementary groups on Windows, which has none of the POSIX kind: they cannot be set.
// On the test programs' include path only in the Windows build.
#pragma once

#include "PosixCompat.h"

#include <cstddef>

inline int setgroups(size_t, const gid_t*) {
  errno = ENOSYS;
  return -1;
}
