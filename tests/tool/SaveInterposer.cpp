// Loaded into the tool with LD_PRELOAD by its end-to-end tests, to put a save where a test needs
// it: ZEVASTL_TEST_NO_UNNAMED_FILES makes the file system seem to have no unnamed files, so that
// the tool saves through a named temporary file; ZEVASTL_TEST_PAUSE_MARKER makes the first flush
// to the disk create that file and wait for a signal, with the complete temporary file in place,
// or, with ZEVASTL_TEST_PAUSE_OPENING, the first opening of that path. ZEVASTL_TEST_REPLACE_OPENED
// renames the file ZEVASTL_TEST_REPLACE_WITH names over that path once the path has been opened
// for the first time, as another process replacing the file in the middle of a read would.
#undef _FORTIFY_SOURCE
#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1
#endif
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using OpenAt = int (*)(int, const char*, int, ...);
using Open = int (*)(const char*, int, ...);

[[noreturn]] void Pause() {
  if (const char* marker = std::getenv("ZEVASTL_TEST_PAUSE_MARKER")) {
    const long made = ::syscall(SYS_openat, AT_FDCWD, marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (made >= 0) ::close(static_cast<int>(made));
  }
  for (;;) ::pause();
}

void PauseIfOpening(const char* path) {
  const char* pausing = std::getenv("ZEVASTL_TEST_PAUSE_OPENING");
  if (pausing && path && std::strcmp(pausing, path) == 0) Pause();
}

// Once only, and after the opening it follows, so that this opening still sees the first file.
void ReplaceIfOpened(const char* path, int opened) {
  static bool replaced = false;
  const char* watched = std::getenv("ZEVASTL_TEST_REPLACE_OPENED");
  const char* with = std::getenv("ZEVASTL_TEST_REPLACE_WITH");
  if (opened < 0 || replaced || !watched || !with || !path || std::strcmp(watched, path) != 0) return;
  replaced = true;
  ::syscall(SYS_renameat, AT_FDCWD, with, AT_FDCWD, watched);
}

int OpenAtInstead(const char* symbol, int folder, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE && std::getenv("ZEVASTL_TEST_NO_UNNAMED_FILES")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  PauseIfOpening(path);
  const auto real = reinterpret_cast<OpenAt>(::dlsym(RTLD_NEXT, symbol));
  const int opened = real(folder, path, flags, mode);
  ReplaceIfOpened(path, opened);
  return opened;
}

int OpenInstead(const char* symbol, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE && std::getenv("ZEVASTL_TEST_NO_UNNAMED_FILES")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  PauseIfOpening(path);
  const auto real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, symbol));
  const int opened = real(path, flags, mode);
  ReplaceIfOpened(path, opened);
  return opened;
}

mode_t ModeArgument(int flags, va_list arguments) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenAtInstead("openat", folder, path, flags, mode);
}

__attribute__((visibility("default"))) int openat64(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenAtInstead("openat64", folder, path, flags, mode);
}

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenInstead("open", path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenInstead("open64", path, flags, mode);
}

__attribute__((visibility("default"))) int fsync(int fd) {
  if (std::getenv("ZEVASTL_TEST_PAUSE_MARKER") && !std::getenv("ZEVASTL_TEST_PAUSE_OPENING")) Pause();
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

}  // extern "C"
