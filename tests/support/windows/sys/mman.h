// The tests' anonymous mappings on Windows, over VirtualAlloc: reserved and committed at once,
// which Windows backs with memory only where pages are touched. On the test programs' include
// path only in the Windows build.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cerrno>
#include <cstddef>

#define PROT_READ 0x1
#define PROT_WRITE 0x2
#define MAP_PRIVATE 0x02
#define MAP_ANONYMOUS 0x20
#define MAP_NORESERVE 0x4000
#define MAP_FAILED (reinterpret_cast<void*>(-1))

inline void* mmap(void* address, size_t size, int, int flags, int fd, long long) {
  if (address || fd != -1 || !(flags & MAP_ANONYMOUS)) {
    errno = ENOSYS;
    return MAP_FAILED;
  }
  void* block = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!block) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  return block;
}

inline int munmap(void* block, size_t) { return ::VirtualFree(block, 0, MEM_RELEASE) ? 0 : -1; }
