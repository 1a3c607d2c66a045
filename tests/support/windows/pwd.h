// The tests' user database on Windows, which has none of the POSIX kind: no user is found, so the
// tests that would act as another user skip that part. On the test programs' include path only in
// the Windows build.
#pragma once

#include "PosixCompat.h"

struct passwd {
  char* pw_name;
  uid_t pw_uid;
  gid_t pw_gid;
};

inline passwd* getpwnam(const char*) {
  errno = ENOSYS;
  return nullptr;
}
