// The tests' waiting for child processes on Windows, where they cannot fork any (PosixCompat.h):
// there is never a child to wait for. On the test programs' include path only in the Windows build.
#pragma once

#include "../PosixCompat.h"

#define WIFEXITED(status) (((status) & 0x7f) == 0)
#define WEXITSTATUS(status) (((status) >> 8) & 0xff)
#define WIFSIGNALED(status) (((status) & 0x7f) != 0 && ((status) & 0x7f) != 0x7f)
#define WTERMSIG(status) ((status) & 0x7f)

inline pid_t waitpid(pid_t, int*, int) {
  errno = ECHILD;
  return -1;
}
